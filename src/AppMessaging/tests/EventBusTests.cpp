/*
 * Checks how published events reach subscriber streams, and how those streams buffer, wake a
 * waiting reader and end. Events are published synchronously and read back through runTask, while
 * effects queued for a later turn of the event loop are awaited with waitUntil.
 */
#include "AppMessaging/EventBus.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kestrova;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

// Ask for no more events than are buffered or still to come: on an open, empty stream next() keeps
// waiting. On an ended stream the result is just shorter than count.
std::vector<int> drain(AsyncStream<int>& stream, qsizetype count)
{
    std::vector<int> result;
    for (qsizetype i = 0; i < count; ++i) {
        if (auto event = runTask(stream.next())) {
            result.push_back(*event);
        }
    }
    return result;
}

} // namespace

TEST(EventBusTest, EverySubscriberGetsEventsPublishedAfterItSubscribedInOrder)
{
    auto bus = EventBus<int>::create();
    bus->publish(0); // nobody listens: nothing happens
    auto first = bus->subscribe();
    bus->publish(1);
    auto second = bus->subscribe();
    bus->publish(2);
    bus->publish(3);
    EXPECT_EQ(bus->subscriberCount(), 2);
    EXPECT_EQ(drain(first, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain(second, 2), (std::vector<int>{2, 3}));
}

TEST(EventBusTest, BufferingPoliciesKeepTheStatedEvents)
{
    struct Case {
        StreamBufferingPolicy policy;
        std::vector<int> kept;
    };
    // With a limit of 2, publishing 3 makes bufferingNewest discard 1, while bufferingOldest
    // refuses 3 itself.
    const Case cases[] = {
        {StreamBufferingPolicy::bufferingNewest(2), {2, 3}},
        {StreamBufferingPolicy::bufferingOldest(2), {1, 2}},
        {StreamBufferingPolicy::unbounded(), {1, 2, 3}},
    };
    for (const auto& c : cases) {
        auto bus = EventBus<int>::create();
        auto stream = bus->subscribe(c.policy);
        for (int i = 1; i <= 3; ++i) {
            bus->publish(i);
        }
        EXPECT_EQ(stream.pendingCount(), static_cast<qsizetype>(c.kept.size()));
        EXPECT_EQ(drain(stream, stream.pendingCount()), c.kept);
    }
}

TEST(EventBusTest, AWaitingConsumerIsWokenByAPublish)
{
    auto bus = EventBus<int>::create();
    auto stream = bus->subscribe();
    std::optional<int> received;
    // The task starts eagerly and runs until next() suspends on the empty buffer, so a waiter is
    // already stored when 9 is published.
    auto consumer = [](AsyncStream<int>& stream, std::optional<int>& out) -> QCoro::Task<void> {
        out = co_await stream.next();
    }(stream, received);
    EXPECT_FALSE(received.has_value());
    bus->publish(9);
    EXPECT_FALSE(received.has_value()); // resumed on a later turn, not inside publish
    ASSERT_TRUE(waitUntil([&] { return received.has_value(); }));
    EXPECT_EQ(*received, 9);
}

TEST(EventBusTest, DroppingAStreamRemovesItsSubscriberLater)
{
    auto bus = EventBus<int>::create();
    auto kept = bus->subscribe();
    {
        // Leaving the block destroys this stream, which ends it and queues the removal. The bus
        // entry still shares the stream's state, so the publish below can offer to it and be told
        // it is terminated.
        auto dropped = bus->subscribe();
        EXPECT_EQ(bus->subscriberCount(), 2);
    }
    // Removal runs on a later turn of the event loop; offers in between are refused and ignored.
    EXPECT_EQ(bus->subscriberCount(), 2);
    bus->publish(1);
    ASSERT_TRUE(waitUntil([&] { return bus->subscriberCount() == 1; }));
    bus->publish(2);
    EXPECT_EQ(drain(kept, 2), (std::vector<int>{1, 2}));

    bus->removeSubscriber(QUuid::createUuid()); // unknown: nothing happens
    EXPECT_EQ(bus->subscriberCount(), 1);
}

// Finishing refuses the later 2 but leaves the buffered 1 readable, and the end is reported after
// that. The handler must be set before finish() to be run by it.
TEST(EventBusTest, FinishedStreamEndsAfterItsBufferedEvents)
{
    AsyncStream<int> stream;
    auto continuation = stream.continuation();
    int terminations = 0;
    continuation.setOnTermination([&] { ++terminations; });
    EXPECT_EQ(continuation.yield(1), StreamYieldResult::enqueued);
    continuation.finish();
    EXPECT_EQ(continuation.yield(2), StreamYieldResult::terminated);
    EXPECT_EQ(runTask(stream.next()), std::optional<int>(1));
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
    // Ends the stream a second time; the termination handler was already used up by finish(), so
    // the count stays at 1.
    stream.cancel();
    EXPECT_EQ(terminations, 1);
}

TEST(AppCommunicationHubTest, HoldsBothBuses)
{
    AppCommunicationHub<int, QString> hub{CommandBus<int>::create(), EventBus<QString>::create()};
    auto stream = hub.events->subscribe();
    hub.events->publish(QStringLiteral("hello"));
    EXPECT_EQ(runTask(stream.next()), std::optional<QString>(QStringLiteral("hello")));
    // With no handler registered, dispatch returns its unhandled result at once, which must equal
    // a default-constructed one.
    EXPECT_EQ(runTask(hub.commands->dispatch(1)), AppCommandDispatchResult());
}
