/*
 * Checks how a duration becomes a performance log line: first the conversion to milliseconds, then
 * the text of the line, then the logging call that joins both. The first two tests feed fixed
 * values and compare the results. The last measures a real wait and reads the line back through a
 * log capture, which is switched on and then off.
 */
#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include "WorkbenchLogCapture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <thread>

using namespace kestrova;
using namespace std::chrono_literals;

TEST(WorkbenchTimingTest, DurationsAreMillisecondsWithTheSubSecondPart)
{
    // Each row pairs a duration with its value in fractional milliseconds: 1'234'567ns is
    // 1.234567, so a conversion that cut to whole milliseconds would give 1 and fail.
    const struct {
        EditorWorkbenchClock::duration duration;
        double milliseconds;
    } cases[] = {
        {0ns, 0.0},
        {1'234'567ns, 1.234567},
        {2s + 5ms, 2005.0},
        {3s + 999'999'999ns, 3999.999999},
    };
    for (const auto& testCase : cases) {
        EXPECT_NEAR(workbenchDurationMilliseconds(testCase.duration), testCase.milliseconds, 1e-9)
            << testCase.duration.count();
    }
}

TEST(WorkbenchTimingTest, LinesRoundToTwoDecimalsAndKeepTheDetailUnescaped)
{
    EXPECT_EQ(workbenchPerformanceLine(QStringLiteral("document.open"), 1.234567, QStringLiteral("path=/tmp/main.c")),
              QStringLiteral("event=document.open durationMs=1.23 path=/tmp/main.c"));
    EXPECT_EQ(workbenchPerformanceLine(QStringLiteral("document.save.dispatch"), 0.0,
                                       QStringLiteral("reason=closeTab path=/tmp/a b.txt")),
              QStringLiteral("event=document.save.dispatch durationMs=0.00 reason=closeTab path=/tmp/a b.txt"));
}

TEST(WorkbenchTimingTest, LogsOneInfoLineMeasuredFromTheStartOnlyWhileEnabled)
{
    {
        kestrova::testing::WorkbenchLogCapture capture(true);
        const auto start = EditorWorkbenchClock::now();
        // The start is taken before the sleep, which lasts at least 5ms, so the logged figure has
        // a lower bound but no upper one: a busy machine may take longer.
        std::this_thread::sleep_for(5ms);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didOpen"), start, QStringLiteral("language=c path=/tmp/x.c"));

        ASSERT_EQ(capture.lines().size(), 1);
        const QRegularExpression shape(
            QStringLiteral("^event=lsp\\.didOpen durationMs=(\\d+\\.\\d\\d) language=c path=/tmp/x\\.c$"));
        const QRegularExpressionMatch match = shape.match(capture.lines().first());
        ASSERT_TRUE(match.hasMatch()) << capture.lines().first().toStdString();
        EXPECT_GE(match.captured(1).toDouble(), 5.0);
    }
    {
        // The same call with the capture made with false must leave no line at all.
        kestrova::testing::WorkbenchLogCapture capture(false);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didOpen"), EditorWorkbenchClock::now(), QStringLiteral("x=1"));
        EXPECT_TRUE(capture.lines().isEmpty());
    }
}
