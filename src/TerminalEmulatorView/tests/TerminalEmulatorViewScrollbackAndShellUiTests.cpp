/*
 * Drives a terminal view through simulated wheel, scroll bar and key input, and checks how it
 * moves through its history and how it hosts a real shell. Two tests feed bytes straight into the
 * emulator and compare the view's scroll offset, counted in lines up from the live screen, with
 * the rows it shows and the bytes it would send to a program. The last test starts a shell
 * instead, so its results arrive asynchronously and have to be polled for with waitUntil.
 */
#include "TerminalEmulatorViewFixture.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>

using namespace kestrova;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_view_tests;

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
    // History rows have negative numbers and the live screen starts at row 0, so an offset of 3
    // puts row -3 at the top.
    EXPECT_EQ(top.row, -3);
    const QString shown = fixture.view->emulator().lineText(top.row);

    // New output does not move what the user scrolled to.
    fixture.feed(numberedLines(5));
    fixture.settle();
    // The offset grows by the five lines that entered the history, 3 + 5 = 8, so row -8 now holds
    // the text that was at row -3.
    EXPECT_EQ(fixture.view->scrollOffset(), 8);
    EXPECT_EQ(fixture.view->emulator().lineText(fixture.view->cellAt(fixture.cellCenter(0, 0)).row), shown);

    // The bar runs opposite to the offset: value 0 is the oldest line, the maximum is the live
    // screen.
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
    // Emptied here so that the later check covers only the paging keys.
    fixture.output.clear();

    QTest::keyClick(fixture.view, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is one row less than the screen, so one line stays visible across the jump: with 10
    // rows it moves 9.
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
    // In this sequence 5 is Page Up and the modifier parameter 2 is Shift.
    EXPECT_EQ(fixture.output, QByteArray("\x1b[5;2~"));
}

TEST(TerminalEmulatorViewUiIntegrationTest, ARealShellRunsInTheViewAndResizesWithIt)
{
    ViewFixture fixture(QSize(500, 240));
    QByteArrayList environment = LocalProcessTerminal::defaultEnvironment();
    // A fixed prompt lets the test recognise when the shell is ready for input.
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
            // Whole rows are compared because the echoed command line also contains "done"; only
            // the output row equals it.
            if (fixture.view->emulator().lineText(row) == text) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return screenHas(QStringLiteral("done")); }));
    // No wait is needed: stty runs before echo, so its "rows columns" line precedes "done".
    EXPECT_TRUE(screenHas(expected));

    fixture.host.resize(700, 300);
    // The new size must reach the emulator before the command is typed and the expected text is
    // built from it.
    ASSERT_TRUE(waitUntil([&] { return fixture.view->emulator().columns() > columns; }));
    QTest::keyClicks(fixture.view, QStringLiteral("stty size"));
    QTest::keyClick(fixture.view, Qt::Key_Return);
    const QString resized = QString::number(fixture.view->emulator().rows()) + QLatin1Char(' ')
        + QString::number(fixture.view->emulator().columns());
    EXPECT_TRUE(waitUntil([&] { return screenHas(resized); }));
    fixture.view->terminate();
}
