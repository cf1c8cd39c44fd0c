// Fuzz target: the reader of the editor's recovery folder entries. Whatever the bytes, it answers
// (never crashes, never reads past them, never overflows), and what it reads is exactly what
// writing that entry gives back.

#include "FuzzCheck.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryEntry.h"

#include <QByteArray>

#include <cstdint>
#include <variant>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto parsed = recoveryentry::parse(bytes);
    if (const auto* entry = std::get_if<recoveryentry::Parsed>(&parsed)) {
        CHECK(!entry->path.isEmpty());
        CHECK(!entry->path.contains('\0'));
        CHECK(entry->path.size() <= recoveryentry::kMaximumPathBytes);
        CHECK(entry->text.size() <= recoveryentry::kMaximumTextBytes);
        CHECK(recoveryentry::encode(entry->path, entry->text) == bytes);
    } else {
        CHECK(!std::get<recoveryentry::Malformed>(parsed).reason.isEmpty());
    }

    // The input as a path and a text of its own: written and read back unchanged.
    if (size > 0) {
        const qsizetype split = qsizetype(data[0]) % qsizetype(size);
        const QByteArray path = bytes.mid(1, split);
        const QByteArray text = bytes.mid(1 + split);
        const auto back = recoveryentry::parse(recoveryentry::encode(path, text));
        if (!path.isEmpty() && !path.contains('\0')) {
            const auto* entry = std::get_if<recoveryentry::Parsed>(&back);
            CHECK(entry != nullptr);
            CHECK(entry->path == path);
            CHECK(entry->text == text);
        } else {
            CHECK(std::holds_alternative<recoveryentry::Malformed>(back));
        }
    }
    return 0;
}
