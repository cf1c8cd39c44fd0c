#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorTextMetrics.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

constexpr int kWidth = 420;
// The text container's width less the padding wrapping keeps.
constexpr double kAvailable = kWidth - 34;

QString mixedLine(int chunks)
{
    QString line;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        line += QStringLiteral("\tvalue_%1 = \"漢字\"; x\u0301;").arg(chunk);
    }
    return line;
}

std::unique_ptr<BasicEditorKeyHandlingTextView> wrappedView(const QString& text)
{
    auto view = std::make_unique<BasicEditorKeyHandlingTextView>();
    view->setColors(EditorThemePalette::tokyoNight());
    view->setLayoutMode(EditorLineLayoutMode::fullLineWidth);
    view->setTextContainerWidth(kWidth);
    view->setString(text);
    view->resize(kWidth, 300);
    view->show();
    view->setFocus();
    return view;
}

// Where the caret at each of the columns sits by the measured rows: (row, x), x as the row's own text
// laid out from the row's left edge puts it (tabs stop from the start of a row).
QList<std::pair<qint64, double>> measuredCarets(const QString& line, const QList<qint64>& columns)
{
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    const QList<qint64> starts = measure.rowStarts(line, kAvailable);
    QList<std::pair<qint64, double>> carets;
    for (const qint64 column : columns) {
        qsizetype row = starts.size() - 1;
        while (row > 0 && starts[row] > column) {
            --row;
        }
        const qint64 end = row + 1 < starts.size() ? starts[row + 1] : line.size();
        QTextLayout layout(line.mid(starts[row], end - starts[row]), basicEditorTextFont());
        QTextOption option;
        option.setTabStopDistance(measure.tabStop());
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        layout.endLayout();
        carets.append({row, textLine.cursorToX(int(column - starts[row]))});
    }
    return carets;
}

bool hasInk(const QImage& image, const QRect& area, const QColor& background)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                    + std::abs(pixel.blue() - background.blue())
                > 60) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A long wrapped line laid out a few rows at a time puts every caret on the row the measured wrapping
// gives it, where that row's text puts it, and a click there comes back to the same column: for plain
// text (rows counted) and for tabs, CJK and combining marks (rows measured).
TEST(BasicEditorWrappedLongLineUiTest, CaretsAndClicksFollowTheMeasuredRows)
{
    const struct {
        const char* name;
        QString line;
    } cases[] = {
        {"plain", QString(30'000, QLatin1Char('m'))},
        {"tabs, CJK and marks", mixedLine(400)},
    };
    for (const auto& item : cases) {
        const QString text = QStringLiteral("before\n") + item.line + QStringLiteral("\nafter");
        auto view = wrappedView(text);
        const qint64 lineStart = 7;
        const BasicEditorTextMeasure measure(basicEditorTextFont());
        const QList<qint64> starts = measure.rowStarts(item.line, kAvailable);
        ASSERT_GT(starts.size(), 50) << item.name;
        EXPECT_EQ(view->rowCount(2), starts.size()) << item.name;
        EXPECT_EQ(view->lineTop(3), view->lineTop(2) + double(starts.size()) * BasicEditorKeyHandlingTextView::kRowHeight)
            << item.name;

        // Row starts, row ends and columns within rows, across the line.
        QList<qint64> columns;
        for (const qsizetype row : {qsizetype(0), qsizetype(1), starts.size() / 2, starts.size() - 2, starts.size() - 1}) {
            columns.append(starts[row]);
            qint64 inside = starts[row] + 3;
            // A caret position: never between a character and its mark.
            while (item.line[inside].isMark()) {
                ++inside;
            }
            columns.append(inside);
        }
        columns.append(item.line.size());
        const QList<std::pair<qint64, double>> expected = measuredCarets(item.line, columns);
        for (qsizetype index = 0; index < columns.size(); ++index) {
            const qint64 offset = lineStart + columns[index];
            const QRectF caret = view->caretRect(offset);
            const auto [row, x] = expected[index];
            EXPECT_EQ(caret.top(), view->lineTop(2) + double(row) * BasicEditorKeyHandlingTextView::kRowHeight)
                << item.name << " column " << columns[index];
            EXPECT_NEAR(caret.left() - BasicEditorKeyHandlingTextView::kTextContainerInsetX, x, 0.5)
                << item.name << " column " << columns[index];
            // A click just right of the caret's spot lands on the same column (a row's end is the next
            // row's start, so only columns inside a row are clicked back).
            if (columns[index] != item.line.size() && !starts.contains(columns[index])) {
                EXPECT_EQ(view->nearestCharacterIndex(caret.center() + QPointF(0.5, 0)), offset)
                    << item.name << " column " << columns[index];
            }
        }
    }
}

// A wrapped line of 5 MB: the end is reached and shown, the rows on screen are drawn, typing there
// reflows the line by one row when a row fills up, and the last line after it stays reachable.
TEST(BasicEditorWrappedLongLineUiTest, AFiveMegabyteLineScrollsAndTypesWrapped)
{
    QString line;
    line.reserve(5'000'000);
    while (line.size() < 5'000'000) {
        line += QStringLiteral("for (int i = 0; i < 10; ++i) { total += i; } ");
    }
    auto view = wrappedView(line + QStringLiteral("\nlast"));
    const qint64 end = line.size();
    const qint64 rows = view->rowCount(1);
    EXPECT_GT(rows, 50'000);

    view->setSelectedRange(EditorSelection(end, 0));
    view->scrollCaretIntoViewWithMargins();
    QApplication::processEvents();
    const QRectF caret = view->caretRect(end);
    EXPECT_EQ(caret.top(), double(rows - 1) * BasicEditorKeyHandlingTextView::kRowHeight);
    EXPECT_TRUE(view->visibleContentRect().contains(caret.center()));

    // The row holding the caret is drawn.
    const QImage image = view->viewport()->grab().toImage();
    const QRect row = caret.translated(-view->scrollOrigin()).toRect();
    EXPECT_TRUE(hasInk(image, QRect(4, row.top() + 2, std::max(row.left() - 8, 8), row.height() - 4),
                       view->colors().editorBackground))
        << "row at y " << row.top();

    // Typing fills the last row; a full row takes the next character onto a new one.
    int typed = 0;
    while (view->rowCount(1) == rows && typed < 200) {
        QTest::keyClick(view.get(), Qt::Key_Z);
        ++typed;
    }
    EXPECT_EQ(view->rowCount(1), rows + 1);
    EXPECT_EQ(view->buffer().lineContentLength(1), end + typed);
    EXPECT_EQ(view->caretRect(view->caretOffset()).top(), double(rows) * BasicEditorKeyHandlingTextView::kRowHeight);
    EXPECT_TRUE(view->visibleContentRect().contains(view->caretRect(view->caretOffset()).center()));

    // The line after it is reached with the keys.
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->buffer().position(view->caretOffset()).line, 2);
    EXPECT_EQ(view->lineTop(2), double(rows + 1) * BasicEditorKeyHandlingTextView::kRowHeight);
}
