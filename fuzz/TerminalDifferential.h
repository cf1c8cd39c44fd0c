// The differential check of the terminal emulator: the same output given to three emulators,
//   whole     each run of output between resizes in one read,
//   chunked   the same bytes in reads of sizes the input chooses, down to one byte,
//   parser    in one read like `whole`, with every fast path of the scanner off, so that the
//             parser writes the grid, with what the scanner corrects where it differs from xterm
//             (REP written as the text it repeats, the alignment test's reset of the margins),
// must leave the same screens, scrollback, cursor, modes and answers. Used by the fuzz target
// terminal_differential and by the tests that replay its corpus.
//
// Input layout: three header bytes (columns, rows, scrollback), then records of one control byte:
//   0        resize to the next two bytes
//   1        scrollback limit from the next byte
//   2..15    output: a chunking byte, then the program's output: up to 8 * (1 + bits 4-6 of the
//            control byte) bytes, or the rest of the input when its top bit is set
#pragma once

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::fuzz {

// The first difference between two emulators, empty when there is none.
inline std::string terminalDifference(const TerminalEmulator& a, const TerminalEmulator& b)
{
    const auto at = [](const char* what, int row, int column) {
        return std::string(what) + " at row " + std::to_string(row) + " column " + std::to_string(column);
    };
    if (a.columns() != b.columns() || a.rows() != b.rows()) {
        return "size";
    }
    if (a.scrollbackSize() != b.scrollbackSize()) {
        return "scrollback size " + std::to_string(a.scrollbackSize()) + " / " + std::to_string(b.scrollbackSize());
    }
    if (a.totalLinesScrolledOff() != b.totalLinesScrolledOff()) {
        return "lines scrolled off";
    }
    for (int row = -a.scrollbackSize(); row < a.rows(); ++row) {
        const TerminalLine x = a.line(row);
        const TerminalLine y = b.line(row);
        if (x.columns() != y.columns()) {
            return at("line width", row, 0);
        }
        if (x.isWrapped() != y.isWrapped() || x.isDoubleWidth() != y.isDoubleWidth()
            || x.doubleHeightPart() != y.doubleHeightPart()) {
            return at("line flags", row, 0);
        }
        for (int column = 0; column < x.columns(); ++column) {
            TerminalCell p = x.cell(column);
            TerminalCell q = y.cell(column);
            if (p.isCluster() || q.isCluster()) {
                // Cluster ids are the order in which each emulator met them: compare the text.
                if (x.grapheme(column) != y.grapheme(column)) {
                    return at("cluster", row, column) + " '" + x.grapheme(column).toStdString() + "' / '"
                        + y.grapheme(column).toStdString() + "'";
                }
                p.codepoint = q.codepoint = 0;
            }
            if (x.hyperlink(column) == 0 ? y.hyperlink(column) != 0
                                         : a.hyperlink(x.hyperlink(column)) != b.hyperlink(y.hyperlink(column))) {
                return at("hyperlink", row, column);
            }
            if (!(x.underlineColor(column) == y.underlineColor(column))) {
                return at("underline colour", row, column);
            }
            p.extras = q.extras = 0;
            if (!(p == q)) {
                return at("cell", row, column) + " U+" + std::to_string(p.codepoint) + " flags " + std::to_string(p.flags)
                    + " / U+" + std::to_string(q.codepoint) + " flags " + std::to_string(q.flags);
            }
        }
    }
    const TerminalCursor c = a.cursor();
    const TerminalCursor d = b.cursor();
    if (!(c == d)) {
        return "cursor " + std::to_string(c.row) + "," + std::to_string(c.column) + (c.visible ? " shown" : " hidden")
            + " / " + std::to_string(d.row) + "," + std::to_string(d.column) + (d.visible ? " shown" : " hidden");
    }
    if (a.isAlternateScreen() != b.isAlternateScreen() || a.isReverseVideo() != b.isReverseVideo()
        || a.isBracketedPasteEnabled() != b.isBracketedPasteEnabled() || a.mouseTracking() != b.mouseTracking()
        || a.mouseEncoding() != b.mouseEncoding() || a.isSynchronizedOutput() != b.isSynchronizedOutput()
        || a.backspaceSendsControlH() != b.backspaceSendsControlH()) {
        return "modes";
    }
    if (a.title() != b.title()) {
        return "title";
    }
    return {};
}

// An emulator recording what it sends to the program.
struct RecordingEmulator {
    RecordingEmulator(int columns, int rows)
        : term(columns, rows)
    {
        QObject::connect(&term, &TerminalEmulator::output, [this](const QByteArray& bytes) { output += bytes; });
    }
    TerminalEmulator term;
    QByteArray output;
};

// Runs one input through the three emulators; the first difference, empty when they agree.
inline std::string runTerminalDifferential(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return {};
    }
    const int columns = 1 + data[0] % 160;
    const int rows = 1 + data[1] % 60;
    RecordingEmulator whole(columns, rows);
    RecordingEmulator chunked(columns, rows);
    RecordingEmulator parser(columns, rows);
    TerminalEmulatorInternals::of(parser.term).fastPaths = 0;
    RecordingEmulator* const all[] = {&whole, &chunked, &parser};
    for (RecordingEmulator* e : all) {
        e->term.setScrollbackLimit(data[2] % 80);
    }

    std::size_t offset = 3;
    while (offset < size) {
        const std::uint8_t control = data[offset++];
        switch (control % 16) {
        case 0:
            if (offset + 2 <= size) {
                for (RecordingEmulator* e : all) {
                    e->term.resize(1 + data[offset] % 160, 1 + data[offset + 1] % 60);
                }
                offset += 2;
            }
            break;
        case 1:
            if (offset < size) {
                for (RecordingEmulator* e : all) {
                    e->term.setScrollbackLimit(data[offset] % 80);
                }
                ++offset;
            }
            break;
        default: {
            if (offset >= size) {
                break;
            }
            const std::uint8_t chunking = data[offset++];
            const std::size_t length = (control & 0x80) ? size - offset
                                                        : std::min<std::size_t>(size - offset, 8u * (1u + control / 16u % 8u));
            const QByteArrayView bytes(reinterpret_cast<const char*>(data + offset), static_cast<qsizetype>(length));
            whole.term.receive(bytes);
            parser.term.receive(bytes);
            // Chunk sizes from a generator seeded by the chunking byte: 1 byte each when its low
            // bits are 0, else up to 2^(1..7) bytes.
            std::uint32_t state = 0x9E3779B9u ^ chunking;
            const std::size_t largest = (chunking & 7) == 0 ? 1 : std::size_t{1} << (chunking & 7);
            for (std::size_t from = 0; from < length;) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const std::size_t piece = std::min<std::size_t>(length - from, 1 + state % largest);
                chunked.term.receive(bytes.sliced(static_cast<qsizetype>(from), static_cast<qsizetype>(piece)));
                from += piece;
            }
            offset += length;
            break;
        }
        }
    }
    if (std::string difference = terminalDifference(whole.term, chunked.term); !difference.empty()) {
        return "whole / chunked: " + difference;
    }
    if (whole.output != chunked.output) {
        return "whole / chunked: answers";
    }
    if (std::string difference = terminalDifference(whole.term, parser.term); !difference.empty()) {
        return "fast paths / parser: " + difference;
    }
    if (whole.output != parser.output) {
        return "fast paths / parser: answers";
    }
    // The cursor-key mode, as the encoding of a key the program would get next.
    for (RecordingEmulator* e : all) {
        e->output.clear();
        e->term.sendKey(TerminalKey::Up);
    }
    if (whole.output != chunked.output || whole.output != parser.output) {
        return "cursor keys";
    }
    return {};
}

} // namespace kestrova::fuzz
