/*
 * Checks that measureEditorUIOperation runs its body once, returns what the body returns, and logs
 * a begin, an end and a timing line when the rules allow them, even if the body throws. The
 * logging tests create a SignpostLogCapture first, so its rules and handler are in place before
 * the measured call, then read the collected lines in order. The last test needs no capture: it
 * checks the duration conversion and line format directly.
 */
#include "EditorUI/EditorUIPerformance.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kestrova;

namespace {

struct CapturedLine {
    QtMsgType type;
    QString text;
};

// Sets the category's rules and collects its lines while it lives.
class SignpostLogCapture {
public:
    explicit SignpostLogCapture(const QString& rules)
    {
        QLoggingCategory::setFilterRules(rules);
        // The list is static and outlives each capture, so lines from an earlier test must be
        // dropped here. Two captures alive together would share it, and the second would empty the
        // first's lines.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&SignpostLogCapture::handle);
    }
    ~SignpostLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // A copy would put the previous handler back when destroyed, ending the capture while the
    // original still lives.
    SignpostLogCapture(const SignpostLogCapture&) = delete;
    SignpostLogCapture& operator=(const SignpostLogCapture&) = delete;

    const QList<CapturedLine>& lines() const { return s_lines; }

private:
    // Qt takes a plain function pointer with no user data, so this is static and writes to static
    // storage.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The null check comes first, and QByteArray makes the comparison one of characters, not
        // pointers. Messages of other categories are swallowed, not passed to the previous
        // handler.
        if (context.category && QByteArray(context.category) == lcEditorUIPerformance().categoryName()) {
            s_lines.append({type, message});
        }
    }

    static inline QList<CapturedLine> s_lines;
    QtMessageHandler m_previous = nullptr;
};

const QString allOn = QStringLiteral("org.kestrova.editorui.performance.debug=true\n"
                                     "org.kestrova.editorui.performance.info=true");

} // namespace

TEST(EditorUISignpostTest, BodyResultPassesThroughWithLoggingOff)
{
    SignpostLogCapture capture(QStringLiteral("org.kestrova.editorui.performance.debug=false\n"
                                              "org.kestrova.editorui.performance.info=false"));
    int calls = 0;
    // A unique_ptr can't be copied, so this compiles only if the result is moved or constructed
    // straight through.
    auto owned = measureEditorUIOperation(QStringLiteral("editor.visibleAttributes.refresh"), QStringLiteral("lines=3"),
                                          [&] {
                                              ++calls;
                                              return std::make_unique<int>(42);
                                          });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 42);
    measureEditorUIOperation(QStringLiteral("void"), QString(), [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(EditorUISignpostTest, IntervalAndTimingLinesAroundTheBody)
{
    SignpostLogCapture capture(allOn);
    // Starts at -1 so that a body that never ran differs from one that saw no lines.
    int linesWhileRunning = -1;
    measureEditorUIOperation(QStringLiteral("editor.visibleAttributes.refresh"), QStringLiteral("lines=3 document=a"),
                             [&] { linesWhileRunning = capture.lines().size(); });

    EXPECT_EQ(linesWhileRunning, 1);
    ASSERT_EQ(capture.lines().size(), 3);
    EXPECT_EQ(capture.lines()[0].type, QtDebugMsg);
    EXPECT_EQ(capture.lines()[0].text,
              QStringLiteral("EditorUIOperation begin operation=editor.visibleAttributes.refresh lines=3 document=a"));
    EXPECT_EQ(capture.lines()[1].text, QStringLiteral("EditorUIOperation end operation=editor.visibleAttributes.refresh"));
    EXPECT_EQ(capture.lines()[2].type, QtInfoMsg);
    // The measured time varies between runs, so only the text around it is compared.
    EXPECT_TRUE(capture.lines()[2].text.startsWith(
        QStringLiteral("event=editor.visibleAttributes.refresh durationMs=")));
    EXPECT_TRUE(capture.lines()[2].text.endsWith(QStringLiteral(" lines=3 document=a")));
}

TEST(EditorUISignpostTest, ThrowingBodyStillEndsTheIntervalAndWritesTheTimingLine)
{
    SignpostLogCapture capture(allOn);
    EXPECT_THROW(measureEditorUIOperation(QStringLiteral("failing"), QStringLiteral("k=v"),
                                          []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    ASSERT_EQ(capture.lines().size(), 3);
    EXPECT_EQ(capture.lines()[1].text, QStringLiteral("EditorUIOperation end operation=failing"));
    EXPECT_TRUE(capture.lines()[2].text.startsWith(QStringLiteral("event=failing durationMs=")));
}

TEST(EditorUISignpostTest, DurationIsWrittenInMillisecondsWithTwoDecimals)
{
    using namespace std::chrono;
    EXPECT_DOUBLE_EQ(editorUIDurationMilliseconds(microseconds(1500)), 1.5);
    // 2 s is 2000 ms and 250,000 ns is 0.25 ms, so the fraction must survive the conversion.
    EXPECT_DOUBLE_EQ(editorUIDurationMilliseconds(seconds(2) + nanoseconds(250'000)), 2000.25);
    EXPECT_EQ(formatPerformanceLine(QStringLiteral("editor.visibleAttributes.refresh"),
                                    editorUIDurationMilliseconds(microseconds(1500)), QStringLiteral("lines=3")),
              QStringLiteral("event=editor.visibleAttributes.refresh durationMs=1.50 lines=3"));
}
