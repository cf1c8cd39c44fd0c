/*
 * Filters a terminal view's events to handle a few Alt keys and mouse-reported wheel turns before
 * the view sees them. eventFilter checks focus or pointer position, then hands over to handleKey
 * or handleWheel, whose result decides whether the event stops here. The static helpers hold the
 * rules for key bytes, report counts and cell positions and need no view. The view is the
 * monitor's parent, so callers keep a QPointer token that empties itself when the view is
 * destroyed.
 */
#include "Terminal/TerminalViewInputMonitor.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

TerminalViewInputMonitor::TerminalViewInputMonitor(TerminalEmulatorView& view)
    : QObject(&view)
    , m_view(&view)
{
    view.installEventFilter(this);
}

QPointer<TerminalViewInputMonitor> TerminalViewInputMonitor::install(TerminalEmulatorView& view)
{
    return QPointer<TerminalViewInputMonitor>(new TerminalViewInputMonitor(view));
}

void TerminalViewInputMonitor::remove(QPointer<TerminalViewInputMonitor>& monitor)
{
    // The token is empty after an earlier removal or once the view has deleted the monitor; then
    // nothing is left to detach.
    if (monitor) {
        if (monitor->m_view) {
            monitor->m_view->removeEventFilter(monitor);
        }
        delete monitor.data();
    }
    monitor.clear();
}

std::optional<QByteArray> TerminalViewInputMonitor::optionKeyBytes(int key, Qt::KeyboardModifiers modifiers,
                                                                   bool backspaceSendsControlH)
{
    // Masking drops Shift and the keypad flag, so Alt+Shift+Backspace matches while
    // Control+Alt+Backspace does not.
    const Qt::KeyboardModifiers considered = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (considered != Qt::AltModifier) {
        return std::nullopt;
    }
    switch (key) {
    case Qt::Key_Delete:
        // The literal is split because a hex escape takes in every hex digit that follows, and "d"
        // is one.
        return QByteArray("\x1b" "d");
    case Qt::Key_Backspace:
        return backspaceSendsControlH ? QByteArray("\x1b\x08") : QByteArray("\x1b\x7f");
    default:
        return std::nullopt;
    }
}

int TerminalViewInputMonitor::wheelReportCount(double verticalDelta)
{
    const double magnitude = std::fabs(verticalDelta);
    // The bounds are exclusive: exactly 9 gives 3 reports and exactly 5 gives 1.
    if (magnitude > 9) {
        return 6;
    }
    if (magnitude > 5) {
        return 3;
    }
    return 1;
}

TerminalGridPoint TerminalViewInputMonitor::gridPoint(QPointF point, QSizeF size, int columns, int rows)
{
    // At least one cell each way keeps the upper bounds of the clamps below from going negative.
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    const double width = size.width();
    const double height = size.height();
    // Limits x to the last pixel, so with 80 columns over 800 pixels a point at 805 becomes 799
    // and lands in column 79. Widths up to 1 are handled apart, because std::clamp needs its upper
    // bound not to be below the lower.
    const double x = width <= 1 ? 0.0 : std::clamp(point.x(), 0.0, width - 1);
    const double y = height <= 1 ? 0.0 : std::clamp(point.y(), 0.0, height - 1);
    TerminalGridPoint grid;
    grid.column = std::clamp(static_cast<int>(columns * x / std::max(width, 1.0)), 0, columns - 1);
    grid.row = std::clamp(static_cast<int>(rows * y / std::max(height, 1.0)), 0, rows - 1);
    grid.pixelX = static_cast<int>(x);
    grid.pixelY = static_cast<int>(y);
    return grid;
}

bool TerminalViewInputMonitor::handleKey(const QKeyEvent& event)
{
    const auto bytes = optionKeyBytes(event.key(), event.modifiers(), m_view->backspaceSendsControlH());
    if (!bytes) {
        return false;
    }
    m_view->send(QByteArrayView(*bytes));
    return true;
}

bool TerminalViewInputMonitor::handleWheel(const QWheelEvent& event)
{
    TerminalEmulator& emulator = m_view->emulator();
    // Returning false leaves the wheel to the view's own handling.
    if (!m_view->allowMouseReporting() || emulator.mouseTracking() == TerminalMouseTracking::Off) {
        return false;
    }
    // Qt reports 120 per usual wheel notch, so this counts notches. A purely horizontal turn gives
    // 0 and is not reported.
    const double delta = event.angleDelta().y() / 120.0;
    if (delta == 0) {
        return false;
    }
    const int button = delta > 0 ? 4 : 5;
    const QRect grid = m_view->gridRect();
    const QSize cell = m_view->cellSize();
    // Covers whole cells only; a pointer in the margin beyond them is clamped to the nearest edge
    // cell.
    const QSizeF area(emulator.columns() * cell.width(), emulator.rows() * cell.height());
    const TerminalGridPoint point = gridPoint(event.position() - QPointF(grid.topLeft()), area, emulator.columns(),
                                              emulator.rows());
    TerminalModifiers modifiers;
    if (event.modifiers() & Qt::ShiftModifier) {
        modifiers |= TerminalModifier::Shift;
    }
    if (event.modifiers() & Qt::AltModifier) {
        modifiers |= TerminalModifier::Alt;
    }
    if (event.modifiers() & Qt::ControlModifier) {
        modifiers |= TerminalModifier::Control;
    }
    const int code = emulator.encodeMouseButton(button, false, modifiers);
    const int count = wheelReportCount(delta);
    // Repeats the same code and position: a delta of 720 is 6 notches and sends 3 reports.
    for (int i = 0; i < count; ++i) {
        emulator.sendMouseReport(code, point.column, point.row, point.pixelX, point.pixelY);
    }
    return true;
}

bool TerminalViewInputMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_view || watched != m_view) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // Without focus the key press passes on to the view untouched.
        return m_view->window() != nullptr && m_view->hasFocus() && handleKey(*static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
        // Let these keys reach the view even when the application has a shortcut on them.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The flag changes only which bytes are returned, not whether there are any, so false
        // serves for this test. Accepting makes Qt deliver the key as a normal press, which
        // handleKey then answers.
        if (optionKeyBytes(key->key(), key->modifiers(), false)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        return m_view->rect().contains(wheel->position().toPoint()) && handleWheel(*wheel);
    }
    default:
        return false;
    }
}

} // namespace kestrova
