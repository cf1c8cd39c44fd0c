#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <set>
#include <string>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

const QColor hostColor(255, 0, 255);

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// A view inside a host window with a solid magenta background, shown, active and focused, with
// everything the program would receive recorded.
struct ViewFixture {
    explicit ViewFixture(QSize size = QSize(640, 320))
    {
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, hostColor);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TerminalEmulatorView;
        layout->addWidget(view);
        host.resize(size);
        QObject::connect(&view->emulator(), &TerminalEmulator::output,
                         [this](const QByteArray& bytes) { output += bytes; });
        view->installEventFilter(&counter);
        host.show();
        QApplication::setActiveWindow(&host);
        view->setFocus();
        waitUntil([&] { return view->hasFocus() && counter.paints > 0; });
    }

    void feed(const std::string& bytes)
    {
        view->emulator().receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    // Waits until the view has painted everything pending.
    void settle()
    {
        processEvents(std::chrono::milliseconds(60));
    }

    QImage grab()
    {
        settle();
        return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The colour in the middle of a cell of the view's screen.
    QColor cellColor(const QImage& image, int column, int row)
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        const QPoint center = view->mapTo(&host, QPoint(grid.left() + column * cell.width() + cell.width() / 2,
                                                        grid.top() + row * cell.height() + cell.height() / 2));
        return image.pixelColor(center);
    }

    QPoint cellCenter(int column, int row) const
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        return QPoint(grid.left() + column * cell.width() + cell.width() / 2,
                      grid.top() + row * cell.height() + cell.height() / 2);
    }

    QWidget host;
    TerminalEmulatorView* view = nullptr;
    PaintCounter counter;
    QByteArray output;
};

void sendWheel(QWidget* widget, QPoint position, int angleY, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

std::string numberedLines(int count)
{
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

} // namespace

TEST(TerminalEmulatorViewUiTest, KeysBecomeTheBytesOfTheirEncoding)
{
    ViewFixture fixture;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QByteArray expected;
    };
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
        EXPECT_EQ(fixture.output, c.expected) << c.name;
    }

    // The event's text carries Shift and the keyboard layout.
    fixture.output.clear();
    QTest::sendKeyEvent(QTest::Click, fixture.view, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Click, fixture.view, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    EXPECT_EQ(fixture.output, QStringLiteral("Aé").toUtf8());

    // With the program in application cursor-key mode the arrows follow it.
    fixture.feed("\x1b[?1h");
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_Up);
    EXPECT_EQ(fixture.output, QByteArray("\x1bOA"));
}

// The numeric keypad as xterm sends it on a US layout, with the key events X11 gives Qt: with
// NumLock on the keypad types in both keypad modes; with it off the digit keys are the editing and
// cursor keys printed on them, and the operators and Enter follow the program's keypad mode.
TEST(TerminalEmulatorViewUiTest, KeypadKeysSendWhatXtermSendsForNumLockAndTheKeypadMode)
{
    ViewFixture fixture;
    constexpr quint32 numLock = 1u << 4;
    constexpr Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 native;
        const char* text;
        QByteArray numeric;
        QByteArray application;
    };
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
    for (const char* mode : {"\x1b>", "\x1b="}) {
        fixture.feed(mode);
        const bool application = mode[1] == '=';
        for (const Case& c : cases) {
            fixture.output.clear();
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
    EXPECT_EQ(fixture.output, QByteArray("\x1bOE"));
}

TEST(TerminalEmulatorViewUiTest, ControlKeysBeatApplicationShortcutsAndCtrlShiftIsLeftToThem)
{
    ViewFixture fixture;
    QAction controlC(&fixture.host);
    controlC.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction newTab(&fixture.host);
    newTab.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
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
    underscore.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore));
    fixture.host.addAction(&underscore);
    int underscoreTriggered = 0;
    QObject::connect(&underscore, &QAction::triggered, [&] { ++underscoreTriggered; });
    struct Case {
        Qt::Key key;
        QByteArray expected;
    };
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
    EXPECT_EQ(underscoreTriggered, 0);
    // Other punctuation with Ctrl+Shift stays the window's.
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fixture.output.isEmpty());
}

TEST(TerminalEmulatorViewUiTest, CtrlShiftCopiesTheSelectionAndSendsNothingAndCtrlShiftVPastes)
{
    ViewFixture fixture;
    fixture.feed("first line\r\nsecond line");
    fixture.view->setSelection({6, 0}, {6, 1});
    QTest::keyClick(fixture.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line\nsecond"));

    // Pasting turns line breaks into carriage returns, bracketed once the program asks for it.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo 1\necho 2"));
    QTest::keyClick(fixture.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fixture.output, QByteArray("echo 1\recho 2"));
    fixture.output.clear();
    fixture.feed("\x1b[?2004h");
    QTest::keyClick(fixture.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fixture.output, QByteArray("\x1b[200~echo 1\recho 2\x1b[201~"));
}

TEST(TerminalEmulatorViewUiTest, CommittedInputMethodTextGoesToTheProgramAndPreeditDoesNot)
{
    ViewFixture fixture;
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QApplication::sendEvent(fixture.view, &composing);
    EXPECT_TRUE(fixture.output.isEmpty());

    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(fixture.view, &committed);
    EXPECT_EQ(fixture.output, QStringLiteral("日本").toUtf8());

    const QRect caret = static_cast<QWidget*>(fixture.view)->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(caret.size(), fixture.view->cellSize());
}

TEST(TerminalEmulatorViewUiTest, CellsShowTheirResolvedColoursOverATransparentBackground)
{
    ViewFixture fixture;
    QColor transparent(10, 10, 10);
    transparent.setAlpha(0);
    fixture.view->setNativeBackgroundColor(transparent);
    fixture.view->setNativeForegroundColor(QColor(200, 210, 220));
    QList<QColor> ansi;
    for (int i = 0; i < 16; ++i) {
        ansi.append(QColor(i * 10, 100 + i, 50));
    }
    fixture.view->installColors(ansi);

    // U+2588 fills its cell, so the middle pixel is exactly the colour drawn.
    fixture.feed("\xe2\x96\x88"                         // default foreground
                 "\x1b[31m\xe2\x96\x88"                 // ANSI red from the installed colours
                 "\x1b[91m\xe2\x96\x88"                 // bright red
                 "\x1b[38;5;196m\xe2\x96\x88"           // 256-colour cube
                 "\x1b[38;5;244m\xe2\x96\x88"           // grey ramp
                 "\x1b[38;2;12;34;56m\xe2\x96\x88"      // true colour
                 "\x1b[0;7m \x1b[0m"                    // inverse blank: foreground as background
                 "\x1b[48;2;1;2;3m \x1b[0m"             // true-colour background
                 " ");                                  // blank default cell: the host shows through
    const QImage image = fixture.grab();
    struct Expectation {
        int column;
        QColor color;
    };
    const Expectation expectations[] = {
        {0, QColor(200, 210, 220)}, {1, QColor(10, 101, 50)}, {2, QColor(90, 109, 50)}, {3, QColor(255, 0, 0)},
        {4, QColor(128, 128, 128)}, {5, QColor(12, 34, 56)},  {6, QColor(200, 210, 220)}, {7, QColor(1, 2, 3)},
        {8, hostColor},
    };
    for (const Expectation& e : expectations) {
        EXPECT_EQ(fixture.cellColor(image, e.column, 0), e.color) << "column " << e.column;
    }

    // Reverse video turns the whole view, margins and the pixels past the last cell included.
    fixture.feed("\x1b[?5h");
    const QImage reversed = fixture.grab();
    const QPoint corners[] = {{0, 0}, {1, 1}, {fixture.view->gridRect().right() + 1, fixture.view->height() - 1}};
    for (const QPoint corner : corners) {
        EXPECT_EQ(reversed.pixelColor(fixture.view->mapTo(&fixture.host, corner)), QColor(200, 210, 220))
            << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(fixture.cellColor(reversed, 8, 0), QColor(200, 210, 220));
    fixture.feed("\x1b[?5l");
    const QImage back = fixture.grab();
    EXPECT_EQ(back.pixelColor(fixture.view->mapTo(&fixture.host, QPoint(1, 1))), hostColor);
}

TEST(TerminalEmulatorViewUiTest, ColourChangesRecolourTextAlreadyOnScreenAndEqualColoursRepaintNothing)
{
    ViewFixture fixture;
    fixture.feed("\xe2\x96\x88\x1b[32m\xe2\x96\x88");
    fixture.view->setNativeForegroundColor(QColor(1, 2, 3));
    QImage image = fixture.grab();
    EXPECT_EQ(fixture.cellColor(image, 0, 0), QColor(1, 2, 3));

    const int paints = fixture.counter.paints;
    fixture.view->setNativeForegroundColor(QColor(1, 2, 3));
    fixture.view->installColors({});
    fixture.settle();
    EXPECT_EQ(fixture.counter.paints, paints);

    QList<QColor> ansi(16, QColor(0, 0, 0));
    ansi[2] = QColor(7, 8, 9);
    fixture.view->setNativeForegroundColor(QColor(40, 50, 60));
    fixture.view->installColors(ansi);
    image = fixture.grab();
    EXPECT_EQ(fixture.cellColor(image, 0, 0), QColor(40, 50, 60));
    EXPECT_EQ(fixture.cellColor(image, 1, 0), QColor(7, 8, 9));
}

TEST(TerminalEmulatorViewUiTest, CaretUsesItsColoursAndWideCharactersTakeTwoCells)
{
    ViewFixture fixture;
    fixture.view->setCaretColor(QColor(255, 138, 0));
    fixture.view->setCaretTextColor(QColor(3, 4, 5));
    fixture.feed("\xe4\xb8\xad" "x\xe2\x96\x88\x1b[D"); // a wide character, "x", a block; caret back onto the block
    const QImage image = fixture.grab();
    EXPECT_EQ(fixture.view->emulator().cursor().column, 3);
    // The block under the caret is drawn in the caret's text colour.
    EXPECT_EQ(fixture.cellColor(image, 3, 0), QColor(3, 4, 5));
    EXPECT_EQ(fixture.view->emulator().lineText(0), QStringLiteral("中x█"));

    // Without focus the caret is an outline: the cell's middle shows the block's own colour.
    fixture.view->clearFocus();
    const QImage unfocused = fixture.grab();
    EXPECT_EQ(fixture.cellColor(unfocused, 3, 0), fixture.view->nativeForegroundColor());

    // A program asking for the cursor's colour gets the one drawn.
    fixture.output.clear();
    fixture.feed("\x1b]12;?\x07");
    EXPECT_EQ(fixture.output, QByteArray("\x1b]12;rgb:ffff/8a8a/0000\x07"));
}

TEST(TerminalEmulatorViewUiTest, CombiningMarksAreDrawnInTheCellOfTheirBase)
{
    ViewFixture fixture;
    fixture.view->setFocus();
    // The caret goes to the next line, out of the way.
    const auto cellImage = [&](const QImage& image, int column, int row) {
        const QRect grid = fixture.view->gridRect();
        const QSize cell = fixture.view->cellSize();
        const QPoint topLeft = fixture.view->mapTo(&fixture.host, QPoint(grid.left() + column * cell.width(),
                                                                        grid.top() + row * cell.height()));
        return image.copy(QRect(topLeft, cell));
    };
    QColor background;
    const auto ink = [&](const QImage& cell) {
        int count = 0;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                count += cell.pixelColor(x, y) != background ? 1 : 0;
            }
        }
        return count;
    };
    // Row 0: the plain letter; row 1: one mark; row 2: two marks (the fonts compose the first
    // with the letter and have no place for the second); row 3: a mark from a substitute font.
    fixture.feed("|e|\r\n|e\u0301|\r\n|e\u0301\u0308|\r\n|x\u20dd|\r\n");
    const QImage image = fixture.grab();
    background = fixture.cellColor(image, 10, 0);
    const QImage plainNext = cellImage(image, 2, 0);
    ASSERT_GT(ink(plainNext), 0);
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        // Nothing of the marks lands on the next cell or on the one before.
        EXPECT_EQ(cellImage(image, 2, row), plainNext);
        EXPECT_EQ(cellImage(image, 0, row), cellImage(image, 0, 0));
    }
    // An enclosing circle is wider than its letter: at most its edge reaches the next cell.
    const QImage nextToCircle = cellImage(image, 2, 3);
    int changed = 0;
    for (int y = 0; y < plainNext.height(); ++y) {
        for (int x = 0; x < plainNext.width(); ++x) {
            changed += nextToCircle.pixel(x, y) != plainNext.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_LT(changed, plainNext.height()) << "the circle was drawn in the next cell: " << changed;
    // The marks are drawn: each row's middle cell has ink the one above it has not.
    EXPECT_GT(ink(cellImage(image, 1, 1)), ink(cellImage(image, 1, 0)));
    EXPECT_GT(ink(cellImage(image, 1, 2)), ink(cellImage(image, 1, 1)));
    EXPECT_NE(cellImage(image, 1, 3), cellImage(image, 1, 0));
}

// A mark is drawn where it can be seen: over the middle of its base's cells (of both, on a wide
// base), clear of the base's strokes and of a mark under it, never at the base's right edge or in
// the next cell. Each row follows a letter, as text does: the base is not at the margin.
TEST(TerminalEmulatorViewUiTest, CombiningMarksShowOverTheMiddleOfTheirBase)
{
    struct Case {
        const char* what;
        const char* plain;
        const char* marked;
        int cells;
    };
    const Case cases[] = {
        {"an acute inside a wide letter's strokes", "\xe4\xb8\xad", "\xe4\xb8\xad\xcc\x81", 2},
        {"a diaeresis on a wide kana", "\xe3\x81\x82", "\xe3\x81\x82\xcc\x88", 2},
        {"a mark with an advance of its own on a wide syllable", "\xea\xb0\x80", "\xea\xb0\x80\xcc\x81", 2},
        {"an acute on a circumflex the font composed", "a\xcc\x82", "a\xcc\x82\xcc\x81", 1},
        {"an acute the font places itself", "e", "e\xcc\x81", 1},
    };
    ViewFixture fixture(QSize(640, 400));
    std::string text;
    for (const Case& c : cases) {
        text += std::string("[") + c.plain + "\r\n[" + c.marked + "\r\n";
    }
    fixture.feed(text + "\r\n");
    const QImage image = fixture.grab();
    const QRect grid = fixture.view->gridRect();
    const QSize cell = fixture.view->cellSize();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const int plainRow = 2 * static_cast<int>(index);
        const QColor background = fixture.cellColor(image, 30, plainRow);
        // Ink the marked row has where the plain row shows the background, over the base's cells
        // and the two after them.
        int newInk = 0;
        int first = -1;
        int last = -1;
        for (int x = 0; x < (c.cells + 2) * cell.width(); ++x) {
            for (int y = 0; y < cell.height(); ++y) {
                const QPoint plain = fixture.view->mapTo(
                    &fixture.host, QPoint(grid.left() + cell.width() + x, grid.top() + plainRow * cell.height() + y));
                const QPoint marked = plain + QPoint(0, cell.height());
                if (image.pixelColor(plain) == background && image.pixelColor(marked) != background) {
                    ++newInk;
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        EXPECT_GE(newInk, 4) << "the mark does not show";
        EXPECT_LT(last, c.cells * cell.width()) << "the mark reaches the next cell";
        const double middle = (first + last) / 2.0;
        EXPECT_NEAR(middle, c.cells * cell.width() / 2.0, cell.width() / 2.0) << first << ".." << last;
    }
}

TEST(TerminalEmulatorViewUiTest, OutputBurstsRepaintAtMostOncePerFrame)
{
    ViewFixture fixture;
    fixture.settle();
    const int before = fixture.counter.paints;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 400; ++i) {
        fixture.feed("\x1b[H\x1b[3" + std::to_string(i % 8) + "m" + std::string(60, 'a' + (i % 26)) + "\r\n");
        // Repaints the view asks for itself (selection, caret colour) share the same frames.
        fixture.view->setSelection({0, 3}, {i % 40, 3});
        fixture.view->setCaretColor(QColor(i % 256, 0, 0));
        QCoreApplication::processEvents();
    }
    fixture.settle();
    const qreal rate = fixture.view->screen() ? fixture.view->screen()->refreshRate() : 60.0;
    const double frameMs = 1000.0 / (rate > 1 ? rate : 60.0);
    const int paints = fixture.counter.paints - before;
    EXPECT_GE(paints, 1);
    EXPECT_LE(paints, static_cast<int>(timer.elapsed() / frameMs) + 2);
    EXPECT_EQ(fixture.view->emulator().lineText(0), QString(60, QLatin1Char('a' + 399 % 26)));
}

// Frames are spaced only while output keeps coming: output after a quiet spell (a key's echo) is
// painted on the next turn of the event loop, without waiting for a frame timer.
TEST(TerminalEmulatorViewUiTest, OutputAfterAQuietSpellIsPaintedWithoutWaitingForAFrame)
{
    ViewFixture fixture;
    for (const char* echo : {"a", "b", "\r\nc"}) {
        SCOPED_TRACE(echo);
        fixture.settle();
        QThread::msleep(40);
        const int before = fixture.counter.paints;
        fixture.feed(echo);
        for (int turn = 0; turn < 3 && fixture.counter.paints == before; ++turn) {
            QCoreApplication::processEvents(); // runs what is posted; no timer is due yet
        }
        EXPECT_GT(fixture.counter.paints, before);
    }
}

// Bold, italic and both are drawn with faces of their own (loaded when first needed), each unlike
// the regular one.
TEST(TerminalEmulatorViewUiTest, BoldAndItalicTextIsDrawnInItsOwnFaces)
{
    ViewFixture fixture;
    fixture.view->setNativeForegroundColor(QColor(250, 250, 250));
    fixture.feed("W\x1b[1mW\x1b[0;3mW\x1b[0;1;3mW\x1b[0m");
    const QImage image = fixture.grab();
    const QRect grid = fixture.view->gridRect();
    const QSize cell = fixture.view->cellSize();
    std::vector<QImage> cells;
    for (int column = 0; column < 4; ++column) {
        const QPoint topLeft = fixture.view->mapTo(&fixture.host, grid.topLeft() + QPoint(column * cell.width(), 0));
        cells.push_back(image.copy(QRect(topLeft, cell)));
    }
    const char* names[] = {"regular", "bold", "italic", "bold italic"};
    for (int a = 0; a < 4; ++a) {
        bool inked = false;
        for (int y = 0; y < cells[a].height() && !inked; ++y) {
            for (int x = 0; x < cells[a].width() && !inked; ++x) {
                inked = cells[a].pixelColor(x, y) != hostColor;
            }
        }
        EXPECT_TRUE(inked) << names[a];
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_NE(cells[a], cells[b]) << names[a] << " and " << names[b];
        }
    }
}

TEST(TerminalEmulatorViewUiTest, WheelAndScrollBarMoveThroughScrollbackWhichStaysPutAsOutputArrives)
{
    ViewFixture fixture(QSize(400, 200));
    const int rows = fixture.view->emulator().rows();
    fixture.feed(numberedLines(100));
    fixture.settle();
    QScrollBar* bar = fixture.view->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), fixture.view->emulator().scrollbackSize());
    EXPECT_EQ(bar->value(), bar->maximum());

    sendWheel(fixture.view, fixture.cellCenter(2, 2), 120); // one notch up: three lines
    EXPECT_EQ(fixture.view->scrollOffset(), 3);
    EXPECT_EQ(bar->value(), bar->maximum() - 3);
    const TerminalPoint top = fixture.view->cellAt(fixture.cellCenter(0, 0));
    EXPECT_EQ(top.row, -3);
    const QString shown = fixture.view->emulator().lineText(top.row);

    // New output does not move what the user scrolled to.
    fixture.feed(numberedLines(5));
    fixture.settle();
    EXPECT_EQ(fixture.view->scrollOffset(), 8);
    EXPECT_EQ(fixture.view->emulator().lineText(fixture.view->cellAt(fixture.cellCenter(0, 0)).row), shown);

    bar->setValue(0);
    EXPECT_EQ(fixture.view->scrollOffset(), fixture.view->emulator().scrollbackSize());
    EXPECT_EQ(fixture.view->emulator().lineText(fixture.view->cellAt(fixture.cellCenter(0, 0)).row),
              QStringLiteral("line 1"));

    // Typing returns to the live screen.
    QTest::keyClick(fixture.view, Qt::Key_A);
    EXPECT_EQ(fixture.view->scrollOffset(), 0);
    EXPECT_EQ(rows, fixture.view->emulator().rows());
}

TEST(TerminalEmulatorViewUiTest, ShiftWithThePagingKeysScrollsTheViewAndSendsNothing)
{
    ViewFixture fixture(QSize(400, 200));
    const int rows = fixture.view->emulator().rows();
    fixture.feed(numberedLines(100));
    fixture.settle();
    const int scrollback = fixture.view->emulator().scrollbackSize();
    fixture.output.clear();

    QTest::keyClick(fixture.view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(fixture.view->scrollOffset(), rows - 1);
    QTest::keyClick(fixture.view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(fixture.view->scrollOffset(), scrollback);
    QTest::keyClick(fixture.view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(fixture.view->scrollOffset(), scrollback - (rows - 1));
    QTest::keyClick(fixture.view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(fixture.view->scrollOffset(), 0);
    EXPECT_TRUE(fixture.output.isEmpty()) << fixture.output.toStdString();

    // A full-screen program gets the keys.
    fixture.feed("\x1b[?1049h");
    QTest::keyClick(fixture.view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(fixture.view->scrollOffset(), 0);
    EXPECT_EQ(fixture.output, QByteArray("\x1b[5;2~"));
}

TEST(TerminalEmulatorViewUiTest, HoveredLinksAreUnderlinedAndCtrlClickOpensWebAndFileLinksOnly)
{
    ViewFixture fixture;
    QList<QUrl> opened;
    fixture.view->setHyperlinkOpener([&](const QUrl& url) { opened.append(url); });
    fixture.feed("\x1b]8;;https://example.com/\x1b\\web\x1b]8;;\x1b\\ "
                 "\x1b]8;;javascript:alert(1)\x1b\\js\x1b]8;;\x1b\\ "
                 "\x1b]8;;file:///tmp/a%20b\x1b\\file\x1b]8;;\x1b\\ plain");
    fixture.settle();

    QTest::mouseMove(fixture.view, fixture.cellCenter(1, 0));
    const std::uint16_t web = fixture.view->hoveredHyperlink();
    EXPECT_NE(web, 0);
    // The hovered link is drawn underlined: the row below the glyphs has text colour under it.
    const QImage hovered = fixture.grab();
    QTest::mouseMove(fixture.view, fixture.cellCenter(20, 0));
    EXPECT_EQ(fixture.view->hoveredHyperlink(), 0);
    const QImage plain = fixture.grab();
    const QRect grid = fixture.view->gridRect();
    const QSize cell = fixture.view->cellSize();
    const QRect firstCell = QRect(fixture.view->mapTo(&fixture.host, grid.topLeft()), cell);
    int changed = 0;
    for (int y = firstCell.top(); y <= firstCell.bottom(); ++y) {
        for (int x = firstCell.left(); x <= firstCell.right(); ++x) {
            changed += hovered.pixel(x, y) != plain.pixel(x, y);
        }
    }
    EXPECT_GT(changed, 0);

    // A plain click selects as usual and opens nothing.
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(1, 0));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ControlModifier, fixture.cellCenter(1, 0));
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ControlModifier, fixture.cellCenter(5, 0));
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ControlModifier, fixture.cellCenter(8, 0));
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ControlModifier, fixture.cellCenter(14, 0));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.com/"), QUrl("file:///tmp/a%20b")}));
    EXPECT_TRUE(fixture.output.isEmpty());
}

// A link's text is whatever the program printed; hovering it shows where a Ctrl+click would go, in a
// form the address itself cannot disguise (no markup, control characters or direction marks).
TEST(TerminalEmulatorViewUiTest, AHoveredLinkShowsItsAddressAsItIs)
{
    ViewFixture fixture;
    const QString longPath = QStringLiteral("file:///tmp/") + QString(2000, QLatin1Char('d'));
    fixture.feed(std::string("\x1b]8;;https://example.com/a%20b\x1b\\docs\x1b]8;;\x1b\\ "
                             "\x1b]8;;https://evil.example/\xe2\x80\xae<b>x</b>\x1b\\safe\x1b]8;;\x1b\\ "
                             "\x1b]8;;javascript:alert(1)\x1b\\js\x1b]8;;\x1b\\ "
                             "\x1b]8;;")
                 + longPath.toStdString() + "\x1b\\long\x1b]8;;\x1b\\ plain");
    fixture.settle();

    struct Case {
        int column;
        QString address;
        QString action;
    };
    const Case cases[] = {
        {1, QStringLiteral("https://example.com/a%20b"), QStringLiteral("Ctrl+click to open")},
        {6, QStringLiteral("https://evil.example/%E2%80%AE%3Cb%3Ex%3C/b%3E"), QStringLiteral("Not a valid link address")},
        {11, QStringLiteral("javascript:alert(1)"), QStringLiteral("Only web and file links open")},
    };
    for (const Case& c : cases) {
        QTest::mouseMove(fixture.view, fixture.cellCenter(c.column, 0));
        EXPECT_EQ(fixture.view->toolTip().toStdString(), (c.address + QLatin1Char('\n') + c.action).toStdString());
    }

    // A very long address is cut in the middle, its start and end kept, and wrapped to lines that
    // fit the screen.
    QTest::mouseMove(fixture.view, fixture.cellCenter(15, 0));
    const QString tip = fixture.view->toolTip();
    EXPECT_LE(tip.size(), 450);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("file:///tmp/ddd"))) << tip.left(40).toStdString();
    EXPECT_TRUE(tip.contains(QChar(0x2026)));
    EXPECT_TRUE(tip.endsWith(QStringLiteral("ddd\nCtrl+click to open")));
    const QStringList lines = tip.split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 2);
    const QFontMetrics metrics(QToolTip::font());
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), fixture.view->screen()->availableGeometry().width() - 32)
            << line.toStdString();
    }
    EXPECT_EQ(QStringList(lines.mid(0, lines.size() - 1)).join(QString()).size(), 400);

    QTest::mouseMove(fixture.view, fixture.cellCenter(22, 0));
    EXPECT_EQ(fixture.view->hoveredHyperlink(), 0);
    EXPECT_TRUE(fixture.view->toolTip().isEmpty());
}

TEST(TerminalEmulatorViewUiTest, DoubleSizedLinesAreDrawnAtTheirSizeAndConcealedTextIsNot)
{
    ViewFixture fixture;
    // How many pixels of a cell differ from the background.
    const auto inked = [&](const QImage& image, int column, int row) {
        const QRect grid = fixture.view->gridRect();
        const QSize size = fixture.view->cellSize();
        const QPoint origin = fixture.view->mapTo(&fixture.host, grid.topLeft());
        const QRect cell(origin.x() + column * size.width(), origin.y() + row * size.height(), size.width(), size.height());
        const QRgb background = image.pixel(cell.topLeft());
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                count += image.pixel(x, y) != background;
            }
        }
        return count;
    };
    fixture.feed("\x1b[HMM\r\n\x1b#6MM\r\n\x1b#3MM\r\n\x1b#4MM\r\n\x1b[8mMM\x1b[28mMM");
    const QImage image = fixture.grab();
    // Normal: two cells. Double width: the second M fills cells 2 and 3.
    EXPECT_GT(inked(image, 1, 0), 0);
    EXPECT_EQ(inked(image, 2, 0), 0);
    EXPECT_GT(inked(image, 3, 1), 0);
    // Double height: the top half on one row, the bottom half on the next, both twice as wide.
    EXPECT_GT(inked(image, 3, 2), 0);
    EXPECT_GT(inked(image, 3, 3), 0);
    // Concealed text takes its cells and shows nothing.
    EXPECT_EQ(inked(image, 0, 4), 0);
    EXPECT_GT(inked(image, 2, 4), 0);
    EXPECT_NE(image.copy(QRect(fixture.view->mapTo(&fixture.host, fixture.view->gridRect().topLeft())
                                   + QPoint(0, 2 * fixture.view->cellSize().height()),
                               QSize(4 * fixture.view->cellSize().width(), fixture.view->cellSize().height()))),
              image.copy(QRect(fixture.view->mapTo(&fixture.host, fixture.view->gridRect().topLeft())
                                   + QPoint(0, 3 * fixture.view->cellSize().height()),
                               QSize(4 * fixture.view->cellSize().width(), fixture.view->cellSize().height()))));
}

TEST(TerminalEmulatorViewUiTest, UnderlinesTakeTheirOwnColourAndOverlinesSitOnTop)
{
    ViewFixture fixture;
    const auto cellRect = [&](int column, int row) {
        const QSize size = fixture.view->cellSize();
        const QPoint origin = fixture.view->mapTo(&fixture.host, fixture.view->gridRect().topLeft());
        return QRect(origin.x() + column * size.width(), origin.y() + row * size.height(), size.width(), size.height());
    };
    const auto count = [](const QImage& image, const QRect& rect, auto&& test) {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                n += test(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    };
    const auto red = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; };
    // Row 0: underlined in red, then in the text's colour. Row 1: dots, overlined and plain.
    fixture.feed("\x1b[H\x1b[4;58;2;255;0;0mab\x1b[59mcd\x1b[0m\r\n\x1b[53m..\x1b[55m..");
    const QImage image = fixture.grab();
    EXPECT_GE(count(image, cellRect(0, 0), red), fixture.view->cellSize().width() / 2);
    EXPECT_EQ(count(image, cellRect(2, 0), red), 0);
    const auto topRow = [&](int column) {
        const QRect cell = cellRect(column, 1);
        const QRgb background = image.pixel(cell.bottomRight());
        return count(image, QRect(cell.left(), cell.top(), cell.width(), 2), [&](QRgb pixel) { return pixel != background; });
    };
    EXPECT_GT(topRow(0), 0);
    EXPECT_EQ(topRow(2), 0);
}

TEST(TerminalEmulatorViewUiTest, UnderlineStylesAreDrawnAsTheirOwnShapes)
{
    ViewFixture fixture;
    constexpr int Cells = 8;
    // Underlined spaces: the only ink in these cells is the underline.
    fixture.feed("\x1b[H\x1b[4m        \x1b[0m\r\n\x1b[4:3m        \x1b[0m\r\n\x1b[4:2m        \x1b[0m");
    const QImage image = fixture.grab();
    const QSize size = fixture.view->cellSize();
    const QPoint origin = fixture.view->mapTo(&fixture.host, fixture.view->gridRect().topLeft());
    struct Ink {
        std::set<int> rows;       // pixel rows with ink anywhere in the run
        std::set<int> tops;       // the topmost inked pixel row of each pixel column
        int bareColumns = 0;      // pixel columns without any ink
    };
    const auto inkOf = [&](int row) {
        const QRect run(origin.x(), origin.y() + row * size.height(), Cells * size.width(), size.height());
        const QRgb background = image.pixel(run.topLeft());
        Ink ink;
        for (int x = run.left(); x <= run.right(); ++x) {
            int top = -1;
            for (int y = run.top(); y <= run.bottom(); ++y) {
                if (image.pixel(x, y) != background) {
                    ink.rows.insert(y - run.top());
                    top = top < 0 ? y - run.top() : top;
                }
            }
            if (top < 0) {
                ++ink.bareColumns;
            } else {
                ink.tops.insert(top);
            }
        }
        return ink;
    };
    const Ink straight = inkOf(0);
    const Ink curly = inkOf(1);
    const Ink doubled = inkOf(2);
    // Straight: one unbroken line, the same pixel rows all along.
    EXPECT_EQ(straight.bareColumns, 0);
    EXPECT_EQ(straight.tops.size(), 1u);
    // Curly: unbroken too, but its top goes up and down along the run, over more rows than a line.
    EXPECT_EQ(curly.bareColumns, 0);
    EXPECT_GE(curly.tops.size(), 2u);
    EXPECT_GT(curly.rows.size(), straight.rows.size());
    // Both stay inside their cells, so nothing spills onto the next row.
    EXPECT_LT(*curly.rows.rbegin(), size.height());
    // Double: two lines with a gap between them.
    EXPECT_EQ(doubled.bareColumns, 0);
    ASSERT_GE(doubled.rows.size(), 2u);
    EXPECT_GT(*doubled.rows.rbegin() - *doubled.rows.begin() + 1, static_cast<int>(doubled.rows.size()));
}

TEST(TerminalEmulatorViewUiTest, MouseSelectsByCellWordAndLineAndTheSelectionFollowsScrolling)
{
    ViewFixture fixture;
    fixture.feed("alpha beta-gamma delta\r\nsecond row");
    QTest::mousePress(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(6, 0));
    QTest::mouseMove(fixture.view, fixture.cellCenter(8, 1));
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(8, 1));
    EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("beta-gamma delta\nsecond ro"));

    // Output that scrolls the screen keeps the same text selected.
    fixture.feed("\r\n" + numberedLines(fixture.view->emulator().rows() + 3));
    EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("beta-gamma delta\nsecond ro"));

    QTest::mouseDClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(2, 0));
    const QString word = fixture.view->selectedText();
    EXPECT_EQ(word, QStringLiteral("line"));

    // Text written over the selection ends it; so does a switch to the alternate screen.
    fixture.settle();
    fixture.feed("[H" "changed");
    fixture.settle();
    EXPECT_FALSE(fixture.view->hasSelection());
    fixture.view->setSelection({0, 2}, {3, 2});
    fixture.feed("[?1049h");
    fixture.settle();
    EXPECT_FALSE(fixture.view->hasSelection());
}

TEST(TerminalEmulatorViewUiTest, ASelectionEndsWhenTheScreenUnderItIsErasedButNotWhenItOnlyScrollsOrRecolours)
{
    ViewFixture fixture;
    struct Case {
        const char* name;
        std::string output;
        bool kept;
    };
    const int rows = fixture.view->emulator().rows();
    const Case cases[] = {
        {"erase and home (Control-L)", "\x1b[H\x1b[2J", false},
        {"erase, then new text where the selection was", "\x1b[H\x1b[2Jnew\r\n", false},
        {"full reset", "\x1b" "c", false},
        {"132-column mode (the screen stays)", "\x1b[?3h", true},
        {"reverse video", "\x1b[?5h\x1b[?5l", true},
        {"output that scrolls the selection up", "\x1b[" + std::to_string(rows) + ";1H" + numberedLines(3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.feed("\x1b[H\x1b[2Jhello world\r\nline two\r\n");
        fixture.settle();
        fixture.view->setSelection({0, 0}, {5, 1});
        fixture.settle();
        fixture.feed(c.output);
        fixture.settle();
        EXPECT_EQ(fixture.view->hasSelection(), c.kept);
        if (c.kept) {
            EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("hello world\nline"));
        }
        fixture.view->clearSelection();
    }
    TerminalPalette palette = fixture.view->emulator().palette();
    fixture.feed("\x1b[H\x1b[2Jhello");
    fixture.settle();
    fixture.view->setSelection({0, 0}, {5, 0});
    palette.foreground.red ^= 0x40;
    fixture.view->emulator().setPalette(palette);
    fixture.settle();
    EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("hello"));
}

TEST(TerminalEmulatorViewUiTest, DoubleAndTripleClicksSelectWordsAndLinesAcrossWrapsAndWideCharacters)
{
    ViewFixture fixture;
    const int columns = fixture.view->emulator().columns();
    // A path longer than a row, wrapped onto the next one, then a line of wide characters.
    const std::string path = "/srv/" + std::string(static_cast<size_t>(columns), 'p') + "/end.txt";
    fixture.feed("ls " + path + " next\r\nx \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 y");
    ASSERT_TRUE(fixture.view->emulator().line(0).isWrapped());
    const QString expectedPath = QString::fromStdString(path);

    // On either row of the wrapped path, the whole path.
    for (const QPoint& at : {fixture.cellCenter(columns - 2, 0), fixture.cellCenter(2, 1)}) {
        QTest::mouseDClick(fixture.view, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(fixture.view->selectedText(), expectedPath);
        fixture.view->clearSelection();
    }
    // On either half of a wide character, the run of wide characters.
    for (const int column : {2, 3, 5, 7}) {
        QTest::mouseDClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(column, 2));
        EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("\u4e2d\u6587\u5b57")) << column;
        fixture.view->clearSelection();
    }
    // A word whose wide character wrapped early, leaving the last column of its row empty.
    fixture.feed("\r\n" + std::string(static_cast<size_t>(columns - 1), 'w') + "\xe4\xb8\xadz");
    for (const QPoint& at : {fixture.cellCenter(3, 3), fixture.cellCenter(1, 4)}) {
        QTest::mouseDClick(fixture.view, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(fixture.view->selectedText(), QString(columns - 1, QLatin1Char('w')) + QStringLiteral("\u4e2dz"));
        fixture.view->clearSelection();
    }
    // Three clicks take the line over all its rows, from either of them.
    for (const int row : {0, 1}) {
        for (int click = 0; click < 3; ++click) {
            QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(4, row));
        }
        EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("ls ") + expectedPath + QStringLiteral(" next")) << row;
        fixture.view->clearSelection();
        fixture.settle();
    }
}

TEST(TerminalEmulatorViewUiTest, ClicksAreReportedWhileTheProgramTracksTheMouseAndShiftStillSelects)
{
    ViewFixture fixture;
    fixture.feed("some text\x1b[?1000h\x1b[?1006h");
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(4, 2));
    EXPECT_EQ(fixture.output, QByteArray("\x1b[<0;5;3M\x1b[<0;5;3m"));

    fixture.output.clear();
    QTest::mousePress(fixture.view, Qt::LeftButton, Qt::ShiftModifier, fixture.cellCenter(0, 0));
    QTest::mouseMove(fixture.view, fixture.cellCenter(3, 0));
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::ShiftModifier, fixture.cellCenter(3, 0));
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(fixture.view->selectedText(), QStringLiteral("some"));

    // Without reporting allowed the wheel scrolls and clicks select, whatever the program asked.
    fixture.view->setAllowMouseReporting(false);
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(4, 2));
    EXPECT_TRUE(fixture.output.isEmpty());
}

TEST(TerminalEmulatorViewUiIntegrationTest, ARealShellRunsInTheViewAndResizesWithIt)
{
    ViewFixture fixture(QSize(500, 240));
    QByteArrayList environment = LocalProcessTerminal::defaultEnvironment();
    environment << QByteArrayLiteral("PATH=/usr/bin:/bin") << QByteArrayLiteral("PS1=$ ");
    fixture.view->startProcess("/bin/sh", {}, environment, "sh",
                               QFile::encodeName(QDir::tempPath()));
    const int columns = fixture.view->emulator().columns();
    ASSERT_TRUE(waitUntil([&] { return fixture.view->emulator().lineText(0) == QStringLiteral("$"); }));
    QTest::keyClicks(fixture.view, QStringLiteral("stty size; echo done"));
    QTest::keyClick(fixture.view, Qt::Key_Return);
    const QString expected = QString::number(fixture.view->emulator().rows()) + QLatin1Char(' ') + QString::number(columns);
    auto screenHas = [&](const QString& text) {
        for (int row = 0; row < fixture.view->emulator().rows(); ++row) {
            if (fixture.view->emulator().lineText(row) == text) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return screenHas(QStringLiteral("done")); }));
    EXPECT_TRUE(screenHas(expected));

    fixture.host.resize(700, 300);
    ASSERT_TRUE(waitUntil([&] { return fixture.view->emulator().columns() > columns; }));
    QTest::keyClicks(fixture.view, QStringLiteral("stty size"));
    QTest::keyClick(fixture.view, Qt::Key_Return);
    const QString resized = QString::number(fixture.view->emulator().rows()) + QLatin1Char(' ')
        + QString::number(fixture.view->emulator().columns());
    EXPECT_TRUE(waitUntil([&] { return screenHas(resized); }));
    fixture.view->terminate();
}
