// Fuzz target: the JSON forms the application reads back (window, layout, history, index, palette and
// panel states). The first byte picks the form, the rest is the text. Malformed input may only fail
// with JsonDecodingError; what decodes must encode and decode again.

#include "AppMessagingDomain/AppMessage.h"
#include "AppMessagingDomain/Json.h"
#include "AppMessagingDomain/Timestamp.h"
#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorConfiguration.h"
#include "EditorDomain/EditorLanguageDefinition.h"
#include "EditorDomain/EditorWindowState.h"
#include "FileSystemDomain/FileSystemSearchResult.h"
#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"
#include "ShellDomain/ShellLayoutState.h"
#include "TerminalDomain/TerminalLayoutState.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingState.h"
#include "WorkspacePanelDomain/WorkspacePanelInlineEditState.h"
#include "WorkspacePanelDomain/WorkspacePanelItem.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>

using namespace kestrova;

namespace {

// Aborts rather than throws, so no catch clause can take a broken check for malformed input.
// libFuzzer treats the abort as a crash and keeps the input.
void fail(const char* what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// Decodes, encodes and decodes again. Only the first decode may throw JsonDecodingError. The
// second value is not compared with the first, so the check is that it decodes, not that it is
// equal.
template <typename T>
void roundTrip(const QJsonValue& value)
{
    // Held outside the try block so that encoding happens after it: an exception thrown by
    // toJson() is then not mistaken for rejected input.
    std::optional<T> decoded;
    try {
        decoded.emplace(T::fromJson(value));
    } catch (const JsonDecodingError&) {
        return;
    }
    const QByteArray text = "[" + decoded->toJson().toJsonText() + "]";
    try {
        (void)T::fromJson(json::parse(text).toArray().at(0));
    } catch (const JsonDecodingError& error) {
        // The saved input holds only the original text, so the encoding that failed is printed
        // before the abort.
        std::fprintf(stderr, "%s\n%s\n", error.what(), text.constData());
        fail("a decoded value does not decode again from its own encoding");
    }
}

using Reader = void (*)(const QJsonValue&);

// The position in the table is part of the input format: adding, removing or moving an entry
// changes which form a saved input reaches.
const Reader kReaders[] = {
    roundTrip<EditorWindowState>,
    roundTrip<EditorConfiguration>,
    roundTrip<EditorLanguageDefinition>,
    roundTrip<EditorComparisonDocument>,
    roundTrip<NavigationHistorySnapshot>,
    roundTrip<ShellLayoutState>,
    roundTrip<TerminalLayoutState>,
    roundTrip<WorkspaceIndexSnapshot>,
    roundTrip<WorkspaceIndexingState>,
    roundTrip<CommandPaletteItem>,
    roundTrip<CommandPaletteAction>,
    roundTrip<FileSystemSearchResult>,
    roundTrip<WorkspacePanelItem>,
    roundTrip<WorkspacePanelInlineEditState>,
    roundTrip<AppMessageMetadata>,
    roundTrip<Timestamp>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // With the 16 readers above, a first byte of 18 gives 18 % 16 = 2, EditorLanguageDefinition.
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    // May be empty: "[]" then has no element 0, and at(0) gives an undefined value, which the
    // reader must cope with too.
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QJsonValue value;
    try {
        // Wrapped, so that a bare string or number is a value too.
        value = json::parse("[" + text + "]").toArray().at(0);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    reader(value);
    return 0;
}
