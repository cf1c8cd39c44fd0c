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

TEST(TaskSupportTest, ThrowIfStoppedThrowsOnceTheSourceStops)
{
    std::stop_source source;
    const std::stop_token token = source.get_token();
    EXPECT_NO_THROW(throwIfStopped(token));
    source.request_stop();
    EXPECT_THROW(throwIfStopped(token), TaskCancelled);
    EXPECT_NO_THROW(throwIfStopped(std::stop_token()));
}
