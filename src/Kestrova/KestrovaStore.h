#pragma once

#include "AppMessagingDomain/AppCommand.h"
#include "Kestrova/KestrovaCommand.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaStoreLifecycle.h"
#include "Kestrova/KestrovaWorkspaceArea.h"
#include "Kestrova/TerminalSessionTerminating.h"
#include "NavigationHistoryApplication/NavigationHistoryService.h"
#include "NavigationHistoryDomain/NavigationHistoryCommand.h"
#include "ShellDomain/ShellLayoutService.h"
#include "ShellDomain/ShellThemeMode.h"
#include "TerminalDomain/TerminalLayoutService.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

Q_DECLARE_LOGGING_CATEGORY(lcKestrovaPerformance)

// The application state of one window and the one place it changes: the panel layout, the
// workspace areas with their terminal panes and histories, which area is active, and the focus
// moves between surfaces. Every user intent arrives through handle(). Main thread only.
//
// Observed properties store an equal value silently; a real change emits its signal and `changed`.
// Operations that name an area or pane that does not exist do nothing and report nothing.
class KestrovaStore : public QObject {
    Q_OBJECT

public:
    // Opens the first workspace area at `cwdURL`. `sessions` ends the shells of closed panes; without
    // it there are no sessions to end.
    KestrovaStore(const QUrl& cwdURL, KestrovaFocusCoordinator* focusCoordinator,
                  std::shared_ptr<TerminalSessionTerminating> sessions = {}, QObject* parent = nullptr);
    ~KestrovaStore() override;

    // Observed state.
    const ShellLayoutState& shellLayout() const { return m_shellLayout; }
    void setShellLayout(const ShellLayoutState& layout);
    ShellThemeMode themeMode() const { return m_themeMode; }
    void setThemeMode(ShellThemeMode mode);
    const QList<KestrovaWorkspaceArea>& workspaceAreas() const { return m_workspaceAreas; }
    void setWorkspaceAreas(const QList<KestrovaWorkspaceArea>& areas);
    const std::optional<QUuid>& activeWorkspaceAreaID() const { return m_activeWorkspaceAreaID; }
    void setActiveWorkspaceAreaID(const std::optional<QUuid>& id);

    // The area whose id is the active id; none when no area is active.
    std::optional<KestrovaWorkspaceArea> activeWorkspaceArea() const;
    std::optional<qsizetype> indexOfArea(const QUuid& id) const;

    const QUrl& cwdURL() const { return m_cwdURL; }
    KestrovaFocusCoordinator* focusCoordinator() const { return m_focusCoordinator; }
    const QHash<QUuid, NavigationHistorySnapshot>& navigationSnapshotCache() const { return m_navigationSnapshotCache; }
    KestrovaStoreLifecycle& lifecycle() { return m_lifecycle; }

    // Carries out a command: "handled" for every case but the workspace panel's, which the panel model
    // takes after the store.
    AppCommandHandlingResult handle(const KestrovaCommand& command);

    // Window layout.
    void applyShellLayoutCommand(const ShellLayoutCommand& command);

    // Workspace areas.
    void createWorkspaceArea(const std::optional<QUrl>& url = std::nullopt);
    void renameWorkspaceArea(const QUuid& id, const QString& title);
    void performFocusWorkspaceArea(const QUuid& id);
    void closeWorkspaceArea(const QUuid& id);
    void updateActiveWorkspaceArea(const std::function<void(KestrovaWorkspaceArea&)>& mutate);
    void rerootIdleActiveArea(const QUrl& url);
    // Ends what every area holds, as closing each area would, without changing the state: for a
    // window that closes. Runs once; later calls do nothing.
    void tearDownForWindowClose();

    // Terminal panes.
    void applyTerminalLayoutCommand(const TerminalLayoutCommand& command);
    void showEditorArea();
    void openTerminal();
    void openTerminalAt(const QUrl& url);
    void splitTerminal(TerminalSplitAxis axis);
    // A folder opens a terminal there; anything else shows the editor area and focuses it (documents
    // open there once areas carry an editor). Timed as "workspace.openPath".
    void openWorkspacePath(const QUrl& url);
    void performOpenWorkspacePath(const QUrl& url);
    // Whether the URL names a folder: what is on disk, else whether its path ends in "/".
    static bool isDirectoryURL(const QUrl& url);
    void closeFocusedTerminalPane();
    void closeTerminalPane(const TerminalPaneID& paneID, qsizetype areaIndex);
    void terminateAreaSessions(const KestrovaWorkspaceArea& area);
    // A pane's new working directory, applied to the area that holds the pane, whichever is active.
    // Focus does not move.
    void updatePaneWorkingDirectory(const TerminalPaneID& paneID, const QUrl& url);

    // Focus.
    void applyFocus(const KestrovaFocusTarget& target);
    void refreshFocusMap();
    QList<KestrovaFocusPage> focusNavigationPages() const;
    static void terminalPanePages(const TerminalLayoutNode& node, const KestrovaFocusFrame& frame,
                                  QList<KestrovaFocusPage>& pages);

    // Navigation history.
    NavigationHistorySnapshot navigationSnapshotForArea(const QUuid& areaID,
                                                        const NavigationHistorySnapshot& stored) const;
    NavigationHistorySnapshot activeNavigationSnapshot() const;
    void recordNavigationLocation(const NavigationLocation& location, const QUuid& areaID);
    void navigate(const NavigationHistoryCommand& command);
    void restoreNavigationLocation(const NavigationLocation& location);
    static NavigationLocation terminalNavigationLocation(const TerminalPaneID& paneID, const QUrl& workingDirectory);
    static bool shouldPersistNavigationSnapshot(const NavigationHistorySnapshot& updated,
                                                const NavigationHistorySnapshot& stored);

    // Timing. measureOperation runs `body` inside a "KestrovaOperation" interval and writes one
    // performance line named `name`.
    void measureOperation(const QString& name, const QString& detail, const std::function<void()>& body);
    static void logPerformanceEvent(const QString& event, std::optional<double> durationMs, const QString& details);
    // "event=<e> durationMs=<%.2f or -> [peakRSSBytes=<n>] <details>", whatever the process locale.
    static QString performanceLine(const QString& event, std::optional<double> durationMs,
                                   std::optional<qint64> peakRSSBytes, const QString& details);
    // The process's peak resident set size in bytes, none when the system does not tell.
    static std::optional<qint64> peakResidentSetBytes();

Q_SIGNALS:
    void shellLayoutChanged();
    void themeModeChanged();
    void workspaceAreasChanged();
    void activeWorkspaceAreaIDChanged();
    void changed();

private:
    void performCreateWorkspaceArea(const QUrl& url);
    void performOpenTerminal(const QUrl& url);
    void terminateSessionLater(const TerminalPaneID& paneID);
    bool editorWorkbenchIsIdle(const QUuid& areaID) const;
    void notifyAreasChanged();

    ShellLayoutState m_shellLayout;
    ShellThemeMode m_themeMode = ShellThemeMode::system;
    QList<KestrovaWorkspaceArea> m_workspaceAreas;
    std::optional<QUuid> m_activeWorkspaceAreaID;
    ShellLayoutService m_shellLayoutService;
    TerminalLayoutService m_terminalLayoutService;
    NavigationHistoryService m_navigationService;
    QHash<QUuid, NavigationHistorySnapshot> m_navigationSnapshotCache;
    KestrovaStoreLifecycle m_lifecycle;
    QUrl m_cwdURL;
    QPointer<KestrovaFocusCoordinator> m_focusCoordinator;
    std::shared_ptr<TerminalSessionTerminating> m_sessions;
    bool m_tornDown = false;
};

} // namespace kestrova
