#include "TerminalEmulatorViewFixture.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/PlantedOpeners.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <string>

using namespace kestrova;
using namespace kestrova::terminal_view_tests;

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

// With no opener of its own, a Ctrl+click hands the link to the desktop's opener only when it lies in a
// folder of the search path no other user could change: another user's xdg-open first on the PATH
// never runs, and the tooltip says why; the user's own runs on the address.
TEST(TerminalEmulatorViewUiTest, ACtrlClickedLinkGoesOnlyToAnOpenerNoOtherUserCouldHavePut)
{
    kestrova::testing::PlantedOpeners openers;
    if (!openers.usable()) {
        GTEST_SKIP() << "planting as another user needs root and setpriv";
    }
    ViewFixture fixture;
    fixture.feed("\x1b]8;;https://example.com/page\x1b\\web\x1b]8;;\x1b\\");
    fixture.settle();
    const QByteArray path = qgetenv("PATH");
    struct Row {
        const char* name;
        QString searchPath;
        QList<QByteArray> opened;
    };
    const Row rows[] = {
        {"another user's folder alone", openers.strangersFolder(), {}},
        {"this user's own folder first", openers.ownFolder() + QLatin1Char(':') + openers.strangersFolder(),
         {QFile::encodeName(openers.ownFolder()) + "/xdg-open|https://example.com/page"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fixture.view->setToolTip(QString());
        qputenv("PATH", row.searchPath.toLocal8Bit());
        QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ControlModifier, fixture.cellCenter(1, 0));
        // The search path is judged on a pool thread: nothing is said before the view answers again.
        EXPECT_TRUE(fixture.view->toolTip().isEmpty()) << "judged on the interface's thread";
        qputenv("PATH", path);
        if (row.opened.isEmpty()) {
            ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !fixture.view->toolTip().isEmpty(); }));
            EXPECT_TRUE(fixture.view->toolTip().startsWith(QStringLiteral("The link was not opened: not opened: ")))
                << fixture.view->toolTip().toStdString();
            EXPECT_TRUE(fixture.view->toolTip().contains(openers.strangersFolder())) << fixture.view->toolTip().toStdString();
        } else {
            ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !openers.opened().isEmpty(); }));
        }
        EXPECT_EQ(openers.opened(), row.opened);
    }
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
