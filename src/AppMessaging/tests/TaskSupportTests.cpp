#include "AppMessaging/TaskSupport.h"

#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::waitUntil;

namespace {

QCoro::Task<int> finishLater(std::shared_ptr<int> progress)
{
    *progress = 1;
    co_await QCoro::sleepFor(5ms);
    *progress = 2;
    co_return 7;
}

QCoro::Task<void> failLater(std::shared_ptr<bool> reached)
{
    co_await QCoro::sleepFor(1ms);
    *reached = true;
    throw std::runtime_error("boom");
}

} // namespace

TEST(TaskSupportTest, ADroppedUnfinishedTaskStillCompletes)
{
    auto progress = std::make_shared<int>(0);
    {
        auto task = finishLater(progress);
        EXPECT_EQ(*progress, 1);
    } // the Task object is gone; the coroutine must run on and free its frame (ASan checks the frame)
    EXPECT_TRUE(waitUntil([&] { return *progress == 2; }));
}

TEST(TaskSupportTest, DetachedTaskFailureIsCaughtAndTheCoroutineFinishes)
{
    auto reached = std::make_shared<bool>(false);
    startDetached(failLater(reached), QStringLiteral("test task"));
    EXPECT_TRUE(waitUntil([&] { return *reached; }));
    kestrova::testing::processEvents(10ms);
}

TEST(TaskSupportTest, RunDetachedKeepsCapturesAliveAcrossAwaits)
{
    auto done = std::make_shared<int>(0);
    {
        auto payload = std::make_shared<QString>(QStringLiteral("captured"));
        runDetached([payload, done]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(2ms);
            *done = payload->size();
        });
    }
    EXPECT_TRUE(waitUntil([&] { return *done == 8; }));
}

TEST(TaskSupportTest, AStoppedTaskEndsAtItsNextCheckAndTheCallerSeesTheCancel)
{
    // The form every cancellable task takes: a check after each await. A stop that comes while the
    // task waits ends it at the check that follows (the work after it never runs) and its caller
    // sees TaskCancelled; a task whose source never stops, or that has no source, runs to the end.
    const auto steps = [](std::stop_token stop, std::shared_ptr<int> reached) -> QCoro::Task<int> {
        for (int step = 1; step <= 5; ++step) {
            co_await QCoro::sleepFor(10ms);
            throwIfStopped(stop);
            *reached = step;
        }
        co_return *reached;
    };
    const auto outcome = [](QCoro::Task<int> task, std::shared_ptr<QString> result) -> QCoro::Task<void> {
        try {
            *result = QString::number(co_await std::move(task));
        } catch (const TaskCancelled&) {
            *result = QStringLiteral("cancelled");
        }
    };

    std::stop_source source;
    auto stoppedReached = std::make_shared<int>(0);
    auto stoppedResult = std::make_shared<QString>();
    startDetached(outcome(steps(source.get_token(), stoppedReached), stoppedResult), QStringLiteral("stopped"));
    auto freeResult = std::make_shared<QString>();
    startDetached(outcome(steps(std::stop_token(), std::make_shared<int>(0)), freeResult), QStringLiteral("free"));

    ASSERT_TRUE(waitUntil([&] { return *stoppedReached >= 1; }));
    ASSERT_LT(*stoppedReached, 5);
    source.request_stop();
    const int reachedAtStop = *stoppedReached;
    ASSERT_TRUE(waitUntil([&] { return !stoppedResult->isEmpty() && !freeResult->isEmpty(); }));
    EXPECT_EQ(*stoppedResult, QStringLiteral("cancelled"));
    EXPECT_EQ(*stoppedReached, reachedAtStop) << "work after the stop ran";
    EXPECT_EQ(*freeResult, QStringLiteral("5"));
}
