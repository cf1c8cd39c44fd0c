/*
 * Checks what counts as a difference between two panel tab states, since equality has to notice
 * each change a user could see. Search and git states are built by hand, changed in one respect
 * and compared with the unchanged one.
 */
#include "WorkspacePanelDomain/GitPanelState.h"
#include "WorkspacePanelDomain/SearchPanelState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;

namespace {

TEST(PanelTabStates, everyVisibleDifferenceMakesTheStatesUnequal)
{
    const WorkspacePanelSearchResult a{QStringLiteral("root-1::a:1"), QStringLiteral("p/a"), 1, QStringLiteral("x")};
    const WorkspacePanelSearchResult b{QStringLiteral("root-1::b:2"), QStringLiteral("p/b"), 2, QStringLiteral("y")};
    // Both results are in the list so that swapping them gives the same contents in another order,
    // which must still count as a difference.
    const SearchPanelState search{{QStringLiteral("x"), false}, {a, b}, std::nullopt, {}};
    SearchPanelState caseSensitive = search;
    caseSensitive.query.isCaseSensitive = true;
    SearchPanelState reordered = search;
    reordered.results = {b, a};
    SearchPanelState cut = search;
    cut.cuts = {{QStringLiteral("p"), WorkspacePanelSearchCut::Kind::fileLimit, 360}};
    EXPECT_NE(search, caseSensitive);
    EXPECT_NE(search, reordered);
    EXPECT_NE(search, cut);

    const GitRepositoryID r{QStringLiteral("r")};
    // Several changes store an empty value, such as an empty status message or an empty commit
    // message for r. They pass only if a value being present differs from there being none.
    const std::function<void(GitPanelState&)> changes[] = {
        [](GitPanelState& s) { s.isBusy = true; },
        [](GitPanelState& s) { s.statusMessage = QString(); },
        [&](GitPanelState& s) { s.commitMessagesByRepository.insert(r, QString()); },
        [](GitPanelState& s) { s.selectedDiffScope = GitDiffScope::unstaged(); },
        [](GitPanelState& s) { s.collapsedGroups.insert(GitResourceGroup::untracked); },
        [&](GitPanelState& s) { s.collapsedRepositoryIDs.insert(r); },
        [](GitPanelState& s) { s.workspaceSnapshot = GitWorkspaceSnapshot{}; },
    };
    // Each change starts from a fresh default state, so one change cannot hide another that
    // comparison ignores.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        GitPanelState changed;
        changes[i](changed);
        EXPECT_NE(changed, GitPanelState{}) << "change " << i;
    }

    // Sets and the map compare regardless of the order things were added in.
    GitPanelState first;
    // The second state adds the same groups and messages in the opposite order.
    first.collapsedGroups = {GitResourceGroup::changes, GitResourceGroup::staged};
    first.commitMessagesByRepository = {{r, QStringLiteral("m")}, {GitRepositoryID{QStringLiteral("s")}, QString()}};
    GitPanelState second;
    second.collapsedGroups.insert(GitResourceGroup::staged);
    second.collapsedGroups.insert(GitResourceGroup::changes);
    second.commitMessagesByRepository.insert(GitRepositoryID{QStringLiteral("s")}, QString());
    second.commitMessagesByRepository.insert(r, QStringLiteral("m"));
    EXPECT_EQ(first, second);
}

} // namespace
