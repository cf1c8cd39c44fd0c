/*
 * Applies layout commands to a state owned by the caller, keeping its pane table, split tree and
 * focus in step. Opening or splitting adds the pane to the table, hangs a leaf next to an existing
 * one and moves the focus to the new pane. Closing works the other way round and then picks a new
 * focus. A split without a usable focused pane falls back to opening one in the home folder.
 */
#include "TerminalDomain/TerminalLayoutService.h"

#include "AppMessagingDomain/Overloaded.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalDomain/FileURL.h"


namespace kestrova {

namespace {

QString titleForNewPane(const TerminalLayoutState& state)
{
    // Has to run before the new pane is inserted: with two panes present the next is "Terminal 3",
    // and an empty table gives plain "Terminal".
    const qsizetype count = state.panes.size();
    return count == 0 ? QStringLiteral("Terminal") : QStringLiteral("Terminal %1").arg(count + 1);
}

} // namespace

// A null generator is replaced by the UUID one, so the methods below can use the pointer
// unchecked.
TerminalLayoutService::TerminalLayoutService(std::shared_ptr<TerminalPaneIDGenerating> idGenerator)
    : m_idGenerator(idGenerator ? std::move(idGenerator) : std::make_shared<UUIDTerminalPaneIDGenerator>())
{
}

void TerminalLayoutService::apply(const TerminalLayoutCommand& command, TerminalLayoutState& state) const
{
    std::visit(Overloaded{
                   [&](const TerminalLayoutCommand::OpenTerminal& open) { openTerminal(open.cwdURL, state); },
                   [&](const TerminalLayoutCommand::SplitFocusedPane& split) { splitFocusedPane(split.axis, state); },
                   [&](const TerminalLayoutCommand::FocusPane& focus) {
                       if (state.panes.contains(focus.id)) {
                           state.focusedPaneID = focus.id;
                       }
                   },
                   [&](const TerminalLayoutCommand::ClosePane& close) {
                       // An unknown id ends the command here, before the tree or the focus is
                       // touched.
                       if (!state.panes.remove(close.id)) {
                           return;
                       }
                       // The focus of a closed pane goes to its neighbour across the split it
                       // leaves, the pane the user sees take its room.
                       const std::optional<TerminalPaneID> neighbour =
                           state.root ? state.root->neighbourOf(close.id) : std::nullopt;
                       // The neighbour is looked up before this step because the tree no longer
                       // knows the closed pane afterwards.
                       if (state.root) {
                           state.root = state.root->removingPane(close.id);
                       }
                       // Closing an unfocused pane leaves a valid focus alone. If the focus names
                       // no remaining pane and no neighbour took over, it goes to the first leaf,
                       // or to none once the last pane is closed.
                       if (state.focusedPaneID && *state.focusedPaneID == close.id && neighbour
                           && state.panes.contains(*neighbour)) {
                           state.focusedPaneID = neighbour;
                       } else if (state.focusedPaneID && !state.panes.contains(*state.focusedPaneID)) {
                           state.focusedPaneID = state.root ? std::optional(state.root->firstPaneID()) : std::nullopt;
                       }
                   },
                   [&](const TerminalLayoutCommand::UpdatePaneWorkingDirectory& update) {
                       const auto it = state.panes.find(update.id);
                       if (it != state.panes.end()) {
                           // Plain assignment skips the clean-up done by the TerminalPane
                           // constructor, so the URL is standardised here.
                           it->cwdURL = fileurl::standardized(update.url);
                       }
                   },
               },
               command.value);
}

TerminalPaneID TerminalLayoutService::openTerminal(const QUrl& cwdURL, TerminalLayoutState& state) const
{
    const TerminalPaneID id = m_idGenerator->makePaneID();
    const QString title = titleForNewPane(state);
    state.panes.insert(id, TerminalPane(id, title, cwdURL));
    const TerminalLayoutNode leaf = TerminalLayoutNode::pane(id);
    if (!state.root) {
        state.root = leaf;
    } else {
        const auto& focused = state.focusedPaneID;
        // The focus counts only if both the table and the tree know it; otherwise the first leaf
        // is split. The id is copied, since the focus is overwritten below.
        const TerminalPaneID target = focused && state.panes.contains(*focused) && state.root->contains(*focused)
                                          ? *focused
                                          : state.root->firstPaneID();
        // The old pane stays in the leading half and the new one takes the trailing half.
        state.root = state.root->replacingPane(
            target, TerminalLayoutNode::split(TerminalSplitAxis::vertical, TerminalLayoutNode::pane(target), leaf));
    }
    state.focusedPaneID = id;
    return id;
}

void TerminalLayoutService::splitFocusedPane(TerminalSplitAxis axis, TerminalLayoutState& state) const
{
    const auto& focused = state.focusedPaneID;
    const auto entry = focused ? state.panes.constFind(*focused) : state.panes.constEnd();
    // With no focus, entry equals constEnd, so the test stops before the empty optional is
    // dereferenced.
    if (entry == state.panes.constEnd() || !state.root || !state.root->contains(*focused)) {
        // The home folder by its bytes: a name that is not UTF-8 still names that folder.
        openTerminal(LocalFilePath::home().fileURL(), state);
        return;
    }
    const TerminalPaneID target = *focused;
    // Copied before the insert below, which may rehash the table and leave entry dangling.
    const QUrl directory = entry->cwdURL;
    const TerminalPaneID id = m_idGenerator->makePaneID();
    const QString title = titleForNewPane(state);
    state.panes.insert(id, TerminalPane(id, title, directory));
    state.root = state.root->replacingPane(
        target, TerminalLayoutNode::split(axis, TerminalLayoutNode::pane(target), TerminalLayoutNode::pane(id)));
    state.focusedPaneID = id;
}

} // namespace kestrova
