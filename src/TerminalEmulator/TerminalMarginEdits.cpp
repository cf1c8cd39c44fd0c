#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>
#include <cstring>

// Where the parser differs from xterm about the margins and the saved cursor, what it is given
// instead: vertical motion (not VPR) as the position where it stops at the margins, insertion and deletion of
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
    if (originMode || std::strchr("ABEF", final) == nullptr) {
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
    savedOriginModes[screen] = originMode;
    // (The parser waits after a glyph that reached the margin until it reports a move.)
    savedWrapWaits[screen] = parserAtMargin && savedCursors[screen].row == parserMarginRow
        && savedCursors[screen].col == parserMarginColumn;
    parserSavedScreen = screen;
}

void TerminalEmulator::Private::forgetSavedCursors()
{
    savedCursors[0] = savedCursors[1] = VTermPos{0, 0};
    savedOriginModes[0] = savedOriginModes[1] = false;
    savedWrapWaits[0] = savedWrapWaits[1] = false;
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

void TerminalEmulator::Private::restoreOriginAndWrapWait()
{
    // The parser restores neither: it keeps origin mode as it is, and a wait to wrap it had where
    // the cursor is restored (so a glyph written at the margin over the saved position wraps the
    // next), and ends one that was saved.
    const int screenIndex = alternateActive ? 1 : 0;
    const bool origin = savedOriginModes[screenIndex];
    syncParser();
    const VTermPos position = parserCursor();
    const GridLine* line = position.row >= 0 && position.row < rows ? (*screen)[static_cast<size_t>(position.row)] : nullptr;
    const TerminalCell* cell = line != nullptr && position.col >= 0 && position.col < columns
        ? &line->cells[static_cast<size_t>(position.col)] : nullptr;
    const int width = cell != nullptr && (cell->flags & TerminalCell::Wide) ? 2 : 1;
    // (Waiting again only at the margin, on a line of normal size, on a glyph it can write again.)
    const bool wait = savedWrapWaits[screenIndex] && autowrapOn && cell != nullptr && !cell->isWideContinuation()
        && (line->flags & ~TerminalLine::WrappedFlag) == 0 && position.col + width >= columns
        && (!origin || (position.row >= regionTop && (regionBottom < 0 || position.row < regionBottom)));
    if (origin == originMode && !parserAtMargin && !wait) {
        return;
    }
    QByteArray sequence;
    if (origin != originMode) {
        sequence += origin ? "\x1b[?6h" : "\x1b[?6l";
        originMode = origin;
    }
    // Back where it was restored (a change of origin mode homes it), which also ends a wait.
    const int top = originMode ? regionTop : 0;
    const QByteArray place = "\x1b[" + QByteArray::number(std::max(position.row - top, 0) + 1) + ';'
        + QByteArray::number(position.col + 1) + 'H';
    sequence += place;
    feed(sequence.constData(), static_cast<std::size_t>(sequence.size()));
    parserAtMargin = false;
    if (!wait) {
        return;
    }
    // The parser writes the glyph there again, after which it waits; the cells stay as they are.
    QByteArray glyph;
    if (cell->isBlank()) {
        glyph += ' ';
    } else if (cell->codepoint & TerminalCell::ClusterBit) {
        for (const char32_t c : clusters[cell->codepoint & ~TerminalCell::ClusterBit]) {
            glyph += QString::fromUcs4(&c, 1).toUtf8();
        }
    } else {
        glyph += QString::fromUcs4(&cell->codepoint, 1).toUtf8();
    }
    rewriteGlyphForParser(place, glyph, {}, position.row, position.col, width);
    parserAtMargin = true;
    parserMarginRow = position.row;
    parserMarginColumn = position.col;
    wrapPending = true;
    glyphAtMargin = true;
    wrapRow = position.row;
    wrapColumn = position.col;
}

} // namespace kestrova
