#include "TerminalEmulatorView/TerminalEmulatorView.h"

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

QColor selectionTint(const QColor& foreground)
{
    QColor tint = foreground;
    tint.setAlphaF(0.3f);
    return tint;
}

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

namespace {

QList<QKeyCombination>& applicationKeyList()
{
    static QList<QKeyCombination> keys;
    return keys;
}

} // namespace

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
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers() & ~Qt::KeypadModifier;
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) {
        // Ctrl+Shift is the application's: only copy and paste belong to the terminal.
        return key.key() == Qt::Key_C || key.key() == Qt::Key_V;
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
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_colors.foreground = QColor(229, 229, 229);
    m_colors.background = QColor(0, 0, 0);
    m_colors.caret = m_colors.foreground;
    m_colors.caretText = m_colors.background;
    m_colors.selection = selectionTint(m_colors.foreground);
    syncPalette();

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &TerminalEmulatorView::onScrollBarMoved);

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalEmulatorView::processFrame);

    connect(&m_terminal, &LocalProcessTerminal::damaged, this, &TerminalEmulatorView::scheduleFrame);
    connect(&m_terminal, &LocalProcessTerminal::sizeChanged, this, &TerminalEmulatorView::sizeChanged);
    connect(&m_terminal, &LocalProcessTerminal::titleChanged, this, &TerminalEmulatorView::titleChanged);
    connect(&m_terminal, &LocalProcessTerminal::directoryReported, this, &TerminalEmulatorView::directoryReported);
    connect(&m_terminal, &LocalProcessTerminal::processTerminated, this, &TerminalEmulatorView::processTerminated);
    connect(&m_terminal, &LocalProcessTerminal::bell, this, &TerminalEmulatorView::bell);
}

TerminalEmulatorView::~TerminalEmulatorView() = default;

// --- the program ---

void TerminalEmulatorView::startProcess(const QString& executable, const QStringList& arguments,
                                        const QStringList& environment, const QString& processName,
                                        const QString& workingDirectory)
{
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
    send(QByteArrayView(text.toUtf8()));
}

// --- appearance ---

void TerminalEmulatorView::setTerminalFont(const QFont& font)
{
    m_renderer.setFont(font);
    updateGridSize();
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
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

void TerminalEmulatorView::setCaretTextColor(const QColor& color)
{
    if (color == m_colors.caretText) {
        return;
    }
    m_colors.caretText = color;
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

void TerminalEmulatorView::installColors(const QList<QColor>& colors)
{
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
    emulator().setScrollbackLimit(std::max(0, lines));
    m_scrollOffset = std::min(m_scrollOffset, emulator().scrollbackSize());
    syncScrollBar();
    requestRepaint();
}

// --- frames ---

void TerminalEmulatorView::scheduleFrame()
{
    if (m_framePosted || m_frameTimer.isActive()) {
        return;
    }
    const qreal rate = screen() ? screen()->refreshRate() : 60.0;
    const qint64 interval = std::max<qint64>(1, static_cast<qint64>(1000.0 / (rate > 1 ? rate : 60.0)));
    const qint64 since = m_lastFrame.isValid() ? m_lastFrame.elapsed() : interval;
    if (since >= interval) {
        m_framePosted = true;
        QMetaObject::invokeMethod(this, [this] {
            m_framePosted = false;
            processFrame();
        }, Qt::QueuedConnection);
    } else {
        m_frameTimer.start(static_cast<int>(interval - since));
    }
}

void TerminalEmulatorView::processFrame()
{
    m_lastFrame.restart();
    const TerminalDamage damage = emulator().takeDamage();
    const int scrollback = emulator().scrollbackSize();
    if (m_scrollOffset > 0 && damage.linesAddedToScrollback > 0) {
        // Keep the lines the user scrolled to in place while output arrives.
        m_scrollOffset += damage.linesAddedToScrollback;
    }
    m_scrollOffset = std::min(m_scrollOffset, scrollback);
    syncScrollBar();
    endSelectionOverwrittenBy(damage);

    QRegion region = m_pendingRegion;
    bool everything = m_pendingEverything;
    m_pendingRegion = QRegion();
    m_pendingEverything = false;
    if (!damage.isEmpty()) {
        if (damage.full || damage.linesAddedToScrollback > 0 || m_scrollOffset > 0) {
            everything = true;
        } else {
            const int rows = emulator().rows();
            for (int row = 0; row < rows; ++row) {
                if (damage.isRowDirty(row)) {
                    region += viewRowRect(row);
                }
            }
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
        m_wasAlternateScreen = alternate;
        clearSelection();
        return;
    }
    if (!m_hasSelection || damage.full || damage.linesAddedToScrollback > 0) {
        return;
    }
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
    const int scrollBarWidth = m_scrollBar->maximumWidth() < QWIDGETSIZE_MAX ? m_scrollBar->maximumWidth()
                                                                              : m_scrollBar->sizeHint().width();
    return QRect(gridMargin, gridMargin, std::max(0, width() - 2 * gridMargin - scrollBarWidth),
                 std::max(0, height() - 2 * gridMargin));
}

QRect TerminalEmulatorView::viewRowRect(int viewRow) const
{
    const QRect grid = gridRect();
    const int ch = cellSize().height();
    return QRect(0, grid.top() + viewRow * ch, width(), ch);
}

void TerminalEmulatorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    TerminalRenderFrame frame;
    frame.origin = gridRect().topLeft();
    frame.topRow = -m_scrollOffset;
    frame.rows = emulator().rows();
    frame.focused = hasFocus();
    frame.preedit = m_preedit;
    if (m_hasSelection) {
        frame.selectedColumns = [this](int row) { return selectedColumns(row); };
    }
    m_renderer.paint(painter, emulator(), m_colors, frame, event->rect());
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
        if (keepsKey(QKeyCombination(key->modifiers(), Qt::Key(key->key())))) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    case QEvent::LayoutRequest:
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
    m_scrollBar->setGeometry(grid.right() + 1 + gridMargin, 0, width() - grid.right() - 1 - gridMargin, height());
}

void TerminalEmulatorView::updateGridSize()
{
    const QRect grid = gridRect();
    const QSize cell = cellSize();
    const int columns = grid.width() / cell.width();
    const int rows = grid.height() / cell.height();
    if (columns < 1 || rows < 1) {
        return; // not laid out yet: keep the current size
    }
    if (columns != emulator().columns() || rows != emulator().rows()) {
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
    m_syncingScrollBar = true;
    m_scrollBar->setRange(0, scrollback);
    m_scrollBar->setPageStep(emulator().rows());
    m_scrollBar->setSingleStep(1);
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

void TerminalEmulatorView::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    m_wheelRemainder += notches * wheelLinesPerNotch;
    const int lines = static_cast<int>(m_wheelRemainder);
    m_wheelRemainder -= lines;
    if (lines != 0) {
        scrollLines(lines);
    }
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
        if (event->key() < Qt::Key_Escape) {
            // Letters, digits and punctuation with Ctrl+Shift are the application's shortcuts.
            event->ignore();
            return;
        }
    }
    if (TerminalKeyEncoder::send(emulator(), event->key(), modifiers, event->text(), m_optionAsMetaKey)) {
        scrollToBottom();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent* event)
{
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
        return QRect(grid.left() + cursor.column * cell.width(),
                     grid.top() + (cursor.row + m_scrollOffset) * cell.height(), cell.width(), cell.height());
    }
    case Qt::ImFont:
        return terminalFont();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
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
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (m_paintedCaretRow >= 0) {
        requestRepaint(viewRowRect(m_paintedCaretRow));
    }
}

// --- mouse ---

TerminalPoint TerminalEmulatorView::cellAt(QPointF point) const
{
    const QRect grid = gridRect();
    const QSize cell = cellSize();
    const int column = std::clamp(static_cast<int>(std::floor((point.x() - grid.left()) / cell.width())), 0,
                                  emulator().columns() - 1);
    const int viewRow = std::clamp(static_cast<int>(std::floor((point.y() - grid.top()) / cell.height())), 0,
                                   emulator().rows() - 1);
    return {column, viewRow - m_scrollOffset};
}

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

bool TerminalEmulatorView::reportMouse(QMouseEvent* event, bool release, bool motion)
{
    if (!emulator().isMouseReportingActive() || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    int button = 0;
    if (motion) {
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
    if (reportMouse(event, false, false)) {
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
    m_anchor = absolute(cell);
    m_selecting = true;
    m_selectionUnit = clicks == 3 ? SelectionUnit::Line : clicks == 2 ? SelectionUnit::Word : SelectionUnit::Character;
    if (m_selectionUnit == SelectionUnit::Character) {
        clearSelection();
    } else {
        extendSelection(cell);
    }
    event->accept();
}

void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent* event)
{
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
    if (m_reportedButtons & event->button()) {
        m_reportedButtons &= ~event->button();
        reportMouse(event, true, false);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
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

bool TerminalEmulatorView::isWordCharacter(const QString& grapheme) const
{
    if (grapheme.isEmpty() || grapheme.at(0).isSpace()) {
        return false;
    }
    static const QString delimiters = QStringLiteral("\"'`()[]{}<>|;&,");
    return !(grapheme.size() == 1 && delimiters.contains(grapheme.at(0)));
}

void TerminalEmulatorView::extendSelection(TerminalPoint to)
{
    const AbsolutePoint head = absolute(to);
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
        const TerminalLine startLine = emulator().line(relative(start).row);
        if (isWordCharacter(startLine.grapheme(start.column))) {
            while (start.column > 0 && isWordCharacter(startLine.grapheme(start.column - 1))) {
                --start.column;
            }
        }
        const TerminalLine lastLine = emulator().line(relative(last).row);
        if (isWordCharacter(lastLine.grapheme(last.column))) {
            while (last.column + 1 < columns && isWordCharacter(lastLine.grapheme(last.column + 1))) {
                ++last.column;
            }
        }
        break;
    }
    case SelectionUnit::Line:
        start.column = 0;
        last.column = columns - 1;
        break;
    }
    m_selectionStart = start;
    m_selectionEnd = {last.column + 1, last.line};
    m_hasSelection = true;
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
    m_hasSelection = m_selectionStart.line < m_selectionEnd.line
        || (m_selectionStart.line == m_selectionEnd.line && m_selectionStart.column < m_selectionEnd.column);
    requestRepaint();
}

void TerminalEmulatorView::clearSelection()
{
    if (m_hasSelection) {
        m_hasSelection = false;
        requestRepaint();
    }
}

void TerminalEmulatorView::publishPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TerminalEmulatorView::copy()
{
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
