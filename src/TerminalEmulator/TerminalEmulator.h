#pragma once

#include "TerminalEmulator/TerminalCursor.h"
#include "TerminalEmulator/TerminalDamage.h"
#include "TerminalEmulator/TerminalInput.h"
#include "TerminalEmulator/TerminalLine.h"
#include "TerminalEmulator/TerminalPalette.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

namespace kestrova {

// A position in the terminal's text: rows count from the top of the screen, negative rows are
// scrollback (-1 is the newest scrollback line).
struct TerminalPoint {
    int column = 0;
    int row = 0;

    friend bool operator==(const TerminalPoint&, const TerminalPoint&) = default;
};

// The headless terminal: it parses a program's output into a grid of cells with a scrollback
// ring, tracks the modes a program sets, and encodes input for the program. It knows nothing of
// processes: feed it with `receive`, and send what it emits through `output` to the program.
//
// Everything runs on the thread that owns the object. Signals are emitted after the bytes that
// caused them have been applied to the grid.
class TerminalEmulator : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultScrollbackLines = 500;
    // How long a program may hold back the screen with synchronized output (mode 2026).
    static constexpr int SynchronizedOutputTimeoutMs = 150;

    explicit TerminalEmulator(int columns = 80, int rows = 24, QObject* parent = nullptr);
    ~TerminalEmulator() override;

    // Output of the program, in any chunking: sequences split across calls are put together.
    void receive(QByteArrayView bytes);

    // Everything a program may have changed goes back to how the terminal starts: the main screen,
    // the modes (mouse reporting, bracketed paste, focus reports, cursor keys and keypad among
    // them), character sets, the pen, margins, tab stops, the cursor's style and visibility. The
    // main screen's text and the scrollback stay, and the cursor stays on the main screen where it
    // was. For a new program in the same terminal, whatever state the last one left.
    void resetForNewProgram();

    // Size. Both are at least 1. Growing pulls scrollback back onto the screen, shrinking pushes
    // the top lines into it, so the cursor's line stays visible.
    void resize(int columns, int rows);
    int columns() const;
    int rows() const;

    // Scrollback: at most `scrollbackLimit` lines are kept (0 keeps none). Changing the limit drops
    // the oldest lines when it shrinks.
    int scrollbackLimit() const;
    void setScrollbackLimit(int lines);
    int scrollbackSize() const;
    // Lines that ever left the screen into the scrollback (including those dropped since); with
    // it a renderer can keep a selection or a scrolled-back view anchored while output arrives.
    quint64 totalLinesScrolledOff() const;

    // The line at `row`, from -scrollbackSize() to rows() - 1; an empty line outside that range.
    TerminalLine line(int row) const;
    // The text between two points (inclusive start, exclusive end column on the last row), in
    // reading order. Wrapped lines are joined without a line break, other lines end with "\n";
    // trailing blanks of a line are dropped. With `block`, the same column range of every row.
    QString text(TerminalPoint start, TerminalPoint end, bool block = false) const;
    // Convenience: the text of one line, trailing blanks dropped.
    QString lineText(int row) const;

    TerminalCursor cursor() const;
    // The cursor style the terminal starts with and returns to on a reset; programs may change it.
    void setCursorStyle(TerminalCursorShape shape, bool blinking);

    // The address of a hyperlink (TerminalLine::hyperlink), empty for 0 or an unknown id.
    QString hyperlink(std::uint16_t id) const;

    QString title() const;
    bool isAlternateScreen() const;
    bool isReverseVideo() const;

    // Modes the program enabled.
    bool isBracketedPasteEnabled() const;
    TerminalMouseTracking mouseTracking() const;
    TerminalMouseEncoding mouseEncoding() const;

    // Colours used to resolve cells and to answer colour queries (OSC 10/11).
    const TerminalPalette& palette() const;
    void setPalette(const TerminalPalette& palette);

    // Merged damage since the last call; the call clears it. `damaged` is emitted once after the
    // first change that follows a call, however much output arrives before the next one. While
    // the program holds synchronized output (mode 2026), `damaged` waits for the end of its update,
    // or for SynchronizedOutputTimeoutMs.
    TerminalDamage takeDamage();
    bool isSynchronizedOutput() const;
    // Ends a synchronized update the program left open; `damaged` follows when there is damage.
    void endSynchronizedOutput();

    // --- input to the program (everything goes out through `output`) ---
    void sendBytes(QByteArrayView bytes);
    void sendText(const QString& text);
    void sendKey(TerminalKey key, TerminalModifiers modifiers = TerminalModifier::None);
    // A printable character typed with modifiers (Alt prefixes ESC, Control makes control codes).
    void sendCharacter(char32_t character, TerminalModifiers modifiers = TerminalModifier::None);
    // The view gained or lost the keyboard focus: reported to a program that asked (mode 1004).
    void sendFocus(bool focused);
    // Pastes text as typed input: line breaks become carriage returns, and while the program has
    // bracketed paste on, the text goes between ESC[200~ and ESC[201~ (control characters other
    // than tab and line breaks, escapes included, are left out, so pasted text cannot end the
    // bracket early or signal the program).
    void paste(const QString& text);
    // Wraps already-prepared text in the bracket markers when bracketed paste is on, leaving out
    // the same control characters.
    QByteArray bracketPaste(QByteArrayView text) const;

    bool backspaceSendsControlH() const;
    void setBackspaceSendsControlH(bool on);

    // Mouse reports are produced only while reporting is allowed and the program enabled tracking.
    bool isMouseReportingAllowed() const;
    void setMouseReportingAllowed(bool allowed);
    bool isMouseReportingActive() const;
    // The button code of a report, following xterm: buttons 1-3 are 0-2 (3 for a release in the
    // encodings that do not name the released button), 4-7 (wheel) are 64-67, 8-11 are 128-131;
    // Shift adds 4, Alt (meta) 8 and Control 16, except in X10 tracking; motion adds 32.
    int encodeMouseButton(int button, bool release, TerminalModifiers modifiers, bool motion = false) const;
    // Sends one report in the program's encoding; false (nothing sent) when reporting is not active,
    // or the event is one the current tracking mode does not report.
    bool sendMouseReport(int buttonCode, int column, int row, int pixelX, int pixelY, bool release = false);

signals:
    // Bytes for the program: typed input, reports and answers to queries.
    void output(const QByteArray& bytes);
    void damaged();
    void titleChanged(const QString& title);
    // The payload of an OSC 7 report, usually a file URL.
    void directoryReported(const QString& directory);
    void bell();
    void sizeChanged(int columns, int rows);
    void modesChanged();
    // The program cleared the scrollback (ESC[3J, as `clear` does).
    void scrollbackCleared();

private:
    friend class TerminalLine;
    friend struct TerminalEmulatorInternals;
    QString clusterText(char32_t cluster) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrova
