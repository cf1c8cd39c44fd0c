/*
 * Joins an emulator and the program behind it to a Qt widget: keys and input method text go in,
 * damaged rows come out as repaints. Emulator damage and the view's own requests end up in
 * scheduleFrame, and processFrame then turns both into one update, which paintEvent draws.
 * m_scrollOffset ties the parts together: scrolling, damage, the scroll bar and the caret's row
 * all read it, and code that changes it keeps it between 0 and the scrollback size. The grid size
 * follows from the widget's size, the font's cell and the scroll bar's width, so a change to one
 * of these must lead to updateGridSize.
 */
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TerminalEmulatorView/TerminalFrameClock.h"
#include "TerminalEmulatorView/TerminalKeyEncoder.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr int gridMargin = 2;
constexpr int wheelLinesPerNotch = 3;

// The selection colour is the text colour at 30% opacity, so it has to be computed again whenever
// the foreground changes.
QColor selectionTint(const QColor& foreground)
{
    QColor tint = foreground;
    tint.setAlphaF(0.3f);
    return tint;
}

} // namespace

namespace {

// One list for the whole process, built on first use, so it can be filled before a view exists.
QList<QKeyCombination>& applicationKeyList()
{
    static QList<QKeyCombination> keys;
    return keys;
}

} // namespace

// Replaces the whole list; keys set by an earlier call are dropped unless they are passed again.
void TerminalEmulatorView::setApplicationKeys(const QList<QKeyCombination>& keys)
{
    applicationKeyList() = keys;
}

const QList<QKeyCombination>& TerminalEmulatorView::applicationKeys()
{
    return applicationKeyList();
}

bool TerminalEmulatorView::keepsKey(QKeyCombination key)
{
    // Keypad keys carry an extra modifier; without it they compare equal to the same key elsewhere
    // on the keyboard. The list entries must therefore be given without KeypadModifier, or they
    // never match.
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers() & ~Qt::KeypadModifier;
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) {
        // Ctrl+Shift is the application's: only copy and paste belong to the terminal, and the
        // keys Control turns into control characters (Ctrl+Shift+- is readline's undo).
        if (key.key() == Qt::Key_C || key.key() == Qt::Key_V) {
            return true;
        }
        // A key the application has bound wins even here: with Ctrl+Shift+- in the list, the
        // program no longer gets it.
        return TerminalKeyEncoder::isControlCharacterKey(key.key())
            && !applicationKeyList().contains(QKeyCombination(modifiers, key.key()));
    }
    if (modifiers & Qt::MetaModifier) {
        return false;
    }
    if (applicationKeyList().contains(QKeyCombination(modifiers, key.key()))) {
        return false;
    }
    // Everything else, every Control key included, goes to the program.
    return true;
}

TerminalEmulatorView::TerminalEmulatorView(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt must not assume that a paint covers every pixel, as a translucent background lets what
    // lies behind the widget show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    // Move events must arrive with no button held too, or hovering over a link would go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_colors.foreground = QColor(229, 229, 229);
    m_colors.background = QColor(0, 0, 0);
    m_colors.caret = m_colors.foreground;
    m_colors.caretText = m_colors.background;
    m_colors.selection = selectionTint(m_colors.foreground);
    // m_scrollBar is still null here, so syncPalette may set colours and ask for a frame, but must
    // not touch the scroll bar itself.
    syncPalette();

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    // Clicking or dragging the bar leaves the keyboard focus with the terminal.
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &TerminalEmulatorView::onScrollBarMoved);

    // Damage only asks for a frame; the emulator's state is read later in processFrame, so many
    // signals between two frames cost one repaint.
    connect(&m_terminal, &LocalProcessTerminal::damaged, this, &TerminalEmulatorView::scheduleFrame);
    connect(&m_terminal, &LocalProcessTerminal::sizeChanged, this, &TerminalEmulatorView::sizeChanged);
    connect(&m_terminal, &LocalProcessTerminal::titleChanged, this, &TerminalEmulatorView::titleChanged);
    connect(&m_terminal, &LocalProcessTerminal::directoryReported, this, &TerminalEmulatorView::directoryReported);
    connect(&m_terminal, &LocalProcessTerminal::processTerminated, this, &TerminalEmulatorView::processTerminated);
    connect(&m_terminal, &LocalProcessTerminal::bell, this, &TerminalEmulatorView::bell);
    connect(&emulator(), &TerminalEmulator::scrollbackCleared, this, [this] {
        // What was selected or scrolled to is gone.
        clearSelection();
        // Must come before syncScrollBar, which computes the bar's position from this offset.
        m_scrollOffset = 0;
        syncScrollBar();
        requestRepaint();
    });
}

TerminalEmulatorView::~TerminalEmulatorView()
{
    // scheduleFrame hands the clock a bare pointer to this view, so the clock has to drop it
    // before the view is gone. The clock is the current thread's, hence the view must be destroyed
    // on the thread that requested its frames.
    TerminalFrameClock::forCurrentThread().forget(this);
}

// --- the program ---

void TerminalEmulatorView::startProcess(const QByteArray& executable, const QByteArrayList& arguments,
                                        const QByteArrayList& environment, const QByteArray& processName,
                                        const QByteArray& workingDirectory)
{
    // Sized before the start, so that the program begins with the grid on screen instead of being
    // resized right after. A view not laid out yet keeps the emulator's current size.
    updateGridSize();
    m_processExecutable = executable;
    m_terminal.startProcess(executable, arguments, environment, processName, workingDirectory);
}

void TerminalEmulatorView::terminate()
{
    m_terminal.terminate();
}

void TerminalEmulatorView::send(QByteArrayView bytes)
{
    scrollToBottom();
    emulator().sendBytes(bytes);
}

void TerminalEmulatorView::send(const QString& text)
{
    // The temporary byte array lives until the call returns, which is as long as the view of it is
    // needed.
    send(QByteArrayView(text.toUtf8()));
}

// --- appearance ---

void TerminalEmulatorView::setTerminalFont(const QFont& font)
{
    m_renderer.setFont(font);
    updateGridSize();
    // Asked for separately because updateGridSize repaints only when the number of columns or rows
    // changes, and a new font may leave both as they were.
    requestRepaint();
}

void TerminalEmulatorView::setNativeForegroundColor(const QColor& color)
{
    if (color == m_colors.foreground) {
        return;
    }
    m_colors.foreground = color;
    m_colors.selection = selectionTint(color);
    syncPalette();
}

void TerminalEmulatorView::setNativeBackgroundColor(const QColor& color)
{
    if (color == m_colors.background) {
        return;
    }
    m_colors.background = color;
    syncPalette();
}

void TerminalEmulatorView::setCaretColor(const QColor& color)
{
    if (color == m_colors.caret) {
        return;
    }
    m_colors.caret = color;
    // The row is -1 before the first paint and while the caret is scrolled out of view; then there
    // is no drawn caret to refresh.
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
    syncPalette(); // (a program asking for the cursor's colour gets the one drawn)
}

void TerminalEmulatorView::setCaretTextColor(const QColor& color)
{
    if (color == m_colors.caretText) {
        return;
    }
    // This colour is not part of the emulator's palette, so repainting the caret's row is enough
    // and syncPalette is not needed.
    m_colors.caretText = color;
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

void TerminalEmulatorView::installColors(const QList<QColor>& colors)
{
    // Cut to 16 before comparing, so lists that differ only in later entries count as unchanged.
    const QList<QColor> ansi = colors.mid(0, 16);
    if (ansi == m_ansiColors) {
        return;
    }
    m_ansiColors = ansi;
    syncPalette();
}

// The emulator resolves indexed colours and answers colour queries from its palette; a change marks
// every row damaged, so the next frame repaints with the new colours.
void TerminalEmulatorView::syncPalette()
{
    // Starts from the emulator's current palette, so whatever is not set below keeps its value.
    TerminalPalette palette = emulator().palette();
    std::vector<TerminalRgb> ansi;
    ansi.reserve(static_cast<std::size_t>(m_ansiColors.size()));
    for (const QColor& color : std::as_const(m_ansiColors)) {
        ansi.push_back({static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                        static_cast<std::uint8_t>(color.blue())});
    }
    palette.setAnsiColors(ansi.data(), static_cast<int>(ansi.size()));
    palette.foreground = {static_cast<std::uint8_t>(m_colors.foreground.red()),
                          static_cast<std::uint8_t>(m_colors.foreground.green()),
                          static_cast<std::uint8_t>(m_colors.foreground.blue())};
    palette.background = {static_cast<std::uint8_t>(m_colors.background.red()),
                          static_cast<std::uint8_t>(m_colors.background.green()),
                          static_cast<std::uint8_t>(m_colors.background.blue())};
    // An invalid caret colour leaves the cursor colour the palette already had.
    if (m_colors.caret.isValid()) {
        palette.cursor = {static_cast<std::uint8_t>(m_colors.caret.red()), static_cast<std::uint8_t>(m_colors.caret.green()),
                          static_cast<std::uint8_t>(m_colors.caret.blue())};
    }
    if (palette == emulator().palette()) {
        // Only the alpha of a default colour changed: nothing the emulator tracks.
        requestRepaint();
        return;
    }
    emulator().setPalette(palette);
    scheduleFrame();
}

// --- settings ---

bool TerminalEmulatorView::allowMouseReporting() const { return emulator().isMouseReportingAllowed(); }
void TerminalEmulatorView::setAllowMouseReporting(bool allowed) { emulator().setMouseReportingAllowed(allowed); }
bool TerminalEmulatorView::backspaceSendsControlH() const { return emulator().backspaceSendsControlH(); }
void TerminalEmulatorView::setBackspaceSendsControlH(bool on) { emulator().setBackspaceSendsControlH(on); }
void TerminalEmulatorView::setCursorStyle(TerminalCursorShape shape, bool blinking)
{
    emulator().setCursorStyle(shape, blinking);
}
int TerminalEmulatorView::scrollbackLines() const { return emulator().scrollbackLimit(); }

void TerminalEmulatorView::setScrollbackLines(int lines)
{
    // A negative limit counts as 0. A smaller limit can shorten the history, so the offset is cut
    // to what remains: scrolled back 500 lines with 200 left, the view ends at 200.
    emulator().setScrollbackLimit(std::max(0, lines));
    m_scrollOffset = std::min(m_scrollOffset, emulator().scrollbackSize());
    syncScrollBar();
    requestRepaint();
}

// --- frames ---

// Frames come from the thread's frame clock, which draws the pane with the keys first and caps what
// the others draw per display frame.
void TerminalEmulatorView::scheduleFrame()
{
    TerminalFrameClock::forCurrentThread().request(this);
}

void TerminalEmulatorView::processFrame()
{
    m_lastFrame.start();
    // Taking the damage hands it over once, so everything in this frame that depends on it must
    // use this copy. The offset is settled before the scroll bar is synced, and the selection is
    // checked before the pending region is collected, so that a repaint requested on the way is
    // still part of this frame.
    const TerminalDamage damage = emulator().takeDamage();
    const int scrollback = emulator().scrollbackSize();
    if (m_scrollOffset > 0 && damage.linesAddedToScrollback > 0) {
        // Keep the lines the user scrolled to in place while output arrives.
        m_scrollOffset += damage.linesAddedToScrollback;
    }
    // Caps the shift above when the history is full: at offset 10 with 3 new lines the view moves
    // to 13, but with only 12 lines kept it stops at 12 and the text starts to move.
    m_scrollOffset = std::min(m_scrollOffset, scrollback);
    syncScrollBar();
    endSelectionOverwrittenBy(damage);

    QRegion region = m_pendingRegion;
    bool everything = m_pendingEverything;
    // Cleared before update is called, so requests made from here on count for the next frame.
    m_pendingRegion = QRegion();
    m_pendingEverything = false;
    if (!damage.isEmpty()) {
        // While scrolled back, screen rows and view rows no longer coincide, and added lines move
        // every row; dirty row numbers are of no use then, so all rows are repainted, without the
        // scroll bar.
        if (damage.full || damage.linesAddedToScrollback > 0 || m_scrollOffset > 0) {
            region += QRect(0, 0, gridRect().right() + 1 + gridMargin, height());
        } else {
            const int rows = emulator().rows();
            for (int row = 0; row < rows; ++row) {
                if (damage.isRowDirty(row)) {
                    region += viewRowRect(row);
                }
            }
            // The caret must vanish from the row it was painted on and appear on its new one. The
            // offset is 0 in this branch, so the cursor's row is also its view row.
            if (damage.cursorChanged) {
                if (m_paintedCaretRow >= 0) {
                    region += viewRowRect(m_paintedCaretRow);
                }
                region += viewRowRect(emulator().cursor().row);
            }
        }
    }
    if (everything) {
        update();
    } else if (!region.isEmpty()) {
        update(region);
    }
}

// Every repaint the view asks for goes through the frame clock, so there is at most one per frame.
void TerminalEmulatorView::requestRepaint(const QRect& rect)
{
    m_pendingRegion += rect;
    scheduleFrame();
}

void TerminalEmulatorView::requestRepaint()
{
    m_pendingEverything = true;
    scheduleFrame();
}

// A selection belongs to the text it was made on: switching screens, or output written over the
// selected rows in place, ends it. Output that only scrolls keeps it (it is anchored to its lines).
void TerminalEmulatorView::endSelectionOverwrittenBy(const TerminalDamage& damage)
{
    const bool alternate = emulator().isAlternateScreen();
    if (alternate != m_wasAlternateScreen) {
        // Recorded even without a selection; otherwise a selection made later on the new screen
        // would be dropped at the next frame as if the screen had just switched.
        m_wasAlternateScreen = alternate;
        clearSelection();
        return;
    }
    if (!m_hasSelection) {
        return;
    }
    if (damage.full || damage.linesAddedToScrollback > 0) {
        // Rows moved, or every row was drawn again (an erased screen, a reset): the selection stays
        // while its lines on the screen still hold the text they held when it was made.
        if (selectedRowsChanged()) {
            clearSelection();
        }
        return;
    }
    // Only rows on the screen can be overwritten, so scrollback rows are cut off: a selection from
    // row -4 to row 2 checks rows 0 to 2. One that lies wholly in the scrollback gives a negative
    // last row and the loop does not run.
    const int first = std::max(0, relative(m_selectionStart).row);
    const int last = std::min(emulator().rows() - 1, relative(m_selectionEnd).row);
    for (int row = first; row <= last; ++row) {
        if (damage.isRowDirty(row)) {
            clearSelection();
            return;
        }
    }
}

QRect TerminalEmulatorView::gridRect() const
{
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so a width limit set on the bar is used and
    // otherwise its preferred width. The space is reserved even while the bar is hidden; otherwise
    // its first appearance would change the column count and re-wrap the text.
    const int scrollBarWidth = m_scrollBar->maximumWidth() < QWIDGETSIZE_MAX ? m_scrollBar->maximumWidth()
                                                                              : m_scrollBar->sizeHint().width();
    return QRect(gridMargin, gridMargin, std::max(0, width() - 2 * gridMargin - scrollBarWidth),
                 std::max(0, height() - 2 * gridMargin));
}

// A row reaches from the view's left edge to the scroll bar, which repaints on its own: output
// leaves it (and the translucent layers under it) alone.
QRect TerminalEmulatorView::viewRowRect(int viewRow) const
{
    const QRect grid = gridRect();
    const int ch = cellSize().height();
    return QRect(0, grid.top() + viewRow * ch, grid.right() + 1 + gridMargin, ch);
}

void TerminalEmulatorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    TerminalRenderFrame frame;
    frame.origin = gridRect().topLeft();
    // Rows above the screen are negative: at offset 5 the top row drawn is -5, the fifth line back
    // in the scrollback.
    frame.topRow = -m_scrollOffset;
    frame.rows = emulator().rows();
    frame.focused = hasFocus();
    frame.hoveredHyperlink = m_hoveredLink;
    frame.preedit = m_preedit;
    if (m_hasSelection) {
        frame.selectedColumns = [this](int row) { return selectedColumns(row); };
    }
    QElapsedTimer painting;
    painting.start();
    m_renderer.paint(painter, emulator(), m_colors, frame, event->rect());
    // What a paint of this view costs, smoothed, for the frame clock's share of the others' frames.
    const qint64 cost = painting.nsecsElapsed();
    // A running average in which a new paint counts a quarter: after 4 ms, a paint of 8 ms gives 5
    // ms. Zero means nothing was measured yet, so the first cost is taken whole.
    m_paintCostNs = m_paintCostNs == 0 ? cost : (3 * m_paintCostNs + cost) / 4;
    m_lastPaintNs = cost;
    // Scrolling back pushes the caret down: cursor row 5 at offset 4 is view row 9, which in an
    // 8-row view is out of sight and stored as -1.
    const int caretRow = emulator().cursor().row + m_scrollOffset;
    m_paintedCaretRow = caretRow < frame.rows ? caretRow : -1;
}

// --- geometry ---

void TerminalEmulatorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutScrollBar();
    updateGridSize();
}

bool TerminalEmulatorView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt asks this before it matches shortcuts. Accepting makes the key arrive in
        // keyPressEvent as an ordinary press; otherwise a window shortcut may take it.
        if (keepsKey(QKeyCombination(key->modifiers(), Qt::Key(key->key())))) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    case QEvent::LayoutRequest:
        // The bar's preferred width may have changed, and the grid's width depends on it.
        layoutScrollBar();
        updateGridSize();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TerminalEmulatorView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the program
}

void TerminalEmulatorView::layoutScrollBar()
{
    const QRect grid = gridRect();
    // QRect::right() is the last column inside, hence the + 1. In a view 500 wide with a 16 pixel
    // bar the grid covers 2 to 481, so the bar starts at 484 and takes the remaining 16.
    m_scrollBar->setGeometry(grid.right() + 1 + gridMargin, 0, width() - grid.right() - 1 - gridMargin, height());
}

void TerminalEmulatorView::updateGridSize()
{
    const QRect grid = gridRect();
    const QSize cell = cellSize();
    // Whole cells only: 480 pixels at 9 per cell give 53 columns and leave 3 pixels unused. The
    // renderer's cell size must not be zero.
    const int columns = grid.width() / cell.width();
    const int rows = grid.height() / cell.height();
    if (columns < 1 || rows < 1) {
        return; // not laid out yet: keep the current size
    }
    if (columns != emulator().columns() || rows != emulator().rows()) {
        if (columns != emulator().columns()) {
            clearSelection(); // the text re-wraps under it
        }
        m_terminal.resize(columns, rows);
        m_scrollOffset = std::min(m_scrollOffset, emulator().scrollbackSize());
        syncScrollBar();
        requestRepaint();
    }
}

// --- scrollback ---

void TerminalEmulatorView::syncScrollBar()
{
    const int scrollback = emulator().scrollbackSize();
    // setRange and setValue emit valueChanged at once, and setRange may first clamp the old value.
    // Without the flag, onScrollBarMoved would write that intermediate position back into
    // m_scrollOffset.
    m_syncingScrollBar = true;
    m_scrollBar->setRange(0, scrollback);
    m_scrollBar->setPageStep(emulator().rows());
    m_scrollBar->setSingleStep(1);
    // The bar counts from the oldest line, the offset from the bottom: with 100 lines of
    // scrollback and offset 30 the bar stands at 70, and the live screen is its maximum.
    m_scrollBar->setValue(scrollback - m_scrollOffset);
    m_syncingScrollBar = false;
    m_scrollBar->setVisible(scrollback > 0);
}

void TerminalEmulatorView::onScrollBarMoved(int value)
{
    if (m_syncingScrollBar) {
        return;
    }
    const int offset = std::clamp(emulator().scrollbackSize() - value, 0, emulator().scrollbackSize());
    if (offset != m_scrollOffset) {
        m_scrollOffset = offset;
        requestRepaint();
    }
}

void TerminalEmulatorView::scrollLines(int lines)
{
    // Clamped here, so callers may pass more than there is, as the Home key does with the whole
    // scrollback size.
    const int offset = std::clamp(m_scrollOffset + lines, 0, emulator().scrollbackSize());
    if (offset == m_scrollOffset) {
        return;
    }
    m_scrollOffset = offset;
    syncScrollBar();
    requestRepaint();
}

void TerminalEmulatorView::scrollToBottom()
{
    scrollLines(-m_scrollOffset);
}

bool TerminalEmulatorView::scrollForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift with the paging keys moves through the scrollback; full-screen programs on the
    // alternate screen have none and get the keys.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ShiftModifier || emulator().isAlternateScreen()) {
        return false;
    }
    // One row less than the screen, so a line of the previous page stays visible: 24 rows move by
    // 23. A single-row view still moves by 1.
    const int page = std::max(1, emulator().rows() - 1);
    switch (key) {
    case Qt::Key_PageUp: scrollLines(page); return true;
    case Qt::Key_PageDown: scrollLines(-page); return true;
    case Qt::Key_Home: scrollLines(emulator().scrollbackSize()); return true;
    case Qt::Key_End: scrollToBottom(); return true;
    default: return false;
    }
}

void TerminalEmulatorView::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units for one notch of a usual wheel; touchpads and fine wheels send less at
    // a time.
    const double notches = event->angleDelta().y() / 120.0;
    m_wheelRemainder += notches * wheelLinesPerNotch;
    // Fractions are carried over to the next event: two steps of 30 units add 0.75 lines each, so
    // the first scrolls nothing and the second scrolls 1 line and keeps 0.5. The cast rounds
    // towards zero, so both directions behave alike.
    const int lines = static_cast<int>(m_wheelRemainder);
    m_wheelRemainder -= lines;
    if (lines != 0) {
        scrollLines(lines);
    }
    // Accepted even at either end of the history, so that a surrounding widget does not start to
    // scroll instead.
    event->accept();
}

// --- keyboard ---

void TerminalEmulatorView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_C) {
            copy();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_V) {
            paste();
            event->accept();
            return;
        }
        // Qt numbers keys that stand for characters below Key_Escape. Arrows, function keys and
        // the like lie above it and go on to the encoder even with Ctrl+Shift.
        if (event->key() < Qt::Key_Escape && !keepsKey(QKeyCombination(modifiers, Qt::Key(event->key())))) {
            // Letters, digits and punctuation with Ctrl+Shift are the application's shortcuts.
            event->ignore();
            return;
        }
    }
    if (scrollForKey(event->key(), modifiers)) {
        event->accept();
        return;
    }
    // Tried after scrollForKey, so Shift with a paging key moves the view and does not reach the
    // program. The view returns to the bottom only if the encoder took the key; other keys leave
    // it where it is.
    if (TerminalKeyEncoder::send(emulator(), event->key(), modifiers, event->text(), m_optionAsMetaKey,
                                 TerminalKeyEncoder::isNumLockOn(event->nativeModifiers()))) {
        scrollToBottom();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent* event)
{
    // The commit comes first because send returns the view to the bottom, and the row repainted
    // for the preedit text is worked out from the offset after that.
    if (!event->commitString().isEmpty()) {
        send(event->commitString());
    }
    if (event->preeditString() != m_preedit) {
        m_preedit = event->preeditString();
        requestRepaint(viewRowRect(emulator().cursor().row + m_scrollOffset));
    }
    event->accept();
}

QVariant TerminalEmulatorView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const TerminalCursor cursor = emulator().cursor();
        const QRect grid = gridRect();
        const QSize cell = cellSize();
        // In widget coordinates, so the input method can place its window at the caret: column 5
        // with cells 9 wide starts at 2 + 45 = 47. The scroll offset moves it down along with the
        // drawn text.
        return QRect(grid.left() + cursor.column * cell.width(),
                     grid.top() + (cursor.row + m_scrollOffset) * cell.height(), cell.width(), cell.height());
    }
    case Qt::ImFont:
        return terminalFont();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        // Position 0 and the empty strings below tell the input method that there is no
        // surrounding text it could edit.
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalEmulatorView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Set on every gain of focus; focusOutEvent takes it back only when the focus moves to another
    // widget of the window.
    m_terminal.setPreferred(true);
    emulator().sendFocus(true);
    // The renderer is told whether the view has the focus, so the caret's row is drawn again when
    // that changes.
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        // Still the window's focus while another window or a menu is active: it gets the keys back.
        m_terminal.setPreferred(false);
    }
    // Sent for every loss of focus, also when a menu opens and the terminal stays preferred.
    emulator().sendFocus(false);
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

} // namespace kestrova
