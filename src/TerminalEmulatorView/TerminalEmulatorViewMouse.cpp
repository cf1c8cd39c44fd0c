/*
 * Turns mouse events on the terminal grid into an opened link, a report to the running program, a
 * paste or a selection, tried in that order on a press. The press decides who owns the gesture:
 * m_reportedButtons routes the later moves and the release to the program, while m_selecting keeps
 * them here. Selection ends are held as absolute line numbers, so they stay on their text while
 * output scrolls, and relative() turns them back into emulator rows for reading. Character, word
 * and line selection share extendSelection, which follows wrapped rows through cellBefore and
 * cellAfter. The text of the selected screen rows is remembered too, so that a later check can
 * tell whether it was overwritten.
 */
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

// The mouse on the grid (reports to the program, clicks that select) and the selection with the
// clipboards.
namespace kestrova {

namespace {

TerminalModifiers terminalModifiers(Qt::KeyboardModifiers modifiers)
{
    TerminalModifiers result;
    if (modifiers & Qt::ShiftModifier) {
        result |= TerminalModifier::Shift;
    }
    if (modifiers & Qt::AltModifier) {
        result |= TerminalModifier::Alt;
    }
    if (modifiers & Qt::ControlModifier) {
        result |= TerminalModifier::Control;
    }
    return result;
}

} // namespace

// --- mouse ---

TerminalPoint TerminalEmulatorView::cellAt(QPointF point) const
{
    const QRect grid = gridRect();
    const QSize cell = cellSize();
    // A point outside the grid lands on the nearest edge cell, so drags past the border still give
    // a column and row in range. With 8-pixel cells and a grid starting at x = 4, x = 21 gives
    // floor(17 / 8) = 2. The clamp needs at least one column and one row.
    const int column = std::clamp(static_cast<int>(std::floor((point.x() - grid.left()) / cell.width())), 0,
                                  emulator().columns() - 1);
    const int viewRow = std::clamp(static_cast<int>(std::floor((point.y() - grid.top()) / cell.height())), 0,
                                   emulator().rows() - 1);
    // Scrollback rows are negative: with m_scrollOffset at 5, view row 2 is emulator row -3.
    return {column, viewRow - m_scrollOffset};
}

// Returns 0 for a button that has no number; reportMouse then swallows the press without sending
// anything.
int TerminalEmulatorView::mouseButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    case Qt::BackButton: return 8;
    case Qt::ForwardButton: return 9;
    default: return 0;
    }
}

// True means the event belongs to the program and the caller must not act on it, even when nothing
// was sent. Holding Shift keeps the event local, which lets the user select text while a program
// has the mouse.
bool TerminalEmulatorView::reportMouse(QMouseEvent* event, bool release, bool motion)
{
    if (!emulator().isMouseReportingActive() || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    int button = 0;
    if (motion) {
        // A move event carries no button of its own, so the held ones are looked at, left before
        // middle before right; 0 reports motion with nothing held.
        const Qt::MouseButtons held = event->buttons();
        button = (held & Qt::LeftButton) ? 1 : (held & Qt::MiddleButton) ? 2 : (held & Qt::RightButton) ? 3 : 0;
    } else {
        button = mouseButtonNumber(event->button());
        if (button == 0) {
            return true;
        }
    }
    const TerminalPoint cell = cellAt(event->position());
    const QRect grid = gridRect();
    const int code = emulator().encodeMouseButton(button, release, terminalModifiers(event->modifiers()), motion);
    // A cell in the scrollback is reported as row 0, since the program knows no negative rows. The
    // pixel position is relative to the grid and, unlike the cell, is not clamped.
    emulator().sendMouseReport(code, cell.column, std::max(0, cell.row), static_cast<int>(event->position().x()) - grid.left(),
                               static_cast<int>(event->position().y()) - grid.top(), release);
    return true;
}

int TerminalEmulatorView::clickCount(QMouseEvent* event)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    const bool repeated = m_lastClick.isValid() && m_lastClick.elapsed() <= interval
        && (event->position() - m_lastClickPosition).manhattanLength() <= distance;
    // Quick clicks near each other count 1, 2, 3 and then start again: 3 % 3 + 1 = 1. This reads
    // the previous click's time and place, so both are updated only afterwards.
    m_clickCount = repeated ? (m_clickCount % 3) + 1 : 1;
    if (event->type() == QEvent::MouseButtonDblClick) {
        m_clickCount = std::max(m_clickCount, 2); // the platform saw the double click
    }
    m_lastClick.restart();
    m_lastClickPosition = event->position();
    return m_clickCount;
}

void TerminalEmulatorView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (openHyperlinkAt(event)) {
        event->accept();
        return;
    }
    if (reportMouse(event, false, false)) {
        // Remembered so that the release goes the same way as the press, whatever the modifiers or
        // the reporting mode are by then.
        m_reportedButtons |= event->button();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pastePrimarySelection();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int clicks = clickCount(event);
    const TerminalPoint cell = cellAt(event->position());
    // Absolute, so that the anchor stays on its text when output scrolls during the drag.
    m_anchor = absolute(cell);
    m_selecting = true;
    m_selectionUnit = clicks == 3 ? SelectionUnit::Line : clicks == 2 ? SelectionUnit::Word : SelectionUnit::Character;
    // A single click drops the old selection and waits for a drag; a double or triple click
    // selects its word or line at once.
    if (m_selectionUnit == SelectionUnit::Character) {
        clearSelection();
    } else {
        extendSelection(cell);
    }
    event->accept();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent. Passing it on
// keeps links, reports and click counting in one place.
void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent* event)
{
    // No link is highlighted while a button is held, so a drag across links does not flicker
    // between them.
    setHoveredHyperlink(event->buttons() == Qt::NoButton ? hyperlinkAt(event->position()) : 0);
    // Motion goes to the program during a press it was told of, or when no button is held. A drag
    // that began as a local selection stays local even with reporting active.
    if (m_reportedButtons != Qt::NoButton || (event->buttons() == Qt::NoButton && !m_selecting)) {
        if (reportMouse(event, false, true)) {
            event->accept();
            return;
        }
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QRect grid = gridRect();
    // Each move event above or below the grid scrolls by one line. This precedes cellAt, whose row
    // depends on the scroll offset.
    if (event->position().y() < grid.top()) {
        scrollLines(1);
    } else if (event->position().y() > grid.bottom()) {
        scrollLines(-1);
    }
    extendSelection(cellAt(event->position()));
    event->accept();
}

void TerminalEmulatorView::mouseReleaseEvent(QMouseEvent* event)
{
    // The button is cleared first and the result of reportMouse is ignored: if Shift went down or
    // reporting ended since the press, nothing is sent, but the release is still consumed.
    if (m_reportedButtons & event->button()) {
        m_reportedButtons &= ~event->button();
        reportMouse(event, true, false);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        // A plain click leaves no selection, and then the primary selection keeps what it had.
        if (m_hasSelection) {
            publishPrimarySelection();
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- selection ---

TerminalEmulatorView::AbsolutePoint TerminalEmulatorView::absolute(TerminalPoint point) const
{
    return {point.column, static_cast<qint64>(emulator().totalLinesScrolledOff()) + point.row};
}

TerminalPoint TerminalEmulatorView::relative(AbsolutePoint point) const
{
    const qint64 row = point.line - static_cast<qint64>(emulator().totalLinesScrolledOff());
    return {point.column, static_cast<int>(std::max<qint64>(row, -emulator().scrollbackSize() - 1))};
}

// Characters such as '/', '.', ':' and '-' are not delimiters, so a double click takes a whole
// path like src/main.cpp:12. An empty grapheme ends a word, as a space does.
bool TerminalEmulatorView::isWordCharacter(const QString& grapheme) const
{
    if (grapheme.isEmpty() || grapheme.at(0).isSpace()) {
        return false;
    }
    static const QString delimiters = QStringLiteral("\"'`()[]{}<>|;&,");
    return !(grapheme.size() == 1 && delimiters.contains(grapheme.at(0)));
}

QString TerminalEmulatorView::graphemeAt(AbsolutePoint point) const
{
    const TerminalLine line = emulator().line(relative(point).row);
    // The second cell of a wide character answers with the character itself, found one column to
    // the left.
    const int column = point.column > 0 && point.column < line.columns() && line.cell(point.column).isWideContinuation()
        ? point.column - 1
        : point.column;
    return line.grapheme(column);
}

// The previous cell of the same logical line, or nothing at its beginning. It moves up a row only
// if the row above wrapped and is still in the scrollback.
std::optional<TerminalEmulatorView::AbsolutePoint> TerminalEmulatorView::cellBefore(AbsolutePoint point) const
{
    if (point.column > 0) {
        return AbsolutePoint{point.column - 1, point.line};
    }
    const int row = relative(point).row;
    if (row - 1 < -emulator().scrollbackSize()) {
        return std::nullopt;
    }
    const TerminalLine above = emulator().line(row - 1);
    if (!above.isWrapped() || above.columns() == 0) {
        return std::nullopt;
    }
    // The last column a wide character did not fit into is no part of the text.
    const int last = above.columns() - 1;
    // In an 80-column row whose column 79 is blank because a wide character wrapped to the next
    // row, the step goes to column 78.
    const bool skipped = last > 0 && above.cell(last).isBlank() && emulator().line(row).cell(0).isWide();
    return AbsolutePoint{skipped ? last - 1 : last, point.line - 1};
}

// The mirror of cellBefore: it moves down only from a wrapped row, and gives nothing at the end of
// an unwrapped row or below the last screen row.
std::optional<TerminalEmulatorView::AbsolutePoint> TerminalEmulatorView::cellAfter(AbsolutePoint point) const
{
    const int row = relative(point).row;
    const TerminalLine line = emulator().line(row);
    if (line.isWrapped() && point.column + 1 >= line.columns()) {
        if (row + 1 >= emulator().rows()) {
            return std::nullopt;
        }
        return AbsolutePoint{0, point.line + 1};
    }
    if (point.column + 1 < emulator().columns()) {
        // Stepping from column 78 of 80 when column 79 is such a blank goes straight to the next
        // row.
        if (line.isWrapped() && point.column + 2 == line.columns() && line.cell(point.column + 1).isBlank()
            && row + 1 < emulator().rows() && emulator().line(row + 1).cell(0).isWide()) {
            return AbsolutePoint{0, point.line + 1}; // over the column a wide character skipped
        }
        return AbsolutePoint{point.column + 1, point.line};
    }
    return std::nullopt;
}

void TerminalEmulatorView::extendSelection(TerminalPoint to)
{
    const AbsolutePoint head = absolute(to);
    // Dragging backwards swaps the ends, so the cell under the anchor stays selected: anchor 5 and
    // head 2 select columns 2 to 5.
    const bool forward = head.line > m_anchor.line || (head.line == m_anchor.line && head.column >= m_anchor.column);
    AbsolutePoint start = forward ? m_anchor : head;
    AbsolutePoint last = forward ? head : m_anchor; // inclusive
    const int columns = emulator().columns();
    switch (m_selectionUnit) {
    case SelectionUnit::Character:
        if (head == m_anchor && !m_hasSelection) {
            return; // a click without a drag selects nothing
        }
        break;
    case SelectionUnit::Word: {
        // A word goes on across the end of a wrapped line; a wide character's second cell is part
        // of the character.
        if (isWordCharacter(graphemeAt(start))) {
            for (std::optional<AbsolutePoint> p = cellBefore(start); p && isWordCharacter(graphemeAt(*p)); p = cellBefore(*p)) {
                start = *p;
            }
        }
        if (isWordCharacter(graphemeAt(last))) {
            for (std::optional<AbsolutePoint> p = cellAfter(last); p && isWordCharacter(graphemeAt(*p)); p = cellAfter(*p)) {
                last = *p;
            }
        }
        // Both cells of a wide character at either end.
        if (const TerminalLine line = emulator().line(relative(start).row);
            start.column > 0 && start.column < line.columns() && line.cell(start.column).isWideContinuation()) {
            --start.column;
        }
        if (const TerminalLine line = emulator().line(relative(last).row);
            last.column + 1 < line.columns() && line.cell(last.column + 1).isWideContinuation()) {
            ++last.column;
        }
        break;
    }
    case SelectionUnit::Line:
        // The whole line as the program wrote it, over every row it wrapped onto.
        start.column = 0;
        // Each pass jumps to column 0 of the row above, where cellBefore can only step up again or
        // stop.
        for (std::optional<AbsolutePoint> p = cellBefore(start); p; p = cellBefore(start)) {
            start = {0, p->line};
        }
        last.column = columns - 1;
        // Starting from the last column, a step that lands on another row means the line wrapped;
        // the comparison ends the loop if the row did not change.
        for (std::optional<AbsolutePoint> p = cellAfter(last); p && p->line != last.line; p = cellAfter(last)) {
            last = {columns - 1, p->line};
        }
        break;
    }
    m_selectionStart = start;
    // The stored end is exclusive, one column past the last selected cell, as selectedColumns and
    // setSelection also take it.
    m_selectionEnd = {last.column + 1, last.line};
    m_hasSelection = true;
    rememberSelectedRows();
    requestRepaint();
}

std::pair<int, int> TerminalEmulatorView::selectedColumns(int row) const
{
    const qint64 line = static_cast<qint64>(emulator().totalLinesScrolledOff()) + row;
    if (!m_hasSelection || line < m_selectionStart.line || line > m_selectionEnd.line) {
        return {0, 0};
    }
    const int from = line == m_selectionStart.line ? m_selectionStart.column : 0;
    const int to = line == m_selectionEnd.line ? m_selectionEnd.column : emulator().columns();
    return {from, to};
}

bool TerminalEmulatorView::hasSelection() const
{
    return m_hasSelection;
}

QString TerminalEmulatorView::selectedText() const
{
    if (!m_hasSelection) {
        return QString();
    }
    return emulator().text(relative(m_selectionStart), relative(m_selectionEnd));
}

void TerminalEmulatorView::setSelection(TerminalPoint start, TerminalPoint end)
{
    m_selectionStart = absolute(start);
    m_selectionEnd = absolute(end);
    // An empty or reversed range leaves no selection.
    m_hasSelection = m_selectionStart.line < m_selectionEnd.line
        || (m_selectionStart.line == m_selectionEnd.line && m_selectionStart.column < m_selectionEnd.column);
    rememberSelectedRows();
    requestRepaint();
}

void TerminalEmulatorView::rememberSelectedRows()
{
    m_selectedRowsFirstLine = static_cast<qint64>(emulator().totalLinesScrolledOff());
    m_selectedRowsText.clear();
    if (!m_hasSelection) {
        return;
    }
    for (int row = 0; row < emulator().rows(); ++row) {
        const qint64 line = m_selectedRowsFirstLine + row;
        // Unselected rows get an empty entry so that an index stays equal to the line minus
        // m_selectedRowsFirstLine.
        m_selectedRowsText.append(line >= m_selectionStart.line && line <= m_selectionEnd.line
                                      ? emulator().line(row).text(0, -1, false)
                                      : QString());
    }
}

bool TerminalEmulatorView::selectedRowsChanged() const
{
    const qint64 top = static_cast<qint64>(emulator().totalLinesScrolledOff());
    for (int row = 0; row < emulator().rows(); ++row) {
        const qint64 line = top + row;
        const qint64 remembered = line - m_selectedRowsFirstLine;
        if (line < m_selectionStart.line || line > m_selectionEnd.line || remembered < 0
            || remembered >= m_selectedRowsText.size()) {
            continue;
        }
        if (emulator().line(row).text(0, -1, false) != m_selectedRowsText.at(remembered)) {
            return true;
        }
    }
    return false;
}

void TerminalEmulatorView::clearSelection()
{
    if (m_hasSelection) {
        // Only the flag goes; the bounds and remembered texts stay, so readers must test the flag
        // first.
        m_hasSelection = false;
        requestRepaint();
    }
}

void TerminalEmulatorView::publishPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Not every platform has a primary selection; X11 does, Windows does not.
    if (clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TerminalEmulatorView::copy()
{
    // Without a selection the clipboard keeps its content instead of being emptied.
    if (m_hasSelection) {
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
    }
}

void TerminalEmulatorView::paste()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (!text.isEmpty()) {
        scrollToBottom();
        emulator().paste(text);
    }
}

void TerminalEmulatorView::pastePrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        return;
    }
    const QString text = clipboard->text(QClipboard::Selection);
    if (!text.isEmpty()) {
        scrollToBottom();
        emulator().paste(text);
    }
}

} // namespace kestrova
