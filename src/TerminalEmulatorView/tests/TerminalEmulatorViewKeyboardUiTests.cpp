/*
 * Sends key and input-method events to a focused view and compares the exact bytes that reach the
 * program. Most tests walk a table of cases over one fixture, clearing its output before each case
 * because it accumulates. Modes switched on by fed escape sequences stay on in the emulator, so
 * later steps in a test run under them. Other tests check which keys are left to window shortcuts,
 * and what copy, paste and text composition do.
 */
#include "TerminalEmulatorViewFixture.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

using namespace kestrova;
using namespace kestrova::terminal_view_tests;

// Covers the main keyboard in normal cursor-key mode first, then text carried by the event, and
// last the application cursor-key mode, which stays on once set.
TEST(TerminalEmulatorViewUiTest, KeysBecomeTheBytesOfTheirEncoding)
{
    ViewFixture fixture;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QByteArray expected;
    };
    // Control keeps a letter's low five bits: C is 0x43, so Ctrl+C is 0x03, and Alt puts ESC in
    // front. Keys such as 1 and minus have no control character here and go out as typed. In the
    // CSI sequences the modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Control, so
    // Ctrl+Right carries 5 and Ctrl+Shift+Up carries 6. The Alt+letter literal is split because b
    // is a hex digit and would otherwise join the \x1b escape.
    const Case cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, "a"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, "\x04"},
        {"Ctrl+J is a line feed", Qt::Key_J, Qt::ControlModifier, "\n"},
        {"Ctrl+[ is ESC", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
        {"Ctrl+Space is NUL", Qt::Key_Space, Qt::ControlModifier, QByteArray(1, '\0')},
        {"Alt+letter prefixes ESC", Qt::Key_B, Qt::AltModifier, "\x1b" "b"},
        {"Ctrl+Alt+letter", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "\x1b\x01"},
        {"Backspace sends DEL", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, "\x1b\x7f"},
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"Tab stays in the terminal", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        {"Up", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, "\x1b[1;5C"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
        {"F5", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
        {"Ctrl+Shift+Up is still a key", Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "\x1b[1;6A"},
        {"Shift+Return is a plain CR", Qt::Key_Return, Qt::ShiftModifier, "\r"},
        {"Ctrl+Return is a plain CR", Qt::Key_Return, Qt::ControlModifier, "\r"},
        {"Ctrl+Backspace is ^H", Qt::Key_Backspace, Qt::ControlModifier, "\x08"},
        {"Ctrl+1 is the digit", Qt::Key_1, Qt::ControlModifier, "1"},
        {"Ctrl+3 is ESC", Qt::Key_3, Qt::ControlModifier, "\x1b"},
        {"Ctrl+/ is 0x1F", Qt::Key_Slash, Qt::ControlModifier, "\x1f"},
        {"Ctrl+- is the minus", Qt::Key_Minus, Qt::ControlModifier, "-"},
        {"Ctrl+M is CR", Qt::Key_M, Qt::ControlModifier, "\r"},
    };
    for (const Case& c : cases) {
        fixture.output.clear();
        QTest::keyClick(fixture.view, static_cast<Qt::Key>(c.key), c.modifiers);
        // A click is a press and a release, so an exact match also shows that the release sends
        // nothing.
        EXPECT_EQ(fixture.output, c.expected) << c.name;
    }

    // The event's text carries Shift and the keyboard layout.
    fixture.output.clear();
    QTest::sendKeyEvent(QTest::Click, fixture.view, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Click, fixture.view, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    // Three bytes are expected: 0x41 for the first key, then 0xC3 0xA9 for the accented letter in
    // UTF-8.
    EXPECT_EQ(fixture.output, QStringLiteral("Aé").toUtf8());

    // With the program in application cursor-key mode the arrows follow it.
    fixture.feed("\x1b[?1h");
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_Up);
    // The same key gave ESC [ A in the table above; this mode puts O in place of the bracket.
    EXPECT_EQ(fixture.output, QByteArray("\x1bOA"));
}

// The numeric keypad as xterm sends it on a US layout, with the key events X11 gives Qt: with
// NumLock on the keypad types in both keypad modes; with it off the digit keys are the editing and
// cursor keys printed on them, and the operators and Enter follow the program's keypad mode.
TEST(TerminalEmulatorViewUiTest, KeypadKeysSendWhatXtermSendsForNumLockAndTheKeypadMode)
{
    ViewFixture fixture;
    // This is the NumLock bit, value 16, in X11's native modifier state. Qt's own modifier flags
    // have none for NumLock, so the rows pass it in the native field, where 1 is Shift, 4 Control
    // and 8 Alt; Shift with NumLock is 17.
    constexpr quint32 numLock = 1u << 4;
    constexpr Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    // The last two fields are the bytes expected in numeric and in application keypad mode; native
    // and text go into the event as they are.
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 native;
        const char* text;
        QByteArray numeric;
        QByteArray application;
    };
    // In application mode an operator's final letter is its character code plus 0x40: "/" is 0x2F
    // and gives "o" (0x6F), and Enter's 0x0D gives "M" (0x4D). A modifier number goes before that
    // letter, such as 5 for Control. The NumLock bit decides, not the key code: the row with Key_1
    // and text "1" but no NumLock must still send the End sequence with Shift.
    const Case cases[] = {
        {"0", Qt::Key_0, keypad, numLock, "0", "0", "0"},
        {"1", Qt::Key_1, keypad, numLock, "1", "1", "1"},
        {"5", Qt::Key_5, keypad, numLock, "5", "5", "5"},
        {"9", Qt::Key_9, keypad, numLock, "9", "9", "9"},
        {".", Qt::Key_Period, keypad, numLock, ".", ".", "."},
        {"/", Qt::Key_Slash, keypad, numLock, "/", "/", "/"},
        {"*", Qt::Key_Asterisk, keypad, numLock, "*", "*", "*"},
        {"-", Qt::Key_Minus, keypad, numLock, "-", "-", "-"},
        {"+", Qt::Key_Plus, keypad, numLock, "+", "+", "+"},
        {"Enter", Qt::Key_Enter, keypad, numLock, "\r", "\r", "\r"},
        {"Ctrl+1", Qt::Key_1, keypad | Qt::ControlModifier, numLock, "1", "1", "1"},
        {"Ctrl+Enter", Qt::Key_Enter, keypad | Qt::ControlModifier, numLock, "\r", "\r", "\r"},
        {"Shift+5 (NumLock on)", Qt::Key_Clear, keypad | Qt::ShiftModifier, numLock | 1, "", "\x1b[1;2E", "\x1b[1;2E"},
        {"Shift+/ (NumLock on)", Qt::Key_Slash, keypad | Qt::ShiftModifier, numLock | 1, "/", "/", "/"},
        {"NumLock off: 0", Qt::Key_Insert, keypad, 0, "", "\x1b[2~", "\x1b[2~"},
        {"NumLock off: 1", Qt::Key_End, keypad, 0, "", "\x1b[F", "\x1b[F"},
        {"NumLock off: 2", Qt::Key_Down, keypad, 0, "", "\x1b[B", "\x1b[B"},
        {"NumLock off: 3", Qt::Key_PageDown, keypad, 0, "", "\x1b[6~", "\x1b[6~"},
        {"NumLock off: 5", Qt::Key_Clear, keypad, 0, "", "\x1b[E", "\x1b[E"},
        {"NumLock off: 7", Qt::Key_Home, keypad, 0, "", "\x1b[H", "\x1b[H"},
        {"NumLock off: .", Qt::Key_Delete, keypad, 0, "", "\x1b[3~", "\x1b[3~"},
        {"NumLock off: /", Qt::Key_Slash, keypad, 0, "/", "/", "\x1bOo"},
        {"NumLock off: *", Qt::Key_Asterisk, keypad, 0, "*", "*", "\x1bOj"},
        {"NumLock off: -", Qt::Key_Minus, keypad, 0, "-", "-", "\x1bOm"},
        {"NumLock off: +", Qt::Key_Plus, keypad, 0, "+", "+", "\x1bOk"},
        {"NumLock off: Enter", Qt::Key_Enter, keypad, 0, "\r", "\r", "\x1bOM"},
        {"NumLock off: Shift+/", Qt::Key_Slash, keypad | Qt::ShiftModifier, 1, "/", "/", "\x1bO2o"},
        {"NumLock off: Shift+Enter", Qt::Key_Enter, keypad | Qt::ShiftModifier, 1, "\r", "\r", "\x1bO2M"},
        {"NumLock off: Shift+1 as a digit", Qt::Key_1, keypad | Qt::ShiftModifier, 1, "1", "\x1b[1;2F", "\x1b[1;2F"},
        {"NumLock off: Ctrl+1", Qt::Key_End, keypad | Qt::ControlModifier, 4, "", "\x1b[1;5F", "\x1b[1;5F"},
        {"NumLock off: Ctrl+/", Qt::Key_Slash, keypad | Qt::ControlModifier, 4, "/", "/", "\x1bO5o"},
        {"NumLock off: Ctrl+Enter", Qt::Key_Enter, keypad | Qt::ControlModifier, 4, "\r", "\r", "\x1bO5M"},
        {"NumLock off: Alt+1", Qt::Key_End, keypad | Qt::AltModifier, 8, "", "\x1b[1;3F", "\x1b[1;3F"},
    };
    // ESC > selects the numeric keypad and ESC = the application one. The mode holds until
    // changed, so the whole table runs under one before the other is set.
    for (const char* mode : {"\x1b>", "\x1b="}) {
        fixture.feed(mode);
        const bool application = mode[1] == '=';
        for (const Case& c : cases) {
            fixture.output.clear();
            // Built by hand because QTest::keyClick has no parameter for native modifiers. The
            // event goes directly to the view, so window shortcuts play no part.
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.native, QString::fromLatin1(c.text));
            QApplication::sendEvent(fixture.view, &press);
            EXPECT_EQ(fixture.output, application ? c.application : c.numeric)
                << c.name << (application ? " (application keypad)" : " (numeric keypad)");
        }
    }
    // The cursor keys mode reaches the keypad's 5.
    fixture.feed("\x1b[?1h");
    fixture.output.clear();
    QKeyEvent begin(QEvent::KeyPress, Qt::Key_Clear, keypad, 0, 0, 0, QString());
    QApplication::sendEvent(fixture.view, &begin);
    // The application keypad mode is still on from the loop's last pass, where this key sent ESC [
    // E. The change to ESC O E therefore comes from the cursor-key mode alone.
    EXPECT_EQ(fixture.output, QByteArray("\x1bOE"));
}

// Qt offers a key to the focused widget as a ShortcutOverride event before it tries shortcuts, and
// an accepted offer arrives as a normal key press. Checking both the output and the trigger
// counters shows which side got each key.
TEST(TerminalEmulatorViewUiTest, ControlKeysBeatApplicationShortcutsAndCtrlShiftIsLeftToThem)
{
    ViewFixture fixture;
    // The actions are declared after the fixture, so they are destroyed first and leave the host
    // before it deletes its children.
    QAction controlC(&fixture.host);
    controlC.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction newTab(&fixture.host);
    newTab.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    // A shortcut works only once its action belongs to a widget in the window; without this the
    // counters would stay at zero whatever the view did.
    fixture.host.addAction(&controlC);
    fixture.host.addAction(&newTab);
    int controlCTriggered = 0;
    int newTabTriggered = 0;
    QObject::connect(&controlC, &QAction::triggered, [&] { ++controlCTriggered; });
    QObject::connect(&newTab, &QAction::triggered, [&] { ++newTabTriggered; });

    QTest::keyClick(fixture.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(fixture.output, QByteArray("\x03"));
    EXPECT_EQ(controlCTriggered, 0);

    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(newTabTriggered, 1);
    EXPECT_TRUE(fixture.output.isEmpty());

    // Ctrl+Shift on the keys Control makes control characters of (US layout: the shifted key) is
    // the program's: Ctrl+Shift+- is readline's undo. A window shortcut on one does not take it.
    QAction underscore(&fixture.host);
    // Uses the shifted key, as the events below do: on a US layout Shift+minus arrives as
    // Key_Underscore.
    underscore.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore));
    fixture.host.addAction(&underscore);
    int underscoreTriggered = 0;
    QObject::connect(&underscore, &QAction::triggered, [&] { ++underscoreTriggered; });
    struct Case {
        Qt::Key key;
        QByteArray expected;
    };
    // The low five bits give most of these: "_" is 0x5F and becomes 0x1F, "{" is 0x7B and becomes
    // 0x1B. "?" is the exception and sends DEL, 0x7F. The NUL rows give a length, since a
    // QByteArray made from a plain C string would stop at the NUL and be empty.
    const Case cases[] = {
        {Qt::Key_Underscore, "\x1f"}, {Qt::Key_AsciiCircum, "\x1e"}, {Qt::Key_At, QByteArray(1, '\0')},
        {Qt::Key_Question, "\x7f"},   {Qt::Key_Space, QByteArray(1, '\0')}, {Qt::Key_BraceLeft, "\x1b"},
        {Qt::Key_BraceRight, "\x1d"}, {Qt::Key_Bar, "\x1c"},         {Qt::Key_AsciiTilde, "\x1e"},
    };
    for (const Case& c : cases) {
        fixture.output.clear();
        QTest::keyClick(fixture.view, c.key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(fixture.output, c.expected) << QKeySequence(c.key).toString().toStdString();
    }
    // The loop pressed the shortcut's own combination in its first case, so zero means the view
    // kept it.
    EXPECT_EQ(underscoreTriggered, 0);
    // Other punctuation with Ctrl+Shift stays the window's.
    fixture.output.clear();
    // No action here is bound to this key, so the empty output shows that the view itself sends
    // nothing for it.
    QTest::keyClick(fixture.view, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fixture.output.isEmpty());
}

TEST(TerminalEmulatorViewUiTest, CtrlShiftCopiesTheSelectionAndSendsNothingAndCtrlShiftVPastes)
{
    ViewFixture fixture;
    fixture.feed("first line\r\nsecond line");
    // Positions are column, then row, and the end column is left out: the selection starts at the
    // "l" of "line" on row 0 and stops before the space after "second" on row 1.
    fixture.view->setSelection({6, 0}, {6, 1});
    QTest::keyClick(fixture.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line\nsecond"));

    // Pasting turns line breaks into carriage returns, bracketed once the program asks for it.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo 1\necho 2"));
    QTest::keyClick(fixture.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The line feed between the two commands became a carriage return, the byte the Return key
    // sends; no markers surround the text yet.
    EXPECT_EQ(fixture.output, QByteArray("echo 1\recho 2"));
    fixture.output.clear();
    fixture.feed("\x1b[?2004h");
    QTest::keyClick(fixture.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The markers let the program tell pasted text from typing. The line break inside them is
    // still converted.
    EXPECT_EQ(fixture.output, QByteArray("\x1b[200~echo 1\recho 2\x1b[201~"));
}

TEST(TerminalEmulatorViewUiTest, CommittedInputMethodTextGoesToTheProgramAndPreeditDoesNot)
{
    ViewFixture fixture;
    // The first argument is the preedit text, still being composed, and the event carries no
    // commit string. Sending it now would give the program text the user may yet change.
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QApplication::sendEvent(fixture.view, &composing);
    EXPECT_TRUE(fixture.output.isEmpty());

    QInputMethodEvent committed;
    // The commit string is the finished text and must arrive once, as UTF-8.
    committed.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(fixture.view, &committed);
    EXPECT_EQ(fixture.output, QStringLiteral("日本").toUtf8());

    // Input methods place their candidate window by this rectangle, so it must cover one cell. The
    // call goes through QWidget, where inputMethodQuery is public and virtual.
    const QRect caret = static_cast<QWidget*>(fixture.view)->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(caret.size(), fixture.view->cellSize());
}
