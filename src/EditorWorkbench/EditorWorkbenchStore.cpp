#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QPointer>

namespace kestrova {

EditorWorkbenchStore::EditorWorkbenchStore(std::optional<EditorWindowState> initialWindowState, TextLoader textLoader,
                                           WorkspaceRootProvider workspaceRootProvider,
                                           EditorThemeMode editorThemeMode,
                                           std::shared_ptr<LanguageServerManager> languageServerManager,
                                           SaveHandler saveHandler, HostCommandHandler hostCommandHandler,
                                           QObject* parent)
    : QObject(parent)
    , m_windowState(initialWindowState ? std::move(*initialWindowState) : EditorLayoutService().initialState())
    , m_editorThemeMode(editorThemeMode)
    , m_textLoader(std::move(textLoader))
    , m_workspaceRootProvider(std::move(workspaceRootProvider))
    , m_saveHandler(std::move(saveHandler))
    , m_hostCommandHandler(std::move(hostCommandHandler))
    , m_languageServerManager(std::move(languageServerManager))
    , m_viewStateCache(m_windowState.viewStates)
{
}

EditorWorkbenchStore::~EditorWorkbenchStore()
{
    // Texts still waiting for their autosave are not written here: closeWorkbench does that.
    cancelAllTasks();
    shutDownLanguageServers();
}

QUrl EditorWorkbenchStore::documentKey(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    return url.adjusted(QUrl::NormalizePathSegments);
}

void EditorWorkbenchStore::setWindowState(EditorWindowState state)
{
    emit willChange();
    m_windowState = std::move(state);
}

// MARK: tabs and groups

std::optional<EditorGroupID> EditorWorkbenchStore::targetGroupID() const
{
    if (m_windowState.focusedGroupID) {
        return m_windowState.focusedGroupID;
    }
    const QSet<EditorGroupID> ids = EditorLayoutService::groupIDs(m_windowState.layout);
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    return *ids.cbegin();
}

void EditorWorkbenchStore::openDocument(const QUrl& url, std::optional<EditorRange> selection, bool emitNavigationNow)
{
    const QUrl key = documentKey(url);
    const QString detail = QStringLiteral("path=") + key.path();
    const auto start = EditorWorkbenchClock::now();

    if (const std::optional<EditorGroupID> target = targetGroupID()) {
        const EditorTab newTab(QUuid::createUuid(), key, key.fileName(), false, false, false);
        std::optional<EditorTab> opened;
        changeWindowState([&](EditorWindowState& state) { opened = m_layoutService.openTab(newTab, *target, state); });
        // A target that names no group (a layout leaf without its group) takes no tab; a coordinator
        // made now would belong to no tab and never be released.
        if (!opened) {
            logWorkbenchPerformanceEvent(QStringLiteral("document.open"), start, detail);
            return;
        }
        const EditorTab tab = *opened;

        if (selection) {
            m_pendingDocumentInitialStates.insert(key, PendingDocumentInitialState(*selection));
        } else if (const std::optional<EditorViewState> viewState = storedViewState(tab.bufferID)) {
            m_pendingDocumentInitialStates.insert(key, PendingDocumentInitialState(*viewState));
        } else {
            m_pendingDocumentInitialStates.remove(key);
        }

        EditorCoordinator* documentCoordinator = coordinator(tab);
        if (m_loadedFileDocuments.contains(key)) {
            if (const auto pending = m_pendingDocumentInitialStates.constFind(key);
                pending != m_pendingDocumentInitialStates.cend()) {
                const PendingDocumentInitialState state = *pending;
                m_pendingDocumentInitialStates.erase(pending);
                applyInitialState(state, *documentCoordinator);
            }
        }
        recordNavigationLocation(tab, *documentCoordinator, emitNavigationNow);
    }

    logWorkbenchPerformanceEvent(QStringLiteral("document.open"), start, detail);
}

void EditorWorkbenchStore::selectTab(const QUuid& tabID, const EditorGroupID& groupID)
{
    const auto found = m_windowState.groups.constFind(groupID);
    if (found == m_windowState.groups.cend()) {
        return;
    }
    EditorGroup group = *found;
    m_groupService.select(tabID, group);
    changeWindowState([&](EditorWindowState& state) { state.groups.insert(groupID, group); });
    changeWindowState([&](EditorWindowState& state) { m_layoutService.focusGroup(groupID, state); });

    const std::optional<EditorTab> active = group.activeTab();
    if (!active) {
        return;
    }
    const QUrl key = documentKey(active->bufferID);
    if (m_comparisonDocuments.contains(key)) {
        emitComparisonNavigationLocation(key);
        return;
    }
    EditorCoordinator* documentCoordinator = coordinator(*active);
    if (const std::optional<EditorViewState> viewState = storedViewState(key)) {
        documentCoordinator->applyViewState(*viewState);
    }
    recordNavigationLocation(*active, *documentCoordinator, true);
}

void EditorWorkbenchStore::closeTab(const QUuid& tabID, const EditorGroupID& groupID)
{
    EditorWindowState next = m_windowState;
    const auto found = next.groups.find(groupID);
    if (found == next.groups.end()) {
        return;
    }
    EditorGroup group = *found;
    const std::optional<EditorTab> closed = m_groupService.close(tabID, group);
    *found = group;
    m_layoutService.collapseGroupIfEmpty(groupID, next);
    setWindowState(std::move(next));

    if (closed) {
        releaseDocument(documentKey(closed->bufferID));
    }
    if (!hasOpenTabs() && didBecomeEmptyHandler) {
        didBecomeEmptyHandler();
    }
}

void EditorWorkbenchStore::closeActiveTab()
{
    if (!m_windowState.focusedGroupID) {
        return;
    }
    const EditorGroupID groupID = *m_windowState.focusedGroupID;
    const auto found = m_windowState.groups.constFind(groupID);
    if (found == m_windowState.groups.cend() || !found->activeTabID) {
        return;
    }
    closeTab(*found->activeTabID, groupID);
}

void EditorWorkbenchStore::focusGroup(const EditorGroupID& groupID)
{
    changeWindowState([&](EditorWindowState& state) { m_layoutService.focusGroup(groupID, state); });
}

void EditorWorkbenchStore::splitRight()
{
    changeWindowState([&](EditorWindowState& state) { m_layoutService.splitRight(state); });
}

void EditorWorkbenchStore::splitDown()
{
    changeWindowState([&](EditorWindowState& state) { m_layoutService.splitDown(state); });
}

void EditorWorkbenchStore::setEditorThemeMode(EditorThemeMode mode)
{
    if (mode == m_editorThemeMode) {
        return;
    }
    emit willChange();
    m_editorThemeMode = mode;
    for (const std::shared_ptr<EditorCoordinator>& documentCoordinator : std::as_const(m_coordinators)) {
        if (documentCoordinator->themeMode() != mode) {
            documentCoordinator->setThemeMode(mode);
        }
    }
}

bool EditorWorkbenchStore::hasOpenTabs() const
{
    for (const EditorGroup& group : m_windowState.groups) {
        if (!group.tabs.isEmpty()) {
            return true;
        }
    }
    return false;
}

std::optional<EditorTab> EditorWorkbenchStore::activeTab() const
{
    const std::optional<EditorGroup> group = m_windowState.focusedGroup();
    return group ? group->activeTab() : std::nullopt;
}

void EditorWorkbenchStore::closeWorkbench()
{
    const QList<QUrl> waiting = m_pendingDocumentTexts.keys();
    for (const QUrl& key : waiting) {
        dispatchSave(key, QStringLiteral("closeWorkbench"));
    }
    cancelAllTasks();
    m_initializedLanguageServerSessions.clear();
    m_openedLanguageServerDocuments.clear();
    m_loadedFileDocuments.clear();
    m_pendingDocumentInitialStates.clear();
    m_viewStateCache.clear();
    m_navigationLocationCache.clear();
    m_pendingLanguageServerChanges.clear();
    m_sentLanguageServerDocumentVersions.clear();
    m_pendingDocumentTexts.clear();
    m_pendingNavigationLocations.clear();
    m_coordinators.clear();
    m_comparisonDocuments.clear();
    shutDownLanguageServers();
}

// MARK: documents

EditorCoordinator* EditorWorkbenchStore::coordinator(const EditorTab& tab)
{
    const QUrl key = documentKey(tab.bufferID);
    if (const auto found = m_coordinators.constFind(key); found != m_coordinators.cend()) {
        return found->get();
    }
    const QString path = key.isLocalFile() ? key.toLocalFile() : key.toString();
    QPointer<EditorWorkbenchStore> weakStore(this);
    auto documentCoordinator = std::make_shared<EditorCoordinator>(
        QString(), EditorDocumentDescriptor::forFile(path, tab.title), m_editorThemeMode, true,
        [weakStore](const EditorHostCommand& command) {
            if (weakStore && weakStore->m_hostCommandHandler) {
                weakStore->m_hostCommandHandler(command);
            }
        });
    m_coordinators.insert(key, documentCoordinator);
    startDocumentLoad(key, *documentCoordinator);
    return documentCoordinator.get();
}

std::optional<EditorComparisonDocument> EditorWorkbenchStore::comparisonDocument(const EditorTab& tab) const
{
    const auto found = m_comparisonDocuments.constFind(documentKey(tab.bufferID));
    if (found == m_comparisonDocuments.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<EditorViewState> EditorWorkbenchStore::storedViewState(const QUrl& key) const
{
    if (const auto cached = m_viewStateCache.constFind(key); cached != m_viewStateCache.cend()) {
        return *cached;
    }
    if (const auto stored = m_windowState.viewStates.constFind(key); stored != m_windowState.viewStates.cend()) {
        return *stored;
    }
    return std::nullopt;
}

void EditorWorkbenchStore::applyInitialState(const PendingDocumentInitialState& state, EditorCoordinator& coordinator)
{
    if (const auto* range = std::get_if<EditorRange>(&state)) {
        coordinator.selectRange(*range);
    } else {
        coordinator.applyViewState(std::get<EditorViewState>(state));
    }
}

void EditorWorkbenchStore::releaseDocument(const QUrl& key)
{
    for (const EditorGroup& group : std::as_const(m_windowState.groups)) {
        for (const EditorTab& tab : group.tabs) {
            if (documentKey(tab.bufferID) == key) {
                return;
            }
        }
    }
    // A text still waiting for its autosave is written now rather than lost with the document.
    if (m_pendingDocumentTexts.contains(key)) {
        dispatchSave(key, QStringLiteral("closeTab"));
    }
    const auto cancelAndRemove = [&key](QHash<QUrl, TaskHandle>& tasks) {
        if (const auto found = tasks.constFind(key); found != tasks.cend()) {
            found->cancel();
            tasks.erase(found);
        }
    };
    cancelAndRemove(m_documentLoadTasks);
    if (const auto attach = m_languageServerAttachTasks.constFind(key); attach != m_languageServerAttachTasks.cend()) {
        attach->task.cancel();
        m_languageServerAttachTasks.erase(attach);
    }
    cancelAndRemove(m_languageServerChangeTasks);
    cancelAndRemove(m_languageServerOpenDocumentTasks);
    cancelAndRemove(m_saveTasks);
    cancelAndRemove(m_navigationEmissionTasks);
    m_openedLanguageServerDocuments.remove(key);
    m_loadedFileDocuments.remove(key);
    m_pendingDocumentInitialStates.remove(key);
    m_viewStateCache.remove(key);
    m_navigationLocationCache.remove(key);
    m_pendingLanguageServerChanges.remove(key);
    m_sentLanguageServerDocumentVersions.remove(key);
    m_pendingNavigationLocations.remove(key);
    m_comparisonDocuments.remove(key);
    m_coordinators.remove(key);
}

// MARK: tasks and saves

void EditorWorkbenchStore::cancelAllTasks()
{
    const auto cancelAll = [](auto& tasks) {
        for (const auto& task : std::as_const(tasks)) {
            task.cancel();
        }
        tasks.clear();
    };
    cancelAll(m_documentLoadTasks);
    for (const LanguageServerAttachTask& attach : std::as_const(m_languageServerAttachTasks)) {
        attach.task.cancel();
    }
    m_languageServerAttachTasks.clear();
    cancelAll(m_languageServerChangeTasks);
    cancelAll(m_languageServerInitializationTasks);
    cancelAll(m_languageServerOpenDocumentTasks);
    cancelAll(m_saveTasks);
    cancelAll(m_navigationEmissionTasks);
}

void EditorWorkbenchStore::dispatchSave(const QUrl& key, const QString& reason)
{
    const auto pending = m_pendingDocumentTexts.constFind(key);
    if (pending == m_pendingDocumentTexts.cend()) {
        return;
    }
    const QString text = *pending;
    m_pendingDocumentTexts.erase(pending);
    if (const auto task = m_saveTasks.constFind(key); task != m_saveTasks.cend()) {
        task->cancel();
        m_saveTasks.erase(task);
    }
    if (!m_saveHandler) {
        return;
    }
    const auto start = EditorWorkbenchClock::now();
    m_saveHandler(key, text);
    logWorkbenchPerformanceEvent(QStringLiteral("document.save.dispatch"), start,
                                 QStringLiteral("reason=") + reason + QStringLiteral(" path=") + key.path());
}

void EditorWorkbenchStore::shutDownLanguageServers()
{
    if (!m_languageServerManager) {
        return;
    }
    runDetached(
        [manager = m_languageServerManager]() -> QCoro::Task<void> { co_await manager->shutdownAll(); },
        QStringLiteral("editor workbench language-server shutdown"));
}

// MARK: steps of later work

void EditorWorkbenchStore::startDocumentLoad(const QUrl& key, EditorCoordinator& coordinator)
{
    // The document's text is not read yet: the coordinator starts empty.
    Q_UNUSED(key);
    Q_UNUSED(coordinator);
}

void EditorWorkbenchStore::recordNavigationLocation(const EditorTab& tab, EditorCoordinator& coordinator, bool emitNow)
{
    // Navigation locations are not built yet.
    Q_UNUSED(tab);
    Q_UNUSED(coordinator);
    Q_UNUSED(emitNow);
}

void EditorWorkbenchStore::emitComparisonNavigationLocation(const QUrl& key)
{
    // Comparison tabs are not opened yet.
    Q_UNUSED(key);
}

} // namespace kestrova
