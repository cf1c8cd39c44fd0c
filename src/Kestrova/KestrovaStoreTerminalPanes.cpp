// Terminal panes of the active area: opening, splitting, closing (their shells end on a later turn of
// the main loop), working-directory reports, and opening a workspace path as a terminal or an editor.

#include "Kestrova/KestrovaStore.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaStoreSupport.h"
#include "TerminalDomain/FileURL.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sys/stat.h>

namespace kestrova {

using kestrovastore::focusedPane;
using kestrovastore::paneIDsInOrder;

void KestrovaStore::applyTerminalLayoutCommand(const TerminalLayoutCommand& command)
{
    updateActiveWorkspaceArea([&](KestrovaWorkspaceArea& area) { applyLayoutCommandToArea(command, area); });
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocus(KestrovaFocusTarget::terminalPane(*pane));
    }
}

void KestrovaStore::applyLayoutCommandToArea(const TerminalLayoutCommand& command, KestrovaWorkspaceArea& area) const
{
    const QList<QUrl> folders = workspaceRootsForArea(area);
    const bool hadPanes = !area.terminalLayout.panes.isEmpty();
    m_terminalLayoutService.apply(command, area.terminalLayout);
    if (hadPanes && area.terminalLayout.panes.isEmpty() && !folders.isEmpty()) {
        area.rootURL = fileurl::standardized(folders.first());
    }
}

void KestrovaStore::openTerminal()
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    openTerminalAt(area ? area->rootURL : m_cwdURL);
}

void KestrovaStore::openTerminalAt(const QUrl& url)
{
    const QString detail = QStringLiteral("cwd=") + fileNameDisplay::visibleText(localfilepath::toLocalText(fileurl::standardized(url)));
    measureOperation(QStringLiteral("terminal.open.layout"), detail, [&] { performOpenTerminal(url); });
}

void KestrovaStore::openWorkspacePath(const QUrl& url, std::optional<KestrovaKeysMoment> askedAt)
{
    const QString detail = QStringLiteral("path=") + fileurl::standardized(url).path();
    measureOperation(QStringLiteral("workspace.openPath"), detail, [&] { performOpenWorkspacePath(url, askedAt); });
}

void KestrovaStore::performOpenWorkspacePath(const QUrl& url, std::optional<KestrovaKeysMoment> askedAt)
{
    if (isDirectoryURL(url)) {
        openTerminalAt(url);
        return;
    }
    showInEditorArea([&](EditorWorkbenchStore& workbench) { workbench.openDocument(url, std::nullopt, true); },
                     askedAt);
    refreshFocusMap();
}

bool KestrovaStore::isDirectoryURL(const QUrl& url)
{
    // By the URL's exact bytes: a name that is not UTF-8 must not be taken for its look-alike.
    if (const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url)) {
        struct stat status {};
        if (::stat(path->bytes().constData(), &status) == 0) {
            return S_ISDIR(status.st_mode);
        }
    }
    return url.path().endsWith(QLatin1Char('/'));
}

void KestrovaStore::performOpenTerminal(const QUrl& url)
{
    // A new pane shares the focused pane's room side by side, as a split does, and is refused where
    // a split would be: a pane squeezed to a column or two stays so, holding a shell out of sight.
    if (const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea(); area && area->terminalLayout.root) {
        const TerminalLayoutState& layout = area->terminalLayout;
        const TerminalPaneID target = layout.focusedPaneID && layout.panes.contains(*layout.focusedPaneID)
                && layout.root->contains(*layout.focusedPaneID)
            ? *layout.focusedPaneID
            : layout.root->firstPaneID();
        if (m_paneRoomQuery && !m_paneRoomQuery(target, TerminalSplitAxis::vertical)) {
            postNotice(QStringLiteral("No new pane: too narrow for two panes side by side"));
            return;
        }
    }
    rerootIdleActiveArea(url);
    applyTerminalLayoutCommand(TerminalLayoutCommand::openTerminal(url));
    scheduleIndexing(true);
    refreshFocusMap();
}

void KestrovaStore::splitTerminal(TerminalSplitAxis axis)
{
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        if (m_paneRoomQuery && !m_paneRoomQuery(*pane, axis)) {
            postNotice(axis == TerminalSplitAxis::vertical
                           ? QStringLiteral("Not split: too narrow for two panes side by side")
                           : QStringLiteral("Not split: too short for two panes one above the other"));
            return;
        }
        applyTerminalLayoutCommand(TerminalLayoutCommand::splitFocusedPane(axis));
        scheduleIndexing(true);
    } else {
        openTerminal();
    }
}

void KestrovaStore::postNotice(const QString& text)
{
    m_lastNotice = text;
    Q_EMIT noticePosted(text);
}

void KestrovaStore::closeFocusedTerminalPane()
{
    const std::optional<KestrovaWorkspaceArea> area = activeWorkspaceArea();
    if (const std::optional<TerminalPaneID> pane = focusedPane(area)) {
        closeTerminalPane(*pane, *indexOfArea(area->id));
    }
}

void KestrovaStore::closeTerminalPane(const TerminalPaneID& paneID, qsizetype areaIndex)
{
    if (areaIndex < 0 || areaIndex >= m_workspaceAreas.size()) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    KestrovaWorkspaceArea& area = areas[areaIndex];
    applyLayoutCommandToArea(TerminalLayoutCommand::closePane(paneID), area);
    if (area.terminalLayout.panes.isEmpty()) {
        m_navigationSnapshotCache.remove(area.id);
        area.navigationSnapshot = NavigationHistorySnapshot();
    }
    setWorkspaceAreas(areas);
    terminateSessionLater(paneID);

    const std::optional<KestrovaWorkspaceArea> active = activeWorkspaceArea();
    // The closed pane may have held the keys: they go to what is left, even when that was asked for
    // before.
    if (const std::optional<TerminalPaneID> pane = focusedPane(active)) {
        applyFocusTakingKeys(KestrovaFocusTarget::terminalPane(*pane));
    } else if (active && active->isEditorAreaVisible) {
        applyFocusTakingKeys(KestrovaFocusTarget::editorPanel());
    } else if (m_shellLayout.leftPanel.isVisible) {
        applyFocusTakingKeys(KestrovaFocusTarget::leftPanel());
    } else if (m_shellLayout.rightPanel.isVisible) {
        applyFocusTakingKeys(KestrovaFocusTarget::rightPanel());
    }
    scheduleIndexing(false);
    refreshFocusMap();
}

void KestrovaStore::terminateAreaSessions(const KestrovaWorkspaceArea& area)
{
    for (const TerminalPaneID& paneID : paneIDsInOrder(area.terminalLayout)) {
        terminateSessionLater(paneID);
    }
}

void KestrovaStore::terminateSessionLater(const TerminalPaneID& paneID)
{
    if (!m_sessions) {
        return;
    }
    // On a later turn of the main loop, so the view that showed the pane is gone first. Not tied to
    // the store: the shell ends even when the window closes in the meantime.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sessions = m_sessions, id = paneID.rawValue] { sessions->terminateSession(id); }, Qt::QueuedConnection);
}

void KestrovaStore::updatePaneWorkingDirectory(const TerminalPaneID& paneID, const QUrl& url)
{
    // Background areas keep reporting too: the report belongs to the area holding the pane, and it
    // must not pull focus away from wherever the user is now.
    std::optional<qsizetype> index;
    for (qsizetype candidate = 0; candidate < m_workspaceAreas.size(); ++candidate) {
        if (m_workspaceAreas[candidate].terminalLayout.panes.contains(paneID)) {
            index = candidate;
            break;
        }
    }
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    applyLayoutCommandToArea(TerminalLayoutCommand::updatePaneWorkingDirectory(paneID, url), areas[*index]);
    const QUuid areaID = areas[*index].id;
    setWorkspaceAreas(areas);
    recordNavigationLocation(terminalNavigationLocation(paneID, url), areaID);
    // The folder there now is the one the pane's shell went to: the editor holds its files against
    // that folder, not against whatever comes to bear its name later.
    if (EditorWorkbenchStore* workbench = m_editorWorkbenches.value(areaID)) {
        workbench->takeWorkspaceFolder(fileurl::standardized(url));
    }
}

void KestrovaStore::takePaneFoldersFromShells(const QUuid& areaID, const QUrl& root)
{
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index || !m_sessions) {
        return;
    }
    const QString rootPath = fileurl::standardized(root).path();
    const QString below = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    // Picked first: each pane's report changes the areas as it is made.
    QStringList panes;
    for (const TerminalPane& pane : std::as_const(m_workspaceAreas[*index].terminalLayout.panes)) {
        const QString path = fileurl::standardized(pane.cwdURL).path();
        if (path == rootPath || path.startsWith(below)) {
            panes.append(pane.id.rawValue);
        }
    }
    for (const QString& pane : std::as_const(panes)) {
        if (m_sessions) {
            m_sessions->takeFolderFromShell(pane);
        }
    }
}

} // namespace kestrova
