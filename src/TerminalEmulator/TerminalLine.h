#pragma once

#include "TerminalEmulator/TerminalCell.h"

#include <QString>

#include <cstdint>

namespace kestrova {

class TerminalEmulator;

// A read-only view of one line of the screen or of the scrollback. It points into the emulator's
// grid and is valid until the emulator next receives output, resizes or changes its scrollback.
// A line may be narrower than the screen (scrollback kept from an earlier width): cells beyond
// `columns()` read as blank.
class TerminalLine {
public:
    TerminalLine() = default;

    int columns() const { return m_columns; }
    const TerminalCell& cell(int column) const;
    const TerminalCell* cells() const { return m_cells; }

    // The line continues on the next one because the text wrapped at the right margin.
    bool isWrapped() const { return m_flags & WrappedFlag; }
    bool isDoubleWidth() const { return m_flags & DoubleWidthFlag; }
    // 0: normal, 1: top half, 2: bottom half of a double-height line.
    int doubleHeightPart() const { return (m_flags >> DoubleHeightShift) & 3; }

    // The characters shown in one cell (base character plus combining marks); empty for a blank
    // cell and for the second half of a wide character.
    QString grapheme(int column) const;
    // The same characters without building a string (for a renderer, cell after cell): writes up to
    // MaxGraphemeChars of them to `chars` and returns how many (0 where grapheme is empty).
    static constexpr int MaxGraphemeChars = 6;
    int graphemeChars(int column, char32_t* chars) const;

    // The hyperlink a cell's text belongs to (an id for TerminalEmulator::hyperlink), 0 for none.
    std::uint16_t hyperlink(int column) const;
    // The colour of a cell's underline; the default colour means the text's own.
    TerminalColor underlineColor(int column) const;

    // The text of columns [from, to): blank cells become spaces, wide-character continuations are
    // skipped. With `trimTrailing`, trailing blanks are dropped. `to` < 0 means the end of the line.
    QString text(int from = 0, int to = -1, bool trimTrailing = true) const;

    enum : unsigned char { WrappedFlag = 1, DoubleWidthFlag = 2, DoubleHeightShift = 2 };

private:
    friend class TerminalEmulator;
    TerminalLine(const TerminalCell* cells, int columns, unsigned char flags, const TerminalEmulator* owner)
        : m_cells(cells)
        , m_columns(columns)
        , m_flags(flags)
        , m_owner(owner)
    {
    }

    const TerminalCell* m_cells = nullptr;
    int m_columns = 0;
    unsigned char m_flags = 0;
    const TerminalEmulator* m_owner = nullptr;
};

} // namespace kestrova
