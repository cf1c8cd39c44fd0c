#pragma once

namespace kestrova {

enum class TerminalCursorShape { Block, Underline, Bar };

// Where the cursor is and how the program wants it drawn. `column` and `row` are screen positions
// (row 0 at the top of the screen, not counting scrollback).
struct TerminalCursor {
    int column = 0;
    int row = 0;
    bool visible = true;
    bool blinking = false;
    TerminalCursorShape shape = TerminalCursorShape::Block;

    friend bool operator==(const TerminalCursor&, const TerminalCursor&) = default;
};

} // namespace kestrova
