#pragma once

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalGrid.h"

#include <vterm.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

constexpr int MaxOscBytes = 64 * 1024;
// libvterm 0.1.4 writes past its 16-entry argument array when a CSI carries more parameters.
constexpr int MaxForwardedCsiParameters = 16;
constexpr int MaxForwardedCsiDigits = 5;
constexpr int MaxDcsBytes = 256;
constexpr int MaxEscapeIntermediates = 8;

enum class Scan : unsigned char { Ground, Escape, Csi, Osc, OscEscape, String, StringEscape };

// The scanner's fast paths: where it writes text into the grid and moves the cursor itself instead
// of handing the bytes to the parser. All are on; the differential fuzz target and the tests turn
// them off (TerminalEmulatorInternals) to check that the parser alone leaves the same grid.
enum TerminalFastPath : unsigned {
    AsciiRunPath = 1,      // runs of printable ASCII copied into the grid
    GlyphRunPath = 2,      // runs with whole UTF-8 characters that are glyphs of their own
    DeferredTextPath = 4,  // text written while the parser's cursor is behind, wrapping included
    CursorMotionPath = 8,  // cursor motion done without the parser
    ClusterRunPath = 16,   // in those runs, characters with the combining marks joined to them
    AllFastPaths = 31,
};

// The emulator's inside, along the data path: the scanner (TerminalStreamScanner.cpp, with
// TerminalCsiScanner.cpp and TerminalStringSequences.cpp) reads the program's bytes and passes what
// libvterm's parser can take on to it (TerminalTextToParser.cpp); text and cursor motion it
// writes into the grid itself where the parser would do the same (TerminalDirectText.cpp,
// TerminalCursorMotion.cpp); the parser's state calls back into TerminalStateCallbacks.cpp, which
// writes the grid (TerminalGrid); input for the program is encoded in TerminalInputEncoding.cpp.
struct TerminalEmulator::Private : TerminalGrid {
    TerminalEmulator* q = nullptr;
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    unsigned fastPaths = AllFastPaths;

    TerminalCell pen;   // attributes of the next glyph
    TerminalCursor cursor;
    TerminalCursorShape defaultShape = TerminalCursorShape::Block;
    bool defaultBlinking = false;
    QString title;
    bool reverseVideo = false;
    TerminalPalette palette = TerminalPalette::standard(); // in use: the profile's, with the program's changes
    // The colours the view gave (setPalette), and which entries the program changed since (OSC 4,
    // 10 to 12; the 256 entries, then the foreground, background and cursor).
    TerminalPalette profilePalette = TerminalPalette::standard();
    std::bitset<259> programColors;
    static TerminalRgb& paletteEntry(TerminalPalette& palette, int index)
    {
        return index < 256 ? palette.colors[static_cast<std::size_t>(index)]
            : index == 256 ? palette.foreground
            : index == 257 ? palette.background
                           : palette.cursor;
    }
    // A program sets entry `index` to the colour `spec` names (rgb:R/G/B or #RGB forms); false
    // when it names none.
    bool setProgramColor(int index, const QByteArray& spec);
    // ... or puts the profile's colour back.
    void resetProgramColor(int index);

    // Soft-wrap detection: the last glyph filled the last column of wrapRow.
    bool wrapPending = false;
    // The character REP repeats, as xterm does: the last one written, when only text (combining
    // marks included) came after it; any control or sequence in between, a REP too, leaves nothing
    // to repeat (0). It is written again as text, without its marks, in the character set of now.
    // The parser never gets a REP: its own repeats the marks too, in the line alone, and depends on
    // how the output was cut.
    char32_t repeatCharacter = 0;
    char32_t repeatCandidate = 0; // what the escape being read may repeat
    // The text [from, to) was read: the character it ends with (an incomplete one left out) is
    // what a REP after it repeats.
    void noteRepeatCharacter(const char* from, const char* to);
    // REP: `character` written `count` times more (0 counts as 1).
    void repeatCharacterAgain(char32_t character, int count);
    std::string repeatText;
    int wrapRow = 0;
    // ... and where the parser's cursor rests after it: past it, or on it when it reached the margin
    // (the start of a wide one).
    int wrapColumn = 0;
    // The parser's last glyph reached the margin and its cursor may still wait there to wrap: until
    // it reports a move. (An erase or a scroll ends wrapPending but not the wait.)
    bool parserAtMargin = false;
    int parserMarginRow = 0;
    int parserMarginColumn = 0;
    bool glyphAtMargin = false; // ... and the cursor waits past it, at the right margin

    // Modes tracked here (the parser keeps its own copy of some, without a way to read them).
    bool bracketedPaste = false;
    TerminalMouseTracking mouseTracking = TerminalMouseTracking::Off;
    TerminalMouseEncoding mouseEncoding = TerminalMouseEncoding::Default;
    bool mouseAllowed = true;
    bool backspaceControlH = false;
    bool columnSwitchAllowed = false; // mode 40 (which a full or soft reset keeps, as in xterm)
    bool leftRightMarginMode = false;
    bool leftRightMarginsUsed = false; // the mode was on since the margins were last reset

    // The stream scanner that runs beside the parser: OSC strings (kept across reads), private
    // modes, resets.
    Scan scan = Scan::Ground;
    bool csiFirst = false;
    bool csiInArguments = false; // a digit or separator came
    bool csiPrivate = false;
    bool csiOtherLeader = false;
    char csiLeader = 0; // '<', '=' or '>' opening the sequence
    char csiIntermediate = 0;
    bool csiIntermediates = false; // more than one came: the parser ignores such a sequence
    int csiCount = 0;
    int csiParams[MaxForwardedCsiParameters] = {};
    bool csiDropping = false;
    // Significant digits of the parameter being read, and whether the ones past
    // MaxForwardedCsiDigits are being left out of what the parser gets: its arithmetic on a longer
    // number overflows.
    int csiDigits = 0;
    bool csiSkippingDigits = false;
    bool csiFirstPastDigits = false; // the first parameter had digits left out
    bool csiDiscard = false; // the rest of this CSI is dropped whole
    bool csiControls = false; // a control came inside the sequence (the parser runs it there)
    QByteArray osc;
    bool oscOverflow = false;
    bool stringIsDcs = false;
    QByteArray dcs;
    bool dcsOverflow = false;
    QByteArray carry;
    Scan carryScan = Scan::Ground; // the scanner state in which the carried bytes are read again
    int escapeIntermediates = 0;
    char escapeIntermediate = 0; // the first one
    // A control came inside the escape (the parser runs it there, and stays in the escape).
    bool escapeControls = false;
    // An escape held over to the next read had controls inside it (they ran already).
    bool carriedEscapeControls = false;
    // An ESC at `at` starts an escape afresh: what came before it has gone its way.
    void beginEscape(const char* at, const char*& flushed, const char*& escapeStart)
    {
        flushed = at;
        escapeStart = at;
        repeatCandidate = 0;
        tabsCandidate[0] = tabsCandidate[1] = false;
        escapeIntermediates = 0;
        escapeControls = false;
        scan = Scan::Escape;
    }

    // What the scanner keeps of the parser's state: character set designations G0-G3 (and the
    // ones DECSC saved, which the parser does not restore), the keypad mode, synchronized output.
    char designations[4] = {'B', 'B', 'B', 'B'};
    char savedDesignations[4] = {'B', 'B', 'B', 'B'};
    // A set was designated since the last full reset, 'B' included: the parser then reads ASCII in
    // pieces of text of its own (until then ASCII and UTF-8 together), and a mark after an ASCII
    // character starts a piece of its own.
    bool setsDesignated = false;
    bool keypadApplication = false;
    bool cursorKeysApplication = false; // (the parser keeps its own; the keypad's 5 needs it)
    // While the alternate screen shows: the main screen's cursor, as the main screen's text reflows
    // under it, and whether a resize moved it away from where the parser restores it.
    int mainCursorRow = 0;
    int mainCursorColumn = 0;
    bool mainCursorMoved = false;
    // What decides whether text may be copied into the grid directly (TerminalDirectText.cpp).
    bool glShifted = false;    // GL holds G1, G2 or G3 (SO, LS2, LS3)
    bool singleShift = false;  // SS2 or SS3 waits for the next character
    std::size_t marksJoinedAtMargin = 0; // bytes the last join at the margin took from the parser
    // Marks joined here to the parser's last glyph, which the parser keeps without them to join
    // later marks to: where that glyph stands, how many characters it had when the first was joined,
    // and the marks. Once the parser's cursor stands after the glyph again (a resize widened the
    // line, a restore moved it there) it writes the glyph again with what it kept: these go in.
    int marksOutsideRow = -1;
    int marksOutsideColumn = -1;
    int marksOutsideAfter = 0;
    std::vector<std::uint32_t> marksOutside;
    // A glyph in the last column that marks with no letter before them joined (see onPutglyph):
    // where it is and what it was before them.
    int baselessRow = -1;
    int baselessColumn = 0;
    char32_t baselessBase = 0;
    char32_t baselessWritten = 0; // ... and what they made of it
    // The glyph they joined, which after tabs is not the one the parser put them on.
    int baselessTargetRow = -1;
    int baselessTargetColumn = 0;
    // A combining mark after tabs (HT, CHT, CBT, with renditions between) joins the glyph written
    // before them, as xterm joins it; the parser leaves it out. What the scanner has read last: a
    // glyph (or its marks), then such tabs; `tabsCandidate` holds both while an escape is read
    // that may keep them. While the parser is given marks that follow such tabs,
    // `joiningAfterTabs` is set, and they join the parser's last glyph (`lastGlyphRow`).
    bool afterGlyph = false;
    bool afterGlyphTabs = false;
    bool tabsCandidate[2] = {false, false};
    bool joiningAfterTabs = false;
    int lastGlyphRow = -1;
    int lastGlyphColumn = 0;
    // An escape begins: what was read before it is kept aside until the escape proves to be a
    // rendition or a tab (keepTabsAcross), and is otherwise forgotten.
    void tabsAcrossEscape()
    {
        tabsCandidate[0] = std::exchange(afterGlyph, false);
        tabsCandidate[1] = std::exchange(afterGlyphTabs, false);
    }
    void keepTabsAcross(bool tab)
    {
        afterGlyph = tab ? false : tabsCandidate[0];
        afterGlyphTabs = tab ? tabsCandidate[0] || tabsCandidate[1] : tabsCandidate[1];
    }
    // Text [from, to) as writeTextWithoutC1 writes it, with the marks that follow tabs after a
    // glyph given to the parser on their own (see joiningAfterTabs).
    void writeTextJoiningAfterTabs(const char*& flushed, const char* from, const char* to);
    bool protectedPen = false; // DECSCA
    bool savedProtectedPen = false;
    static constexpr int MinDirectRun = 3;
    bool insertMode = false;  // IRM
    bool insertModeUnknown = false; // ... as the parser read it
    bool newlineMode = false; // LNM
    bool synchronizedOutput = false;
    QTimer synchronizedTimeout;
    bool originMode = false; // DECOM, or a private mode number too large to tell it from DECOM

    // Cursor motion and the text written after it, done here while the parser's cursor stays
    // behind (TerminalCursorMotion.cpp). The parser is caught up (`syncParser`) before it is given
    // anything else or asked where its cursor is.
    bool parserBehind = false;
    int deferredRow = 0;
    int deferredColumn = 0;
    bool deferredAtMargin = false; // the last character reached the margin: the next one wraps
    // What decides whether text may wrap (and scroll) here: autowrap on, the scroll margins the
    // whole screen and no line of double size on it. Each is only ever believed when certain.
    bool autowrapOn = true;
    bool marginsFull = true;
    bool doubleLinesSeen = false;
    // The parser's margins as read from the sequences that set them: the first row and column in
    // them, the first past them (-1 at the screen's edge). Left and right count only while their
    // mode is on.
    int regionTop = 0;
    int regionBottom = -1;
    int regionLeft = 0;
    int regionRight = -1;
    void topBottomMarginsReset() { regionTop = 0; regionBottom = -1; }
    void leftRightMarginsReset() { regionLeft = 0; regionRight = -1; }
    // The last character written here, which the parser is given again when it catches up, so that
    // a combining mark after it finds it as after a glyph of the parser's own.
    bool glyphOwed = false;
    int owedRow = 0;
    int owedColumn = 0;
    int owedWidth = 1;
    bool owedAtMargin = false;
    char32_t owedCodepoint = 0;
    // A motion sequence's parameters, read when it ended (-1: missing).
    int motionArguments[2] = {-1, -1};

    // Work a control sequence leaves for after the parser has seen it.
    enum CsiAction : unsigned {
        SoftResetAction = 1,
        OldAlternateScreenOnAction = 4,
        OldAlternateScreenOffAction = 8,
        ClearScrollbackAction = 16,
        RestorePenAction = 32,
        MainCursorAction = 64,
        ClearAlternateScreenAction = 128,
        // A cursor motion ends the parser's wait to wrap even where it leaves the cursor, which the
        // parser then does not report: a mark after it is not joined to the glyph before.
        EndMarginWaitAction = 256,
        // The parser reads only the first parameter of a mode change: insert or newline mode set
        // by a later one (as xterm sets it) is given to it again on its own.
        InsertModeAction = 512,
        NewlineModeAction = 1024,
        // Left and right margins are not kept: their mode is turned off again in the parser.
        LeftRightMarginOffAction = 2048,
        // The parser restored its saved cursor: the character sets and the pen saved with it too.
        RestoreCursorAction = 4096,
        // The parser saved its cursor (1048) on the screen shown, or on the main one before it
        // showed the alternate one (1049); and restored it (either, reset).
        SaveCursorAction = 8192,
        SaveMainCursorAction = 65536,
        RestoreScreenCursorAction = 16384,
        // IL and DL inside the margins leave the cursor at the left margin.
        LeftMarginAction = 32768,
        // DECCOLM with the column switch allowed (mode 40): the screen cleared, margins reset, the
        // cursor home, though the width stays the pane's.
        ColumnModeAction = 131072,
        // An erase (but of the scrollback), or an insertion or deletion of characters, ends the wait
        // to wrap, as xterm ends it; the parser keeps waiting.
        EndWrapWaitAction = 262144,
    };
    unsigned csiActions = 0;
    // Whether the sequence that ended with `final` is one of those (EndWrapWaitAction).
    bool endsWrapWait(unsigned char final) const
    {
        if (csiOtherLeader || csiIntermediate != 0 || csiIntermediates) {
            return false;
        }
        return final == 'K' || (final == 'J' && csiParams[0] != 3)
            || (!csiPrivate && (final == 'X' || final == '@' || final == 'P'));
    }
    // Ends the parser's wait to wrap, where its cursor is, and the one kept here.
    void endWrapWait();
    enum class CsiOutcome { Forward, ForwardThenAct, Answered, Ignored, Rendition, Repeat, Motion, Replaced };
    // What the parser is given instead of a sequence that ends Replaced (followed by the actions).
    QByteArray csiReplacement;

    // What of a sequence's parameters reaches the parser (sixteen parameters of up to five
    // significant digits; no controls, which run where they stand), kept as it is read so that
    // a sequence cut across reads is read as one that came whole. Never longer than this.
    static constexpr int MaxKeptParameterBytes = MaxForwardedCsiParameters * (MaxForwardedCsiDigits + 1);
    bool csiSplit = false; // the sequence began in an earlier read
    char keptParameters[MaxKeptParameterBytes];
    int keptLength = 0;
    int keptSeparators = 0;
    int keptDigits = 0;
    bool keptZeros = false;
    void startKeptParameters();
    void keepParameters(const char* from, const char* to);
    // Where the parameters of the sequence being read begin, past its ESC [ (bytes the escape
    // skipped and intermediates before the [ lie between the two).
    const char* csiParameterStart = nullptr;

    // A graphic rendition read here (TerminalRenditions.cpp): its parameter bytes, from the
    // sequence's end until the bytes before it have reached the parser.
    const char* renditionFrom = nullptr;
    const char* renditionTo = nullptr;
    // The pen DECSC and its kin saved; the parser's own saved pen is always the default one.
    TerminalCell savedPen;
    // The cursor saved on each screen (0 main, 1 alternate), which the parser keeps one of for
    // both: which screen the parser's saved cursor was saved on (-1: none it holds counts).
    VTermPos savedCursors[2] = {{0, 0}, {0, 0}};
    int parserSavedScreen = -1;
    // What xterm saves with the cursor and the parser does not: origin mode, and whether the
    // cursor waited to wrap.
    bool savedOriginModes[2] = {false, false};
    bool savedWrapWaits[2] = {false, false};
    // The parser has just saved its cursor on `screen`.
    void noteCursorSaved(int screen);
    // After the parser restored its saved cursor (and restoreScreenCursor ran): origin mode and the
    // wait to wrap as they were saved with it.
    void restoreOriginAndWrapWait();
    // Where a vertical motion from row `from` towards `to` stops: at the margin it meets when it
    // starts within the margins, else at the screen's edge.
    int rowWithinMargins(int from, int to) const;
    // A vertical motion (CUU, CUD, CNL, CPL) by `count` given to the parser as the position
    // it ends at; false in origin mode (the parser keeps the cursor within the margins itself)
    // and for other sequences.
    bool feedMarginMotion(unsigned char final, int count);
    // What a sequence ended Replaced is given as, decided once the bytes before it reached the
    // parser: csiReplacement, a vertical motion (feedMarginMotion), or an insertion or deletion of
    // characters (feedLineEdit).
    enum class CsiReplacement { Bytes, MarginMotion, LineEdit };
    CsiReplacement csiReplacementKind = CsiReplacement::Bytes;
    // ICH or DCH (`final`) by `count`: on a line outside the scroll margins too, where the parser
    // would do nothing.
    void feedLineEdit(unsigned char final, int count);
    // After a soft reset, the cells DECSCA protected are no longer kept by the selective erases
    // (xterm's protection is off until DECSCA comes again).
    bool protectionOff = false;
    // The parser has just restored its saved cursor: where another screen's save was restored,
    // the cursor goes where this screen's was saved.
    void restoreScreenCursor();
    // Both screens' saved cursors go home (resets).
    void forgetSavedCursors();

    // Work collected while receiving, delivered when the bytes are applied.
    bool receiving = false;
    QByteArray pendingOutput;
    bool titlePending = false;
    bool bellPending = false;
    bool modesPending = false;
    bool scrollbackClearedPending = false;
    QStringList pendingDirectories;


    // --- parser callbacks ---

    static Private* self(void* user) { return static_cast<Private*>(user); }

    static int onPutglyph(VTermGlyphInfo* info, VTermPos pos, void* user);

    static int onMoveCursor(VTermPos pos, VTermPos, int visible, void* user);

    bool clampRect(VTermRect& rect) const;

    static int onScrollRect(VTermRect rect, int downward, int rightward, void* user);

    static int onMoveRect(VTermRect dest, VTermRect src, void* user);

    static int onErase(VTermRect rect, int selective, void* user);

    static int onInitPen(void* user);

    void setPenFlag(std::uint16_t flag, bool on)
    {
        pen.flags = on ? (pen.flags | flag) : (pen.flags & ~flag);
    }

    void setPenHyperlink(std::uint16_t link)
    {
        pen.extras = internExtras({link, extrasOf(pen.extras).underlineColor});
    }

    void setPenUnderlineColor(TerminalColor color)
    {
        if (pen.extras != 0 || !color.isDefault()) {
            pen.extras = internExtras({extrasOf(pen.extras).hyperlink, color});
        }
    }

    static int onSetPenAttr(VTermAttr attr, VTermValue* value, void* user);

    static int onSetTermProp(VTermProp prop, VTermValue* value, void* user);

    static int onBell(void* user);

    static int onResize(int newRows, int newColumns, VTermPos* delta, void* user);

    static int onSetLineInfo(int row, const VTermLineInfo* info, const VTermLineInfo*, void* user);

    // After rows moved under the parser (a resize), gives it the double-width and double-height
    // state of the rows now on the screen.
    void syncLineInfo();

    static void onOutput(const char* bytes, size_t length, void* user);

    // --- the scanner ---

    bool directTextAllowed() const
    {
        // (In origin mode the parser keeps a cursor moved forward inside the margins, even one that
        // was restored outside them; without autowrap text piles up in the last column.)
        return !originMode && autowrapOn && designations[0] == 'B' && !glShifted && !singleShift
            && !insertMode && !insertModeUnknown && !protectedPen && !leftRightMarginMode;
    }
    void trackShift(unsigned char control)
    {
        if (control == 0x0E) {
            glShifted = true;
        } else if (control == 0x0F) {
            glShifted = false;
        }
    }
    // The text between escape sequences, [from, to): printable ASCII runs are copied into the
    // grid when nothing stands against it; `flushed` moves past what the parser has been given.
    void writeText(const char*& flushed, const char* from, const char* to);
    // The same, with C1 controls written as UTF-8 left out (see findUtf8C1).
    void writeTextWithoutC1(const char*& flushed, const char* from, const char* to);
    // The first C1 control written as UTF-8 (C2 80 to C2 9F) in [from, to), or null.
    static const char* findUtf8C1(const char* from, const char* to);
    std::string withoutC1;
    // Text without autowrap or in insert mode, where the parser would wrap a wide character that
    // has no room left (xterm leaves it out) or insert one column for it instead of two.
    void writeWideCharactersApart(const char*& flushed, const char* from, const char* to);
    static bool hasHighByte(const char* from, const char* to)
    {
        return std::any_of(from, to, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    void writeRun(const char*& flushed, const char* to);
    // A run with other characters than ASCII: printable ASCII up to `asciiEnd`, then the
    // characters decoded in runCharacters.
    void writeMixedRun(const char*& flushed, const char* asciiEnd);
    void moveParserForward(int cells);
    // Text while the parser's cursor is behind: what can be written as the parser would goes into
    // the grid here. Returns where the rest starts; the parser has then caught up.
    // `entered`: the parser was not behind before this text; when none of it can be written here
    // it stays so.
    const char* writeDeferred(const char*& flushed, const char* from, const char* to, bool entered);
    // One character of text at `p` the grid can take as a glyph of its own: its length in bytes,
    // code point and width, or 0.
    static int glyphAt(const char* p, const char* to, char32_t& codepoint, int& width);
    // Whether the text at `p` starts with a combining mark the parser joins to the glyph before it.
    static bool startsWithMark(const char* p, const char* to);
    // The row under the parser's cursor (`pos`) when text may be copied into it: the cursor on the
    // screen, the line of normal size here and as the parser sees it. Null otherwise.
    GridLine* directTextRow(VTermPos& pos);
    struct RunCharacter {
        char32_t codepoint;  // the base character
        std::uint8_t width;  // 1 or 2 cells
        std::uint8_t length; // bytes of UTF-8, the marks included
        std::uint8_t marks;  // combining marks joined to it
    };
    // The cell value of the character at `bytes` and the marks joined to it.
    char32_t internCluster(const char* bytes, int length);
    std::vector<RunCharacter> runCharacters;

    void write(const char* from, const char* to)
    {
        if (to > from) {
            feed(from, static_cast<std::size_t>(to - from));
        }
    }
    void feed(const char* bytes, std::size_t length)
    {
        syncParser();
        if (parserAtMargin && length > 0 && static_cast<unsigned char>(*bytes) >= 0xC2) {
            const std::size_t joined = joinMarksAtMargin(bytes, length);
            bytes += joined;
            length -= joined;
        }
        if (length > 1 && setsDesignated) {
            writeByCharacterSet(bytes, length);
        } else if (length > 0) {
            vterm_input_write(vt, bytes, length);
        }
        followParserCursor();
    }
    // The parser reports a move only against where its cursor stood before a sequence or a piece of
    // text: in origin mode a sequence that restores the cursor outside the margins and then keeps it
    // inside them, where it was, reports the restore alone (and text that ends where it began,
    // nothing). Its cursor is read back after each write, so it is the same however the output was cut.
    void followParserCursor()
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (std::clamp(pos.row, 0, rows - 1) != cursor.row || std::clamp(pos.col, 0, columns - 1) != cursor.column) {
            onMoveCursor(pos, pos, cursor.visible ? 1 : 0, this);
        }
    }
    // The parser reads a piece of text in the character set its first byte calls for: ASCII after a
    // UTF-8 character in the same piece would not be translated by the set in GL, and a mark after
    // ASCII read through a table is a piece of its own. Each run of ASCII and of UTF-8 is given on
    // its own.
    void writeByCharacterSet(const char* bytes, std::size_t length);
    // Combining marks at the start of `bytes` joined to the glyph the parser's cursor waits after
    // in the last column; how many bytes they took.
    std::size_t joinMarksAtMargin(const char* bytes, std::size_t length);
    // `glyphFollows`: the parser's next input starts with a character it writes as a glyph, which
    // takes the place of the one owed.
    void syncParser(bool glyphFollows = false)
    {
        if (parserBehind) {
            catchParserUp(glyphFollows);
        }
    }
    void catchParserUp(bool glyphFollows);
    // Has the parser write again the glyph `width` columns wide that the grid already shows at `row`,
    // `column` (to bring its own state in line): `place` moves its cursor there, `glyph` is the
    // glyph's text and `after` what it is given next (a motion, or nothing). The cells about it, the
    // row's extent, the wrap bookkeeping and the cursor kept here are put back afterwards. A glyph
    // the parser finds too wide for the room left (a wide one on a screen one column wide) is
    // written as a space: the parser would wrap before it, to the next row, scrolling at the bottom.
    void rewriteGlyphForParser(QByteArrayView place, QByteArrayView glyph, QByteArrayView after, int row, int column,
                               int width);
    VTermPos parserCursor()
    {
        VTermPos pos;
        if (parserBehind) {
            pos.row = deferredRow;
            pos.col = deferredColumn;
        } else {
            vterm_state_get_cursorpos(state, &pos);
        }
        return pos;
    }
    void moveDeferredCursor(int row, int column);
    // Whether a CSI with `final` and the parameter bytes [from, to) is a cursor motion done here.
    bool isMotion(unsigned char final, const char* from, const char* to);
    // Moves the cursor as the motion sequence that ended with `final` would; false when the parser
    // has to (origin mode, a line of double size).
    bool applyMotion(unsigned char final);

    void applyDefaultCursorStyle();

    void setMode(int mode, bool on);

    // Margins go back to the whole screen before a resize, as xterm does. libvterm 0.1.4 keeps a
    // top margin beyond a screen that shrank below it and then moves lines with a negative size.
    // Both margin sequences home the cursor, so it is put back afterwards.
    void resetMargins();
    static void readMargins(const char* from, const char* to, int extent, int& first, int& last);
    void alignScreen();

    void resetModes();

    void startCsi();

    // What becomes of a finished control sequence: passed on, passed on and followed by
    // `runCsiActions`, or answered here and kept from the parser.
    // `chunk` is the start of the read and `at` just past the final byte.
    CsiOutcome finishCsi(unsigned char final, const char* chunk, const char* at);
    // A graphic rendition (SGR) with its parameters in [from, to), applied to the pen.
    void applyRendition(const char* from, const char* to);
    // One parameter without sub-parameters (colours other than the 16 need more).
    void applyRendition(int code);
    void resetPen();
    void penColorsChanged();
    void restorePen();
    // The answer to a status request for the pen (DECRQSS m).
    QByteArray renditionReport() const;
    // The parameters of the sequence that just ended at `at`, as the parser was given them.
    void parameterBytes(const char* chunk, const char* at, const char*& from, const char*& to);
    static bool isModeKeptHere(int mode);
    // The mode number a request asks for, as xterm reads it: at most 65535.
    int requestedMode() const { return csiFirstPastDigits ? 65535 : std::min(csiParams[0], 65535); }
    void answerModeRequest(int mode);
    // A request answered here, once the bytes before it have reached the parser (so that answers
    // leave in the order the requests came): by the sequence's final byte and leader.
    void answerRequest(unsigned char final);
    void runCsiActions();
    // Mode 47 shows the alternate screen as the program left it; the parser clears it on entry.
    void enterAlternateScreenKeepingIt();
    void clearAlternateScreen();
    // After the parser restored a saved cursor: the screen may have shrunk since it was saved.
    void keepCursorOnScreen();
    // Runs the controls inside the escape in [from, to), which the parser is not given.
    void runEscapeControls(const char* from, const char* to);
    bool finishEscape(unsigned char final);
    void restoreCharacterSets();
    void resetCharacterSets();

    void dispatchOsc(bool bellTerminated);
    // The answer to a colour query: OSC `what`;rgb:rrrr/gggg/bbbb, ended as the query was.
    static QByteArray colorAnswer(const QByteArray& what, TerminalRgb color, bool bellTerminated);
    // OSC 4 with index;? pairs: one answer per queried palette entry.
    void answerColorQueries(const QByteArray& payload, bool bellTerminated);

    void appendOsc(const char* from, const char* to);

    // Length of an incomplete UTF-8 sequence at the end of [from, to), 0 when the text ends whole.
    static std::size_t incompleteUtf8Tail(const char* from, const char* to);
    // Bytes of the sequence a UTF-8 lead byte opens, as the parser's decoder counts them (1 for a
    // byte that opens none).
    static constexpr std::size_t utf8SequenceLength(unsigned char lead)
    {
        return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : lead < 0xFE ? 6 : 1;
    }
    // At a lead byte the text cannot take as a character: where the scanner goes on. A sequence
    // cut short goes to the parser as U+FFFD.
    const char* replaceCutSequence(const char*& flushed, const char* lead, const char* to);
    const char* chunkEnd = nullptr; // the end of the bytes being scanned

    void finishString();

    void appendDcs(const char* from, const char* to);

    // Bytes the parser has not been given yet: an incomplete UTF-8 sequence or a lone ESC at the
    // end of the previous read. They are put in front of the next read so the parser sees them
    // together with what follows.
    void receive(const char* data, std::size_t length);

    // The scanner runs in front of the parser. It keeps OSC strings across reads and handles them
    // itself; it never passes strings (OSC, DCS, SOS, PM, APC) to the parser except the few status
    // requests it answers safely; it trims CSI sequences to the parameters the parser can hold; and
    // it tracks the modes the parser keeps to itself.
    void receiveContiguous(const char* data, std::size_t length);
    // Inside a control sequence, from `p` (past its ESC [ and what the escape held) on; `data` is
    // the start of the read.
    void scanCsi(const char* data, const char*& p, const char* end, const char*& flushed, const char*& escapeStart);
};

// The inside of an emulator, for the tests, the fuzz targets and the benchmarks.
struct TerminalEmulatorInternals {
    static TerminalEmulator::Private& of(TerminalEmulator& emulator) { return *emulator.d; }
    static const TerminalEmulator::Private& of(const TerminalEmulator& emulator) { return *emulator.d; }
};

} // namespace kestrova
