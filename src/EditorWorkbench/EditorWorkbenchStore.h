#pragma once

#include "EditorDomain/EditorComparisonDocument.h"
#include "EditorDomain/EditorHostCommand.h"
#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorLayoutService.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorViewState.h"
#include "EditorDomain/EditorWindowState.h"
#include "EditorUI/EditorThemeMode.h"
#include "NavigationHistoryDomain/NavigationLocation.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace kestrova {

class EditorCoordinator;
class LanguageServerManager;

// The controller of one workspace area's editor: the window state (split layout, groups and their
// tabs, focus, view states), one coordinator per open document, the documents behind comparison
// tabs, and the per-document bookkeeping of loads, saves, navigation and language servers. A QObject
// on the main thread; its operations never suspend and never fail: an absent group, tab or handler
// makes an operation do nothing (or skips the handler).
//
// Published state is `windowState` and `editorThemeMode`; `willChange` is emitted before either is
// replaced. Every per-document table is keyed by the document URL in standardized form (`documentKey`),
// and the tabs the store opens carry that form as their `bufferID`.
class EditorWorkbenchStore final : public QObject {
    Q_OBJECT

public:
    using TextLoader = std::function<QString(const QUrl&)>;
    using WorkspaceRootProvider = std::function<std::optional<QUrl>(const QUrl&)>;
    using SaveHandler = std::function<void(const QUrl&, const QString&)>;
    using HostCommandHandler = std::function<void(const EditorHostCommand&)>;
    using NavigationHandler = std::function<void(const NavigationLocation&)>;
    using ViewStateHandler = std::function<void(const QUrl&, const EditorViewState&)>;
    using DidBecomeEmptyHandler = std::function<void()>;

    static constexpr std::uint64_t kLanguageServerChangeDebounceNanoseconds = 180'000'000;
    static constexpr std::uint64_t kSaveDebounceNanoseconds = 300'000'000;
    static constexpr std::uint64_t kNavigationSelectionDebounceNanoseconds = 220'000'000;

    // Without an initial state the area starts with one empty, focused group. The text loader may be
    // called from any thread. The manager may be null (nothing to shut down then).
    EditorWorkbenchStore(std::optional<EditorWindowState> initialWindowState, TextLoader textLoader,
                         WorkspaceRootProvider workspaceRootProvider, EditorThemeMode editorThemeMode,
                         std::shared_ptr<LanguageServerManager> languageServerManager,
                         SaveHandler saveHandler = {}, HostCommandHandler hostCommandHandler = {},
                         QObject* parent = nullptr);
    ~EditorWorkbenchStore() override;

    // A file URL with "." and ".." path segments resolved; any other URL unchanged.
    static QUrl documentKey(const QUrl& url);

    // Published state. The views may replace the window state directly (focus and split changes).
    const EditorWindowState& windowState() const { return m_windowState; }
    void setWindowState(EditorWindowState state);
    EditorThemeMode editorThemeMode() const { return m_editorThemeMode; }

    // Handlers the host sets after construction; absent ones are skipped.
    NavigationHandler navigationHandler;
    ViewStateHandler viewStateHandler;
    DidBecomeEmptyHandler didBecomeEmptyHandler;

    std::uint64_t languageServerChangeDebounceNanoseconds = kLanguageServerChangeDebounceNanoseconds;
    std::uint64_t saveDebounceNanoseconds = kSaveDebounceNanoseconds;
    std::uint64_t navigationSelectionDebounceNanoseconds = kNavigationSelectionDebounceNanoseconds;

    // Opens the document in the focused group (else any group; with no group at all, nothing),
    // re-selecting a tab of that group already showing it, and focuses that group.
    void openDocument(const QUrl& url, std::optional<EditorRange> selection, bool emitNavigationNow);
    void selectTab(const QUuid& tabID, const EditorGroupID& groupID);
    // Closes the tab; an emptied group leaves the layout (the last one gives way to a new empty one).
    void closeTab(const QUuid& tabID, const EditorGroupID& groupID);
    void closeActiveTab();
    void focusGroup(const EditorGroupID& groupID);
    void splitRight();
    void splitDown();
    void setEditorThemeMode(EditorThemeMode mode);
    bool hasOpenTabs() const;
    std::optional<EditorTab> activeTab() const;
    // Hands every waiting text to the save handler, stops all work and forgets every document; the
    // window state stays as it is.
    void closeWorkbench();

    // The tab's document's coordinator, created on first request. Owned by the store.
    EditorCoordinator* coordinator(const EditorTab& tab);
    std::optional<EditorComparisonDocument> comparisonDocument(const EditorTab& tab) const;

    // The documents that have a coordinator, for the views and tests.
    QList<QUrl> openDocumentKeys() const { return m_coordinators.keys(); }
    bool hasPendingDocumentInitialState(const QUrl& key) const
    {
        return m_pendingDocumentInitialStates.contains(key);
    }

signals:
    // Sent before `windowState` or `editorThemeMode` is replaced.
    void willChange();

private:
    using PendingDocumentInitialState = std::variant<EditorRange, EditorViewState>;

    // A cancellable piece of background work of the store.
    struct TaskHandle {
        std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
        void cancel() const { stop->request_stop(); }
    };
    struct LanguageServerAttachTask {
        QUuid id;
        TaskHandle task;
    };
    struct LanguageServerSessionKey {
        QString descriptorID;
        QString workspaceRootPath;
        bool operator==(const LanguageServerSessionKey&) const = default;
        friend size_t qHash(const LanguageServerSessionKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.descriptorID, key.workspaceRootPath);
        }
    };
    struct PendingLanguageServerChange {
        EditorLanguageIdentifier language;
        QString text;
        qint64 version = 0;
        QUrl workspaceRoot;
    };

    template <typename Change>
    void changeWindowState(Change&& change)
    {
        EditorWindowState next = m_windowState;
        change(next);
        setWindowState(std::move(next));
    }

    std::optional<EditorGroupID> targetGroupID() const;
    std::optional<EditorViewState> storedViewState(const QUrl& key) const;
    void applyInitialState(const PendingDocumentInitialState& state, EditorCoordinator& coordinator);
    void cancelAllTasks();
    void dispatchSave(const QUrl& key, const QString& reason);

    // Steps whose work belongs to the document, autosave, navigation, comparison and language-server
    // parts of the workbench; they do nothing yet.
    void startDocumentLoad(const QUrl& key, EditorCoordinator& coordinator);
    void recordNavigationLocation(const EditorTab& tab, EditorCoordinator& coordinator, bool emitNow);
    void emitComparisonNavigationLocation(const QUrl& key);
    // Forgets a document once no tab of any group shows it.
    void releaseDocument(const QUrl& key);
    void shutDownLanguageServers();

    EditorWindowState m_windowState;
    EditorThemeMode m_editorThemeMode;
    EditorLayoutService m_layoutService;
    EditorGroupService m_groupService;
    TextLoader m_textLoader;
    WorkspaceRootProvider m_workspaceRootProvider;
    SaveHandler m_saveHandler;
    HostCommandHandler m_hostCommandHandler;
    std::shared_ptr<LanguageServerManager> m_languageServerManager;

    QHash<QUrl, std::shared_ptr<EditorCoordinator>> m_coordinators;
    QHash<QUrl, EditorComparisonDocument> m_comparisonDocuments;
    QSet<LanguageServerSessionKey> m_initializedLanguageServerSessions;
    QSet<QUrl> m_openedLanguageServerDocuments;
    QHash<QUrl, LanguageServerAttachTask> m_languageServerAttachTasks;
    QHash<LanguageServerSessionKey, TaskHandle> m_languageServerInitializationTasks;
    QHash<QUrl, TaskHandle> m_languageServerOpenDocumentTasks;
    QSet<QUrl> m_loadedFileDocuments;
    QHash<QUrl, TaskHandle> m_documentLoadTasks;
    QHash<QUrl, PendingDocumentInitialState> m_pendingDocumentInitialStates;
    QHash<QUrl, EditorViewState> m_viewStateCache;
    QHash<QUrl, NavigationLocation> m_navigationLocationCache;
    QHash<QUrl, TaskHandle> m_languageServerChangeTasks;
    QHash<QUrl, PendingLanguageServerChange> m_pendingLanguageServerChanges;
    QHash<QUrl, qint64> m_sentLanguageServerDocumentVersions;
    QHash<QUrl, QString> m_pendingDocumentTexts;
    QHash<QUrl, TaskHandle> m_saveTasks;
    QHash<QUrl, TaskHandle> m_navigationEmissionTasks;
    QHash<QUrl, NavigationLocation> m_pendingNavigationLocations;
};

} // namespace kestrova
