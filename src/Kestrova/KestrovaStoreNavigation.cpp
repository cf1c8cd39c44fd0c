// Focus between the window's surfaces and each area's back/forward history.

#include "Kestrova/KestrovaStore.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaStoreSupport.h"

namespace kestrova {


// MARK: focus

bool KestrovaStore::isOnScreen(const KestrovaFocusTarget& target) const
{
    // Without an area nothing is shown to be wrong about; the request stands for the next one.
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (!area) {
        return true;
    }
    // Only the editor and the panes are checked; other targets, the side panels among them, pass
    // without a look at the shell layout.
    switch (target.kind) {
    case KestrovaFocusTarget::Kind::editorPanel:
        return area->isEditorAreaVisible;
    case KestrovaFocusTarget::Kind::terminalPane:
        return area->terminalLayout.panes.contains(target.paneID);
    default:
        return true;
    }
}

// A request for a surface that is not on screen is dropped, not kept for later, so a surface has
// to be shown before it is asked for.
void KestrovaStore::applyFocus(const KestrovaFocusTarget& target)
{
    if (m_focusCoordinator && isOnScreen(target)) {
        m_focusCoordinator->focus(target);
    }
}

// The same check as applyFocus, but the coordinator is told to take the keyboard as well. Callers
// use it when the keys may be elsewhere although the focus model already names the target.
void KestrovaStore::applyFocusTakingKeys(const KestrovaFocusTarget& target)
{
    if (m_focusCoordinator && isOnScreen(target)) {
        m_focusCoordinator->focusTakingKeys(target);
    }
}

// The map is a copy of the layout at this moment. Whatever shows, hides or splits a surface has to
// end up here, or moves between surfaces go by the old places.
void KestrovaStore::refreshFocusMap()
{
    if (m_focusCoordinator) {
        m_focusCoordinator->updateNavigationMap(focusNavigationPages());
    }
}

// Lays the visible surfaces out in made-up units, not pixels: the terminal area is the square from
// 0 to 1, the left panel lies at -1, the editor at 1 and the right panel at 2. A hidden surface is
// left out and the others keep their places.
QList<KestrovaFocusPage> KestrovaStore::focusNavigationPages() const
{
    QList<KestrovaFocusPage> pages;
    if (m_shellLayout.leftPanel.isVisible) {
        pages.append({KestrovaFocusTarget::leftPanel(), {-1, 0, 1, 1}});
    }
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (area && area->terminalLayout.root) {
        terminalPanePages(*area->terminalLayout.root, {0, 0, 1, 1}, pages);
    }
    if (area && area->isEditorAreaVisible) {
        pages.append({KestrovaFocusTarget::editorPanel(), {1, 0, 0.8, 1}});
    }
    if (m_shellLayout.rightPanel.isVisible) {
        pages.append({KestrovaFocusTarget::rightPanel(), {2, 0, 1, 1}});
    }
    return pages;
}

// Walks the split tree and gives each pane its part of the frame, each split counted as two even
// halves. From {0, 0, 1, 1}, a vertical split puts its leading pane at {0, 0, 0.5, 1}; if the
// trailing side is split the other way, its panes get {0.5, 0, 0.5, 0.5} and {0.5, 0.5, 0.5, 0.5}.
void KestrovaStore::terminalPanePages(const TerminalLayoutNode& node, const KestrovaFocusFrame& frame,
                                      QList<KestrovaFocusPage>& pages)
{
    if (const TerminalPaneID* pane = node.asPane()) {
        pages.append({KestrovaFocusTarget::terminalPane(*pane), frame});
        return;
    }
    // A node is either a pane or a split, so past the return above asSplit is not null.
    const TerminalLayoutNode::Split& split = *node.asSplit();
    if (split.axis == TerminalSplitAxis::vertical) {
        terminalPanePages(split.leading, {frame.x, frame.y, frame.width * 0.5, frame.height}, pages);
        terminalPanePages(split.trailing, {frame.midX(), frame.y, frame.width * 0.5, frame.height}, pages);
    } else {
        terminalPanePages(split.leading, {frame.x, frame.y, frame.width, frame.height * 0.5}, pages);
        terminalPanePages(split.trailing, {frame.x, frame.midY(), frame.width, frame.height * 0.5}, pages);
    }
}

// MARK: navigation history

NavigationHistorySnapshot KestrovaStore::navigationSnapshotForArea(const QUuid& areaID,
                                                                   const NavigationHistorySnapshot& stored) const
{
    // The cache comes first because it can be ahead of the area: recordNavigationLocation writes
    // each visit here, but to the area only when shouldPersistNavigationSnapshot says so. Code
    // that read the area's own snapshot would lose the visits between.
    const auto cached = m_navigationSnapshotCache.constFind(areaID);
    return cached != m_navigationSnapshotCache.constEnd() ? *cached : stored;
}

NavigationHistorySnapshot KestrovaStore::activeNavigationSnapshot() const
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (!area) {
        return {};
    }
    return navigationSnapshotForArea(area->id, area->navigationSnapshot);
}

// Applies a visit to the area's newest history. The cache takes the result each time; the area
// list is set again only for a difference worth keeping, so a caret moving within one file does
// not republish all areas. An unknown area, such as one closed since, is ignored.
void KestrovaStore::recordNavigationLocation(const NavigationLocation& location, const QUuid& areaID)
{
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index) {
        return;
    }
    const NavigationHistorySnapshot stored = m_workspaceAreas[*index].navigationSnapshot;
    NavigationHistorySnapshot snapshot = navigationSnapshotForArea(areaID, stored);
    m_navigationService.apply(NavigationHistoryCommand::visit(location), snapshot);
    m_navigationSnapshotCache.insert(areaID, snapshot);
    if (shouldPersistNavigationSnapshot(snapshot, stored)) {
        QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
        areas[*index].navigationSnapshot = snapshot;
        setWorkspaceAreas(areas);
    }
}

// Returns whether the place was recorded; the answer goes back to the workbench through its
// navigationSettledHandler.
bool KestrovaStore::recordSettledNavigationLocation(const NavigationLocation& location, const QUuid& areaID)
{
    // Reports of where a caret settled come a little after the move. One that comes after the user
    // went elsewhere (a terminal, a panel) would make the place left the current one again while
    // another has the keys, and Back would then lead to what is on screen. It is taken while it is
    // the current place, or while the editor has the keys (the user came back to it).
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index) {
        return false;
    }
    const NavigationHistorySnapshot snapshot =
        navigationSnapshotForArea(areaID, m_workspaceAreas[*index].navigationSnapshot);
    // Compared by id, so a new caret position in the current place still counts as that place.
    const bool current = snapshot.current && snapshot.current->id == location.id;
    // Without a coordinator, or with no focused target, the editor does not count as having the
    // keys, and only the current place is taken.
    const bool editorHasKeys = m_focusCoordinator
        && m_focusCoordinator->focusedTarget() == std::optional(KestrovaFocusTarget::editorPanel());
    if (!current && !editorHasKeys) {
        return false;
    }
    recordNavigationLocation(location, areaID);
    return true;
}

// Steps through the active area's history and shows where it lands. The steps are made on a local
// copy that is stored only once a place to show is found, so a failed step leaves the history as
// it was.
void KestrovaStore::navigate(const NavigationHistoryCommand& command)
{
    if (!m_activeWorkspaceAreaID) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(*m_activeWorkspaceAreaID);
    if (!index) {
        return;
    }
    const QUuid areaID = *m_activeWorkspaceAreaID;
    NavigationHistorySnapshot snapshot =
        navigationSnapshotForArea(areaID, m_workspaceAreas[*index].navigationSnapshot);
    std::optional<NavigationHistoryEvent> event = m_navigationService.apply(command, snapshot);
    // A pane closed since leaves nothing to show: the step goes on to the next place, and when none
    // is left, nothing moves.
    const TerminalLayoutState& layout = m_workspaceAreas[*index].terminalLayout;
    // Only terminal places can be gone: files and virtual documents pass unchecked. The lambda
    // refers to the layout inside m_workspaceAreas, so it must not be used after setWorkspaceAreas
    // below.
    const auto isGone = [&layout](const std::optional<NavigationHistoryEvent>& candidate) {
        const auto* requested = candidate ? std::get_if<NavigationHistoryEvent::NavigationRequested>(&candidate->value)
                                          : nullptr;
        const auto* session =
            requested ? std::get_if<NavigationTarget::TerminalSession>(&requested->location.target.value) : nullptr;
        return session && !layout.panes.contains(TerminalPaneID(session->id));
    };
    // The same command is applied again to the copy that has already moved. With A, then closed
    // pane B, behind the current C, Back lands on B, finds it gone and goes on to A.
    while (event && isGone(event)) {
        event = m_navigationService.apply(command, snapshot);
    }
    if (!event) {
        return;
    }
    // Stored before the place is shown: opening it may report a visit, and
    // recordNavigationLocation would apply that to whatever the cache holds. Unlike there, the
    // area is updated without asking whether the difference is worth it.
    m_navigationSnapshotCache.insert(areaID, snapshot);
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    areas[*index].navigationSnapshot = snapshot;
    setWorkspaceAreas(areas);
    if (const auto* requested = std::get_if<NavigationHistoryEvent::NavigationRequested>(&event->value)) {
        restoreNavigationLocation(requested->location);
    }
}

// Brings the recorded surface up first and gives it the keys afterwards. Kinds of target without a
// case of their own show nothing and leave the keys alone.
void KestrovaStore::restoreNavigationLocation(const NavigationLocation& location)
{
    // The keys go to the place shown, also when the focus model already named its surface (a click
    // on the toolbar's Back leaves the model where it was).
    std::optional<KestrovaFocusTarget> shown;
    std::visit(Overloaded{
                   [&](const NavigationTarget::TerminalSession& session) {
                       applyTerminalLayoutCommand(TerminalLayoutCommand::focusPane(TerminalPaneID(session.id)));
                       shown = KestrovaFocusTarget::terminalPane(TerminalPaneID(session.id));
                   },
                   [&](const NavigationTarget::VirtualDocument&) {
                       // Only the editor area is shown; no document is opened or selected for this
                       // kind.
                       showEditorArea();
                       shown = KestrovaFocusTarget::editorPanel();
                   },
                   // The recorded place, selected and in view; without one the workbench restores the
                   // file's last view state by itself. A selection whose text was edited since is not
                   // applied to whatever stands there now: the step goes to its line.
                   [&](const NavigationTarget::File& file) {
                       // The area is shown and later focused even if there is no workbench to open
                       // the file in.
                       showEditorArea();
                       if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
                           const QUrl url = localfilepath::fileURL(file.path);
                           const auto recorded = location.metadata.values.constFind(
                               QString::fromLatin1(NavigationMetadata::selectedTextKey));
                           const std::optional<QString> recordedText = recorded != location.metadata.values.cend()
                               ? std::optional<QString>(*recorded)
                               : std::nullopt;
                           // The selection and the text recorded with it go through
                           // restorableSelection first, which decides what can still be applied. A
                           // place recorded without text passes none.
                           workbench->openDocument(
                               url, workbench->restorableSelection(url, selectionRange(location.selection), recordedText),
                               false);
                       }
                       shown = KestrovaFocusTarget::editorPanel();
                   },
                   [](const auto&) {},
               },
               location.target.value);
    // Goes to the coordinator directly, without the isOnScreen check: the editor area was just
    // shown, and navigate has already passed over panes that no longer exist.
    if (shown && m_focusCoordinator) {
        m_focusCoordinator->focusTakingKeys(*shown);
    }
    // Showing the editor area may have added a surface, so the map is made again even when no
    // target was focused.
    refreshFocusMap();
}

std::optional<EditorRange> KestrovaStore::selectionRange(const std::optional<NavigationSelection>& selection)
{
    if (!selection) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<NavigationSelection::Text>(&selection->value)) {
        return EditorRange(text->line, text->column, text->line, text->column);
    }
    if (const auto* range = std::get_if<NavigationSelection::Range>(&selection->value)) {
        return EditorRange(range->startLine, range->startColumn, range->endLine, range->endColumn);
    }
    return std::nullopt;
}

// The id depends on the pane alone, so a pane that changes folder remains the same place in the
// history and only its subtitle differs. The target carries the raw pane id, from which navigate
// and restoreNavigationLocation build the TerminalPaneID again.
NavigationLocation KestrovaStore::terminalNavigationLocation(const TerminalPaneID& paneID,
                                                             const QUrl& workingDirectory)
{
    NavigationLocation location;
    location.id = NavigationLocationID(QStringLiteral("terminal:") + paneID.rawValue);
    location.kind = NavigationLocationKind::terminalSession;
    location.title = QStringLiteral("Terminal");
    location.subtitle = fileNameDisplay::visibleText(localfilepath::toLocalText(workingDirectory));
    location.target = NavigationTarget::terminalSession(paneID.rawValue);
    return location;
}

// Decides whether a visit is worth setting the area list again. What counts is the current place's
// target and kind and the ids in both stacks, in order. A new selection, title or metadata alone
// does not count and stays in the cache until a later difference carries it along.
bool KestrovaStore::shouldPersistNavigationSnapshot(const NavigationHistorySnapshot& updated,
                                                    const NavigationHistorySnapshot& stored)
{
    // No current place gives an empty optional, so gaining or losing one counts as a difference.
    const auto target = [](const NavigationHistorySnapshot& s) {
        return s.current ? std::optional(s.current->target) : std::nullopt;
    };
    const auto kind = [](const NavigationHistorySnapshot& s) {
        return s.current ? std::optional(s.current->kind) : std::nullopt;
    };
    const auto ids = [](const QList<NavigationLocation>& stack) {
        QList<NavigationLocationID> result;
        result.reserve(stack.size());
        for (const NavigationLocation& location : stack) {
            result.append(location.id);
        }
        return result;
    };
    // The cheap comparisons come first: the id lists are built only when the current place and the
    // emptiness of both stacks agree.
    return target(updated) != target(stored) || kind(updated) != kind(stored)
        || updated.backStack.isEmpty() != stored.backStack.isEmpty()
        || updated.forwardStack.isEmpty() != stored.forwardStack.isEmpty()
        || ids(updated.backStack) != ids(stored.backStack) || ids(updated.forwardStack) != ids(stored.forwardStack);
}

} // namespace kestrova
