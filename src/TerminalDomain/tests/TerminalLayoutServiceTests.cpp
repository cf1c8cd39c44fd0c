/*
 * Drives the layout service with commands and checks the state it leaves behind. The service is
 * used as a const object that changes the state passed to it, so each test owns its state and can
 * start from any shape. A table of scenarios covers individual behaviours, and further tests cover
 * unknown ids, the home directory, the default generator and command equality. A long random run
 * then checks the rules that tie tree, panes and focus together. A counting id generator makes new
 * panes predictable and shows when an id was drawn.
 */
#include "TerminalDomain/TerminalLayoutService.h"

#include "TerminalTestSupport.h"

#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <map>
#include <vector>

using namespace kestrova;
using kestrova::testing::describe;
using kestrova::testing::SequencePaneIDGenerator;
using kestrova::testing::tree;

namespace {

using Command = TerminalLayoutCommand;

// Takes a plain path and does the URL escaping itself, unlike the scenarios that spell out a URL
// to keep its dot segments.
QUrl dir(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

QUrl home()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

// A hand-built state (ids named by the tree), focus optional; each pane sits in /srv/panes/<id>.
TerminalLayoutState handBuilt(QStringView shape, const char* focus)
{
    TerminalLayoutState state;
    state.root = tree(shape);
    for (const auto& id : state.root->paneIDs()) {
        // The trailing slash matters: resolving "P" against "/srv/panes/" gives "/srv/panes/P",
        // while against "/srv/panes" it would replace the last segment and give "/srv/P".
        state.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal"), dir("/srv/panes/").resolved(QUrl(id.rawValue))));
    }
    // The focus is not checked against the tree, which lets a scenario start with a focus such as
    // "GONE" that no pane has.
    if (focus) {
        state.focusedPaneID = TerminalPaneID(focus);
    }
    return state;
}

// One row of the table: a starting state, the commands to run in order, and what must hold
// afterwards. The start is a function, so a row can build its state in several steps.
struct Scenario {
    const char* name;
    std::function<TerminalLayoutState()> start;
    std::vector<Command> commands;
    const char* tree;
    const char* focus; // nullptr: no focus
    std::map<QString, QString> titles; // checked when not empty
    std::map<QString, QUrl> directories; // checked for the panes named
    // Calls expected on the id generator. A row with 0 shows that closing or focusing draws no id.
    int idsUsed;
};

} // namespace

TEST(TerminalLayoutServiceTest, Scenarios)
{
    const auto empty = [] { return TerminalLayoutState{}; };
    // A new pane takes the next generated id, A first, and its title counts the panes present,
    // itself included. After opening A and B and closing A, one pane is left, so C is called
    // "Terminal 2" just like B. Opening puts the new pane to the right of the focused one: with B
    // focused, V(A,B) becomes V(A,V(B,C)). When the focus is missing or stale, the leftmost leaf
    // is split instead.
    const Scenario scenarios[] = {
        {"first terminal", empty, {Command::openTerminal(QUrl(QStringLiteral("file:///tmp/./project")))}, "A", "A",
         {{"A", "Terminal"}}, {{"A", dir("/tmp/project")}}, 1},
        {"open twice opens to the right", empty,
         {Command::openTerminal(dir("/a")), Command::openTerminal(dir("/b"))}, "V(A,B)", "B",
         {{"A", "Terminal"}, {"B", "Terminal 2"}}, {}, 2},
        {"a third open splits the focused pane again", empty,
         {Command::openTerminal(dir("/a")), Command::openTerminal(dir("/b")), Command::openTerminal(dir("/c"))},
         "V(A,V(B,C))", "C", {{"C", "Terminal 3"}}, {{"C", dir("/c")}}, 3},
        {"open next to a focused pane inside a horizontal split", empty,
         {Command::openTerminal(dir("/a")), Command::splitFocusedPane(TerminalSplitAxis::horizontal),
          Command::focusPane(TerminalPaneID("A")), Command::openTerminal(dir("/c"))},
         "H(V(A,C),B)", "C", {}, {}, 3},
        {"titles follow the count, so a closed name comes back", empty,
         {Command::openTerminal(dir("/a")), Command::openTerminal(dir("/b")), Command::closePane(TerminalPaneID("A")),
          Command::openTerminal(dir("/c"))},
         "V(B,C)", "C", {{"B", "Terminal 2"}, {"C", "Terminal 2"}}, {}, 3},
        {"split inherits the focused directory", empty,
         {Command::openTerminal(QUrl(QStringLiteral("file:///tmp/x/../a"))),
          Command::splitFocusedPane(TerminalSplitAxis::horizontal)},
         "H(A,B)", "B", {{"B", "Terminal 2"}}, {{"A", dir("/tmp/a")}, {"B", dir("/tmp/a")}}, 2},
        {"split without panes opens at home, with no split node", empty,
         {Command::splitFocusedPane(TerminalSplitAxis::horizontal)}, "A", "A", {{"A", "Terminal"}},
         {{"A", home()}}, 1},
        {"split without focus opens at home right of the leftmost leaf",
         [] { return handBuilt(u"H(P,Q)", nullptr); }, {Command::splitFocusedPane(TerminalSplitAxis::horizontal)},
         "H(V(P,A),Q)", "A", {{"A", "Terminal 3"}}, {{"A", home()}}, 1},
        {"split with focus on a pane missing from the tree opens at home",
         [] {
             // R has a pane and the focus but no leaf. The split therefore ignores R's directory
             // and the requested axis, and opens at home to the right of P. The title is "Terminal
             // 4" because R still counts among the three existing panes.
             auto state = handBuilt(u"V(P,Q)", "R");
             state.panes.insert(TerminalPaneID("R"), TerminalPane(TerminalPaneID("R"), QStringLiteral("r"), dir("/r")));
             return state;
         },
         {Command::splitFocusedPane(TerminalSplitAxis::horizontal)}, "V(V(P,A),Q)", "A", {{"A", "Terminal 4"}}, {{"A", home()}}, 1},
        {"open without focus splits the leftmost leaf", [] { return handBuilt(u"H(P,Q)", nullptr); },
         {Command::openTerminal(dir("/n"))}, "H(V(P,A),Q)", "A", {}, {}, 1},
        {"open with a stale focus splits the leftmost leaf", [] { return handBuilt(u"H(P,Q)", "GONE"); },
         {Command::openTerminal(dir("/n"))}, "H(V(P,A),Q)", "A", {}, {}, 1},
        {"closing the focused pane focuses its neighbour across the split, not the leftmost leaf",
         [] { return handBuilt(u"V(P,H(Q,R))", "R"); }, {Command::closePane(TerminalPaneID("R"))}, "V(P,Q)", "Q", {},
         {}, 0},
        {"a closed leading pane hands the focus to the nearest leaf of what trails it",
         [] { return handBuilt(u"H(P,V(Q,R))", "P"); }, {Command::closePane(TerminalPaneID("P"))}, "V(Q,R)", "Q", {},
         {}, 0},
        {"a closed trailing pane hands the focus to the nearest leaf of what leads it",
         [] { return handBuilt(u"V(H(P,Q),R)", "R"); }, {Command::closePane(TerminalPaneID("R"))}, "H(P,Q)", "Q", {},
         {}, 0},
        {"closing another pane keeps focus", [] { return handBuilt(u"V(P,H(Q,R))", "Q"); },
         {Command::closePane(TerminalPaneID("R"))}, "V(P,Q)", "Q", {}, {}, 0},
        {"the sibling subtree takes the closed pane's place", [] { return handBuilt(u"H(V(P,H(Q,R)),S)", "S"); },
         {Command::closePane(TerminalPaneID("P"))}, "H(H(Q,R),S)", "S", {}, {}, 0},
        {"closing with no focus leaves no focus", [] { return handBuilt(u"V(P,Q)", nullptr); },
         {Command::closePane(TerminalPaneID("P"))}, "Q", nullptr, {}, {}, 0},
        {"closing with a stale focus focuses the leftmost leaf", [] { return handBuilt(u"V(P,Q)", "GONE"); },
         {Command::closePane(TerminalPaneID("Q"))}, "P", "P", {}, {}, 0},
        {"closing the last pane empties the layout", empty,
         {Command::openTerminal(dir("/a")), Command::closePane(TerminalPaneID("A"))}, "-", nullptr, {}, {}, 1},
        {"focus moves only to a known pane", [] { return handBuilt(u"V(P,Q)", "Q"); },
         {Command::focusPane(TerminalPaneID("P")), Command::focusPane(TerminalPaneID("Z"))}, "V(P,Q)", "P", {}, {}, 0},
        {"working directory updates are standardised and keep the title",
         [] { return handBuilt(u"V(P,Q)", "Q"); },
         {Command::updatePaneWorkingDirectory(TerminalPaneID("P"), QUrl(QStringLiteral("file:///srv/x/../y/."))),
          Command::splitFocusedPane(TerminalSplitAxis::vertical), Command::focusPane(TerminalPaneID("P")),
          Command::splitFocusedPane(TerminalSplitAxis::vertical)},
         "V(V(P,B),V(Q,A))", "B", {{"P", "Terminal"}, {"B", "Terminal 4"}},
         {{"P", QUrl(QStringLiteral("file:///srv/y/"))}, {"B", QUrl(QStringLiteral("file:///srv/y/"))}}, 2},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A fresh generator for each scenario makes its ids start again at A, which the expected
        // trees rely on.
        auto generator = std::make_shared<SequencePaneIDGenerator>();
        const TerminalLayoutService service(generator);
        TerminalLayoutState state = scenario.start();
        // Taken before any command runs. The state with the extra pane R has two leaves but three
        // panes, so it is excused from the final size check; a stale focus alone does not excuse a
        // state.
        const bool keepsInvariants = !state.root || state.root->paneIDs().size() == state.panes.size();
        for (const auto& command : scenario.commands) {
            service.apply(command, state);
        }
        // describe also accepts an empty root, which it prints as "-", as in the scenario that
        // closes the last pane.
        EXPECT_EQ(describe(state.root), QString::fromUtf8(scenario.tree));
        EXPECT_EQ(state.focusedPaneID, scenario.focus ? std::optional(TerminalPaneID(scenario.focus)) : std::nullopt);
        // Invariants the service keeps for states that had them: leaves and panes are the same set.
        const auto leaves = state.root ? state.root->paneIDs() : QList<TerminalPaneID>();
        // A set drops repeats, so equal sizes mean that no id appears on two leaves.
        EXPECT_EQ(QSet<TerminalPaneID>(leaves.begin(), leaves.end()).size(), leaves.size());
        for (const auto& id : leaves) {
            EXPECT_TRUE(state.panes.contains(id)) << qPrintable(id.rawValue);
            // The pane stored under an id must carry that same id, as the two are kept separately.
            EXPECT_EQ(state.panes.value(id).id, id);
        }
        // Every leaf has a pane and no leaf repeats, so equal counts now mean that no pane lacks a
        // leaf.
        if (keepsInvariants) {
            EXPECT_EQ(leaves.size(), state.panes.size());
        }
        for (const auto& [id, title] : scenario.titles) {
            EXPECT_EQ(state.panes.value(TerminalPaneID(id)).title, title) << qPrintable(id);
        }
        for (const auto& [id, url] : scenario.directories) {
            EXPECT_EQ(state.panes.value(TerminalPaneID(id)).cwdURL, url) << qPrintable(id);
        }
        EXPECT_EQ(generator->calls(), scenario.idsUsed);
    }
}

TEST(TerminalLayoutServiceTest, CommandsNamingUnknownPanesChangeNothing)
{
    // The focus is on Q, so a command that wrongly moved or cleared it would show up in the
    // comparison of whole states.
    const TerminalLayoutState before = handBuilt(u"V(P,H(Q,R))", "Q");
    const TerminalPaneID unknown("Z");
    for (const auto& command : {Command::focusPane(unknown), Command::closePane(unknown),
                                Command::updatePaneWorkingDirectory(unknown, dir("/elsewhere"))}) {
        auto generator = std::make_shared<SequencePaneIDGenerator>();
        TerminalLayoutState state = before;
        TerminalLayoutService(generator).apply(command, state);
        EXPECT_EQ(state, before);
        // An ignored command must not use up an id either.
        EXPECT_EQ(generator->calls(), 0);
    }
}

// A split with no pane to follow opens at home, named by $HOME's bytes even where they are not UTF-8.
TEST(TerminalLayoutServiceTest, ASplitWithoutAFocusedPaneOpensAtTheHomeNamedByItsBytes)
{
    const QByteArray previous = qgetenv("HOME");
    // The guard restores HOME on every way out, including the early return that a failing ASSERT
    // makes, so later tests in this process do not see the altered value.
    const auto restore = qScopeGuard([&] { qputenv("HOME", previous); });
    // The first value is valid UTF-8 with an accent and a space. The second contains the bytes e9
    // and ff, which are not valid UTF-8 here and would be lost in a conversion to QString.
    for (const QByteArray& homeBytes : {QByteArray("/home/caf\xc3\xa9 u"), QByteArray("/home/h\xe9me \xff")}) {
        // Hex keeps the trace readable even for bytes that cannot be printed as text.
        SCOPED_TRACE(homeBytes.toHex().toStdString());
        qputenv("HOME", homeBytes);
        auto generator = std::make_shared<SequencePaneIDGenerator>();
        TerminalLayoutState state;
        // With no pane to divide, the axis has no effect and a single pane appears.
        TerminalLayoutService(generator).apply(Command::splitFocusedPane(TerminalSplitAxis::vertical), state);
        ASSERT_EQ(state.panes.size(), 1);
        // The size check above guarantees that cbegin() points at a pane.
        const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(state.panes.cbegin()->cwdURL);
        ASSERT_TRUE(path);
        // Comparing bytes rather than strings is what catches a replaced character.
        EXPECT_EQ(path->bytes().toHex(), homeBytes.toHex());
    }
}

TEST(TerminalLayoutServiceTest, TheDefaultServiceMakesUUIDPanes)
{
    // Built without a generator, the service has to supply its own.
    TerminalLayoutService service;
    TerminalLayoutState state;
    service.apply(Command::openTerminal(dir("/tmp")), state);
    service.apply(Command::splitFocusedPane(TerminalSplitAxis::vertical), state);
    ASSERT_EQ(state.panes.size(), 2);
    for (const auto& id : state.panes.keys()) {
        // A UUID without braces is 32 hexadecimal digits and 4 hyphens, 36 characters in all.
        EXPECT_EQ(id.rawValue.size(), 36);
        EXPECT_EQ(id.rawValue, id.rawValue.toUpper());
    }
    // The state round-trips, so the application can keep it.
    EXPECT_EQ(TerminalLayoutState::fromJson(state.toJson().toQJsonValue()), state);
}

TEST(TerminalLayoutCommandTest, Equality)
{
    EXPECT_EQ(Command::openTerminal(dir("/a")), Command::openTerminal(dir("/a")));
    // A trailing slash makes a different URL, and so a different command.
    EXPECT_NE(Command::openTerminal(dir("/a")), Command::openTerminal(QUrl(QStringLiteral("file:///a/"))));
    // Both commands carry the same id, so the kind of command must take part in the comparison.
    EXPECT_NE(Command::focusPane(TerminalPaneID("A")), Command::closePane(TerminalPaneID("A")));
    EXPECT_NE(Command::splitFocusedPane(TerminalSplitAxis::vertical),
              Command::splitFocusedPane(TerminalSplitAxis::horizontal));
    EXPECT_EQ(Command::updatePaneWorkingDirectory(TerminalPaneID("A"), dir("/x")),
              Command::updatePaneWorkingDirectory(TerminalPaneID("A"), dir("/x")));
    // The directories match and only the pane id differs.
    EXPECT_NE(Command::updatePaneWorkingDirectory(TerminalPaneID("A"), dir("/x")),
              Command::updatePaneWorkingDirectory(TerminalPaneID("B"), dir("/x")));
}

TEST(TerminalLayoutServiceTest, RandomCommandsKeepTheInvariants)
{
    // From the empty state, any sequence of commands keeps the leaves and the panes the same set,
    // focus on a pane whenever there are panes, and one generated id per new pane.
    auto generator = std::make_shared<SequencePaneIDGenerator>();
    const TerminalLayoutService service(generator);
    TerminalLayoutState state;
    // The fixed seed yields the same command sequence on every run, so a failing step number can
    // be reproduced.
    std::mt19937 random(7);
    int created = 0;
    for (int step = 0; step < 600; ++step) {
        const auto ids = state.root ? state.root->paneIDs() : QList<TerminalPaneID>();
        // Picks a leaf of the tree as it was before this step, or an unknown id about one time in
        // eight, so that ignored commands are mixed in. The empty check comes first because the
        // modulo would otherwise divide by zero.
        const auto someID = [&] {
            return ids.isEmpty() || random() % 8 == 0 ? TerminalPaneID("unknown") : ids.at(int(random() % ids.size()));
        };
        const qsizetype before = state.panes.size();
        switch (random() % 5) {
        case 0:
            service.apply(Command::openTerminal(dir("/o")), state);
            break;
        case 1:
            service.apply(Command::splitFocusedPane(random() % 2 ? TerminalSplitAxis::vertical
                                                                 : TerminalSplitAxis::horizontal),
                          state);
            break;
        case 2:
            service.apply(Command::focusPane(someID()), state);
            break;
        case 3:
            service.apply(Command::closePane(someID()), state);
            break;
        default:
            service.apply(Command::updatePaneWorkingDirectory(someID(), dir("/u/./v")), state);
            break;
        }
        // Growth means that this step opened a pane, and the new pane must now have the focus, so
        // its title is read through the focused id.
        if (state.panes.size() > before) {
            ++created;
            // value() returns a copy, which the const reference keeps alive to the end of the
            // block.
            const TerminalPane& pane = state.panes.value(*state.focusedPaneID);
            // With two panes before the step, the new one is "Terminal 3"; the first pane has no
            // number.
            EXPECT_EQ(pane.title, before == 0 ? QStringLiteral("Terminal") : QStringLiteral("Terminal %1").arg(before + 1));
        }
        const auto leaves = state.root ? state.root->paneIDs() : QList<TerminalPaneID>();
        // ASSERT ends the run at the first broken step, since later steps would only build on a
        // damaged state.
        ASSERT_EQ(QSet<TerminalPaneID>(leaves.begin(), leaves.end()),
                  QSet<TerminalPaneID>(state.panes.keyBegin(), state.panes.keyEnd()))
            << "step " << step;
        // The sets above hide a leaf that occurs twice; comparing the list's length exposes it.
        ASSERT_EQ(leaves.size(), state.panes.size()) << "step " << step;
        // Works in both directions: panes without a focus fail, and so does a focus left behind
        // after the last pane has closed.
        ASSERT_EQ(state.focusedPaneID.has_value(), !state.panes.isEmpty()) << "step " << step;
        if (state.focusedPaneID) {
            ASSERT_TRUE(state.panes.contains(*state.focusedPaneID)) << "step " << step;
        }
    }
    // More calls than new panes would mean that ids are drawn by commands that create nothing.
    EXPECT_EQ(generator->calls(), created);
    // Two of the five choices create a pane, so about 240 of the 600 steps should. The bound
    // catches a run that hardly exercised the service.
    EXPECT_GT(created, 100);
}
