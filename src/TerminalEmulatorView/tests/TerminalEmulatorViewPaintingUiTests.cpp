#include "TerminalEmulatorViewFixture.h"

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <set>
#include <string>

using namespace kestrova;
using kestrova::testing::processEvents;
using namespace kestrova::terminal_view_tests;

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
