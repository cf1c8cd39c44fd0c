#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <cstring>

namespace kestrova {

static_assert(VTERM_MAX_CHARS_PER_CELL == TerminalClusterTable::MaxChars, "a cluster entry holds what a cell of the parser holds");

namespace {

TerminalColor convertColor(const VTermColor& color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return TerminalColor::defaultColor();
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return TerminalColor::indexed(color.indexed.idx);
    }
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}


} // namespace

int TerminalEmulator::Private::onPutglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
{
    Private* d = self(user);
    const int columns = d->columns;
    if (pos.row >= 0 && pos.row < d->rows && pos.col < 0) {
        // Left of the screen (the parser moves its cursor back by the negative width it gives a
        // C1 control decoded as text): nothing shows, but the parser waits to wrap after it as
        // after any glyph that reaches the margin, in one read or in several.
        const int rowWidth = info->dwl ? std::max(1, columns / 2) : columns;
        const bool waits = pos.col + info->width >= rowWidth;
        d->wrapPending = waits;
        d->glyphAtMargin = waits;
        d->wrapRow = pos.row;
        d->wrapColumn = waits ? pos.col : pos.col + info->width;
        d->parserAtMargin = waits;
        d->parserMarginRow = pos.row;
        d->parserMarginColumn = pos.col;
        return 1;
    }
    if (pos.row < 0 || pos.row >= d->rows || pos.col < 0 || pos.col >= columns) {
        return 1;
    }
    std::vector<LinePtr>& screen = *d->screen;
    VTermPos parserPos;
    vterm_state_get_cursorpos(d->state, &parserPos);
    const bool fresh = parserPos.row == pos.row && parserPos.col == pos.col;
    if (info->width == 0) {
        // Marks with no letter before them to join: as xterm, they join the glyph the cursor stands
        // on in the last column (where nothing can come after it), and are left out anywhere else.
        // The parser keeps them as a glyph of no width, and puts them again with each mark after.
        // After tabs they join the glyph written before them (see joiningAfterTabs).
        GridLine& line = *screen[static_cast<size_t>(pos.row)];
        const int rowWidth = info->dwl ? std::max(1, columns / 2) : columns;
        const auto cellAt = [&](int row, int column) -> TerminalCell& {
            return screen[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
        };
        const bool placed = pos.row == d->baselessRow && pos.col == d->baselessColumn;
        // (The parser's cursor stays where a glyph of no width is put, so each mark after it puts
        // them all again there: the same glyph while the cell holds what they made of it.)
        const bool again = placed && cellAt(d->baselessTargetRow, d->baselessTargetColumn).codepoint == d->baselessWritten;
        if (fresh && !again) {
            d->baselessRow = -1;
            const TerminalCell& here = line.cells[static_cast<size_t>(pos.col)];
            const bool lastGlyphThere = d->lastGlyphRow >= 0 && d->lastGlyphRow < d->rows && d->lastGlyphColumn < columns
                && !cellAt(d->lastGlyphRow, d->lastGlyphColumn).isBlank()
                && !cellAt(d->lastGlyphRow, d->lastGlyphColumn).isWideContinuation();
            if (pos.col == rowWidth - 1 && !here.isBlank() && !here.isWideContinuation()) {
                d->baselessTargetRow = pos.row;
                d->baselessTargetColumn = pos.col;
            } else if (d->joiningAfterTabs && lastGlyphThere) {
                d->baselessTargetRow = d->lastGlyphRow;
                d->baselessTargetColumn = d->lastGlyphColumn;
            } else {
                d->baselessTargetRow = -1;
                d->lastGlyphRow = -1; // (left out: no later mark joins a glyph before it)
            }
            if (d->baselessTargetRow >= 0) {
                d->baselessRow = pos.row;
                d->baselessColumn = pos.col;
                d->baselessBase = cellAt(d->baselessTargetRow, d->baselessTargetColumn).codepoint;
            }
        }
        if (pos.row == d->baselessRow && pos.col == d->baselessColumn) {
            TerminalCell& cell = cellAt(d->baselessTargetRow, d->baselessTargetColumn);
            std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {};
            int count = 0;
            if (d->baselessBase & TerminalCell::ClusterBit) {
                for (const char32_t c : d->clusters[d->baselessBase & ~TerminalCell::ClusterBit]) {
                    if (count < VTERM_MAX_CHARS_PER_CELL) {
                        chars[count++] = c;
                    }
                }
            } else {
                chars[count++] = d->baselessBase;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0 && count < VTERM_MAX_CHARS_PER_CELL; ++i) {
                chars[count++] = info->chars[i];
            }
            cell.codepoint = d->intern(chars, count);
            d->baselessWritten = cell.codepoint;
            d->dirtyRows[static_cast<size_t>(d->baselessTargetRow)] = 1;
            d->anyDirty = true;
        }
        d->wrapPending = false;
        d->glyphAtMargin = false;
        d->wrapRow = pos.row;
        d->wrapColumn = pos.col;
        if (fresh) {
            d->parserAtMargin = false;
            d->parserMarginRow = pos.row;
            d->parserMarginColumn = pos.col;
        }
        return 1;
    }
    if (d->wrapPending && pos.col == 0 && pos.row == d->wrapRow + 1) {
        screen[static_cast<size_t>(d->wrapRow)]->flags |= TerminalLine::WrappedFlag;
    }
    GridLine& line = *screen[static_cast<size_t>(pos.row)];
    TerminalCell* cells = line.cells.data();
    const int width = (info->width == 2 && pos.col + 1 < columns) ? 2 : 1;
    const int end = pos.col + width;
    if (end > line.used) {
        line.used = end;
    }

    TerminalCell& cell = cells[pos.col];
    if ((cell.flags & TerminalCell::WideContinuation) && pos.col > 0) {
        clearWideHalf(cells[pos.col - 1]);
    }
    if (end < columns && (cells[end].flags & TerminalCell::WideContinuation)) {
        clearWideHalf(cells[end]);
    }
    if (fresh || info->chars[1] == 0) {
        cell = d->pen;
    } else {
        // The parser's last glyph put again with a mark joined: it keeps its own colours.
        cell.flags &= static_cast<std::uint16_t>(~(TerminalCell::Wide | TerminalCell::WideContinuation));
    }
    if (fresh) {
        d->marksOutsideRow = -1; // (the parser keeps this glyph to join marks to now)
        d->lastGlyphRow = pos.row;
        d->lastGlyphColumn = pos.col;
    }
    if (!fresh && info->chars[1] != 0 && pos.row == d->marksOutsideRow && pos.col == d->marksOutsideColumn) {
        // The parser's glyph written again with a mark: the marks joined here go back in their place.
        std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {};
        int count = 0;
        for (int i = 0; info->chars[i] != 0 && count < VTERM_MAX_CHARS_PER_CELL; ++i) {
            if (i == d->marksOutsideAfter) {
                for (const std::uint32_t mark : d->marksOutside) {
                    if (count < VTERM_MAX_CHARS_PER_CELL) {
                        chars[count++] = mark;
                    }
                }
            }
            if (count < VTERM_MAX_CHARS_PER_CELL) {
                chars[count++] = info->chars[i];
            }
        }
        cell.codepoint = d->intern(chars, count);
    } else {
        cell.codepoint = info->chars[1] == 0 ? static_cast<char32_t>(info->chars[0]) : d->intern(info->chars, VTERM_MAX_CHARS_PER_CELL);
    }
    if (info->protected_cell) {
        cell.flags |= TerminalCell::Protected;
    }
    if (width == 2) {
        cell.flags |= TerminalCell::Wide;
        TerminalCell& next = cells[pos.col + 1];
        next = cell;
        next.codepoint = 0;
        next.flags = static_cast<std::uint16_t>((cell.flags & ~TerminalCell::Wide) | TerminalCell::WideContinuation);
    }
    d->dirtyRows[static_cast<size_t>(pos.row)] = 1;
    d->anyDirty = true;
    // A wide character that does not fit in the last column wraps too, leaving that column empty.
    // (A line of double width has half the columns.)
    const int rowWidth = info->dwl ? std::max(1, columns / 2) : columns;
    if (info->width < 0) {
        // A C1 control decoded as text: the parser moves its cursor back by its negative width,
        // so nothing waits to wrap after it, however the text around it was cut into calls.
        d->wrapPending = false;
        d->glyphAtMargin = false;
        d->wrapRow = pos.row;
        d->wrapColumn = std::max(0, pos.col + info->width);
    } else if (info->width == 0) {
        // Marks without a base (or another glyph of no width): the parser's cursor stays on the
        // cell, waiting for nothing, and the parser itself joins a mark that comes there later,
        // in a later read too.
        d->wrapPending = false;
        d->glyphAtMargin = false;
        d->wrapRow = pos.row;
        d->wrapColumn = pos.col;
    } else {
        d->wrapPending = end >= rowWidth - 1;
        d->glyphAtMargin = end >= rowWidth;
        d->wrapRow = pos.row;
        d->wrapColumn = end >= rowWidth ? pos.col : end;
    }
    if (!fresh) {
        // Not where the parser's cursor is: its last glyph put again with a mark joined to it (or a
        // screen alignment pattern). Its cursor stays, and so does a wait to wrap it had, even
        // where that glyph is not at the margin (after a repeat to the margin, a line deleted).
        return 1;
    }
    d->parserAtMargin = d->glyphAtMargin;
    d->parserMarginRow = pos.row;
    d->parserMarginColumn = pos.col;
    return 1;
}

int TerminalEmulator::Private::onMoveCursor(VTermPos pos, VTermPos, int visible, void* user)
{
    Private* d = self(user);
    if (d->wrapPending && !(pos.row == d->wrapRow && pos.col == d->wrapColumn)) {
        d->wrapPending = false;
    }
    if (d->parserAtMargin && !(pos.row == d->parserMarginRow && pos.col == d->parserMarginColumn)) {
        d->parserAtMargin = false;
    }
    // The parser can leave its cursor one past the margin (a one-column screen with
    // double-width lines, for one); the renderer always gets a cell on the screen.
    d->cursor.row = std::clamp(pos.row, 0, d->rows - 1);
    d->cursor.column = std::clamp(pos.col, 0, d->columns - 1);
    d->cursor.visible = visible != 0;
    d->cursorDirty = true;
    d->anyDirty = true;
    return 1;
}

bool TerminalEmulator::Private::clampRect(VTermRect& rect) const
{
    rect.start_row = std::clamp(rect.start_row, 0, rows);
    rect.end_row = std::clamp(rect.end_row, 0, rows);
    rect.start_col = std::clamp(rect.start_col, 0, columns);
    rect.end_col = std::clamp(rect.end_col, 0, columns);
    return rect.start_row < rect.end_row && rect.start_col < rect.end_col;
}

int TerminalEmulator::Private::onScrollRect(VTermRect rect, int downward, int rightward, void* user)
{
    Private* d = self(user);
    if (rightward != 0) {
        return 0; // moverect + erase
    }
    if (!d->clampRect(rect)) {
        return 1;
    }
    if (rect.start_col != 0 || rect.end_col != d->columns) {
        return 0;
    }
    const int height = rect.end_row - rect.start_row;
    const int count = std::min(std::abs(downward), height);
    if (count == 0) {
        return 1;
    }
    if (downward > 0) {
        d->scrollUp(rect.start_row, rect.end_row, count);
    } else {
        d->scrollDown(rect.start_row, rect.end_row, count);
    }
    if (d->wrapPending && d->wrapRow >= rect.start_row && d->wrapRow < rect.end_row) {
        d->wrapRow -= downward;
        if (d->wrapRow < rect.start_row || d->wrapRow >= rect.end_row) {
            d->wrapPending = false;
        }
    }
    d->markRows(rect.start_row, rect.end_row);
    return 1;
}

int TerminalEmulator::Private::onMoveRect(VTermRect dest, VTermRect src, void* user)
{
    Private* d = self(user);
    // Both rectangles have the same size; clamp them together.
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (height <= 0 || width <= 0 || dest.start_row < 0 || src.start_row < 0 || dest.start_col < 0
        || src.start_col < 0 || dest.start_row + height > d->rows || src.start_row + height > d->rows
        || dest.start_col + width > d->columns || src.start_col + width > d->columns) {
        return 1;
    }
    std::vector<LinePtr>& lines = *d->screen;
    const bool forward = dest.start_row <= src.start_row;
    for (int i = 0; i < height; ++i) {
        const int offset = forward ? i : height - 1 - i;
        GridLine& target = *lines[static_cast<size_t>(dest.start_row + offset)];
        target.used = std::max(target.used, dest.start_col + width);
        TerminalCell* to = target.cells.data();
        const TerminalCell* from = lines[static_cast<size_t>(src.start_row + offset)]->cells.data();
        std::memmove(to + dest.start_col, from + src.start_col, static_cast<size_t>(width) * sizeof(TerminalCell));
    }
    for (int i = 0; i < height; ++i) {
        TerminalCell* cells = lines[static_cast<size_t>(dest.start_row + i)]->cells.data();
        repairBoundary(cells, d->columns, dest.start_col);
        repairBoundary(cells, d->columns, dest.start_col + width);
    }
    d->markRows(dest.start_row, dest.start_row + height);
    return 1;
}

int TerminalEmulator::Private::onErase(VTermRect rect, int selective, void* user)
{
    Private* d = self(user);
    if (!d->clampRect(rect)) {
        return 1;
    }
    std::vector<LinePtr>& lines = *d->screen;
    for (int row = rect.start_row; row < rect.end_row; ++row) {
        GridLine& line = *lines[static_cast<size_t>(row)];
        TerminalCell* cells = line.cells.data();
        if (selective) {
            for (int col = rect.start_col; col < std::min(rect.end_col, line.used); ++col) {
                if (!(cells[col].flags & TerminalCell::Protected)) {
                    cells[col] = d->blank;
                }
            }
            if (!d->blankIsDefault) {
                for (int col = std::max(rect.start_col, line.used); col < rect.end_col; ++col) {
                    cells[col] = d->blank;
                }
                line.used = std::max(line.used, rect.end_col);
            }
        } else if (d->blankIsDefault) {
            // Cells past `used` are blank already.
            const int stop = std::min(rect.end_col, line.used);
            if (rect.start_col < stop) {
                std::fill(cells + rect.start_col, cells + stop, d->blank);
            }
            if (rect.end_col >= line.used) {
                line.used = std::min(line.used, rect.start_col);
            }
        } else {
            std::fill(cells + rect.start_col, cells + rect.end_col, d->blank);
            line.used = std::max(line.used, rect.end_col);
        }
        repairBoundary(cells, d->columns, rect.start_col);
        repairBoundary(cells, d->columns, rect.end_col);
        if (rect.end_col == d->columns) {
            line.flags &= ~TerminalLine::WrappedFlag;
        }
    }
    if (d->wrapPending && d->wrapRow >= rect.start_row && d->wrapRow < rect.end_row) {
        d->wrapPending = false;
    }
    d->markRows(rect.start_row, rect.end_row);
    return 1;
}

int TerminalEmulator::Private::onInitPen(void* user)
{
    Private* d = self(user);
    d->resetPen();
    d->blank = TerminalCell{};
    d->blankIsDefault = true;
    return 1;
}

int TerminalEmulator::Private::onSetPenAttr(VTermAttr attr, VTermValue* value, void* user)
{
    Private* d = self(user);
    switch (attr) {
    case VTERM_ATTR_BOLD:
        d->setPenFlag(TerminalCell::Bold, value->boolean);
        if (!value->boolean) {
            d->setPenFlag(TerminalCell::Faint, false); // normal intensity ends both
        }
        break;
    case VTERM_ATTR_UNDERLINE:
        d->pen.flags = static_cast<std::uint16_t>((d->pen.flags & ~TerminalCell::UnderlineMask)
                                                  | ((std::clamp(value->number, 0, 3) << TerminalCell::UnderlineShift)
                                                     & TerminalCell::UnderlineMask));
        break;
    case VTERM_ATTR_ITALIC:
        d->setPenFlag(TerminalCell::Italic, value->boolean);
        break;
    case VTERM_ATTR_BLINK:
        d->setPenFlag(TerminalCell::Blink, value->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        d->setPenFlag(TerminalCell::Inverse, value->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        d->setPenFlag(TerminalCell::Strikethrough, value->boolean);
        break;
    case VTERM_ATTR_FONT:
        // A full reset (SGR 0) reaches here as every attribute set back, the font among them; the
        // renditions kept here go with it.
        if (value->number == 0) {
            d->pen.flags &= ~(TerminalCell::Faint | TerminalCell::Concealed | TerminalCell::Overline);
            d->setPenUnderlineColor({});
        }
        break;
    case VTERM_ATTR_FOREGROUND:
        d->pen.foreground = convertColor(value->color, true);
        d->blank.foreground = d->pen.foreground;
        d->blankIsDefault = d->blank == TerminalCell{};
        break;
    case VTERM_ATTR_BACKGROUND:
        d->pen.background = convertColor(value->color, false);
        d->blank.background = d->pen.background;
        d->blankIsDefault = d->blank == TerminalCell{};
        break;
    default:
        break;
    }
    return 1;
}

int TerminalEmulator::Private::onSetTermProp(VTermProp prop, VTermValue* value, void* user)
{
    Private* d = self(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        d->cursor.visible = value->boolean;
        d->cursorDirty = d->anyDirty = true;
        break;
    case VTERM_PROP_CURSORBLINK:
        d->cursor.blinking = value->boolean;
        d->cursorDirty = d->anyDirty = true;
        break;
    case VTERM_PROP_CURSORSHAPE:
        d->cursor.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalCursorShape::Underline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT              ? TerminalCursorShape::Bar
                                                                            : TerminalCursorShape::Block;
        d->cursorDirty = d->anyDirty = true;
        break;
    case VTERM_PROP_ALTSCREEN:
        if (value->boolean && !d->alternateActive) {
            // Where the main screen's cursor was: the position its text reflows around meanwhile.
            VTermPos position;
            vterm_state_get_cursorpos(d->state, &position);
            d->mainCursorRow = position.row;
            d->mainCursorColumn = position.col;
            d->mainCursorMoved = false;
        }
        d->alternateActive = value->boolean;
        d->screen = d->alternateActive ? &d->alternate : &d->primary;
        d->wrapPending = false;
        d->allDirty = d->anyDirty = true;
        break;
    case VTERM_PROP_REVERSE:
        d->reverseVideo = value->boolean;
        d->allDirty = d->anyDirty = true;
        break;
    default:
        // The title comes from the scanner, which keeps OSC strings across reads; mouse modes too.
        break;
    }
    return 1;
}

int TerminalEmulator::Private::onBell(void* user)
{
    self(user)->bellPending = true;
    return 1;
}

int TerminalEmulator::Private::onResize(int newRows, int newColumns, VTermPos* delta, void* user)
{
    Private* d = self(user);
    VTermPos position;
    vterm_state_get_cursorpos(d->state, &position);
    if (newColumns != d->columns) {
        int row = position.row;
        // A cursor waiting at the right margin after the line's last character belongs after it.
        int column = position.col + (d->wrapPending && d->glyphAtMargin && d->wrapRow == row && position.col == d->columns - 1 ? 1 : 0);
        if (d->alternateActive) {
            // The main screen reflows around the cursor it will get back.
            d->reflowPrimary(newRows, newColumns, true, &d->mainCursorRow, &d->mainCursorColumn);
            d->mainCursorMoved = true;
        } else {
            d->reflowPrimary(newRows, newColumns, true, &row, &column);
            delta->row = row - position.row;
            delta->col = column - position.col;
        }
    } else if (d->alternateActive) {
        int moved = 0;
        d->resizeBuffer(d->primary, newRows, newColumns, true, true, d->mainCursorRow, &moved);
        d->mainCursorRow += moved;
        d->mainCursorMoved = d->mainCursorMoved || moved != 0;
    } else {
        d->resizeBuffer(d->primary, newRows, newColumns, true, true, position.row, &delta->row);
    }
    if (d->alternateActive) {
        d->mainCursorRow = std::clamp(d->mainCursorRow, 0, newRows - 1);
        d->mainCursorColumn = std::clamp(d->mainCursorColumn, 0, newColumns - 1);
    }
    d->resizeBuffer(d->alternate, newRows, newColumns, false, d->alternateActive, position.row, &delta->row);
    // libvterm clamps the moved cursor only from below the screen.
    delta->row = std::max(delta->row, -position.row);
    delta->col = std::max(delta->col, -position.col);
    d->rows = newRows;
    d->columns = newColumns;
    d->dirtyRows.assign(static_cast<size_t>(newRows), 0);
    d->allDirty = d->anyDirty = d->cursorDirty = true;
    d->wrapPending = false;
    return 1;
}

void TerminalEmulator::Private::syncLineInfo()
{
    // A line one column wide is never double width: half a column is none, and the parser would
    // put its cursor before the first one and write its tab stops out of bounds there.
    QByteArray sequence;
    for (int row = 0; row < rows; ++row) {
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, row);
        unsigned char& lineFlags = (*screen)[static_cast<size_t>(row)]->flags;
        if (columns < 2) {
            lineFlags &= static_cast<unsigned char>(~(TerminalLine::DoubleWidthFlag | (3 << TerminalLine::DoubleHeightShift)));
        }
        const unsigned char flags = lineFlags;
        const bool doubleWidth = flags & TerminalLine::DoubleWidthFlag;
        const int doubleHeight = (flags >> TerminalLine::DoubleHeightShift) & 3;
        if (info == nullptr || (static_cast<bool>(info->doublewidth) == doubleWidth && info->doubleheight == doubleHeight)) {
            continue;
        }
        sequence += "\x1b[" + QByteArray::number(row + 1) + 'H';
        sequence += doubleHeight == 1 ? "\x1b#3" : doubleHeight == 2 ? "\x1b#4" : doubleWidth ? "\x1b#6" : "\x1b#5";
    }
    if (sequence.isEmpty()) {
        return;
    }
    VTermPos position;
    vterm_state_get_cursorpos(state, &position);
    sequence += "\x1b[" + QByteArray::number(position.row + 1) + ';' + QByteArray::number(position.col + 1) + 'H';
    const bool wasWrapPending = wrapPending;
    feed(sequence.constData(), static_cast<size_t>(sequence.size()));
    wrapPending = wasWrapPending;
}

int TerminalEmulator::Private::onSetLineInfo(int row, const VTermLineInfo* info, const VTermLineInfo*, void* user)
{
    Private* d = self(user);
    if (info->doublewidth || info->doubleheight) {
        d->doubleLinesSeen = true;
    }
    if (row < 0 || row >= d->rows) {
        return 1;
    }
    GridLine& line = *(*d->screen)[static_cast<size_t>(row)];
    line.flags = static_cast<unsigned char>((line.flags & TerminalLine::WrappedFlag)
                                            | (info->doublewidth ? TerminalLine::DoubleWidthFlag : 0)
                                            | ((info->doubleheight & 3) << TerminalLine::DoubleHeightShift));
    d->markRow(row);
    return 1;
}

void TerminalEmulator::Private::onOutput(const char* bytes, size_t length, void* user)
{
    Private* d = self(user);
    if (d->receiving) {
        d->pendingOutput.append(bytes, static_cast<qsizetype>(length));
    } else {
        emit d->q->output(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
}

} // namespace kestrova
