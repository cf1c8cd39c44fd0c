#pragma once

#include "TerminalEmulator/LocalProcessTerminal.h"
#include "TerminalEmulatorView/TerminalRenderer.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

#include <cstdint>
#include <functional>

class QScrollBar;

namespace kestrova {

// A terminal on screen: a widget that shows a `TerminalEmulator` joined to a program in a
// pseudo-terminal, and turns keys, the mouse and the clipboard into input for that program.
//
// Drawing follows the emulator's damage and happens at most once per display frame, however much
// output arrives meanwhile. The default background may be transparent, so whatever lies behind
// the widget shows through. Scrollback is reached with the wheel and the scroll bar at the right
// edge. Keys: Control keys go to the program; Ctrl+Shift+C and Ctrl+Shift+V copy and paste; every
// other Ctrl+Shift combination is left to the application's shortcuts. A selection made with the
// mouse becomes the primary selection, which a middle click pastes. While the program tracks the
// mouse, presses and motion are reported to it instead (Shift selects regardless).
class TerminalEmulatorView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalEmulatorView(QWidget* parent = nullptr);
    ~TerminalEmulatorView() override;

    // Keys the application binds in its windows (moving between panes, full screen ...), for every
    // terminal view of the process: the view lets them pass to those shortcuts instead of sending
    // them to the program. Every other key without Ctrl+Shift stays the program's.
    static void setApplicationKeys(const QList<QKeyCombination>& keys);
    static const QList<QKeyCombination>& applicationKeys();
    // Whether the view keeps a key for the program (or for its own copy and paste) rather than
    // leaving it to the window's shortcuts.
    static bool keepsKey(QKeyCombination key);

    LocalProcessTerminal& terminal() { return m_terminal; }
    TerminalEmulator& emulator() { return m_terminal.emulator(); }
    const TerminalEmulator& emulator() const { return m_terminal.emulator(); }

    // --- the program ---
    void startProcess(const QByteArray& executable, const QByteArrayList& arguments, const QByteArrayList& environment,
                      const QByteArray& processName, const QByteArray& workingDirectory);
    void terminate();
    bool isProcessRunning() const { return m_terminal.isProcessRunning(); }
    // The executable of the program started last; empty before the first start.
    const QByteArray& processExecutable() const { return m_processExecutable; }

    // Input for the program, as if typed: the view returns to the bottom of the scrollback.
    void send(QByteArrayView bytes);
    void send(const QString& text);

    // --- appearance ---
    QFont terminalFont() const { return m_renderer.font(); }
    void setTerminalFont(const QFont& font);
    QSize cellSize() const { return m_renderer.cellSize(); }

    QColor nativeForegroundColor() const { return m_colors.foreground; }
    void setNativeForegroundColor(const QColor& color);
    QColor nativeBackgroundColor() const { return m_colors.background; }
    void setNativeBackgroundColor(const QColor& color);
    QColor caretColor() const { return m_colors.caret; }
    void setCaretColor(const QColor& color);
    QColor caretTextColor() const { return m_colors.caretText; }
    void setCaretTextColor(const QColor& color);
    // The 16 ANSI colours (entries beyond 16 are ignored); the rest of the 256-colour palette is
    // the standard cube and grey ramp.
    void installColors(const QList<QColor>& colors);

    // --- settings ---
    bool optionAsMetaKey() const { return m_optionAsMetaKey; }
    void setOptionAsMetaKey(bool on) { m_optionAsMetaKey = on; }
    bool allowMouseReporting() const;
    void setAllowMouseReporting(bool allowed);
    bool backspaceSendsControlH() const;
    void setBackspaceSendsControlH(bool on);
    void setCursorStyle(TerminalCursorShape shape, bool blinking);
    int scrollbackLines() const;
    void setScrollbackLines(int lines);
    // The memory allowed for inline images. The view shows no inline images, so nothing is cached;
    // the limit is kept for the program-facing options.
    qint64 imageCacheLimitBytes() const { return m_imageCacheLimitBytes; }
    void setImageCacheLimitBytes(qint64 bytes) { m_imageCacheLimitBytes = bytes; }

    // Repaints the whole view with the next frame.
    void setNeedsDisplay() { requestRepaint(); }

    // --- scrollback ---
    // Lines scrolled back from the bottom; 0 shows the live screen.
    int scrollOffset() const { return m_scrollOffset; }
    void scrollLines(int lines); // positive goes back in history
    void scrollToBottom();
    QScrollBar* verticalScrollBar() const { return m_scrollBar; }

    // --- selection and clipboard ---
    bool hasSelection() const;
    QString selectedText() const;
    // Selects [start, end) in emulator coordinates (negative rows are scrollback).
    void setSelection(TerminalPoint start, TerminalPoint end);
    void clearSelection();
    void copy();
    // Pastes the clipboard's text as typed input (bracketed when the program asked for it).
    virtual void paste();
    void pastePrimarySelection();

    // --- hyperlinks (OSC 8) ---
    // The link under the mouse, underlined while hovered; 0 for none.
    std::uint16_t hoveredHyperlink() const { return m_hoveredLink; }
    // Ctrl+click opens a link whose address is http, https or file with this function; by default
    // the desktop's opener as desktopopener::open finds and starts it (a tooltip says why not, when
    // none may run).
    void setHyperlinkOpener(std::function<void(const QUrl&)> opener) { m_linkOpener = std::move(opener); }
    // Whether an address may be opened from a click: http, https and file URLs only.
    static bool isOpenableHyperlink(const QUrl& url);

    // The cell under a point of the widget, in emulator coordinates, clamped to the grid.
    TerminalPoint cellAt(QPointF point) const;
    // The area of the text grid inside the widget (without the scroll bar).
    QRect gridRect() const;

signals:
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString& title);
    void directoryReported(const QString& directory);
    void processTerminated(int exitCode);
    void bell();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The hyperlink of the cell under a point; 0 outside the grid or for plain text.
    std::uint16_t hyperlinkAt(QPointF point) const;
    void setHoveredHyperlink(std::uint16_t link);
    // Ctrl+click on a link: true when the click was the link's (opened or refused).
    bool openHyperlinkAt(QMouseEvent* event);
    // Shift+PageUp/PageDown/Home/End scroll the view; true when the key did.
    bool scrollForKey(int key, Qt::KeyboardModifiers modifiers);
    enum class SelectionUnit { Character, Word, Line };
    struct AbsolutePoint {
        int column = 0;
        qint64 line = 0; // counts every line that ever scrolled off, so it stays put as output arrives
        friend bool operator==(const AbsolutePoint&, const AbsolutePoint&) = default;
    };

    void scheduleFrame();
    void processFrame();
    void requestRepaint(const QRect& rect);
    void requestRepaint();
    void updateGridSize();
    void layoutScrollBar();
    void syncScrollBar();
    void onScrollBarMoved(int value);
    QRect viewRowRect(int viewRow) const;
    bool reportMouse(QMouseEvent* event, bool release, bool motion);
    static int mouseButtonNumber(Qt::MouseButton button);
    AbsolutePoint absolute(TerminalPoint point) const;
    TerminalPoint relative(AbsolutePoint point) const;
    // The characters of a cell (a wide character's, in either of its cells), and the cells next to
    // one in reading order: across the end of a wrapped line, never past an unwrapped one.
    QString graphemeAt(AbsolutePoint point) const;
    void rememberSelectedRows();
    bool selectedRowsChanged() const;
    std::optional<AbsolutePoint> cellBefore(AbsolutePoint point) const;
    std::optional<AbsolutePoint> cellAfter(AbsolutePoint point) const;
    void extendSelection(TerminalPoint to);
    std::pair<int, int> selectedColumns(int row) const;
    int clickCount(QMouseEvent* event);
    bool isWordCharacter(const QString& grapheme) const;
    void publishPrimarySelection();
    void endSelectionOverwrittenBy(const TerminalDamage& damage);
    void syncPalette();

    LocalProcessTerminal m_terminal;
    TerminalRenderer m_renderer;
    TerminalRenderColors m_colors;
    QList<QColor> m_ansiColors;
    QByteArray m_processExecutable;
    bool m_optionAsMetaKey = true;
    qint64 m_imageCacheLimitBytes = 0;

    QScrollBar* m_scrollBar = nullptr;
    int m_scrollOffset = 0;
    std::uint16_t m_hoveredLink = 0;
    std::function<void(const QUrl&)> m_linkOpener;
    bool m_syncingScrollBar = false;
    double m_wheelRemainder = 0;

    friend class TerminalFrameClock;
    QElapsedTimer m_lastFrame;
    qint64 m_paintCostNs = 0;
    qint64 m_lastPaintNs = 0;
    QRegion m_pendingRegion;
    bool m_pendingEverything = false;
    int m_paintedCaretRow = -1;

    bool m_selecting = false;
    bool m_hasSelection = false;
    // The text of the selected lines that were on the screen when the selection was made (lines in
    // the scrollback do not change), the first of them counted as in AbsolutePoint.
    qint64 m_selectedRowsFirstLine = 0;
    QStringList m_selectedRowsText;
    bool m_wasAlternateScreen = false;
    SelectionUnit m_selectionUnit = SelectionUnit::Character;
    AbsolutePoint m_anchor;
    AbsolutePoint m_selectionStart; // inclusive
    AbsolutePoint m_selectionEnd;   // exclusive column on its line
    QElapsedTimer m_lastClick;
    QPointF m_lastClickPosition;
    int m_clickCount = 0;
    Qt::MouseButtons m_reportedButtons;

    QString m_preedit;
};

} // namespace kestrova
