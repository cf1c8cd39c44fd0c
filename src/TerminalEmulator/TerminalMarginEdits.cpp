#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstring>

// Where the parser differs from xterm about the margins and the saved cursor, what it is given
// instead: vertical motion as the position where it stops at the margins, insertion and deletion of
// characters on a line outside the scroll margins, and the cursor saved on each screen.

namespace kestrova {

int TerminalEmulator::Private::rowWithinMargins(int from, int to) const
{
    const int bottom = (regionBottom < 0 ? rows : regionBottom) - 1;
    if (to < from) {
        return std::max(to, from >= regionTop ? regionTop : 0);
    }
    return std::min(to, from <= bottom ? bottom : rows - 1);
}

bool TerminalEmulator::Private::feedMarginMotion(unsigned char final, int count)
{
    if (originMode || std::strchr("ABEFe", final) == nullptr) {
        return false;
    }
    syncParser();
    const VTermPos position = parserCursor();
    const int distance = std::max(count, 1);
    const bool up = final == 'A' || final == 'F';
    const int row = rowWithinMargins(position.row, up ? position.row - distance : position.row + distance);
    const int column = final == 'E' || final == 'F' ? 0 : position.col;
    const QByteArray sequence = "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'H';
    feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
    parserAtMargin = false; // (see EndMarginWaitAction)
    return true;
}

void TerminalEmulator::Private::feedLineEdit(unsigned char final, int count)
{
    syncParser();
    const VTermPos position = parserCursor();
    const QByteArray edit = "\x1b[" + QByteArray::number(std::max(count, 1)) + static_cast<char>(final);
    const int bottom = (regionBottom < 0 ? rows : regionBottom) - 1;
    if (originMode || (position.row >= regionTop && position.row <= bottom)) {
        feed(edit.constData(), static_cast<std::size_t>(edit.size()));
        return;
    }
    // The parser edits only lines within the margins: they go for the edit, and come back.
    const QByteArray place = "\x1b[" + QByteArray::number(position.row + 1) + ';' + QByteArray::number(position.col + 1) + 'H';
    const QByteArray margins = "\x1b[" + QByteArray::number(regionTop + 1) + ';' + QByteArray::number(bottom + 1) + 'r';
    const QByteArray sequence = "\x1b[r" + place + edit + margins + place;
    feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
    parserAtMargin = false;
}

void TerminalEmulator::Private::noteCursorSaved(int screen)
{
    syncParser();
    savedCursors[screen] = parserCursor();
    parserSavedScreen = screen;
}

void TerminalEmulator::Private::forgetSavedCursors()
{
    savedCursors[0] = savedCursors[1] = VTermPos{0, 0};
    parserSavedScreen = -1;
}

void TerminalEmulator::Private::restoreScreenCursor()
{
    const int screenIndex = alternateActive ? 1 : 0;
    if (parserSavedScreen == screenIndex) {
        return;
    }
    // Where this screen's cursor was saved (the screen may have shrunk since); in origin mode the
    // parser counts rows from the top margin.
    const VTermPos saved = savedCursors[screenIndex];
    const int row = std::clamp(saved.row, 0, rows - 1) - (originMode ? regionTop : 0);
    const int column = std::clamp(saved.col, 0, columns - 1);
    const QByteArray sequence = "\x1b[" + QByteArray::number(std::max(row, 0) + 1) + ';' + QByteArray::number(column + 1) + 'H';
    feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
    parserAtMargin = false;
}

} // namespace kestrova
