/*
 * Checks the history service and its policy by running commands on small histories written as
 * text, such as "A B | C | D". `snapshot` parses that text through `stack` and `location`, the
 * service changes the result in place, and the two `describe` overloads turn state and event back
 * into text to compare. Tables of scenarios cover most commands, while separate tests use recorded
 * screen lines, long runs of visits, and whole snapshots where titles alone would not show a
 * change.
 */
#include "NavigationHistoryApplication/NavigationHistoryService.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

using namespace kestrova;

namespace {

// The outermost lines, used to prove that line distances and policy clamps hold at the ends of the
// 64-bit range.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Locations by name; the name is also the title, so a snapshot can be written as text even where ids repeat.
NavigationLocation location(const QString& name)
{
    using S = NavigationSelection;
    // Holds just what the service looks at when it compares or finds locations: id, kind, target
    // path and selection. The title is left out because `location` sets it from the name.
    struct Shape {
        const char* id;
        NavigationLocationKind kind;
        const char* path;
        std::optional<NavigationSelection> selection;
    };
    const auto doc = NavigationLocationKind::document;
    // Built once, on the first call. Most rows share the path /f so that a pair differs in one
    // respect only: w10 is t10 with another kind, and g10 is t10 with another target.
    static const std::map<QString, Shape> shapes{
        {"t10", {"t10", doc, "/f", S::text(10, 0)}},
        {"t10c", {"t10c", doc, "/f", S::text(10, 42)}},
        {"t11", {"t11", doc, "/f", S::text(11, 0)}},
        {"t13", {"t13", doc, "/f", S::text(13, 9)}},
        {"t14", {"t14", doc, "/f", S::text(14, 0)}},
        {"t7", {"t7", doc, "/f", S::text(7, 0)}},
        {"t6", {"t6", doc, "/f", S::text(6, 0)}},
        {"r10", {"r10", doc, "/f", S::range(10, 0, 99, 0)}},
        {"r13", {"r13", doc, "/f", S::range(13, 5, 13, 6)}},
        {"r14", {"r14", doc, "/f", S::range(14, 0, 14, 0)}},
        {"n1", {"n1", doc, "/f", std::nullopt}},
        {"n2", {"n2", doc, "/f", std::nullopt}},
        {"p1", {"p1", doc, "/f", S::terminalPrompt(1)}},
        {"i1", {"i1", doc, "/f", S::item(QStringLiteral("x"))}},
        {"w10", {"w10", NavigationLocationKind::workspace, "/f", S::text(10, 0)}},
        {"g10", {"g10", doc, "/g", S::text(10, 0)}},
        {"tmin", {"tmin", doc, "/f", S::text(kMin, 0)}},
        {"tmax", {"tmax", doc, "/f", S::text(kMax, 0)}},
        {"t0", {"t0", doc, "/f", S::text(0, 0)}},
        {"rmin", {"rmin", doc, "/f", S::range(kMin, 0, 0, 0)}},
        {"rmax", {"rmax", doc, "/f", S::range(kMax, 0, 0, 0)}},
        // Entries sharing the id "X" at different places.
        {"X1", {"X", doc, "/x1", std::nullopt}},
        {"X2", {"X", doc, "/x2", std::nullopt}},
        // The id "é" written precomposed.
        {"E1", {"\u00e9", doc, "/e", std::nullopt}},
    };
    const auto it = shapes.find(name);
    // Each plain name gets its own file and no selection, so A and B never coalesce, while
    // visiting A twice in a row would. A misspelled shape name also lands here and quietly becomes
    // a plain place.
    if (it == shapes.end()) { // plain places: id = name, a file of that name
        return {NavigationLocationID(name), doc, name, std::nullopt, NavigationTarget::file("/" + name), std::nullopt, {}};
    }
    // The title is the name and not the id, which keeps X1 and X2 apart in the output although
    // both have the id X.
    const Shape& s = it->second;
    return {NavigationLocationID(QString::fromUtf8(s.id)), s.kind, name, std::nullopt,
            NavigationTarget::file(QString::fromUtf8(s.path)), s.selection, {}};
}

// Keeps the written order, so names in a back stack read oldest first and names in a forward stack
// nearest first. Skipping empty parts lets the text have spaces around the bars.
QList<NavigationLocation> stack(QStringView names)
{
    QList<NavigationLocation> result;
    for (const auto name : names.split(u' ', Qt::SkipEmptyParts)) {
        result.append(location(name.toString()));
    }
    return result;
}

// "back ... | current | forward ...", current "-" when absent.
NavigationHistorySnapshot snapshot(QStringView text)
{
    // The text needs both bars, since all three parts are read without a check. "|-|" splits into
    // an empty part, "-" and an empty part, which is the empty history.
    const auto parts = text.split(u'|');
    NavigationHistorySnapshot result;
    result.backStack = stack(parts.at(0));
    const QString current = parts.at(1).trimmed().toString();
    if (current != u"-") {
        result.current = location(current);
    }
    result.forwardStack = stack(parts.at(2));
    return result;
}

// Writes titles only, so a change in any other field of a location does not show here; tests that
// need that compare the snapshots themselves.
QString describe(const NavigationHistorySnapshot& snapshot)
{
    const auto titles = [](const QList<NavigationLocation>& stack) {
        QStringList names;
        for (const auto& location : stack) {
            names.append(location.title);
        }
        return names.join(u' ');
    };
    // Empty stacks leave stray spaces, which `simplified` trims and collapses. The expected text
    // goes through the same call, so spacing never decides a result.
    return QStringLiteral("%1 | %2 | %3")
        .arg(titles(snapshot.backStack), snapshot.current ? snapshot.current->title : QStringLiteral("-"),
             titles(snapshot.forwardStack))
        .simplified();
}

// Gives a short word for the event. `after` must be the state once the command has run: a history
// event carrying any other snapshot reads as stale and fails the comparison.
QString describe(const std::optional<NavigationHistoryEvent>& event, const NavigationHistorySnapshot& after)
{
    if (!event) {
        return QStringLiteral("none");
    }
    if (const auto* changed = std::get_if<NavigationHistoryEvent::HistoryChanged>(&event->value)) {
        return changed->snapshot == after ? QStringLiteral("history") : QStringLiteral("history (stale snapshot)");
    }
    if (const auto* current = std::get_if<NavigationHistoryEvent::CurrentChanged>(&event->value)) {
        return QStringLiteral("current:") + (current->location ? current->location->title : QStringLiteral("-"));
    }
    // Whatever is left must be a navigation request; `std::get` throws on another alternative, so
    // an unexpected event cannot pass unnoticed.
    const auto& requested = std::get<NavigationHistoryEvent::NavigationRequested>(event->value);
    return QStringLiteral("navigate:") + requested.location.title;
}

using Command = NavigationHistoryCommand;

// One table row: the policy's two numbers, the history to start from, the commands to run in
// order, and the text of the final state and of the last event. Both histories use the notation
// that `snapshot` reads.
struct Scenario {
    const char* name;
    qint64 maximumEntries;
    qint64 distance;
    const char* start;
    std::vector<Command> commands;
    const char* expected;
    const char* lastEvent;
};

Command visit(const char* name)
{
    return Command::visit(location(QString::fromUtf8(name)));
}

} // namespace

// The constructor corrects out-of-range values instead of rejecting them: entry counts of 0 and -5
// both become 1, and negative distances become 0, down to the lowest 64-bit number.
TEST(NavigationHistoryPolicyTest, Clamps)
{
    EXPECT_EQ(NavigationHistoryPolicy(0, 3).maximumEntries(), 1);
    EXPECT_EQ(NavigationHistoryPolicy(-5, 3).maximumEntries(), 1);
    EXPECT_EQ(NavigationHistoryPolicy(kMin, kMin).coalescingLineDistance(), 0);
    EXPECT_EQ(NavigationHistoryPolicy(100, -2).coalescingLineDistance(), 0);
    EXPECT_EQ(NavigationHistoryPolicy(100, 3), NavigationHistoryPolicy(100, 3));
}

// Runs each row on a history of its own, so rows do not depend on one another. Starting stacks may
// be longer than the row's limit, which is how a command that trims is told from one that does
// not: replacing the current location cuts A B to B under a limit of 1, while clearing the forward
// stack leaves A B whole.
TEST(NavigationHistoryServiceTest, Scenarios)
{
    const Scenario scenarios[] = {
        // Visits and trimming
        {"visits beyond the limit drop the oldest", 2, 0, "|-|", {visit("A"), visit("B"), visit("C"), visit("D")},
         "B C | D |", "history"},
        {"a visit with no current location", 100, 3, "X |-| B", {visit("A")}, "X | A |", "history"},
        {"a plain visit empties the forward stack", 100, 3, "A | B | C D", {visit("E")}, "A B | E |", "history"},
        // Coalescing within the line window
        {"line 13 after 10 coalesces and keeps both stacks", 100, 3, "A | t10 | B", {visit("t13")}, "A | t13 | B",
         "history"},
        {"line 14 after 10 does not", 100, 3, "A | t10 | B", {visit("t14")}, "A t10 | t14 |", "history"},
        {"distance counts both ways", 100, 3, "| t10 |", {visit("t7")}, "| t7 |", "history"},
        {"just outside going up", 100, 3, "| t10 |", {visit("t6")}, "t10 | t6 |", "history"},
        {"distance 0 coalesces on the same line, any column", 100, 0, "| t10 |", {visit("t10c")}, "| t10c |",
         "history"},
        {"distance 0 keeps the next line apart", 100, 0, "| t10 |", {visit("t11")}, "t10 | t11 |", "history"},
        {"ranges compare start lines only", 100, 3, "| r10 |", {visit("r13")}, "| r13 |", "history"},
        {"ranges outside the window", 100, 3, "| r10 |", {visit("r14")}, "r10 | r14 |", "history"},
        {"no selection on both sides coalesces", 100, 3, "| n1 | A", {visit("n2")}, "| n2 | A", "history"},
        // Pairs that never coalesce
        {"one selection absent", 100, 3, "| n1 |", {visit("t10")}, "n1 | t10 |", "history"},
        {"text against range", 100, 3, "| t10 |", {visit("r10")}, "t10 | r10 |", "history"},
        {"identical prompt selections", 100, 3, "| p1 |", {visit("p1")}, "p1 | p1 |", "history"},
        {"identical item selections", 100, 3, "| i1 |", {visit("i1")}, "i1 | i1 |", "history"},
        {"another kind", 100, 3, "| t10 |", {visit("w10")}, "t10 | w10 |", "history"},
        {"another target", 100, 3, "| t10 |", {visit("g10")}, "t10 | g10 |", "history"},
        // Extreme lines: the distance must not overflow
        {"from the lowest to the highest line", 100, kMax, "| tmin |", {visit("tmax")}, "tmin | tmax |", "history"},
        {"a distance of 2^63 exceeds any limit", 100, kMax, "| tmin |", {visit("t0")}, "tmin | t0 |", "history"},
        {"a distance of 2^63 - 1 is within the largest limit", 100, kMax, "| tmax |", {visit("t0")}, "| t0 |",
         "history"},
        {"extreme range starts", 100, kMax, "| rmin |", {visit("rmax")}, "rmin | rmax |", "history"},
        {"extreme lines with a small window", 100, 3, "| tmax |", {visit("tmin")}, "tmax | tmin |", "history"},
        // Back and forward
        {"back", 100, 3, "A B | C | D", {Command::goBack()}, "A | B | C D", "navigate:B"},
        {"back with nothing behind", 100, 3, "| A | B", {Command::goBack()}, "| A | B", "none"},
        {"back without a current location", 100, 3, "A B |-| C", {Command::goBack()}, "A | B | C", "navigate:B"},
        {"forward", 100, 3, "A | B | C D", {Command::goForward()}, "A B | C | D", "navigate:C"},
        {"forward with nothing ahead", 100, 3, "A | B |", {Command::goForward()}, "A | B |", "none"},
        {"forward without a current location", 100, 3, "A |-| C D", {Command::goForward()}, "A | C | D",
         "navigate:C"},
        {"back then forward returns", 100, 3, "A B | C | D", {Command::goBack(), Command::goForward()}, "A B | C | D",
         "navigate:C"},
        // Jumps
        {"the jump example", 100, 3, "A B C | D | E", {Command::jumpTo(NavigationLocationID("B"))}, "A C | B | D E",
         "navigate:B"},
        {"a jump forward", 100, 3, "A | B | C D E", {Command::jumpTo(NavigationLocationID("D"))}, "A B | D | C E",
         "navigate:D"},
        {"a jump to the current location changes nothing, not even a trim", 1, 3, "A B | C | D E",
         {Command::jumpTo(NavigationLocationID("C"))}, "A B | C | D E", "navigate:C"},
        {"the back stack wins over the forward stack", 100, 3, "A X1 | D | X2",
         {Command::jumpTo(NavigationLocationID("X"))}, "A | X1 | D X2", "navigate:X1"},
        {"the oldest match behind", 100, 3, "X1 A X2 | D |", {Command::jumpTo(NavigationLocationID("X"))},
         "A X2 | X1 | D", "navigate:X1"},
        {"the nearest match ahead", 100, 3, "A | D | E X1 X2", {Command::jumpTo(NavigationLocationID("X"))},
         "A D | X1 | E X2", "navigate:X1"},
        {"a jump with no current location", 100, 3, "A B |-| C", {Command::jumpTo(NavigationLocationID("A"))},
         "B | A | C", "navigate:A"},
        {"a jump to an unknown id", 100, 3, "A | B | C", {Command::jumpTo(NavigationLocationID("Z"))}, "A | B | C",
         "none"},
        {"ids match by canonical equivalence", 100, 3, "E1 | B |", {Command::jumpTo(NavigationLocationID("e\u0301"))},
         "| E1 | B", "navigate:E1"},
        {"a jump trims", 2, 3, "A B C D | E | F", {Command::jumpTo(NavigationLocationID("A"))}, "C D | A | E F",
         "navigate:A"},
        // Replacing and clearing
        {"replace on an empty history", 100, 3, "|-|", {Command::replaceCurrent(location("A"))}, "| A |", "current:A"},
        {"replace keeps the stacks but trims them", 1, 3, "A B | C | D E", {Command::replaceCurrent(location("X"))},
         "B | X | D", "current:X"},
        {"clear", 100, 3, "A | B | C", {Command::clear()}, "| - |", "history"},
        {"clear on an empty history still reports", 100, 3, "|-|", {Command::clear()}, "| - |", "history"},
        {"clearForward does not trim", 1, 3, "A B | C | D E", {Command::clearForward()}, "A B | C |", "history"},
        // Stacks longer than the policy allows (built under a larger one)
        {"a trimming command cuts both stacks", 2, 3, "A B C D | E | F G H", {Command::goBack()}, "B C | D | E F",
         "navigate:D"},
        {"a coalescing visit does not trim", 1, 3, "A B | t10 | C D", {visit("t13")}, "A B | t13 | C D", "history"},
    };
    for (const auto& scenario : scenarios) {
        // Names the row in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(scenario.name);
        const NavigationHistoryService service(NavigationHistoryPolicy(scenario.maximumEntries, scenario.distance));
        NavigationHistorySnapshot state = snapshot(QString::fromUtf8(scenario.start));
        std::optional<NavigationHistoryEvent> event;
        for (const auto& command : scenario.commands) {
            // Each command overwrites the event, so in a row with several commands only the last
            // event is checked, while the state shows the effect of them all.
            event = service.apply(command, state);
        }
        EXPECT_EQ(describe(state), QString::fromUtf8(scenario.expected).simplified());
        EXPECT_EQ(describe(event, state), QString::fromUtf8(scenario.lastEvent));
    }
}

// A file location at `line` recorded while `first`..`last` were on screen.
NavigationLocation onScreen(qint64 line, qint64 first, qint64 last, const QString& path = QStringLiteral("/f"))
{
    // The id depends on the path alone, so places in one file share it and the title, such as
    // /f@38, is what tells them apart. Coalescing does not look at the id.
    NavigationLocation place{NavigationLocationID(QStringLiteral("file:") + path), NavigationLocationKind::document,
                             QStringLiteral("%1@%2").arg(path).arg(line), std::nullopt, NavigationTarget::file(path),
                             NavigationSelection::text(line, 1), {}};
    // The service reads these lines back from text, so they are stored as decimal strings. Passing
    // `first` greater than `last` makes a screen it will ignore.
    place.metadata.values.insert(QString::fromLatin1(NavigationMetadata::firstVisibleLineKey),
                                 QString::number(first));
    place.metadata.values.insert(QString::fromLatin1(NavigationMetadata::lastVisibleLineKey),
                                 QString::number(last));
    return place;
}

// Clicks about one screen make no steps; moving the view away does, and back returns there.
TEST(NavigationHistoryServiceTest, AStepIsRecordedOnlyWhenTheViewMovesAway)
{
    // The limit of 3 is smaller than most line gaps used below, so that joining those places
    // depends on the recorded screens.
    const NavigationHistoryService service(NavigationHistoryPolicy(100, 3));
    struct Case {
        const char* name;
        NavigationLocation current;
        NavigationLocation visited;
        bool coalesces;
    };
    const Case cases[] = {
        {"a click elsewhere on the same screen", onScreen(10, 1, 40), onScreen(35, 1, 40), true},
        {"a scroll that keeps the old place on screen", onScreen(10, 1, 40), onScreen(38, 5, 44), true},
        {"the view scrolled away, then a click", onScreen(10, 1, 40), onScreen(120, 100, 140), false},
        {"a jump reported before the view moved", onScreen(10, 1, 40), onScreen(500, 1, 40), false},
        {"the same screen in another file", onScreen(10, 1, 40), onScreen(35, 1, 40, QStringLiteral("/g")), false},
        {"unreadable screen lines count as none", onScreen(10, 40, 1), onScreen(35, 1, 40), false},
        {"near lines coalesce without screens", onScreen(10, 0, -1), onScreen(12, 0, -1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service.coalesces(c.current, c.visited), c.coalesces) << c.name;
    }

    // Nine clicks on one screen, a scroll and a click, and nine more: two places, one step back.
    NavigationHistorySnapshot state;
    // Lines go up by 4, one more than the limit, so only the shared screen 1 to 40 makes each
    // visit replace the one before.
    for (qint64 line = 2; line <= 38; line += 4) {
        service.apply(Command::visit(onScreen(line, 1, 40)), state);
    }
    for (qint64 line = 102; line <= 138; line += 4) {
        service.apply(Command::visit(onScreen(line, 100, 140)), state);
    }
    ASSERT_EQ(state.backStack.size(), 1);
    EXPECT_EQ(state.backStack.first().title, QStringLiteral("/f@38"));
    const std::optional<NavigationHistoryEvent> back = service.apply(Command::goBack(), state);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<NavigationHistoryEvent::NavigationRequested>(back->value).location.title, QStringLiteral("/f@38"));
}

// Entries for what is shown already (a place recorded twice, an entry within the coalescing lines)
// are passed over and dropped; with nothing else to go to, nothing moves.
TEST(NavigationHistoryServiceTest, BackAndForwardAlwaysGoSomewhereElse)
{
    // With t13 current and a limit of 3, both t10 and t11 count as shown, at distances 3 and 2.
    // When A lies behind them they are dropped on the way to it; when nothing does, the stack
    // keeps them.
    const Scenario scenarios[] = {
        {"back passes over the place on screen", 100, 3, "A t10 t11 | t13 | B", {Command::goBack()}, "| A | t13 B",
         "navigate:A"},
        {"forward passes over it too", 100, 3, "A | t10 | t13 t11 B C", {Command::goForward()}, "A t10 | B | C",
         "navigate:B"},
        {"an identical prompt counts as shown", 100, 3, "A p1 | p1 |", {Command::goBack()}, "| A | p1", "navigate:A"},
        {"nothing but the place on screen behind", 100, 3, "t10 t11 | t13 | B", {Command::goBack()},
         "t10 t11 | t13 | B", "none"},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const NavigationHistoryService service(NavigationHistoryPolicy(scenario.maximumEntries, scenario.distance));
        NavigationHistorySnapshot state = snapshot(QString::fromUtf8(scenario.start));
        std::optional<NavigationHistoryEvent> event;
        for (const auto& command : scenario.commands) {
            event = service.apply(command, state);
        }
        // The dropped entries must not turn up on the forward stack either: after the first row it
        // holds t13 and B, without t10 or t11.
        EXPECT_EQ(describe(state), QString::fromUtf8(scenario.expected).simplified());
        EXPECT_EQ(describe(event, state), QString::fromUtf8(scenario.lastEvent));
    }
}

// A command that finds no target must return no event and leave each field alone, so the snapshots
// are compared whole and not by their titles.
TEST(NavigationHistoryServiceTest, CommandsThatDoNotApplyLeaveTheSnapshotIdentical)
{
    const NavigationHistoryService service(NavigationHistoryPolicy(1, 3));
    // Stacks over the limit show that nothing (not even a trim) happened.
    const NavigationHistorySnapshot before = snapshot(u"A B | C | D E");
    for (const auto& command : {Command::jumpTo(NavigationLocationID("Z"))}) {
        NavigationHistorySnapshot state = before;
        EXPECT_FALSE(service.apply(command, state));
        EXPECT_EQ(state, before);
    }
    // The forward stack holds two entries under a limit of 1, so a trim on this failed step back
    // would show as a lost E.
    NavigationHistorySnapshot noBack = snapshot(u"| C | D E");
    EXPECT_FALSE(service.apply(Command::goBack(), noBack));
    EXPECT_EQ(noBack, snapshot(u"| C | D E"));
    // The mirror case: A would go from the back stack if a failed step forward trimmed.
    NavigationHistorySnapshot noForward = snapshot(u"A B | C |");
    EXPECT_FALSE(service.apply(Command::goForward(), noForward));
    EXPECT_EQ(noForward, snapshot(u"A B | C |"));
}

// Fills the history well past its limit and then steps back beyond its end, to show that the
// oldest entries go first and that extra steps back are harmless.
TEST(NavigationHistoryServiceTest, TheApplicationPolicyKeepsAHundredEntriesPerStack)
{
    const NavigationHistoryService service(NavigationHistoryPolicy(100, 3));
    NavigationHistorySnapshot state;
    // The first visit finds no current location and pushes nothing, so 250 visits push L0 to L248.
    // The trim keeps the last hundred, L149 to L248, with L249 current.
    for (int i = 0; i < 250; ++i) {
        service.apply(Command::visit(location(QStringLiteral("L%1").arg(i))), state);
    }
    ASSERT_EQ(state.backStack.size(), 100);
    EXPECT_EQ(state.backStack.first().title, QStringLiteral("L149"));
    EXPECT_EQ(state.current->title, QStringLiteral("L249"));
    // Only the first 100 steps move; the other 50 find an empty back stack and change nothing.
    for (int i = 0; i < 150; ++i) {
        service.apply(Command::goBack(), state);
    }
    EXPECT_EQ(state.backStack.size(), 0);
    EXPECT_EQ(state.current->title, QStringLiteral("L149"));
    // Each step back puts the place it leaves at the front, so the forward stack ends up as L150
    // to L249, nearest first. That is exactly the limit, so no entry is trimmed.
    ASSERT_EQ(state.forwardStack.size(), 100);
    EXPECT_EQ(state.forwardStack.first().title, QStringLiteral("L150"));
    EXPECT_EQ(state.forwardStack.last().title, QStringLiteral("L249"));
}

// Equality must look at both the kind of command and what it carries: visiting A differs from
// replacing the current location with A, and from visiting B.
TEST(NavigationHistoryCommandTest, Equality)
{
    EXPECT_EQ(Command::visit(location("A")), Command::visit(location("A")));
    EXPECT_NE(Command::visit(location("A")), Command::replaceCurrent(location("A")));
    EXPECT_NE(Command::visit(location("A")), Command::visit(location("B")));
    // The two ids spell the same letter as one code point and as e with a combining accent; they
    // must compare equal, or a jump would miss an entry whose id was written the other way.
    EXPECT_EQ(Command::jumpTo(NavigationLocationID("\u00e9")), Command::jumpTo(NavigationLocationID("e\u0301")));
    EXPECT_EQ(Command::goBack(), Command::goBack());
    EXPECT_NE(Command::goBack(), Command::goForward());
    EXPECT_NE(Command::clear(), Command::clearForward());

    // An absent current location is a value of its own: it equals another absent one and differs
    // from any real location.
    EXPECT_NE(NavigationHistoryEvent::currentChanged(std::nullopt), NavigationHistoryEvent::currentChanged(location("A")));
    EXPECT_EQ(NavigationHistoryEvent::currentChanged(std::nullopt), NavigationHistoryEvent::currentChanged(std::nullopt));
    // Both events carry the same location, so only the kind of event can tell them apart.
    EXPECT_NE(NavigationHistoryEvent::navigationRequested(location("A")),
              NavigationHistoryEvent::currentChanged(location("A")));
    // The two snapshots are built separately, so this equality holds by content and not by
    // identity.
    EXPECT_EQ(NavigationHistoryEvent::historyChanged(snapshot(u"A | B | C")),
              NavigationHistoryEvent::historyChanged(snapshot(u"A | B | C")));
}
