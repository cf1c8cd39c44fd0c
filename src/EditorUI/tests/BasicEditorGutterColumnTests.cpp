/*
 * Checks the gutter's layout, scrolling, clicks and painting through its canvas. A test fills a
 * values struct, mostly with lines(), and gives it to the column; the canvas derives rows, height
 * and offset from it, and foldLine maps a point back to a line. Scrolling can also arrive through
 * a shared bridge, which moves the rows without new values. Most expected numbers rest on a row
 * height of 18, so line n starts at (n - 1) * 18 when no line is hidden or wrapped.
 */
#include "EditorUI/BasicEditorGutterColumn.h"

#include "EditorUI/BasicEditorRenderSnapshot.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

GutterItem foldItem(qint64 line, bool isFolded)
{
    return GutterItem(QStringLiteral("fold-%1").arg(line), line, EditorGutterLane::folding,
                      GutterItem::Kind::foldIndicator(isFolded), 0, std::nullopt);
}

GutterItem breakpointItem(qint64 line)
{
    return GutterItem(QStringLiteral("bp-%1").arg(line), line, EditorGutterLane::breakpoints,
                      GutterItem::Kind::filledCircle(GutterItem::ColorName::breakpoint), 100, std::nullopt);
}

// The four replaced colours differ from each other by at least 190 in some channel, so the
// tolerance of 60 in paints cannot take one for another.
EditorThemePalette gutterColors()
{
    EditorThemePalette colors = EditorThemePalette::tokyoNight();
    colors.gutterBackground = QColor(10, 10, 10);
    colors.lineNumberColor = QColor(200, 200, 200);
    colors.breakpointColor = QColor(250, 0, 0);
    colors.foldingIndicatorColor = QColor(0, 250, 0);
    return colors;
}

// Gives each line one 18-high row. With viewportOnly the canvas is as tall as visibleHeight and
// scrolls its rows; without it, visibleHeight is just the least height.
BasicEditorGutterColumnValues lines(qint64 count, double visibleHeight, bool viewportOnly)
{
    BasicEditorGutterColumnValues values;
    values.lineNumbers = BasicEditorShownLines::all(count);
    values.rowHeights = QList<double>(count, 18);
    values.width = basicEditorGutterWidth(count);
    values.minimumHeight = visibleHeight;
    values.theme = gutterColors();
    values.drawsViewportOnly = viewportOnly;
    return values;
}

// The largest channel distance between two colours.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Whether any pixel of the rectangle is close to the colour.
bool paints(const QImage& image, const QRect& rect, QColor color)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // The tolerance lets smoothed edges count. Green 250 over the background's 10 is
            // within 60 once the pixel is more than three quarters covered.
            if (distance(image.pixelColor(x, y), color) < 60) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(BasicEditorGutterColumnUiTest, RowsAreContiguousAtLeastEighteenHighAndSkipHiddenLines)
{
    BasicEditorGutterColumnValues values;
    values.lineNumbers = BasicEditorShownLines({1, 2, 5, 6});
    // Line 2 is shorter than a row, line 5 wraps into three rows, line 6 has no entry.
    values.rowHeights = {18, 10, 18, 18, 54};
    values.width = 75;
    values.minimumHeight = 100;
    BasicEditorGutterColumn column(values);

    const QList<GutterRow> expected{{1, 0, 18}, {2, 18, 18}, {5, 36, 54}, {6, 90, 18}};
    EXPECT_EQ(column.canvas()->rows(), expected);
    EXPECT_EQ(column.canvas()->lineOrigins().value(5), 36);
    EXPECT_FALSE(column.canvas()->lineOrigins().contains(3));
    // Row 2 spans 36 to 90 and so holds 40. A position past the end gives the last row.
    EXPECT_EQ(column.canvas()->firstRowIndex(40), 2);
    EXPECT_EQ(column.canvas()->firstRowIndex(10'000), 3);
    // Not viewport-only: the column is as tall as all row heights (or the visible area).
    EXPECT_EQ(column.canvas()->height(), 118);
}

// Every line shown one row high is laid out by arithmetic: the same rows, fold hits, origins and
// repaints as the same lines listed with their heights, and ten million lines cost no list of rows.
TEST(BasicEditorGutterColumnUiTest, EveryLineShownLaysOutLikeTheListedLines)
{
    BasicEditorGutterColumnValues listed = lines(40, 200, false);
    BasicEditorGutterColumnValues counted = listed;
    // Without heights the column takes the arithmetic path; the listed values keep forty entries
    // of 18.
    counted.rowHeights.clear();
    for (BasicEditorGutterColumnValues* values : {&listed, &counted}) {
        values->itemsByLine[7] = {GutterItem(QStringLiteral("fold-7"), 7, EditorGutterLane::folding,
                                             GutterItem::Kind::foldIndicator(false), 0, QStringLiteral("Fold"))};
    }
    BasicEditorGutterColumn byList(listed);
    BasicEditorGutterColumn byCount(counted);
    EXPECT_EQ(byCount.canvas()->rows(), byList.canvas()->rows());
    EXPECT_EQ(byCount.canvas()->height(), byList.canvas()->height());
    EXPECT_EQ(byCount.canvas()->lineOrigins(), byList.canvas()->lineOrigins());
    for (const double y : {-5.0, 0.0, 17.9, 18.0, 18.1, 125.0, 719.0, 720.0, 10'000.0}) {
        EXPECT_EQ(byCount.canvas()->firstRowIndex(y), byList.canvas()->firstRowIndex(y)) << y;
        EXPECT_EQ(byCount.canvas()->foldLine(70, y), byList.canvas()->foldLine(70, y)) << y;
    }
    EXPECT_EQ(byCount.canvas()->foldLine(70, 6 * 18 + 1), std::optional<qint64>(7));

    BasicEditorGutterColumnValues huge = counted;
    huge.lineNumbers = BasicEditorShownLines::all(10'000'000);
    // Needed at this size: the content is 180,000,000 high, far beyond the largest height a
    // QWidget can have, so the canvas has to stay as tall as the visible area.
    huge.drawsViewportOnly = true;
    BasicEditorGutterColumn column(huge);
    EXPECT_EQ(column.canvas()->rowCount(), 10'000'000);
    EXPECT_EQ(column.canvas()->row(9'999'999), (GutterRow{10'000'000, 9'999'999 * 18.0, 18}));
    EXPECT_EQ(column.canvas()->firstRowIndex(9'999'999 * 18.0 + 1), 9'999'999);
    EXPECT_EQ(column.canvas()->contentHeight(), 180'000'000);
    column.canvas()->applyViewportOffset(1.0e12);
    EXPECT_EQ(column.canvas()->viewportOffset(), 180'000'000 - column.canvas()->height());
}

// The column's height follows the row heights it is given: new heights of as many lines (a line
// wrapping into more rows), the very same shared list again, and a copy changed afterwards.
TEST(BasicEditorGutterColumnUiTest, HeightFollowsEachNewSetOfRowHeights)
{
    BasicEditorGutterColumnValues values = lines(10, 50, false);
    BasicEditorGutterColumn column(values);
    EXPECT_EQ(column.canvas()->height(), 180);

    values.rowHeights[3] = 54;
    column.setValues(values);
    EXPECT_EQ(column.canvas()->height(), 216);

    // Copying a QList shares its storage, so the next setValues passes the same data again and the
    // height has to stay as it is.
    const QList<double> shared = values.rowHeights;
    values.rowHeights = shared;
    column.setValues(values);
    EXPECT_EQ(column.canvas()->height(), 216);

    values.rowHeights = shared;
    values.rowHeights[0] = 36; // detaches from the list the column holds
    column.setValues(values);
    EXPECT_EQ(column.canvas()->height(), 234);
}

TEST(BasicEditorGutterColumnUiTest, ViewportOffsetIsClampedToTheContent)
{
    struct Case {
        qint64 lines;
        double offset;
        double expected;
    };
    // 2,000 points of rows (111 lines = 1,998) in a 600-point area, and content shorter than the area.
    const QList<Case> cases{{111, 500, 500}, {111, 1500, 1398}, {111, -20, 0}, {10, 300, 0}};
    for (const Case& item : cases) {
        BasicEditorGutterColumnValues values = lines(item.lines, 600, true);
        values.viewportOffset = item.offset;
        BasicEditorGutterColumn column(values);
        EXPECT_EQ(column.canvas()->height(), 600);
        EXPECT_EQ(column.canvas()->viewportOffset(), item.expected) << item.lines << " lines, offset " << item.offset;
    }
}

TEST(BasicEditorGutterColumnUiTest, RowsFollowTheScrollSourceWithoutANewRenderAndStopWhenReplaced)
{
    auto bridge = std::make_shared<BasicEditorScrollBridge>();
    auto other = std::make_shared<BasicEditorScrollBridge>();
    bridge->setVerticalOffset(90);
    BasicEditorGutterColumnValues values = lines(200, 300, true);
    values.viewportOffsetSource = bridge;
    // The bridge was scrolled before the column existed, so the column has to take over the
    // current offset and not wait for the next change.
    auto column = std::make_unique<BasicEditorGutterColumn>(values);
    EXPECT_EQ(column->canvas()->viewportOffset(), 90);

    bridge->setVerticalOffset(540);
    EXPECT_EQ(column->canvas()->viewportOffset(), 540);
    // The row of line 31 (origin 540) is drawn at the top: a click there folds line 31.
    QList<qint64> toggled;
    values.onToggleFold = [&toggled](qint64 line) { toggled.append(line); };
    values.itemsByLine.insert(31, {foldItem(31, false)});
    values.viewportOffsetSource = other;
    column->setValues(values);
    EXPECT_FALSE(bridge->isObserved());
    EXPECT_TRUE(other->isObserved());
    other->setVerticalOffset(540);
    QTest::mouseClick(column->canvas(), Qt::LeftButton, {}, QPoint(63, 5));
    EXPECT_EQ(toggled, QList<qint64>{31});

    // Destroying the column has to end its observation, or the bridge would go on calling into a
    // column that is gone.
    column.reset();
    EXPECT_FALSE(other->isObserved());
    // A source that is gone is ignored.
    auto transient = std::make_shared<BasicEditorScrollBridge>();
    values.viewportOffsetSource = transient;
    BasicEditorGutterColumn survivor(values);
    transient.reset();
    survivor.setValues(values);
    EXPECT_EQ(survivor.canvas()->viewportOffset(), 0);
}

TEST(BasicEditorGutterColumnUiTest, OnlyChevronClicksInTheFoldLaneToggle)
{
    BasicEditorGutterColumnValues values = lines(10, 180, false);
    values.itemsByLine.insert(2, {breakpointItem(2), foldItem(2, true)});
    values.itemsByLine.insert(4, {breakpointItem(4)});
    QList<qint64> toggled;
    values.onToggleFold = [&toggled](qint64 line) { toggled.append(line); };
    BasicEditorGutterColumn column(values);
    ASSERT_EQ(column.canvas()->gutterWidth(), 75);

    // The fold lane starts at 75 - 24 = 51.
    QTest::mouseClick(column.canvas(), Qt::LeftButton, {}, QPoint(51, 18 + 9));
    QTest::mouseClick(column.canvas(), Qt::LeftButton, {}, QPoint(50, 18 + 9));
    QTest::mouseClick(column.canvas(), Qt::LeftButton, {}, QPoint(63, 3 * 18 + 9));
    QTest::mouseClick(column.canvas(), Qt::LeftButton, {}, QPoint(70, 2));
    EXPECT_EQ(toggled, QList<qint64>{2});
    EXPECT_EQ(column.canvas()->foldLine(63, 18), 2);
    EXPECT_EQ(column.canvas()->foldLine(63, 36), std::nullopt);
}

TEST(BasicEditorGutterColumnUiTest, DrawsDotsAndFoldedChevronsAndExpandedChevronsOnlyWhileHovered)
{
    BasicEditorGutterColumnValues values = lines(6, 108, false);
    values.itemsByLine.insert(1, {breakpointItem(1), breakpointItem(1)});
    values.itemsByLine.insert(2, {foldItem(2, true)});
    values.itemsByLine.insert(4, {foldItem(4, false)});
    values.itemsByLine.insert(5, {GutterItem(QStringLiteral("diag"), 5, EditorGutterLane::diagnostics,
                                             GutterItem::Kind::filledCircle(GutterItem::ColorName::error), 0,
                                             QStringLiteral("error"))});
    BasicEditorGutterColumn column(values);
    // The column is not shown or in a layout, so it needs its size set by hand before grab can
    // paint the whole gutter.
    column.resize(column.sizeHint());
    GutterCanvasView* canvas = column.canvas();
    // Both rectangles are centred on the row's middle, 9 below its top. The chevron's centre is x
    // 63, the middle of the fold lane from 51 to 75.
    const auto chevron = [](qint64 line) { return QRect(58, static_cast<int>((line - 1) * 18 + 4), 10, 10); };
    const auto dot = [](qint64 line) { return QRect(4, static_cast<int>((line - 1) * 18 + 5), 8, 8); };

    QImage image = canvas->grab().toImage();
    EXPECT_TRUE(paints(image, dot(1), QColor(250, 0, 0)));
    EXPECT_FALSE(paints(image, dot(5), QColor(250, 0, 0)));
    EXPECT_TRUE(paints(image, chevron(2), QColor(0, 250, 0)));
    EXPECT_FALSE(paints(image, chevron(4), QColor(0, 250, 0)));
    EXPECT_TRUE(paints(image, QRect(16, 2, 35, 14), QColor(200, 200, 200)));

    QMouseEvent move(QEvent::MouseMove, QPointF(63, 3 * 18 + 9), canvas->mapToGlobal(QPointF(63, 3 * 18 + 9)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_EQ(canvas->hoveredFoldLine(), 4);
    image = canvas->grab().toImage();
    EXPECT_TRUE(paints(image, chevron(4), QColor(0, 250, 0)));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_EQ(canvas->hoveredFoldLine(), std::nullopt);
    image = canvas->grab().toImage();
    EXPECT_FALSE(paints(image, chevron(4), QColor(0, 250, 0)));
    EXPECT_TRUE(paints(image, chevron(2), QColor(0, 250, 0)));
}
