#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorTextMetrics.h"

#include "TestSupport/TestSupport.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace kestrova;

namespace {

// Plain lines of several lengths (the widest one plain too), a first stretch of plain lines alone and
// a second one with other lines among them: blocks that keep no widths beside blocks that do.
QString mixedDocument()
{
    QStringList lines;
    for (int line = 0; line < 2600; ++line) {
        if (line >= 1300 && line % 7 == 0) {
            lines.append(line % 2 == 0 ? QStringLiteral("\tindented %1").arg(line) : QStringLiteral("漢字 %1").arg(line));
        } else {
            lines.append(QString(line % 13, QLatin1Char('a' + line % 26)));
        }
    }
    lines[700] = QString(90, QLatin1Char('w'));
    return lines.join(u'\n');
}

// The extents' answer for every line against the measure of its own drawn text, and the widest.
::testing::AssertionResult measuredAsTheText(const BasicEditorLineExtents& extents, const TextBuffer& buffer)
{
    if (extents.lineCount() != buffer.lineCount()) {
        return ::testing::AssertionFailure() << extents.lineCount() << " lines kept for " << buffer.lineCount();
    }
    const BasicEditorTextMeasure& measure = extents.measure();
    double widest = 0;
    for (qint64 line = 1; line <= buffer.lineCount(); ++line) {
        const double width = measure.width(BasicEditorLineExtents::displayText(buffer, line));
        if (extents.width(buffer, line) != width) {
            return ::testing::AssertionFailure() << "line " << line << " is " << extents.width(buffer, line) << " wide, not "
                                                 << width;
        }
        widest = std::max(widest, width);
    }
    if (extents.widest(buffer) != widest) {
        return ::testing::AssertionFailure() << "the widest is " << extents.widest(buffer) << ", not " << widest;
    }
    return ::testing::AssertionSuccess();
}

// One edit made as the text view makes it: the buffer first, then the lines it replaced.
void edit(TextBuffer& buffer, BasicEditorLineExtents& extents, qint64 location, qint64 removed, const QString& inserted,
          bool unitsSaid = true)
{
    const qint64 firstLine = buffer.position(location).line;
    const qint64 oldLastLine = buffer.position(location + removed).line;
    buffer.replace(location, removed, inserted);
    const qint64 newLastLine = buffer.position(location + inserted.size()).line;
    extents.replaceLines(buffer, firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1, inserted,
                         unitsSaid ? removed : -1);
}

} // namespace

// Whichever road the widths come by (measured at once, or in the background with edits made
// meanwhile) and whatever edits follow (a plain line typed into or shortened, its widest line
// included, with or without the units taken out said; lines split and joined; a line of other kinds
// put into a block of plain lines and taken out again; spans of lines across blocks removed and put
// in), every line's width and the widest are those a measurement of the text as it is then gives.
TEST(BasicEditorLineExtentsBlockTest, EveryRoadKeepsEachLineAsWideAsItsText)
{
    enum class Road { atOnce, inTheBackground };
    for (const Road road : {Road::atOnce, Road::inTheBackground}) {
        SCOPED_TRACE(road == Road::atOnce ? "measured at once" : "measured in the background");
        TextBuffer buffer(mixedDocument());
        BasicEditorLineExtents extents(basicEditorTextFont());
        std::mt19937 random(11);
        const auto pick = [&](qint64 below) { return qint64(random() % quint64(std::max<qint64>(below, 1))); };
        const auto someLine = [&] { return pick(buffer.lineCount()) + 1; };
        const auto inLine = [&](qint64 line) {
            return buffer.lineStartOffset(line) + pick(buffer.lineContentLength(line) + 1);
        };
        QObject context;
        bool arrived = false;
        if (road == Road::atOnce) {
            extents.reset(buffer);
        } else {
            extents.measureInBackground(buffer, &context, [&] { arrived = true; });
        }
        // The widest line shortened by a key (the units taken out said, then not), then made the widest
        // again; each step checked once the widths are there.
        const auto shortenTheWidest = [&](bool check) {
            const qint64 widest = 701;
            for (const bool unitsSaid : {true, false}) {
                edit(buffer, extents, buffer.lineStartOffset(widest), 1, QString(), unitsSaid);
                if (check) {
                    ASSERT_TRUE(measuredAsTheText(extents, buffer)) << "the widest line shortened";
                }
            }
            edit(buffer, extents, buffer.lineStartOffset(widest), 0, QStringLiteral("ww"));
        };
        shortenTheWidest(road == Road::atOnce);
        for (int step = 0; step < 72; ++step) {
            if (road == Road::inTheBackground && step == 16) {
                // The edits so far were made while the widths were measured.
                ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }, 60'000));
                extents.takeMeasured(buffer);
                ASSERT_TRUE(measuredAsTheText(extents, buffer)) << "once the widths arrived";
                shortenTheWidest(true);
            }
            const qint64 line = someLine();
            switch (step % 8) {
            case 0:
                edit(buffer, extents, inLine(line), 0, QStringLiteral("k"));
                break;
            case 1:
            case 2:
                if (buffer.lineContentLength(line) > 0) {
                    edit(buffer, extents, buffer.lineStartOffset(line), 1, QString(), step % 8 == 1);
                }
                break;
            case 3:
                edit(buffer, extents, inLine(line), 0, QStringLiteral("\n"));
                break;
            case 4:
                if (line < buffer.lineCount()) {
                    edit(buffer, extents, buffer.lineStartOffset(line + 1) - 1, 1, QString());
                }
                break;
            case 5:
                // A line of another kind, and the same line's text taken out again.
                edit(buffer, extents, inLine(line), 0, QStringLiteral("\t字"));
                if (step % 16 == 5) {
                    edit(buffer, extents, buffer.lineStartOffset(line), buffer.lineContentLength(line), QString());
                }
                break;
            case 6: {
                const qint64 last = std::min(buffer.lineCount(), line + pick(1300));
                edit(buffer, extents, buffer.lineStartOffset(line), buffer.lineStartOffset(last) - buffer.lineStartOffset(line),
                     QString());
                break;
            }
            case 7: {
                QStringList lines;
                for (int added = 0; added < 1100; ++added) {
                    lines.append(added % 50 == 0 ? QStringLiteral("x\u0301 %1").arg(added) : QString(added % 17, u'p'));
                }
                edit(buffer, extents, buffer.lineStartOffset(line), 0, lines.join(u'\n') + u'\n');
                break;
            }
            }
            if (road == Road::atOnce || step >= 16) {
                ASSERT_TRUE(measuredAsTheText(extents, buffer)) << "step " << step;
            }
        }
    }
}

// The widths of plain lines are not kept: a document of many short ASCII lines costs the extents a
// few bytes a block of lines, before and after typing, breaking and joining lines; lines of other
// kinds cost four bytes a line of the blocks they are in.
TEST(BasicEditorLineExtentsBlockTest, PlainLinesKeepNoWidths)
{
    constexpr qint64 kLines = 50'000;
    QStringList lines(kLines, QStringLiteral("0042"));
    TextBuffer buffer(lines.join(u'\n'));
    BasicEditorLineExtents extents(basicEditorTextFont());
    extents.reset(buffer);
    EXPECT_LT(extents.heldBytes(), kLines / 4) << "measured";
    const qint64 middle = buffer.lineStartOffset(kLines / 2);
    edit(buffer, extents, middle, 0, QStringLiteral("typed"));
    edit(buffer, extents, middle + 2, 0, QStringLiteral("\n"));
    edit(buffer, extents, middle + 2, 1, QString());
    EXPECT_LT(extents.heldBytes(), kLines / 4) << "after typing";
    ASSERT_TRUE(measuredAsTheText(extents, buffer));

    edit(buffer, extents, middle, 0, QStringLiteral("\t"));
    EXPECT_GE(extents.heldBytes(), 4 * 1024) << "a line of another kind keeps its block's widths";
    EXPECT_LT(extents.heldBytes(), kLines / 4 + 4 * 2048);
    edit(buffer, extents, middle, 1, QString());
    EXPECT_LT(extents.heldBytes(), kLines / 4) << "once it is plain again";
    EXPECT_TRUE(measuredAsTheText(extents, buffer));
}
