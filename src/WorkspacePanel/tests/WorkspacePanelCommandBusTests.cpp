/*
 * Checks the two ways a command leaves the bus: the local handler, which runs inside send(), and
 * the sink, a coroutine that gets the command later from the event loop. A recording sink collects
 * what is forwarded, and the tests run the event loop until it arrives. The order of one send is
 * thereby fixed: the last command is set, the handler runs, the sink follows.
 */
#include "WorkspacePanel/WorkspacePanelCommandBus.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

using Command = WorkspacePanelCommand;

// A sink that records what reaches it.
struct RecordingSink {
    // Shared, so that the sink's copies and a running task keep the vector alive on their own.
    std::shared_ptr<std::vector<Command>> received = std::make_shared<std::vector<Command>>();

    WorkspacePanelCommandBus::Sink sink() const
    {
        // The lambda calls a separate coroutine instead of being one. A coroutine lambda's
        // captures live in the lambda object and can vanish while it is suspended; the parameters
        // of record() are kept in the coroutine's own frame.
        return {[received = received](Command command) -> QCoro::Task<void> { return record(received, command); }};
    }

    static QCoro::Task<void> record(std::shared_ptr<std::vector<Command>> received, Command command)
    {
        received->push_back(std::move(command));
        co_return;
    }
};

TEST(WorkspacePanelCommandBus, sendRecordsAndHandlesAtOnceButForwardsOnlyFromTheEventLoop)
{
    RecordingSink recorder;
    std::vector<Command> handled;
    int notifications = 0;
    // The handler names the bus inside the bus's own initializer. That works because it runs on
    // send(), after construction.
    WorkspacePanelCommandBus bus(recorder.sink(), [&](const Command& command) {
        // The handler already sees the command as the last one.
        ASSERT_TRUE(bus.lastCommand().has_value());
        EXPECT_EQ(*bus.lastCommand(), command);
        handled.push_back(command);
    });
    QObject::connect(&bus, &WorkspacePanelCommandBus::lastCommandChanged, [&] { ++notifications; });
    EXPECT_FALSE(bus.lastCommand().has_value());

    const Command open = Command::openItem({QStringLiteral("root-a/x")});
    bus.send(open);
    EXPECT_EQ(bus.lastCommand(), open);
    EXPECT_EQ(handled, std::vector<Command>{open});
    EXPECT_TRUE(recorder.received->empty());

    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return recorder.received->size() == 1; }));
    EXPECT_EQ(recorder.received->front(), open);

    // Equal commands are not merged anywhere.
    bus.send(open);
    bus.send(open);
    EXPECT_EQ(handled.size(), 3u);
    // One notification per send, even when the new command equals the last one.
    EXPECT_EQ(notifications, 3);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return recorder.received->size() == 3; }));
    // Gives a surplus forward time to show up before the final count.
    kestrova::testing::processEvents(10ms);
    EXPECT_EQ(recorder.received->size(), 3u);
}

TEST(WorkspacePanelCommandBus, aForwardPendingWhenTheBusIsDeletedIsStillDelivered)
{
    RecordingSink recorder;
    auto bus = std::make_unique<WorkspacePanelCommandBus>(recorder.sink(), [](const Command&) {});
    const Command load = Command::loadChildren({QStringLiteral("root-a")});
    bus->send(load);
    // The event loop has not run since send(), so the forward is still waiting when the bus goes.
    bus.reset();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return recorder.received->size() == 1; }));
    EXPECT_EQ(recorder.received->front(), load);
}

TEST(WorkspacePanelCommandBus, withoutASinkOnlyTheHandlerRunsAndAReplacedHandlerServesLaterSends)
{
    std::vector<QString> calls;
    WorkspacePanelCommandBus bus([&](const Command&) { calls.push_back(QStringLiteral("first")); });
    EXPECT_FALSE(bus.sink().has_value());
    const Command first = Command::copyPath({QStringLiteral("root-a/1")});
    const Command second = Command::copyPath({QStringLiteral("root-a/2")});
    bus.send(first);
    // A new handler serves later sends; it neither replays the first command nor clears it as the
    // last one.
    bus.setLocalHandler([&](const Command&) { calls.push_back(QStringLiteral("second")); });
    EXPECT_EQ(bus.lastCommand(), first);
    bus.send(second);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(bus.lastCommand(), second);
    // Runs the loop once more, so anything a send without a sink had left queued would run inside
    // this test.
    kestrova::testing::processEvents(10ms);
}

} // namespace
