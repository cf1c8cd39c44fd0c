// Fuzz target: bytes -> terminal emulator, with resizes and scrollback changes between pieces of
// input, then every cell of the screen and scrollback is read back and checked for consistency.
//
// Input layout: three header bytes (columns, rows, scrollback), then records: one control byte and,
// for output records, the bytes that follow it. The control byte 0x04 followed by 0xC7 (a pair
// mutations of other records seldom make) and three bytes make the emulator generate output no
// short input holds: many distinct clusters of combining
// marks (enough to fill the cluster table many times over) or many distinct links.
// What one input may cost is bounded (Budget), generated output and full reads alike, so that no
// input runs past the time limit.

#include "FuzzCheck.h"
#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What one input may spend: one generator record at its largest, and a few full reads of the
// screen and scrollback (each is a read of every cell and of the text).
struct Budget {
    std::uint32_t clusters = 72u * 1024u;
    std::uint32_t links = 16u * 64u;
    int fullReads = 8;
};

// `kind` even: (count % 72 + 1) * 1024 distinct clusters (a letter and two marks) from `seed` on, with a
// line break every (seed % 7) * 97 of them (none when 0); odd: (count % 16 + 1) * 64 links of
// distinct addresses of up to 128 * (seed % 80) bytes, one a line, with a clear of the screen and
// scrollback every so often.
void generate(kestrova::TerminalEmulator& term, std::uint8_t kind, std::uint8_t count, std::uint8_t seed, Budget& budget)
{
    std::string bytes;
    const auto flush = [&] {
        term.receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        bytes.clear();
    };
    if (kind % 2 == 0) {
        const std::uint32_t clusters = std::min((count % 72u + 1u) * 1024u, budget.clusters);
        budget.clusters -= clusters;
        const std::uint32_t lineEvery = (seed % 7u) * 97u;
        for (std::uint32_t i = 0; i < clusters; ++i) {
            const std::uint32_t n = (i + seed * 4099u) % (52u * 112u * 112u);
            bytes += static_cast<char>(n % 52u < 26 ? 'a' + n % 52u : 'A' + n % 52u - 26);
            kestrova::appendUtf8(bytes, static_cast<char32_t>(0x300 + (n / 52u) % 112u));
            kestrova::appendUtf8(bytes, static_cast<char32_t>(0x300 + n / (52u * 112u)));
            if (lineEvery != 0 && i % lineEvery == lineEvery - 1) {
                bytes += "\r\n";
            }
            if (bytes.size() >= 4096) {
                flush();
            }
        }
    } else {
        const auto links = static_cast<int>(std::min((count % 16u + 1u) * 64u, budget.links));
        budget.links -= static_cast<std::uint32_t>(links);
        const std::size_t length = 128u * (seed % 80u) + 16u;
        for (int i = 0; i < links; ++i) {
            std::string address = "https://example.org/" + std::to_string(i * 7919 + seed) + "/";
            address.resize(std::max(address.size(), length), static_cast<char>('a' + i % 26));
            bytes += "\x1b]8;;" + address + "\x1b\\link\x1b]8;;\x1b\\\r\n";
            if (i % (seed % 64 + 8) == 0) {
                bytes += (i / 8) % 2 == 0 ? "\x1b[H\x1b[2J\x1b[3J" : "\x1b" "c";
            }
            flush();
        }
    }
    flush();
}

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
    Budget budget;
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
            if (budget.fullReads > 0) {
                --budget.fullReads;
                readEverything(term);
            }
            break;
        case 3: {
            const int code = term.encodeMouseButton(1 + control / 16, control & 0x20, {});
            term.sendMouseReport(code, control, control / 3, control * 7, control * 11);
            term.paste(QStringLiteral("a\nb\x1b[201~c"));
            break;
        }
        case 4:
            if (control == 4 && offset + 4 <= size && data[offset] == 0xC7) {
                generate(term, data[offset + 1], data[offset + 2], data[offset + 3], budget);
                offset += 4;
                break;
            }
            [[fallthrough]];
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
