// Fuzz target: bytes -> terminal emulator, with resizes and scrollback changes between pieces of
// input, then every cell of the screen and scrollback is read back and checked for consistency.
//
// Input layout: three header bytes (columns, rows, scrollback), then records: one control byte and,
// for output records, the bytes that follow it.

#include "FuzzCheck.h"
#include "TerminalEmulator/TerminalEmulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void readEverything(kestrova::TerminalEmulator& term)
{
    for (int row = -term.scrollbackSize(); row < term.rows(); ++row) {
        const kestrova::TerminalLine line = term.line(row);
        if (row >= 0) {
            CHECK(line.columns() == term.columns());
        }
        for (int column = 0; column < line.columns(); ++column) {
            const kestrova::TerminalCell& cell = line.cell(column);
            if (cell.isWide()) {
                CHECK(column + 1 < line.columns() && line.cell(column + 1).isWideContinuation());
            }
            if (cell.isWideContinuation()) {
                CHECK(column > 0 && line.cell(column - 1).isWide());
            }
            (void)line.grapheme(column);
        }
        (void)line.text();
    }
    (void)term.text({0, -term.scrollbackSize()}, {term.columns(), term.rows() - 1});
    const kestrova::TerminalCursor cursor = term.cursor();
    CHECK(cursor.row >= 0 && cursor.row < term.rows());
    CHECK(cursor.column >= 0 && cursor.column < term.columns());
    (void)term.takeDamage();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    kestrova::TerminalEmulator term(1 + data[0] % 160, 1 + data[1] % 60);
    term.setScrollbackLimit(data[2] % 80);
    std::size_t offset = 3;
    while (offset < size) {
        const std::uint8_t control = data[offset++];
        switch (control % 16) {
        case 0:
            if (offset + 2 <= size) {
                term.resize(1 + data[offset] % 160, 1 + data[offset + 1] % 60);
                offset += 2;
            }
            break;
        case 1:
            if (offset < size) {
                term.setScrollbackLimit(data[offset++] % 80);
            }
            break;
        case 2:
            readEverything(term);
            break;
        case 3: {
            const int code = term.encodeMouseButton(1 + control / 16, control & 0x20, {});
            term.sendMouseReport(code, control, control / 3, control * 7, control * 11);
            term.paste(QStringLiteral("a\nb\x1b[201~c"));
            break;
        }
        default: {
            // Output of the program: the rest of the input in pieces of up to 255 bytes.
            const std::size_t length = std::min<std::size_t>(size - offset, 1 + control);
            term.receive(QByteArrayView(reinterpret_cast<const char*>(data + offset), static_cast<qsizetype>(length)));
            offset += length;
            break;
        }
        }
    }
    readEverything(term);
    return 0;
}
