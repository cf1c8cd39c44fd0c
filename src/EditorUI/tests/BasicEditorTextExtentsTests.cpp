#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorTextMetrics.h"

#include "TestSupport/TestSupport.h"

#include <QScrollBar>
#include <QThreadPool>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kestrova;

namespace {

struct ExtentCase {
    const char* name;
    QString line;
};

// Lines whose drawn width a column count gets wrong.
QList<ExtentCase> wideLines()
{
    return {
        {"tab-indented", QStringLiteral("\t\t\tif (x) {\treturn;\t}")},
        {"CJK", QStringLiteral("漢字とかなのテキスト、全角の文字列です。") + QString(40, QChar(0x5B57))},
        {"over 3,580 characters", QString(5000, QLatin1Char('m')) + QStringLiteral("END")},
        {"mixed", QStringLiteral("a\tb漢\tc\U0001F600d\u0301e")},
    };
}

// The width the line layout gives the text on one row.
double laidOutWidth(const QString& text)
{
    QTextLayout layout(text, basicEditorTextFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(BasicEditorTextMeasure(basicEditorTextFont()).tabStop());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth();
}

struct ViewHarness {
    std::unique_ptr<BasicEditorKeyHandlingTextView> view = std::make_unique<BasicEditorKeyHandlingTextView>();

    explicit ViewHarness(const QString& text, QSize size = QSize(500, 240))
    {
        view->setColors(EditorThemePalette::tokyoNight());
        view->setTextContainerWidth(size.width());
        view->setString(text);
        view->resize(size);
        view->show();
        view->setFocus();
    }
};

} // namespace

// The measure agrees with what the layout draws, so the scroll extent covers every character.
TEST(BasicEditorTextExtentsTest, MeasuredWidthIsTheLaidOutWidth)
{
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    for (const ExtentCase& item : wideLines()) {
        EXPECT_NEAR(measure.width(item.line), laidOutWidth(item.line), 0.5) << item.name;
    }
}

// A whole document measured at once gives every line the width the measure gives its own drawn text,
// and the scroll extent is the widest of them, whichever line its wide characters are on, whatever
// breaks end the lines and wherever the buffer was last edited (a line's units, or the two units of a
// CRLF, lying on both sides of the edit). A line's plain ASCII costs no measuring, the others are
// measured by their own text.
TEST(BasicEditorTextExtentsTest, AWholeDocumentMeasuresEveryLineByItsOwnText)
{
    QStringList lines{QStringLiteral("plain text"), QString(), QStringLiteral("x\u0301y"), QStringLiteral("zz"),
                      QStringLiteral("emoji \U0001F600\U0001F44D\U0001F3FD end"), QStringLiteral("ctrl\x01\x7F\u00A0x"),
                      QStringLiteral("form\x0C\x0Bfeed"), QStringLiteral("odd\u2028break\u0085")};
    for (const ExtentCase& item : wideLines()) {
        lines.append(item.line);
        lines.append(QStringLiteral("0042"));
    }
    lines.append(QString(7000, QLatin1Char('w')));
    lines.append(QStringLiteral("last"));
    const QStringList breaks{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")};
    QString text;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        text += lines[index] + (index + 1 < lines.size() ? breaks[index % breaks.size()] : QString());
    }
    const qint64 cjkLine = lines.indexOf(wideLines()[1].line) + 1;
    const qint64 crlfLine = 2;

    struct Document {
        const char* name;
        TextBuffer buffer;
    };
    QList<Document> documents;
    for (const QString& ending : {QString(), QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n")}) {
        documents.append({"as read", TextBuffer(text + ending)});
    }
    for (const char* tiny : {"", "\n", "\r\n", "\r\r\n\n", "\t", "\xE5\xAD\x97"}) {
        documents.append({"tiny", TextBuffer(QString::fromUtf8(tiny))});
    }
    // An edit inside the CJK line: the line's units lie on both sides of it.
    TextBuffer edited(text);
    edited.replace(edited.lineStartOffset(cjkLine) + 3, 0, QStringLiteral("字"));
    documents.append({"edited in a wide line", edited});
    // An edit between the CR and the LF of a break, undone: the two units lie on both sides of it.
    TextBuffer cut(text);
    const qint64 cr = cut.lineStartOffset(crlfLine) + cut.lineContentLength(crlfLine);
    ASSERT_EQ(cut.mid(cr, 2), QStringLiteral("\r\n"));
    cut.replace(cr + 1, 0, QStringLiteral("x"));
    cut.replace(cr + 1, 1, QString());
    documents.append({"edited inside a CRLF", cut});

    const BasicEditorTextMeasure measure(basicEditorTextFont());
    for (const Document& document : documents) {
        const TextBuffer& buffer = document.buffer;
        BasicEditorLineExtents extents(basicEditorTextFont());
        extents.reset(buffer);
        ASSERT_EQ(extents.lineCount(), buffer.lineCount()) << document.name;
        double widest = 0;
        for (qint64 line = 1; line <= buffer.lineCount(); ++line) {
            const double width = measure.width(BasicEditorLineExtents::displayText(buffer, line));
            EXPECT_EQ(extents.width(buffer, line), width) << document.name << ", line " << line;
            widest = std::max(widest, width);
        }
        EXPECT_EQ(extents.widest(buffer), widest) << document.name;
    }
}

// A long document is measured in the background, and the window meanwhile answers for every line by
// its own text. Edits made before the widths arrive (the widest line deleted, lines of other kinds put
// in, a line typed into) are replayed over them: once taken, every line's width and the scroll range are
// those a whole measurement of the text as it is then gives.
TEST(BasicEditorTextExtentsUiTest, ALongDocumentMeasuredInTheBackgroundTakesTheEditsMadeMeanwhile)
{
    QStringList kinds{QStringLiteral("0042"), QStringLiteral("\t\tindented"), QStringLiteral("漢字の行"), QString(),
                      QStringLiteral("emoji \U0001F600"), QStringLiteral("x\u0301y")};
    QStringList lines;
    const qint64 count = BasicEditorLineExtents::kBackgroundLines + 5000;
    for (qint64 line = 0; line < count; ++line) {
        lines.append(kinds[line % kinds.size()]);
    }
    const qint64 widestLine = 60'001;
    lines[widestLine - 1] = QString(3000, QLatin1Char('w'));
    lines[70'000] = QString(400, QChar(0x5B57));
    ViewHarness harness(lines.join(QStringLiteral("\r\n")));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    const auto lineStart = [&](qint64 line) { return view.buffer().lineStartOffset(line); };
    const auto expectEveryLineMeasured = [&](const char* when) {
        const TextBuffer& buffer = view.buffer();
        double widest = 0;
        for (qint64 line = 1; line <= buffer.lineCount(); ++line) {
            const double width = measure.width(BasicEditorLineExtents::displayText(buffer, line));
            if (view.lineWidth(line) != width) {
                ADD_FAILURE() << when << ": line " << line << " is " << view.lineWidth(line) << " wide, not " << width;
                return;
            }
            widest = std::max(widest, width);
        }
        EXPECT_EQ(view.documentWidth(), BasicEditorKeyHandlingTextView::kTextContainerInsetX + widest + 2
                                            + BasicEditorKeyHandlingTextView::kCaretMarginX)
            << when;
    };
    ASSERT_TRUE(view.measuringLines()) << "a document of " << count << " lines was measured on the spot";

    // The widest line goes, lines of other kinds come in above it, and a CJK line is typed into.
    view.setSelectedRange(EditorSelection(lineStart(widestLine), lineStart(widestLine + 1) - lineStart(widestLine)));
    view.insertText(QString());
    view.setSelectedRange(EditorSelection(lineStart(100) + 2, 0));
    view.insertText(QStringLiteral("\n\t字\n") + QString(900, QLatin1Char('v')) + QStringLiteral("\nx"));
    view.setSelectedRange(EditorSelection(lineStart(3) + 1, 0));
    view.insertText(QStringLiteral("ab"));
    view.setSelectedRange(EditorSelection(lineStart(count - 10), 3 * 7));
    view.insertText(QString());
    ASSERT_TRUE(view.measuringLines()) << "the widths arrived before the edits were made";
    // Meanwhile, lines are measured as they are asked for.
    for (const qint64 line : {qint64(3), qint64(101), qint64(102), qint64(103), qint64(70'004)}) {
        EXPECT_EQ(view.lineWidth(line), measure.width(BasicEditorLineExtents::displayText(view.buffer(), line)))
            << "line " << line << " before the widths arrived";
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.measuringLines(); }, 120'000));
    expectEveryLineMeasured("after the widths arrived");
    // And edits go on from the widths taken.
    view.setSelectedRange(EditorSelection(lineStart(70'004), 0));
    view.insertText(QStringLiteral("\U0001F600\n"));
    expectEveryLineMeasured("after an edit once they arrived");
}

// A long document replaced by another while its lines are measured gives way to it: the widths that
// arrive late are dropped, and the view ends with the widths of the text it shows. A view closed
// meanwhile is not reached by its widths arriving after it.
TEST(BasicEditorTextExtentsUiTest, WidthsMeasuredForATextNoLongerShownAreDropped)
{
    const auto document = [](const QString& widestLine) {
        QStringList lines(BasicEditorLineExtents::kBackgroundLines + 10, QStringLiteral("0042"));
        lines[90'000] = widestLine;
        return lines.join(u'\n');
    };
    const QString first = QString(5000, QLatin1Char('w'));
    const QString second = QString(300, QChar(0x5B57));
    {
        ViewHarness closed(document(first));
        ASSERT_TRUE(closed.view->measuringLines());
    }
    ViewHarness harness(document(first));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    ASSERT_TRUE(view.measuringLines());
    view.setString(document(second));
    ASSERT_TRUE(view.measuringLines());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.measuringLines(); }, 120'000));
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    EXPECT_EQ(view.lineWidth(90'001), measure.width(second));
    EXPECT_EQ(view.documentWidth(), BasicEditorKeyHandlingTextView::kTextContainerInsetX + measure.width(second) + 2
                                        + BasicEditorKeyHandlingTextView::kCaretMarginX);
    // Late arrivals, had any been kept, would have come by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.lineWidth(90'001), measure.width(second));
    EXPECT_EQ(view.buffer().lineCount(), BasicEditorLineExtents::kBackgroundLines + 10);
}

// The caret after the last character of each wide line can be scrolled to, seen, and clicked back to.
TEST(BasicEditorTextExtentsUiTest, TheLastCharacterOfEveryLineIsReachable)
{
    QStringList lines;
    for (const ExtentCase& item : wideLines()) {
        lines.append(item.line);
    }
    ViewHarness harness(lines.join(u'\n'));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    for (qint64 line = 1; line <= lines.size(); ++line) {
        const char* name = wideLines()[line - 1].name;
        const qint64 end = view.buffer().lineStartOffsets()[line - 1] + view.buffer().lineContentLength(line);
        view.setSelectedRange(EditorSelection(end, 0));
        view.scrollCaretIntoViewWithMargins();
        const QRectF caret = view.caretRect(end);
        const QRectF visible = view.visibleContentRect();
        EXPECT_GE(caret.left(), visible.left()) << name;
        EXPECT_LE(caret.right(), visible.right()) << name;
        EXPECT_NEAR(caret.left() - BasicEditorKeyHandlingTextView::kTextContainerInsetX, view.lineWidth(line), 0.5)
            << name;
        // A click just left of the caret's position lands at the line's end.
        const QPointF viewportPoint = caret.center() - view.scrollOrigin() - QPointF(1, 0);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, viewportPoint.toPoint());
        EXPECT_EQ(view.caretOffset(), end) << name;
    }
    // Scrolled fully right, the widest line's end is on screen.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    double widest = 0;
    for (qint64 line = 1; line <= lines.size(); ++line) {
        widest = std::max(widest, view.lineWidth(line));
    }
    EXPECT_LE(BasicEditorKeyHandlingTextView::kTextContainerInsetX + widest, view.visibleContentRect().right());
}

// Edits re-measure the lines they touch: the extent grows with a typed line and shrinks when the widest
// line goes, and a line break splits the width between the two new lines.
TEST(BasicEditorTextExtentsUiTest, EditsKeepTheExtentInStep)
{
    ViewHarness harness(QStringLiteral("short\n") + QString(300, QLatin1Char('x')) + QStringLiteral("\nend"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    const double wide = measure.width(QString(300, QLatin1Char('x')));
    EXPECT_NEAR(view.lineWidth(2), wide, 0.01);

    view.setSelectedRange(EditorSelection(5, 0));
    view.insertText(QString(10, QChar(0x5B57)) + QString(400, QLatin1Char('y')));
    const double typed = measure.width(QStringLiteral("short") + QString(10, QChar(0x5B57)) + QString(400, QLatin1Char('y')));
    EXPECT_NEAR(view.lineWidth(1), typed, 0.5);
    EXPECT_NEAR(view.documentWidth(),
                BasicEditorKeyHandlingTextView::kTextContainerInsetX + typed + 2 + BasicEditorKeyHandlingTextView::kCaretMarginX,
                0.5);
    const double extentWithTyped = view.documentWidth();

    // A break in the middle of line 2: its halves are measured as lines 2 and 3.
    const qint64 middle = view.buffer().lineStartOffsets()[1] + 150;
    view.setSelectedRange(EditorSelection(middle, 0));
    view.insertText(QStringLiteral("\n"));
    EXPECT_NEAR(view.lineWidth(2), measure.width(QString(150, QLatin1Char('x'))), 0.01);
    EXPECT_NEAR(view.lineWidth(3), measure.width(QString(150, QLatin1Char('x'))), 0.01);
    EXPECT_EQ(view.documentWidth(), extentWithTyped);

    // Undo and the widest line is gone: the extent falls back to the next widest.
    view.undo();
    view.undo();
    EXPECT_NEAR(view.lineWidth(1), measure.width(QStringLiteral("short")), 0.01);
    EXPECT_LT(view.documentWidth(), extentWithTyped);
    EXPECT_NEAR(view.documentWidth() - BasicEditorKeyHandlingTextView::kTextContainerInsetX - 2
                    - BasicEditorKeyHandlingTextView::kCaretMarginX,
                wide, 0.01);
}

// Wrapping breaks rows where the drawn text reaches the container's width: no row of wide characters
// runs past it, and the rows of each line add up to its text.
TEST(BasicEditorTextExtentsUiTest, WrappedRowsFitTheContainerByMeasuredWidth)
{
    QStringList lines;
    for (const ExtentCase& item : wideLines()) {
        lines.append(item.line);
    }
    ViewHarness harness(lines.join(u'\n'), QSize(300, 400));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    view.setLayoutMode(EditorLineLayoutMode::fullLineWidth);
    view.setTextContainerWidth(300);
    const double available = 300 - 34;
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    const QList<double> heights = view.lineRowHeights();
    double top = 0;
    for (qint64 line = 1; line <= lines.size(); ++line) {
        const char* name = wideLines()[line - 1].name;
        const QString text = lines[line - 1];
        const QList<qint64> starts = measure.rowStarts(text, available);
        EXPECT_EQ(view.rowCount(line), starts.size()) << name;
        EXPECT_EQ(heights[line - 1], starts.size() * BasicEditorKeyHandlingTextView::kRowHeight) << name;
        EXPECT_EQ(view.lineTop(line), top) << name;
        top += heights[line - 1];
        for (qsizetype row = 0; row < starts.size(); ++row) {
            const qint64 end = row + 1 < starts.size() ? starts[row + 1] : text.size();
            EXPECT_LE(measure.width(QStringView(text).mid(starts[row], end - starts[row])), available + 0.01)
                << name << " row " << row;
            // The caret at a row's start sits at the left edge of that row.
            const qint64 offset = view.buffer().lineStartOffsets()[line - 1] + starts[row];
            EXPECT_EQ(view.caretRect(offset).top(), view.lineTop(line) + static_cast<double>(row) * 18) << name;
        }
        // The whole-line width forces more rows than the column estimate would for CJK.
        EXPECT_GE(static_cast<double>(starts.size()), std::ceil(measure.width(text) / available)) << name;
    }
    EXPECT_EQ(view.contentHeight(), top);
}

// A line far longer than the view is laid out only around what is shown: End reaches its last
// character, the caret there is where the whole line's width puts it, clicks map back to the columns
// under them, the characters before the caret are drawn, and typing there extends the line.
TEST(BasicEditorTextExtentsUiTest, TheEndOfAVeryLongLineIsReachedAndEdited)
{
    QString mixed;
    for (int chunk = 0; chunk < 2000; ++chunk) {
        mixed += QStringLiteral("\tvalue_%1 = \"漢字\";").arg(chunk);
    }
    const struct {
        const char* name;
        QString line;
    } cases[] = {
        {"plain", QString(400'000, QLatin1Char('x'))},
        {"tabs and CJK", mixed},
    };
    const BasicEditorTextMeasure measure(basicEditorTextFont());
    for (const auto& item : cases) {
        ViewHarness harness(QStringLiteral("first\n") + item.line + QStringLiteral("\nlast"), QSize(600, 200));
        BasicEditorKeyHandlingTextView& view = *harness.view;
        const qint64 lineStart = 6;
        const qint64 end = lineStart + item.line.size();
        view.setSelectedRange(EditorSelection(lineStart, 0));
        QTest::keyClick(&view, Qt::Key_End);
        ASSERT_EQ(view.caretOffset(), end) << item.name;
        const QRectF caret = view.caretRect(end);
        EXPECT_NEAR(caret.left() - BasicEditorKeyHandlingTextView::kTextContainerInsetX, measure.width(item.line), 0.5)
            << item.name;
        EXPECT_TRUE(view.visibleContentRect().contains(caret.center())) << item.name;

        // Clicks across the visible part land on the columns drawn under them.
        const QRectF visible = view.visibleContentRect();
        for (double x = visible.left() + 20; x < caret.left(); x += 97) {
            const qint64 offset = view.nearestCharacterIndex(QPointF(x, caret.center().y()));
            const double left = view.caretRect(offset).left();
            EXPECT_LE(std::abs(left - x), 2 * measure.tabStop()) << item.name << " x " << x;
            EXPECT_GT(offset, lineStart + item.line.size() / 2) << item.name;
        }
        const QPointF end_point = caret.center() - view.scrollOrigin() - QPointF(1, 0);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, end_point.toPoint());
        EXPECT_EQ(view.caretOffset(), end) << item.name;

        // The text just before the caret is painted.
        const QImage image = view.viewport()->grab().toImage();
        const QRectF before = caret.translated(-view.scrollOrigin()).adjusted(-40, 3, -4, -3);
        bool ink = false;
        const QColor background = image.pixelColor(before.topLeft().toPoint() - QPoint(0, 2));
        for (int y = int(before.top()); y < int(before.bottom()) && !ink; ++y) {
            for (int x = int(before.left()); x < int(before.right()) && !ink; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                ink = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                        + std::abs(pixel.blue() - background.blue())
                    > 40;
            }
        }
        EXPECT_TRUE(ink) << item.name;

        view.insertText(QStringLiteral("yz"));
        EXPECT_NEAR(view.lineWidth(2), measure.width(item.line + QStringLiteral("yz")), 0.5) << item.name;
        EXPECT_TRUE(view.visibleContentRect().contains(view.caretRect(view.caretOffset()).center())) << item.name;
    }
}
