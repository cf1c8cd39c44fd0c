#pragma once

#include "Kestrova/KestrovaFolderWatcher.h"
#include "AppMessagingDomain/AppCommand.h"
#include "CommandPalette/CommandPaletteStore.h"
#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "EditorUI/EditorThemeMode.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Kestrova/KestrovaCommand.h"
#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaStoreLifecycle.h"
#include "Kestrova/KestrovaWorkspaceArea.h"
#include "Kestrova/TerminalSessionTerminating.h"
#include "NavigationHistoryApplication/NavigationHistoryService.h"
#include "NavigationHistoryDomain/NavigationHistoryCommand.h"
#include "ShellDomain/ShellLayoutService.h"
#include "ShellDomain/ShellThemeMode.h"
#include "TerminalDomain/TerminalLayoutService.h"
#include "WorkspaceIndexing/WorkspaceIndexingCollectionCoordinator.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

class EditorWorkbenchFileAccess;
class EditorWorkbenchStore;
class LanguageServerClient;
struct LSPProcessConfiguration;

Q_DECLARE_LOGGING_CATEGORY(lcKestrovaPerformance)

// The application state of one window and the one place it changes: the panel layout, the
// workspace areas with their terminal panes and histories, which area is active, the focus moves
// between surfaces, the editor theme, the background index of the active area's folders and the
// command palette that reads it. Every user intent arrives through handle(). Main thread only.
//
// Observed properties store an equal value silently; a real change emits its signal and `changed`.
// Operations that name an area or pane that does not exist do nothing and report nothing.
// Programs still running in the panes of what is about to close (an area, or the window), as the
// question before closing names them.
struct KestrovaRunningPrograms {
    // What closes, as the question names it: an area's title, or empty for the window.
    QString areaTitle;
    // One line per pane that runs one: the program's name, and for the window the area it runs in.
    QStringList programs;
};
// Asks whether to close and end the programs; answers once, true to go on.
using KestrovaRunningProgramsPrompt = std::function<void(const KestrovaRunningPrograms&, std::function<void(bool)>)>;

class KestrovaStore : public QObject {
    Q_OBJECT

public:
    // Opens the first workspace area at `cwdURL`. `sessions` ends the shells of closed panes; without
    // it there are no sessions to end.
    KestrovaStore(const QUrl& cwdURL, KestrovaFocusCoordinator* focusCoordinator,
                  std::shared_ptr<TerminalSessionTerminating> sessions = {}, QObject* parent = nullptr,
                  std::optional<TerminalPaneID> firstPaneID = std::nullopt);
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
    EditorThemeMode editorThemeMode() const { return m_editorThemeMode; }
    // What the palette's index provider reads.
    const WorkspaceIndexCollectionState& indexingState() const { return m_indexingState; }
    void setIndexingState(const WorkspaceIndexCollectionState& state);
    // The roots last scheduled for indexing, as their signature ("" before the first schedule).
    const QString& indexingRootsSignature() const { return m_indexingRootsSignature; }
    void setIndexingRootsSignature(const QString& signature);
    // Finished index states by roots signature, and those signatures least recently used first.
    const QHash<QString, WorkspaceIndexCollectionState>& indexingStateCache() const { return m_indexingStateCache; }
    const QStringList& indexingStateCacheAccessOrder() const { return m_indexingStateCacheAccessOrder; }
    static constexpr qsizetype maximumCachedIndexingStates = 8;

    CommandPaletteStore& commandPaletteStore() const { return *m_commandPaletteStore; }
    const std::shared_ptr<WorkspaceIndexingCollectionCoordinator>& indexingCoordinator() const
    {
        return m_indexingCoordinator;
    }

    // The area whose id is the active id; none when no area is active.
    std::optional<KestrovaWorkspaceArea> activeWorkspaceArea() const;
    std::optional<qsizetype> indexOfArea(const QUuid& id) const;

    // Editor workbenches, one per area under the area's id; the store owns them.
    const QHash<QUuid, EditorWorkbenchStore*>& editorWorkbenches() const { return m_editorWorkbenches; }
    // The active area's workbench; none without an active area or a workbench for it.
    EditorWorkbenchStore* activeEditorWorkbench() const;
    // A file or folder was renamed or moved in the workspace panel: the editors open on it follow.
    void fileMoved(const QUrl& from, const QUrl& to);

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
    // What the area's close command does: `closeWorkspaceArea` once the user agreed to end the programs
    // still running in its panes (`runningProgramsPrompt`), and its editors' texts are on disk or the
    // user chose what becomes of them (`closeKeepingUnsavedEdits`).
    void requestCloseWorkspaceArea(const QUuid& id);
    // Keeps the editor texts that are not on disk (failed or held-back saves) in the recovery folder,
    // for the next launch to offer: the application is about to end without asking.
    void keepUnsavedEditorTexts();
    // The same for every area, before the window closes: runs `close` when it may close, `kept` when
    // it stays open.
    void requestWindowClose(std::function<void()> close, std::function<void()> kept = {});
    // The programs running in the panes of `areas` now (the area named on each line when `nameAreas`).
    KestrovaRunningPrograms runningPrograms(const QList<KestrovaWorkspaceArea>& areas, bool nameAreas) const;
    // Asks before anything ends a program running in a pane: both closes above ask through it. Without
    // it they close as asked (the window's teardown ends such programs too).
    KestrovaRunningProgramsPrompt runningProgramsPrompt;
    // Asks about editor texts that are not on disk before they go away; every workbench asks through
    // it. Without it nothing holding such a text closes (but the window's teardown).
    EditorWorkbenchUnsavedEditsPrompt unsavedEditsPrompt;
    void updateActiveWorkspaceArea(const std::function<void(KestrovaWorkspaceArea&)>& mutate);
    void rerootIdleActiveArea(const QUrl& url);
    // Ends what every area holds, as closing each area would, without changing the state: for a
    // window that closes. Runs once; later calls do nothing.
    void tearDownForWindowClose();

    // Terminal panes.
    void applyTerminalLayoutCommand(const TerminalLayoutCommand& command);
    void showEditorArea();
    // Shows the editor area, carries `action` out on the active area's workbench when it has one, and
    // focuses the editor.
    // Shows the editor area, does `action` in the active area's workbench and gives the editor the
    // keys, unless the opening answers a request made at `askedAt` and the keys moved since: then
    // what opened shows and the keys stay where the user put them.
    void showInEditorArea(const std::function<void(EditorWorkbenchStore&)>& action,
                          std::optional<KestrovaKeysMoment> askedAt = std::nullopt);
    void openTerminal();
    void openTerminalAt(const QUrl& url);
    // Splits the focused pane, unless the room query says its view cannot hold two panes along the
    // axis: then nothing changes but a notice saying why, and the pane keeps the keyboard (a pane
    // squeezed to nothing would take it, and the user's typing, out of sight). A new pane is refused
    // the same way when the pane it would share (side by side) has no room.
    void splitTerminal(TerminalSplitAxis axis);
    // The last brief notice (why something asked for was not done); views show each as it comes.
    const QString& lastNotice() const { return m_lastNotice; }
    // Whether a pane's view has room to be split along an axis; the view showing the panes answers.
    // Without one every split is made.
    using PaneRoomQuery = std::function<bool(const TerminalPaneID&, TerminalSplitAxis)>;
    void setPaneRoomQuery(PaneRoomQuery query) { m_paneRoomQuery = std::move(query); }
    // A folder opens a terminal there; anything else shows the editor area and focuses it (documents
    // open there once areas carry an editor). Timed as "workspace.openPath".
    void openWorkspacePath(const QUrl& url, std::optional<KestrovaKeysMoment> askedAt = std::nullopt);
    void performOpenWorkspacePath(const QUrl& url, std::optional<KestrovaKeysMoment> askedAt);
    // Whether the URL names a folder: what is on disk, else whether its path ends in "/".
    static bool isDirectoryURL(const QUrl& url);
    void closeFocusedTerminalPane();
    void closeTerminalPane(const TerminalPaneID& paneID, qsizetype areaIndex);
    void terminateAreaSessions(const KestrovaWorkspaceArea& area);
    // A pane's new working directory, applied to the area that holds the pane, whichever is active.
    // Focus does not move.
    void updatePaneWorkingDirectory(const TerminalPaneID& paneID, const QUrl& url);
    // The panes of the area in `root` or below it take their folders again from their shells.
    void takePaneFoldersFromShells(const QUuid& areaID, const QUrl& root);

    // Editor panes. Both show the editor area, split the active workbench's focused group and move
    // focus there.
    void splitEditorRight();
    void splitEditorDown();
    // Shows the comparison in the active area's editor and focuses it.
    void openComparison(const EditorComparisonDocument& document, std::optional<KestrovaKeysMoment> askedAt);

    // Editor workbenches. A new one reads and writes files through the store, finds a file's
    // workspace folder among the area's roots, starts language servers over stdio and reports its
    // navigation and its last tab closing back to the store.
    EditorWorkbenchStore* makeEditorWorkbench(const KestrovaWorkspaceArea& area);
    // The file's text; an unreadable or non-UTF-8 file gives the empty string.
    static QString readTextFile(const QUrl& url);
    // The first of the area's roots that holds the file, else its first root, else the file's folder.
    QUrl workspaceRootForFile(const QUrl& fileURL, const QUuid& areaID) const;
    // Writes the text atomically on a background queue; saves run one after another, in order.
    void saveTextFile(std::shared_ptr<EditorWorkbenchFileAccess> files, const QUrl& url, const FrozenText& text,
                      EditorWorkbenchSaveMode mode, EditorWorkbenchStore::WritePlaceCheck mayWriteAt,
                      EditorWorkbenchStore::SaveCompletion completion);
    static QCoro::Task<std::shared_ptr<LanguageServerClient>> makeLanguageServerClient(
        LSPProcessConfiguration configuration);
    // Hides the area's editor area once its workbench has no tab, and moves focus away from it when
    // the area is the active one.
    void editorWorkbenchDidBecomeEmpty(const QUuid& areaID);

    // Editor theme. Setting a different mode stores its raw value under the user setting
    // "kestrova.editor.theme"; an equal mode writes nothing.
    void setEditorThemeMode(EditorThemeMode mode);
    // The stored setting; absent or naming no mode (letter case counts) gives `system`.
    static EditorThemeMode storedEditorThemeMode();
    // The mode whose raw value is exactly `text`.
    static std::optional<EditorThemeMode> decodeEditorThemeMode(const QString& text);

    // Indexing. The active area's folders are indexed in the background whenever that set of
    // folders changes; `debounce` waits 0.35 s first, so that a burst of changes makes one run.
    // Finished results of the last eight sets are kept and shown at once when a set comes back.
    void scheduleIndexing(bool debounce);
    QList<WorkspaceDescriptor> indexingRoots() const;
    // The panes' working directories in pane order, or the root folder of an area without panes
    // (where it was made, or the folder its last pane was in), without duplicates or folders inside
    // another.
    static QList<QUrl> workspaceRootsForArea(const KestrovaWorkspaceArea& area);
    QList<QUrl> workspaceRootsForAreaID(const QUuid& id) const;
    // Drops every folder lying inside another folder of the list; equal folders stay.
    static QList<QUrl> normalizeRoots(const QList<QUrl>& urls);
    static bool isNestedRoot(const QString& key, const QStringList& keys);
    static WorkspaceDescriptor indexingDescriptor(const QUrl& root);
    // The root paths joined with "|".
    static QString rootsSignature(const QList<WorkspaceDescriptor>& roots);
    static WorkspaceIndexingConfiguration indexingConfiguration();
    // A finished state kept for `signature`, marked as just used; none for the empty signature.
    std::optional<WorkspaceIndexCollectionState> cachedIndexingState(const QString& signature);
    // An update of the run scheduled for `signature`; dropped when the store is gone or the roots
    // changed since.
    static void applyIndexingState(const QPointer<KestrovaStore>& store, const QString& signature,
                                   const WorkspaceIndexCollectionState& state);
    // Keeps finished, non-empty states only.
    void cacheIndexingState(const WorkspaceIndexCollectionState& state, const QString& signature);
    void touchIndexingStateCache(const QString& signature);
    void evictIndexingStates();
    // Runs of any store still under way (they outlive a store that goes while they index).
    static qint64 indexingRunsInFlight();

    // Command palette. The providers (the index's files and symbols, then the commands below) and
    // the sink that sends a chosen entry back through `commandBus` as `commandPaletteAction`.
    void installCommandPaletteProviders(const std::shared_ptr<KestrovaCommandBus>& commandBus);
    static CommandPaletteActionSink paletteActionSink(const std::shared_ptr<KestrovaCommandBus>& commandBus);
    // The seven fixed commands, then one editor theme entry per mode.
    static QList<CommandPaletteItem> staticPaletteItems();
    static QList<CommandPaletteItem> editorThemePaletteItems();
    static CommandPaletteItem editorThemePaletteItem(EditorThemeMode mode);
    void handleCommandPaletteAction(const CommandPaletteAction& action);
    // Told of an entry the moment it is chosen, before its action comes through the bus: a file to
    // open in the editor has its language server started now, and the keys typed from now on are
    // announced as the editor's (`editorKeysAwaited`).
    void paletteEntryChosen(const CommandPaletteAction& action);
    // Carries out a command identifier of the entries above; anything else does nothing.
    void runPaletteCommand(const QString& id);

    // Focus. Both refuse the editor while the active area shows none, and a pane its layout does not
    // hold: a request made before the editor's last file closed (a view's focus-in on its way out, an
    // answer) must not leave the keys with nothing on screen.
    bool isOnScreen(const KestrovaFocusTarget& target) const;
    void applyFocus(const KestrovaFocusTarget& target);
    // Like applyFocus, for a target that is to take the keys now even when it was asked for before:
    // something was opened in it, or the widget holding the keys went away.
    void applyFocusTakingKeys(const KestrovaFocusTarget& target);
    void refreshFocusMap();
    QList<KestrovaFocusPage> focusNavigationPages() const;
    static void terminalPanePages(const TerminalLayoutNode& node, const KestrovaFocusFrame& frame,
                                  QList<KestrovaFocusPage>& pages);

    // Navigation history.
    NavigationHistorySnapshot navigationSnapshotForArea(const QUuid& areaID,
                                                        const NavigationHistorySnapshot& stored) const;
    NavigationHistorySnapshot activeNavigationSnapshot() const;
    void recordNavigationLocation(const NavigationLocation& location, const QUuid& areaID);
    // A place that settled after the fact (its caret or view moved): taken only while it is still the
    // area's current place or the editor has the keys; answers whether it was taken.
    bool recordSettledNavigationLocation(const NavigationLocation& location, const QUuid& areaID);
    void navigate(const NavigationHistoryCommand& command);
    void restoreNavigationLocation(const NavigationLocation& location);
    static NavigationLocation terminalNavigationLocation(const TerminalPaneID& paneID, const QUrl& workingDirectory);
    // The editor range a recorded text or range selection names; none for any other or none.
    static std::optional<EditorRange> selectionRange(const std::optional<NavigationSelection>& selection);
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
    void editorThemeModeChanged();
    void indexingStateChanged();
    void indexingRootsSignatureChanged();
    void indexingStateCacheChanged();
    // An editor's text reached its file (on the main thread, after the write).
    void textFileSaved(const QUrl& url);
    void editorWorkbenchesChanged();
    void changed();
    // A brief notice for the user, shown for a moment.
    void noticePosted(const QString& text);
    // The file is about to open in the active area's editor, which is to take the keys typed from
    // now on, even those that come before it is built and its text is in.
    void editorKeysAwaited(const QUrl& url);
    // A choice in the palette waits for the entries of the text as typed: the keys typed from now
    // on follow it.
    void paletteChoiceAwaited();

public:
    // Files created, deleted or renamed in the indexed folders lead to a new indexing run this long
    // after the first change (later changes ride along).
    static constexpr std::chrono::milliseconds kReindexDelay{1000};
    // The folders of the last finished index, watched for such changes.
    const KestrovaFolderWatcher& indexFolderWatcher() const { return *m_indexFolderWatcher; }
    KestrovaFolderWatcher& indexFolderWatcher() { return *m_indexFolderWatcher; }

private:
    void followIndexedFolders(const WorkspaceIndexCollectionState& state);
    void reindexAfterFileChanges();
    void performCreateWorkspaceArea(const QUrl& url);
    void performOpenTerminal(const QUrl& url);
    void postNotice(const QString& text);
    void terminateSessionLater(const TerminalPaneID& paneID);
    bool editorWorkbenchIsIdle(const QUuid& areaID) const;
    void notifyAreasChanged();
    // Every change to an area's panes passes here. An area whose last pane goes stays in the folder
    // that pane was in: its root folder becomes that folder, so the area's folders (its files in the
    // palette and the panel, what its editor may write) stay what they were until a pane of it is
    // somewhere again.
    void applyLayoutCommandToArea(const TerminalLayoutCommand& command, KestrovaWorkspaceArea& area) const;

    ShellLayoutState m_shellLayout;
    ShellThemeMode m_themeMode = ShellThemeMode::system;
    QList<KestrovaWorkspaceArea> m_workspaceAreas;
    std::optional<QUuid> m_activeWorkspaceAreaID;
    EditorThemeMode m_editorThemeMode = EditorThemeMode::system;
    WorkspaceIndexCollectionState m_indexingState;
    CommandPaletteStore* m_commandPaletteStore = nullptr;
    // When the palette's last choice was made (its Return), for the opening its action brings.
    std::optional<KestrovaKeysMoment> m_paletteChoiceMadeAt;
    ShellLayoutService m_shellLayoutService;
    TerminalLayoutService m_terminalLayoutService;
    NavigationHistoryService m_navigationService;
    QHash<QUuid, NavigationHistorySnapshot> m_navigationSnapshotCache;
    KestrovaStoreLifecycle m_lifecycle;
    std::shared_ptr<WorkspaceIndexingCollectionCoordinator> m_indexingCoordinator;
    QString m_indexingRootsSignature;
    QHash<QString, WorkspaceIndexCollectionState> m_indexingStateCache;
    QStringList m_indexingStateCacheAccessOrder;
    QTimer m_indexingPause;
    std::function<void()> m_pendingIndexingRun;
    KestrovaFolderWatcher* m_indexFolderWatcher = nullptr;
    QTimer m_reindexTimer;
    // When the current folders' last indexing run started.
    QDateTime m_indexRunStartedAt;
    QUrl m_cwdURL;
    QPointer<KestrovaFocusCoordinator> m_focusCoordinator;
    std::shared_ptr<TerminalSessionTerminating> m_sessions;
    PaneRoomQuery m_paneRoomQuery;
    QString m_lastNotice;
    QHash<QUuid, EditorWorkbenchStore*> m_editorWorkbenches;
    // One per area's workbench: what each read and wrote, so that one area's save shows in another
    // as a change made outside it rather than being saved over.
    QHash<QUuid, std::shared_ptr<EditorWorkbenchFileAccess>> m_editorFiles;
    // One thread: saves of the same file land in the order they were made.
    QThreadPool m_saveQueue;
    bool m_tornDown = false;
};

} // namespace kestrova
