#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <optional>

class QKeyEvent;
class QWheelEvent;

namespace kestrova {

class TerminalEmulatorView;

// A character cell and the pixel position inside the terminal's text area (origin top-left).
struct TerminalGridPoint {
    int column = 0;
    int row = 0;
    int pixelX = 0;
    int pixelY = 0;

    friend bool operator==(const TerminalGridPoint&, const TerminalGridPoint&) = default;
};

// Two behaviours a pane's terminal adds to the emulator's own input handling, as an event filter on
// its view: Alt+Backspace and Alt+Delete send the word-deletion sequences of the shell's line
// editor, and while the program tracks the mouse the wheel is reported to it instead of scrolling
// the scrollback. Events the rules do not take reach the view unchanged.
class TerminalViewInputMonitor : public QObject {
    Q_OBJECT

public:
    // Installs a monitor on the view, which owns it. The answer is the token to remove it with.
    static QPointer<TerminalViewInputMonitor> install(TerminalEmulatorView& view);
    // Removes the monitor when the token still holds one; the token becomes empty.
    static void remove(QPointer<TerminalViewInputMonitor>& monitor);

    // Alt (with or without Shift, without Control and Meta) with Delete gives ESC "d"; with
    // Backspace ESC DEL, or ESC BS when Backspace sends Control-H. None for anything else.
    static std::optional<QByteArray> optionKeyBytes(int key, Qt::KeyboardModifiers modifiers,
                                                    bool backspaceSendsControlH);
    // Reports per wheel event from its vertical delta in lines: above 9 gives 6, above 5 gives 3,
    // otherwise 1.
    static int wheelReportCount(double verticalDelta);
    // The cell under `point` (y growing downwards) of an area of `size` showing columns x rows
    // cells. Points outside are clamped: the bottom edge gives the last row, a point left of the
    // area column 0.
    static TerminalGridPoint gridPoint(QPointF point, QSizeF size, int columns, int rows);

    bool handleKey(const QKeyEvent& event);
    bool handleWheel(const QWheelEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TerminalViewInputMonitor(TerminalEmulatorView& view);

    QPointer<TerminalEmulatorView> m_view;
};

} // namespace kestrova
