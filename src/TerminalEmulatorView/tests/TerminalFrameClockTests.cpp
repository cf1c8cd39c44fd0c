#include "TerminalEmulatorView/TerminalFrameClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrova;

namespace {

constexpr qint64 ms = 1'000'000;

} // namespace

// Which waiting views a display frame draws: the one with the keys whatever it costs, then the
// others that waited longest, as far as their paint times fit in the budget, and never none of them.
// The first that does not fit ends the frame's share, so an expensive pane that waited longest is
// not passed over again and again by cheaper ones. A view whose last paint asks it to wait longer
// (PaintSpacing times that paint since its last frame) is left for a later tick.
TEST(TerminalFrameClockTest, AFrameDrawsThePaneWithTheKeysAndABoundedShareOfTheOthersLongestWaitingFirst)
{
    using Candidate = TerminalFrameClock::Candidate;
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::vector<std::size_t> chosen;
    };
    const std::vector<Case> cases{
        {"the pane with the keys is drawn whatever it costs, the others have their own share",
         {{false, 1 * ms, 0}, {true, 50 * ms, 5}, {false, 1 * ms, 1}},
         {1, 0, 2}},
        {"others longest waiting first, as far as the budget goes",
         {{false, 2 * ms, 30}, {false, 2 * ms, 10}, {false, 2 * ms, 20}},
         {1, 2}},
        {"one other is drawn even when it alone costs more than the budget",
         {{false, 10 * ms, 0}, {false, 1 * ms, 1}},
         {0}},
        {"the first that does not fit ends the share: no cheaper pane goes ahead of it",
         {{false, 1 * ms, 0}, {false, 5 * ms, 1}, {false, 1 * ms, 2}},
         {0}},
        {"panes not painted yet cost nothing known and are all drawn",
         {{false, 0, 0}, {false, 0, 1}, {false, 0, 2}},
         {0, 1, 2}},
        {"nothing waits", {}, {}},
        {"a view its last paint keeps waiting is left for a later tick, the one with the keys too",
         {{true, 50 * ms, 0, 20 * ms}, {false, 1 * ms, 1, 1}, {false, 1 * ms, 2, 0}},
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalFrameClock::choose(c.candidates, 4 * ms), c.chosen);
    }
}
