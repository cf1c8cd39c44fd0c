/*
 * Names a command for log lines by using the index of the variant's active alternative as a
 * position in a table.
 */
#include "EditorDomain/EditorCommand.h"

#include <iterator>

namespace kestrova {

namespace {
// In the order of EditorCommand::Value.
constexpr const char* kCaseNames[] = {
    "setMode",         "replaceText",      "moveSelection",   "toggleFold",        "setLineLayout",
    "deleteLine",      "yankLine",         "deleteSelection", "yankSelection",     "pasteAfter",
    "openLineBelow",   "openLineAbove",    "undo",            "redo",              "requestCompletion",
    "acceptCompletion", "closeCompletion", "requestDefinition", "requestReferences",
};
// Catches a missing or surplus name, but not two names swapped.
static_assert(std::size(kCaseNames) == std::variant_size_v<EditorCommand::Value>);
} // namespace

QString EditorCommand::caseName() const
{
    // ToggleFold is alternative 3, so it yields "toggleFold".
    return QString::fromLatin1(kCaseNames[value.index()]);
}

} // namespace kestrova
