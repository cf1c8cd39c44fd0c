/*
 * Checks command dispatch, handler registration and sinks on a bus of int commands. Each test
 * registers handlers that append a name or value to a local the test owns, drives the dispatch or
 * send with runTask, then compares what was recorded. The handlers hold references to those
 * locals, so the locals must outlive the dispatch.
 */
#include "AppMessaging/CommandBus.h"
#include "AppMessaging/TaskSupport.h"

#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;

namespace {

using Bus = CommandBus<int>;

QCoro::Task<AppCommandHandlingResult> answerAfterYield(std::vector<QString>& calls, QString name,
                                                       AppCommandHandlingResult answer)
{
    // Recorded before the sleep, so the list shows the order in which handlers were started, not
    // the order in which they answered.
    calls.push_back(name);
    co_await QCoro::sleepFor(1ms);
    co_return answer;
}

// A handler that yields to the event loop before answering, so dispatch really suspends.
Bus::Handler recording(std::vector<QString>& calls, QString name, AppCommandHandlingResult answer)
{
    // This lambda is not a coroutine itself: it copies the name and answer into the parameters of
    // answerAfterYield, whose frame keeps them valid across the sleep.
    return [&calls, name, answer](int) -> QCoro::Task<AppCommandHandlingResult> {
        return answerAfterYield(calls, name, answer);
    };
}

constexpr auto handled = AppCommandHandlingResult::handled;
constexpr auto unhandled = AppCommandHandlingResult::unhandled;

} // namespace

TEST(CommandBusTest, DispatchCountsCalledHandlersAndStopsAtTheFirstTaker)
{
    struct Case {
        std::vector<AppCommandHandlingResult> answers;
        AppCommandDispatchResult expected;
        std::vector<QString> expectedCalls;
    };
    // In the second row h0 declines (count 1) and h1 takes the command (count 2), so dispatch
    // returns before h2. The count covers handlers called, including those that declined, which is
    // why three refusals still give 3.
    const Case cases[] = {
        {{}, {0, unhandled}, {}},
        {{unhandled, handled, unhandled}, {2, handled}, {"h0", "h1"}},
        {{unhandled, unhandled, unhandled}, {3, unhandled}, {"h0", "h1", "h2"}},
        {{handled}, {1, handled}, {"h0"}},
    };
    for (const auto& c : cases) {
        auto bus = Bus::create();
        std::vector<QString> calls;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            bus->registerHandler(recording(calls, QStringLiteral("h%1").arg(i), c.answers[i]));
        }
        EXPECT_EQ(runTask(bus->dispatch(7)), c.expected);
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

TEST(CommandBusTest, NestedDispatchFromAHandlerGetsItsOwnFullResult)
{
    auto bus = Bus::create();
    std::vector<QString> calls;
    std::optional<AppCommandDispatchResult> nested;
    // The capturing lambda hands its references to a captureless coroutine as parameters. They are
    // then stored in the coroutine frame and do not depend on the lambda object across the await.
    bus->registerHandler([&](int command) -> QCoro::Task<AppCommandHandlingResult> {
        return [](Bus& bus, std::vector<QString>& calls, std::optional<AppCommandDispatchResult>& nested,
                  int command) -> QCoro::Task<AppCommandHandlingResult> {
            calls.push_back(QStringLiteral("outer-first:%1").arg(command));
            // Without this condition, the nested command 2 would reach this same handler and
            // dispatch again without end.
            if (command == 1) {
                nested = co_await bus.dispatch(2);
                calls.push_back(QStringLiteral("outer-resumed"));
            }
            co_return unhandled;
        }(*bus, calls, nested, command);
    });
    bus->registerHandler(recording(calls, QStringLiteral("second"), handled));

    const auto outer = runTask(bus->dispatch(1));
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(*nested, AppCommandDispatchResult(2, handled));
    EXPECT_EQ(outer, AppCommandDispatchResult(2, handled));
    // Command 1 enters the first handler, which dispatches 2. That inner run calls the first
    // handler and then "second", giving a count of 2. The outer run then resumes and calls
    // "second" itself, also reaching 2.
    EXPECT_EQ(calls, (std::vector<QString>{"outer-first:1", "outer-first:2", "second", "outer-resumed", "second"}));
}

TEST(CommandBusTest, DispatchWalksTheSnapshotTakenWhenItBegan)
{
    auto bus = Bus::create();
    std::vector<QString> calls;
    // Declared before the first handler because that handler captures it by reference. It gets its
    // value from the third registration, before any dispatch reads it.
    CommandHandlerToken third;
    bus->registerHandler([&](int) -> QCoro::Task<AppCommandHandlingResult> {
        calls.push_back(QStringLiteral("first"));
        // Registered during the dispatch: not part of it. Unregistered during it: still called.
        bus->registerHandler(recording(calls, QStringLiteral("late"), unhandled));
        bus->unregisterHandler(third);
        co_return unhandled;
    });
    bus->registerHandler(recording(calls, QStringLiteral("second"), unhandled));
    third = bus->registerHandler(recording(calls, QStringLiteral("third"), unhandled));

    // The snapshot holds first, second and third, so the count is 3 although the live list by now
    // holds first, second and late.
    EXPECT_EQ(runTask(bus->dispatch(1)), AppCommandDispatchResult(3, unhandled));
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second", "third"}));

    calls.clear();
    // The argument vector is built from copies before setHandlers replaces the list, so the
    // iterators are still valid while they are read.
    bus->setHandlers({bus->handlers().begin(), bus->handlers().begin() + 1}); // keep only "first"
    bus->registerHandler(recording(calls, QStringLiteral("late"), unhandled));
    runTask(bus->dispatch(2));
    // The snapshot here is "first" and the "late" added above. Running "first" registers one more
    // "late", which this dispatch does not see.
    EXPECT_EQ(calls.back(), QStringLiteral("late"));
}

TEST(CommandBusTest, RegistrationTokensAndDuplicates)
{
    auto bus = Bus::create();
    std::vector<QString> calls;
    const auto handler = recording(calls, QStringLiteral("same"), unhandled);
    const auto a = bus->registerHandler(handler);
    const auto b = bus->registerHandler(handler);
    EXPECT_NE(a, b);
    // Both registrations run because each has its own id and neither takes the command.
    EXPECT_EQ(runTask(bus->dispatch(1)).matchedHandlers, 2);
    EXPECT_EQ(calls.size(), 2u);

    bus->unregisterHandler(a);
    bus->unregisterHandler(a);                                  // twice: nothing more happens
    bus->unregisterHandler(CommandHandlerToken{QUuid::createUuid()}); // unknown: nothing happens
    EXPECT_EQ(bus->handlers().size(), 1u);
    // Checks which entry survived: removal goes by id, so the identical function under the other
    // token stays.
    EXPECT_EQ(bus->handlers().front().id, b.id);
}

// The first handler sleeps before it answers, so "taker" can appear in the list only if send
// waited through the whole dispatch.
TEST(CommandBusTest, SinkReturnsOnlyAfterTheDispatchFinished)
{
    auto bus = Bus::create();
    std::vector<QString> calls;
    bus->registerHandler(recording(calls, QStringLiteral("slow"), unhandled));
    bus->registerHandler(recording(calls, QStringLiteral("taker"), handled));
    CommandSink<int> sink = bus->makeSink();
    runTask(sink.send(3));
    EXPECT_EQ(calls, (std::vector<QString>{"slow", "taker"}));

    // map converts and forwards to the same bus.
    std::vector<int> seen;
    auto bus2 = Bus::create();
    bus2->registerHandler([&](int value) -> QCoro::Task<AppCommandHandlingResult> {
        seen.push_back(value);
        co_return handled;
    });
    // The sink from makeSink is a temporary; map copies its handler into the new sink, which
    // therefore still reaches the bus after the temporary is gone.
    CommandSink<QString> mapped = bus2->makeSink().map<QString>([](QString text) { return text.toInt(); });
    runTask(mapped.send(QStringLiteral("41")));
    EXPECT_EQ(seen, std::vector<int>{41});
}

// The local shared_ptr ends with the inner block, leaving the one captured in the sink's handler
// as the owner that keeps the bus and its registered handler usable.
TEST(CommandBusTest, SinkKeepsTheBusAlive)
{
    bool called = false;
    CommandSink<int> sink;
    {
        auto bus = Bus::create();
        bus->registerHandler([&](int) -> QCoro::Task<AppCommandHandlingResult> {
            called = true;
            co_return handled;
        });
        sink = bus->makeSink();
    }
    runTask(sink.send(1));
    EXPECT_TRUE(called);
}
