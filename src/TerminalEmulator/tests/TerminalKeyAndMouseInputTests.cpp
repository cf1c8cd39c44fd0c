/*
 * Checks the bytes a terminal emulator writes back to its program for mouse, paste, key, character
 * and focus input. A test feeds escape sequences through a Probe to put the emulator in some mode,
 * calls an input method and compares what was emitted with the exact bytes expected. Output piles
 * up in the Probe, so a later check needs it cleared first or must expect the joined bytes. Table
 * tests build a new Probe for each row, which keeps a mode set by one row from changing the next.
 */
#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace kestrova;

using namespace kestrova::terminal_tests;

TEST(TerminalEmulatorTest, MouseReportsOnlyWhileTheProgramTracksTheMouse)
{
    Probe probe(80, 24);
    const int wheelUp = probe.term.encodeMouseButton(4, false, TerminalModifier::None);
    EXPECT_FALSE(probe.term.isMouseReportingActive());
    // With no tracking mode set the call returns false and emits nothing, so the result tells a
    // caller whether the event went to the program.
    EXPECT_FALSE(probe.term.sendMouseReport(wheelUp, 3, 4, 30, 40));
    EXPECT_TRUE(probe.output.isEmpty());

    struct Case {
        const char* modes;
        int button;
        TerminalModifiers modifiers;
        bool release;
        QByteArray expected;
    };
    // Cells are passed from zero and reported from one: column 3 and row 4 become 4 and 5. The
    // classic form adds 32 to each value, so wheel up is 64 + 32 = 0x60, followed by 0x24 and
    // 0x25. Wheel down with Shift and Control is 65 + 4 + 16 + 32 = 0x75. A classic release has
    // the shared code 3, hence 0x23, while mode 1006 keeps the button number and ends in m. Mode
    // 1016 reports pixels, 30 and 40 becoming 31 and 41, and mode 9 drops the Shift bit.
    const std::vector<Case> cases = {
        {"\x1b[?1000h", 4, TerminalModifier::None, false, QByteArray("\x1b[M\x60\x24\x25")},
        {"\x1b[?1000h", 5, TerminalModifier::Shift | TerminalModifier::Control, false, QByteArray("\x1b[M\x75\x24\x25")},
        {"\x1b[?1000h", 1, TerminalModifier::None, true, QByteArray("\x1b[M\x23\x24\x25")},
        {"\x1b[?1000h\x1b[?1006h", 4, TerminalModifier::Alt, false, "\x1b[<72;4;5M"},
        {"\x1b[?1002h\x1b[?1006h", 1, TerminalModifier::None, true, "\x1b[<0;4;5m"},
        {"\x1b[?1000h\x1b[?1015h", 1, TerminalModifier::None, false, "\x1b[32;4;5M"},
        {"\x1b[?1000h\x1b[?1016h", 1, TerminalModifier::None, false, "\x1b[<0;31;41M"},
        {"\x1b[?9h", 4, TerminalModifier::Shift, false, QByteArray("\x1b[M\x60\x24\x25")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        Probe p(80, 24);
        p.feed(c.modes);
        EXPECT_TRUE(p.term.isMouseReportingActive());
        const int code = p.term.encodeMouseButton(c.button, c.release, c.modifiers);
        // The release flag goes to both calls, since a release shows up in the button code or only
        // in the final letter, depending on the report form.
        EXPECT_TRUE(p.term.sendMouseReport(code, 3, 4, 30, 40, c.release));
        EXPECT_EQ(p.output, c.expected);
    }

    // Wheel codes with modifiers, as the wheel rule expects them.
    Probe codes;
    codes.feed("\x1b[?1000h");
    // Modifiers are bits added to the wheel code: Shift 4, Alt 8 and Control 16, on top of 64 for
    // wheel up.
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::None), 64);
    EXPECT_EQ(codes.term.encodeMouseButton(5, false, TerminalModifier::None), 65);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Shift), 68);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Alt), 72);
    EXPECT_EQ(codes.term.encodeMouseButton(4, false, TerminalModifier::Control), 80);

    // Switching tracking off, not allowing reports, and X10's press-only rule all send nothing.
    Probe off;
    // Mode 1006 stays set, but it only picks the report form; once 1000 is reset there is no
    // tracking left to report for.
    off.feed("\x1b[?1000h\x1b[?1006h\x1b[?1000l");
    EXPECT_FALSE(off.term.sendMouseReport(wheelUp, 1, 1, 0, 0));
    off.feed("\x1b[?1003h");
    // The permission is separate from the mode: 1003 is still set here, yet reports stop until
    // they are allowed again.
    off.term.setMouseReportingAllowed(false);
    EXPECT_FALSE(off.term.sendMouseReport(wheelUp, 1, 1, 0, 0));
    off.term.setMouseReportingAllowed(true);
    // Mode 9 takes over from 1003 and reports presses only. Button 0 with the release flag and
    // code 32, the motion bit, are therefore both dropped.
    off.feed("\x1b[?9h");
    EXPECT_FALSE(off.term.sendMouseReport(0, 1, 1, 0, 0, true));
    EXPECT_FALSE(off.term.sendMouseReport(32, 1, 1, 0, 0));
    EXPECT_TRUE(off.output.isEmpty());
    // A full reset turns tracking off.
    off.feed("\x1b" "c");
    EXPECT_EQ(off.term.mouseTracking(), TerminalMouseTracking::Off);

    // Resetting any tracking mode ends tracking, whichever one set it.
    for (const char* modes : {"\x1b[?1002h\x1b[?1003l", "\x1b[?1003h\x1b[?1002l", "\x1b[?1000h\x1b[?9l",
                              "\x1b[?9h\x1b[?1000l", "\x1b[?1002h\x1b[?1006h\x1b[?1001l"}) {
        SCOPED_TRACE(modes);
        Probe ended(80, 24);
        ended.feed(modes);
        // Each row resets a different tracking mode from the one it set, so keeping one
        // independent flag per mode would leave tracking on here.
        EXPECT_EQ(ended.term.mouseTracking(), TerminalMouseTracking::Off);
        EXPECT_FALSE(ended.term.sendMouseReport(0, 1, 1, 0, 0));
        EXPECT_TRUE(ended.output.isEmpty());
    }
}

TEST(TerminalEmulatorTest, BracketedPasteFollowsTheProgramAndCannotBeEndedByThePastedText)
{
    Probe probe;
    // LF and CR LF each become a single CR, the byte Return sends, and with the mode off no
    // markers are added.
    probe.term.paste("ls\nrm -rf x\r\n");
    EXPECT_EQ(probe.output, QByteArray("ls\rrm -rf x\r"));
    EXPECT_FALSE(probe.term.isBracketedPasteEnabled());

    // The cut falls after ESC [?2, so the parser has to keep a half-read sequence from one call to
    // the next.
    probe.feedSplit("\x1b[?2004h", 4);
    EXPECT_TRUE(probe.term.isBracketedPasteEnabled());
    probe.output.clear();
    // Cutting out whole end markers would not be enough: without the inner ESC [201~, the pieces
    // ESC [20 and 1~ join into a new one. Dropping every ESC byte leaves [201~ as plain text, so
    // the one real end marker is the one added after the paste.
    probe.term.paste("safe\x1b[201~echo pwned\n\x1b[20\x1b[201~1~");
    EXPECT_EQ(probe.output, QByteArray("\x1b[200~safe[201~echo pwned\r[20[201~1~\x1b[201~"));

    // Signal characters and the erase character (DEL) the terminal driver would act on, escapes and
    // C1 controls (U+009B is a CSI to some programs) never reach the program; tabs, line breaks
    // and other text do.
    probe.output.clear();
    // U+009B is dropped as a character, which leaves the 201~ behind it as text, while the other
    // non-ASCII letters arrive as UTF-8.
    probe.term.paste(QString::fromUtf8("a\x03" "b\x1a" "c\x1c" "d\x1b" "e\x04\x7f\tf\r\ng\u009b" "201~h\u00e9\u4e2d\x7f"));
    EXPECT_EQ(probe.output, QByteArray("\x1b[200~abcde\tf\rg201~h\xc3\xa9\xe4\xb8\xad\x1b[201~"));

    // One sequence can reset several private modes, so 2004 must be honoured as the second
    // parameter too.
    probe.feed("\x1b[?1;2004l");
    EXPECT_FALSE(probe.term.isBracketedPasteEnabled());
    // bracketPaste returns the bytes to its caller, and with the mode off it hands the text back
    // without markers.
    EXPECT_EQ(probe.term.bracketPaste("'/tmp/a b'"), QByteArray("'/tmp/a b'"));
}

TEST(TerminalEmulatorTest, KeysFollowTheCursorKeyModeAndTheBackspaceSetting)
{
    Probe probe;
    probe.term.sendKey(TerminalKey::Up);
    probe.term.sendKey(TerminalKey::Backspace);
    probe.term.sendCharacter(U'b', TerminalModifier::Alt);
    probe.term.sendCharacter(U'c', TerminalModifier::Control);
    // Alt puts ESC before the character and Control turns c into 0x03. The four results are
    // compared as one run, so their order counts too.
    EXPECT_EQ(probe.output, QByteArray("\x1b[A\x7f\x1b" "b\x03"));

    probe.output.clear();
    probe.feed("\x1b[?1h");
    // The setting swaps the two erase bytes: plain Backspace now sends 0x08 and Control+Backspace
    // 0x7f.
    probe.term.setBackspaceSendsControlH(true);
    probe.term.sendKey(TerminalKey::Up);
    probe.term.sendKey(TerminalKey::Backspace);
    probe.term.sendKey(TerminalKey::Backspace, TerminalModifier::Control);
    probe.term.sendKey(TerminalKey::F5);
    // Cursor key mode changes Up from ESC [A to ESC OA but leaves F5 as it was.
    EXPECT_EQ(probe.output, QByteArray("\x1bOA\x08\x7f\x1b[15~"));

    // Newline mode makes Return send CR LF, with or without modifiers.
    probe.output.clear();
    // Without a question mark this is ANSI mode 20, not a private mode, so the parser must keep
    // the two sets of numbers apart.
    probe.feed("\x1b[20h");
    probe.term.sendKey(TerminalKey::Enter, TerminalModifier::Shift);
    EXPECT_EQ(probe.output, QByteArray("\r\n"));
}

// xterm's defaults (modifyOtherKeys off, no CSI u): keys with a character of their own keep it
// under Shift and Control; the cursor, editing and function keys carry the modifiers.
TEST(TerminalEmulatorTest, ModifiedKeysEncodeAsXtermsDefaults)
{
    using M = TerminalModifier;
    struct Case {
        const char* name;
        TerminalKey key;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // The modifier parameter is 1 plus Shift 1, Alt 2 and Control 4, so Control gives 5 and
    // Control with Alt gives 7. Letter-ended keys need a leading 1 to hold its place, as in ESC
    // [1;5A, while tilde keys already have a number, as in ESC [3;5~. Keys that send a plain
    // character only gain an ESC prefix for Alt; Shift+Tab and Control+Backspace have results of
    // their own.
    const Case cases[] = {
        {"Shift+Enter", TerminalKey::Enter, M::Shift, "\r"},
        {"Ctrl+Enter", TerminalKey::Enter, M::Control, "\r"},
        {"Ctrl+Shift+Enter", TerminalKey::Enter, M::Control | M::Shift, "\r"},
        {"Alt+Enter", TerminalKey::Enter, M::Alt, "\x1b\r"},
        {"Ctrl+Tab", TerminalKey::Tab, M::Control, "\t"},
        {"Shift+Tab", TerminalKey::Tab, M::Shift, "\x1b[Z"},
        {"Alt+Tab", TerminalKey::Tab, M::Alt, "\x1b\t"},
        {"Backspace", TerminalKey::Backspace, M::None, "\x7f"},
        {"Shift+Backspace", TerminalKey::Backspace, M::Shift, "\x7f"},
        {"Ctrl+Backspace", TerminalKey::Backspace, M::Control, "\x08"},
        {"Alt+Backspace", TerminalKey::Backspace, M::Alt, "\x1b\x7f"},
        {"Ctrl+Alt+Backspace", TerminalKey::Backspace, M::Control | M::Alt, "\x1b\x08"},
        {"Shift+Escape", TerminalKey::Escape, M::Shift, "\x1b"},
        {"Alt+Escape", TerminalKey::Escape, M::Alt, "\x1b\x1b"},
        {"Ctrl+Up", TerminalKey::Up, M::Control, "\x1b[1;5A"},
        {"Shift+Left", TerminalKey::Left, M::Shift, "\x1b[1;2D"},
        {"Ctrl+Alt+Right", TerminalKey::Right, M::Control | M::Alt, "\x1b[1;7C"},
        {"Shift+Home", TerminalKey::Home, M::Shift, "\x1b[1;2H"},
        {"Ctrl+End", TerminalKey::End, M::Control, "\x1b[1;5F"},
        {"Ctrl+Delete", TerminalKey::Delete, M::Control, "\x1b[3;5~"},
        {"Shift+PageUp", TerminalKey::PageUp, M::Shift, "\x1b[5;2~"},
        {"Ctrl+F1", TerminalKey::F1, M::Control, "\x1b[1;5P"},
        {"Shift+F5", TerminalKey::F5, M::Shift, "\x1b[15;2~"},
        {"Ctrl+keypad Enter", TerminalKey::KeypadEnter, M::Control, "\r"},
        {"Shift+keypad 5", TerminalKey::Keypad5, M::Shift, "5"},
        {"Shift+Begin", TerminalKey::Begin, M::Shift, "\x1b[1;2E"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.term.sendKey(c.key, c.modifiers);
        EXPECT_EQ(probe.output, c.expected) << c.name;
    }
}

// The keypad in its keypad role and the keypad's middle key with NumLock off, as xterm sends them.
TEST(TerminalEmulatorTest, KeypadKeysFollowTheKeypadModeAndCarryModifiersInApplicationMode)
{
    using M = TerminalModifier;
    struct Case {
        const char* name;
        const char* modes;
        TerminalKey key;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // In application mode the final letter is the key's own character plus 0x40: 0 (0x30) gives p
    // (0x70) and CR (0x0d) gives M (0x4d). A modifier digit goes straight after ESC O, so Control
    // with / is ESC O5o. In numeric mode Shift and Control change nothing and Alt adds ESC. Begin
    // follows the cursor key mode instead, and with a modifier it takes the ESC [1;2E form even
    // while that mode is set.
    const Case cases[] = {
        {"numeric 0", "", TerminalKey::Keypad0, M::None, "0"},
        {"numeric 9", "", TerminalKey::Keypad9, M::None, "9"},
        {"numeric /", "", TerminalKey::KeypadDivide, M::Control, "/"},
        {"numeric * with Shift", "", TerminalKey::KeypadMultiply, M::Shift, "*"},
        {"numeric Enter", "", TerminalKey::KeypadEnter, M::None, "\r"},
        {"numeric + with Alt", "", TerminalKey::KeypadPlus, M::Alt, "\x1b+"},
        {"application 0", "\x1b=", TerminalKey::Keypad0, M::None, "\x1bOp"},
        {"application 1", "\x1b=", TerminalKey::Keypad1, M::None, "\x1bOq"},
        {"application .", "\x1b=", TerminalKey::KeypadPeriod, M::None, "\x1bOn"},
        {"application /", "\x1b=", TerminalKey::KeypadDivide, M::None, "\x1bOo"},
        {"application *", "\x1b=", TerminalKey::KeypadMultiply, M::None, "\x1bOj"},
        {"application -", "\x1b=", TerminalKey::KeypadMinus, M::None, "\x1bOm"},
        {"application +", "\x1b=", TerminalKey::KeypadPlus, M::None, "\x1bOk"},
        {"application Enter", "\x1b=", TerminalKey::KeypadEnter, M::None, "\x1bOM"},
        {"application Shift+/", "\x1b=", TerminalKey::KeypadDivide, M::Shift, "\x1bO2o"},
        {"application Alt+/", "\x1b=", TerminalKey::KeypadDivide, M::Alt, "\x1bO3o"},
        {"application Ctrl+/", "\x1b=", TerminalKey::KeypadDivide, M::Control, "\x1bO5o"},
        {"application Ctrl+Enter", "\x1b=", TerminalKey::KeypadEnter, M::Control, "\x1bO5M"},
        {"application Ctrl++", "\x1b=", TerminalKey::KeypadPlus, M::Control, "\x1bO5k"},
        {"left by DECKPNM", "\x1b=\x1b>", TerminalKey::KeypadMinus, M::None, "-"},
        {"left by a soft reset", "\x1b=\x1b[!p", TerminalKey::KeypadMinus, M::None, "-"},
        {"Begin", "", TerminalKey::Begin, M::None, "\x1b[E"},
        {"Begin, cursor keys", "\x1b[?1h", TerminalKey::Begin, M::None, "\x1bOE"},
        {"Shift+Begin", "\x1b[?1h", TerminalKey::Begin, M::Shift, "\x1b[1;2E"},
        {"Ctrl+Begin", "", TerminalKey::Begin, M::Control, "\x1b[1;5E"},
        {"Begin after the cursor keys mode ended", "\x1b[?1h\x1b[?1l", TerminalKey::Begin, M::None, "\x1b[E"},
        {"Begin after a full reset", "\x1b[?1h\x1b" "c", TerminalKey::Begin, M::None, "\x1b[E"},
    };
    for (const Case& c : cases) {
        Probe probe;
        // An empty string feeds nothing, so those rows test the modes a new emulator starts in.
        probe.feed(c.modes);
        probe.term.sendKey(c.key, c.modifiers);
        EXPECT_EQ(probe.output, c.expected) << c.name;
    }
}

TEST(TerminalEmulatorTest, KeypadEnterFollowsTheKeypadMode)
{
    Probe probe;
    probe.term.sendKey(TerminalKey::KeypadEnter);
    probe.feed("\x1b=");
    probe.term.sendKey(TerminalKey::KeypadEnter);
    probe.feed("\x1b>");
    probe.term.sendKey(TerminalKey::KeypadEnter);
    // One emulator goes into application mode and back, so the last CR shows that the switch is
    // undone and not just absent at the start.
    EXPECT_EQ(probe.output, QByteArray("\r\x1bOM\r"));
}

TEST(TerminalEmulatorTest, ControlWithCharactersGivesXtermsControlCodes)
{
    using M = TerminalModifier;
    struct Case {
        char32_t character;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // Most codes are the character's low five bits: a (0x61) gives 0x01 and { (0x7b) gives 0x1b.
    // The digits 2 to 8, / and ? need their own entries, since masking ? would give 0x1f and not
    // 0x7f. A NUL result is built with a length because a C string would end before it and compare
    // as empty.
    const Case cases[] = {
        {U'a', M::Control, "\x01"},      {U'z', M::Control, "\x1a"},      {U'i', M::Control, "\t"},
        {U'j', M::Control, "\n"},        {U'm', M::Control, "\r"},        {U' ', M::Control, QByteArray(1, '\0')},
        {U'@', M::Control, QByteArray(1, '\0')}, {U'2', M::Control, QByteArray(1, '\0')},
        {U'[', M::Control, "\x1b"},      {U'3', M::Control, "\x1b"},      {U'\\', M::Control, "\x1c"},
        {U'4', M::Control, "\x1c"},      {U']', M::Control, "\x1d"},      {U'5', M::Control, "\x1d"},
        {U'^', M::Control, "\x1e"},      {U'6', M::Control, "\x1e"},      {U'~', M::Control, "\x1e"},
        {U'_', M::Control, "\x1f"},      {U'7', M::Control, "\x1f"},      {U'/', M::Control, "\x1f"},
        {U'8', M::Control, "\x7f"},      {U'?', M::Control, "\x7f"},      {U'`', M::Control, QByteArray(1, '\0')},
        {U'{', M::Control, "\x1b"},      {U'}', M::Control, "\x1d"},      {U'|', M::Control, "\x1c"},
        // Keys without a control code send their character.
        {U'1', M::Control, "1"},          {U'9', M::Control, "9"},          {U'0', M::Control, "0"},
        {U'-', M::Control, "-"},          {U'=', M::Control, "="},          {U';', M::Control, ";"},
        {U',', M::Control, ","},          {U'.', M::Control, "."},          {U'\'', M::Control, "'"},
        {U'é', M::Control, "\xc3\xa9"},
        {U'x', M::Alt, "\x1bx"},         {U'c', M::Control | M::Alt, "\x1b\x03"},
        {U'1', M::Control | M::Alt, "\x1b" "1"},
        {U'A', M::Shift, "A"},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.term.sendCharacter(c.character, c.modifiers);
        // The character is printed as a hex code point, which stays readable in a failure message
        // for non-ASCII input.
        EXPECT_EQ(probe.output, c.expected) << "U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

TEST(TerminalEmulatorTest, FocusIsReportedOnlyWhileTheProgramAsks)
{
    Probe probe;
    probe.term.sendFocus(true);
    EXPECT_TRUE(probe.output.isEmpty());
    // Turning the mode on sends nothing by itself, and the focus change from before is not kept
    // for later: only the next two calls appear below.
    probe.feed("\x1b[?1004h");
    probe.term.sendFocus(false);
    probe.term.sendFocus(true);
    EXPECT_EQ(probe.output, QByteArray("\x1b[O\x1b[I"));
    probe.output.clear();
    probe.feed("\x1b[?1004l");
    probe.term.sendFocus(false);
    EXPECT_TRUE(probe.output.isEmpty());
}
