#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include "EditorWorkbench/EditorWorkbenchComparisonTextRenderer.h"
#include "EditorWorkbench/EditorWorkbenchSynchronizedProviders.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorEngine/EditorLargeFilePolicy.h"
#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"
#include "LSPApplication/LSPEditorProviders.h"
#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"

#include <utility>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <chrono>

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
    , m_documentLoader([loader = std::move(textLoader)](const QUrl& url) {
        return EditorWorkbenchLoadedText::loaded(loader ? loader(url) : QString());
    })
    , m_workspaceRootProvider(std::move(workspaceRootProvider))
    , m_saveHandler(std::move(saveHandler))
    , m_hostCommandHandler(std::move(hostCommandHandler))
    , m_languageServerManager(std::move(languageServerManager))
    , m_viewStateCache(m_windowState.viewStates)
{
    if (m_languageServerManager) {
        m_languageServerManager->setStartObserver(
            [self = QPointer<EditorWorkbenchStore>(this)](const LanguageServerClientKey& key,
                                                         const LSPProcessConfiguration& configuration) {
                if (self) {
                    self->handleLanguageServerStart(key, configuration);
                }
            });
    }
}

EditorWorkbenchStore::~EditorWorkbenchStore()
{
    // Texts still waiting for their autosave are not written here: closeWorkbench does that.
    cancelAllTasks();
    shutDownLanguageServers();
}

QString EditorWorkbenchStore::fileNameOfKey(const QUrl& key)
{
    if (!key.isLocalFile()) {
        return key.fileName();
    }
    // The name's exact bytes, escaped where they are not UTF-8; views show it through fileNameDisplay.
    const QString path = localfilepath::toLocalText(key);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QUrl EditorWorkbenchStore::documentKey(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    // One key per file: a URL holding a name's escaped bytes and one holding them percent-encoded
    // name the same file.
    if (const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url)) {
        return path->fileURL().adjusted(QUrl::NormalizePathSegments);
    }
    return url.adjusted(QUrl::NormalizePathSegments);
}

void EditorWorkbenchStore::setDocumentLoader(DocumentLoader loader)
{
    m_documentLoader = std::move(loader);
}

std::optional<QString> EditorWorkbenchStore::documentLoadError(const QUrl& url) const
{
    const auto found = m_documentLoadErrors.constFind(documentKey(url));
    if (found == m_documentLoadErrors.cend()) {
        return std::nullopt;
    }
    return *found;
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
        const EditorTab newTab(QUuid::createUuid(), key, fileNameOfKey(key), false, false, false);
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
        releaseDocument(*closed);
    }
    if (!hasOpenTabs() && didBecomeEmptyHandler) {
        didBecomeEmptyHandler();
    }
}

std::optional<std::pair<QUuid, EditorGroupID>> EditorWorkbenchStore::focusedTabAndGroup() const
{
    if (!m_windowState.focusedGroupID) {
        return std::nullopt;
    }
    const EditorGroupID groupID = *m_windowState.focusedGroupID;
    const auto found = m_windowState.groups.constFind(groupID);
    if (found == m_windowState.groups.cend() || !found->activeTabID) {
        return std::nullopt;
    }
    return std::make_pair(*found->activeTabID, groupID);
}

void EditorWorkbenchStore::closeActiveTab()
{
    if (const auto active = focusedTabAndGroup()) {
        closeTab(active->first, active->second);
    }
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
        saveDocument(key, QStringLiteral("closeWorkbench"));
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
    // Emptied before the coordinators go, for the same reason as in releasing one document.
    std::exchange(m_coordinators, {}).clear();
    m_comparisonDocuments.clear();
    m_documentLoadErrors.clear();
    if (m_fileWatcher != nullptr) {
        const QStringList watched = m_fileWatcher->files() + m_fileWatcher->directories();
        if (!watched.isEmpty()) {
            m_fileWatcher->removePaths(watched);
        }
    }
    m_fileProblems.clear();
    m_diskChecksAfterSave.clear();
    m_reloadingDocuments.clear();
    shutDownLanguageServers();
}

// MARK: documents

EditorCoordinator* EditorWorkbenchStore::existingCoordinator(const EditorTab& tab) const
{
    return m_coordinators.value(documentKey(tab.bufferID)).get();
}

EditorCoordinator* EditorWorkbenchStore::coordinator(const EditorTab& tab)
{
    const QUrl key = documentKey(tab.bufferID);
    if (const auto found = m_coordinators.constFind(key); found != m_coordinators.cend()) {
        return found->get();
    }

    const auto comparison = m_comparisonDocuments.constFind(key);
    const bool isComparison = comparison != m_comparisonDocuments.cend();
    const bool isFileDocument = !isComparison && key.isLocalFile();
    bool isLoaded = m_loadedFileDocuments.contains(key);

    QString text;
    EditorDocumentDescriptor descriptor;
    if (isComparison) {
        text = EditorWorkbenchComparisonTextRenderer::render(*comparison);
        descriptor = EditorDocumentDescriptor(EditorDocumentID(key.toString(QUrl::FullyEncoded)), comparison->title,
                                              EditorLanguageIdentifier::plaintext);
    } else {
        if (isLoaded && m_documentLoader) {
            // The document was read before and only its coordinator went: read again, here. A file
            // refused now goes the usual way, through a background load that reports why.
            EditorWorkbenchLoadedText loaded = m_documentLoader(key);
            if (loaded.error) {
                m_loadedFileDocuments.remove(key);
                isLoaded = false;
            } else {
                text = std::move(loaded.text);
            }
        }
        descriptor = EditorDocumentDescriptor::forFile(key.isLocalFile() ? localfilepath::toLocalText(key) : key.path());
    }

    QPointer<EditorWorkbenchStore> weakStore(this);
    // A comparison is a rendering of two sides, not a document of its own: it takes no typing.
    auto documentCoordinator = std::make_shared<EditorCoordinator>(
        text, descriptor, m_editorThemeMode, !isComparison, [weakStore](const EditorHostCommand& command) {
            if (weakStore) {
                weakStore->handleHostCommand(command);
            }
        });
    // Stored first: the load and the attachment look the document's coordinator up.
    m_coordinators.insert(key, documentCoordinator);
    installHandlers(key, tab, documentCoordinator, isFileDocument);
    if (isFileDocument) {
        if (isLoaded) {
            attachLanguageServer(documentCoordinator, key);
        } else {
            loadDocument(documentCoordinator, key, descriptor);
        }
    }
    return documentCoordinator.get();
}

void EditorWorkbenchStore::installHandlers(const QUrl& key, const EditorTab& tab,
                                           const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                           bool isFileDocument)
{
    QPointer<EditorWorkbenchStore> weakStore(this);
    if (isFileDocument) {
        if (!m_loadedFileDocuments.contains(key)) {
            documentCoordinator->setEditable(false);
        }
        documentCoordinator->setDocumentChangeHandler(
            [weakStore, key](const EditorDocumentSessionChange& change, const QString& text) {
                if (!weakStore) {
                    return;
                }
                weakStore->scheduleSave(key, text);
                weakStore->recordLanguageServerChange(key, change.document.language, text, change.afterVersion);
            });
        documentCoordinator->setStatusActionHandler([weakStore, key](const QString& action) {
            if (weakStore) {
                weakStore->handleStatusAction(key, action);
            }
        });
    }
    std::weak_ptr<EditorCoordinator> weakCoordinator = documentCoordinator;
    documentCoordinator->setViewStateChangeHandler([weakStore, tab, weakCoordinator](const EditorViewState& viewState) {
        if (!weakStore) {
            return;
        }
        const QUrl viewKey = documentKey(tab.bufferID);
        weakStore->m_viewStateCache.insert(viewKey, viewState);
        if (weakStore->viewStateHandler) {
            weakStore->viewStateHandler(viewKey, viewState);
        }
        if (!weakStore) {
            return;
        }
        const std::shared_ptr<EditorCoordinator> current = weakCoordinator.lock();
        weakStore->updateNavigationLocation(weakStore->navigationLocation(tab, current.get()), viewKey);
    });
}

void EditorWorkbenchStore::handleHostCommand(const EditorHostCommand& command)
{
    if (command.openComparisonRequest()) {
        if (m_hostCommandHandler) {
            m_hostCommandHandler(command);
        }
        return;
    }
    if (const EditorOpenDocumentRequest* request = command.openDocumentRequest()) {
        if (const auto* file = std::get_if<EditorDocumentSource::File>(&request->source.value)) {
            openDocument(localfilepath::fileURL(file->path), request->initialSelection, true);
        }
    }
}

void EditorWorkbenchStore::loadDocument(const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                        const QUrl& url, const EditorDocumentDescriptor& descriptor)
{
    const QUrl key = documentKey(url);
    if (m_documentLoadTasks.contains(key)) {
        return;
    }
    const auto start = EditorWorkbenchClock::now();
    TaskHandle handle;
    m_documentLoadTasks.insert(key, handle);

    QPointer<EditorWorkbenchStore> weakStore(this);
    std::weak_ptr<EditorCoordinator> weakCoordinator = documentCoordinator;
    runDetached(
        [weakStore, weakCoordinator, loader = m_documentLoader, key, descriptor, start]() -> QCoro::Task<void> {
            // The read runs on the shared pool; nothing of the store is touched there.
            QFuture<EditorWorkbenchLoadedText> reading =
                QtConcurrent::run(QThreadPool::globalInstance(), [loader, key]() {
                    return loader ? loader(key) : EditorWorkbenchLoadedText::loaded(QString());
                });
            EditorWorkbenchLoadedText loaded = co_await reading;
            // A read that finished before it was awaited would continue right here, inside the open
            // that started it: the load always ends on a later turn.
            QCoro::Task<void> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(nextTurn);
            const std::shared_ptr<EditorCoordinator> current = weakCoordinator.lock();
            if (!weakStore || !current) {
                co_return;
            }
            weakStore->finishDocumentLoad(key, current, descriptor, loaded, start);
        },
        QStringLiteral("editor workbench document load"));
}

void EditorWorkbenchStore::finishDocumentLoad(const QUrl& key, const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                              const EditorDocumentDescriptor& descriptor,
                                              const EditorWorkbenchLoadedText& loaded,
                                              EditorWorkbenchClock::time_point start)
{
    if (!isCurrentCoordinator(key, documentCoordinator)) {
        return;
    }
    m_documentLoadTasks.remove(key);
    if (loaded.error) {
        // Nothing of the file is shown, so nothing can be written back over it: the editor stays
        // empty and read-only, without a language server.
        m_pendingDocumentInitialStates.remove(key);
        m_documentLoadErrors.insert(key, *loaded.error);
        clearLanguageServerProviders(*documentCoordinator);
        logWorkbenchPerformanceEvent(QStringLiteral("document.load.refused"), start,
                                     QStringLiteral("path=") + key.path());
        emit documentLoadFailed(key, *loaded.error);
        return;
    }
    m_documentLoadErrors.remove(key);
    m_loadedFileDocuments.insert(key);
    watchDocumentFile(key);
    if (documentCoordinator->text().isEmpty() && !m_pendingDocumentTexts.contains(key)) {
        documentCoordinator->replaceDocument(loaded.text, descriptor, std::nullopt);
    }
    documentCoordinator->setEditable(true);
    if (const auto pending = m_pendingDocumentInitialStates.constFind(key);
        pending != m_pendingDocumentInitialStates.cend()) {
        const PendingDocumentInitialState state = *pending;
        m_pendingDocumentInitialStates.erase(pending);
        applyInitialState(state, *documentCoordinator);
    }
    attachLanguageServer(documentCoordinator, key);
    logWorkbenchPerformanceEvent(QStringLiteral("document.load"), start,
                                 QStringLiteral("path=") + key.path() + QStringLiteral(" bytes=")
                                     + QString::number(editor::utf8ByteCount(loaded.text)));
}

bool EditorWorkbenchStore::isCurrentCoordinator(const QUrl& key,
                                                const std::shared_ptr<EditorCoordinator>& documentCoordinator) const
{
    const auto found = m_coordinators.constFind(key);
    return found != m_coordinators.cend() && *found == documentCoordinator;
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

std::optional<EditorViewState> EditorWorkbenchStore::viewState(const QUrl& url) const
{
    return storedViewState(documentKey(url));
}

void EditorWorkbenchStore::applyInitialState(const PendingDocumentInitialState& state, EditorCoordinator& coordinator)
{
    if (const auto* range = std::get_if<EditorRange>(&state)) {
        coordinator.selectRange(*range);
    } else {
        coordinator.applyViewState(std::get<EditorViewState>(state));
    }
}

bool EditorWorkbenchStore::isDocumentShown(const QUrl& url) const
{
    for (const EditorGroup& group : std::as_const(m_windowState.groups)) {
        for (const EditorTab& tab : group.tabs) {
            if (documentKey(tab.bufferID) == url) {
                return true;
            }
        }
    }
    return false;
}

void EditorWorkbenchStore::releaseDocument(const EditorTab& tab)
{
    const QUrl key = documentKey(tab.bufferID);
    if (isDocumentShown(key)) {
        return;
    }
    if (key.isLocalFile()) {
        if (const auto found = m_coordinators.constFind(key); found != m_coordinators.cend()) {
            closeLanguageServerDocument(key, (*found)->document().language);
        }
    }
    // A text still waiting for its autosave is written now rather than lost with the document.
    saveDocument(key, QStringLiteral("closeTab"));
    if (const auto load = m_documentLoadTasks.constFind(key); load != m_documentLoadTasks.cend()) {
        load->cancel();
        m_documentLoadTasks.erase(load);
    }
    m_loadedFileDocuments.remove(key);
    m_pendingDocumentInitialStates.remove(key);
    m_viewStateCache.remove(key);
    m_navigationLocationCache.remove(key);
    if (const auto navigation = m_navigationEmissionTasks.constFind(key);
        navigation != m_navigationEmissionTasks.cend()) {
        navigation->cancel();
        m_navigationEmissionTasks.erase(navigation);
    }
    m_pendingNavigationLocations.remove(key);
    changeWindowState([&](EditorWindowState& state) { state.viewStates.remove(key); });
    // Out of the table before it goes: whatever its destruction sets off (focus moving, views
    // redrawn) must not find a coordinator that is half destroyed.
    std::shared_ptr<EditorCoordinator> released = m_coordinators.take(key);
    released.reset();
    m_comparisonDocuments.remove(key);
    m_documentLoadErrors.remove(key);
    unwatchDocumentFile(key);
    // A text held back because the file changed or went away outside is not written on close.
    m_pendingDocumentTexts.remove(key);
    if (const auto save = m_saveTasks.constFind(key); save != m_saveTasks.cend()) {
        save->cancel();
        m_saveTasks.erase(save);
    }
    if (const auto check = m_diskCheckTasks.constFind(key); check != m_diskCheckTasks.cend()) {
        check->cancel();
        m_diskCheckTasks.erase(check);
    }
    m_diskChecksAfterSave.remove(key);
    m_reloadingDocuments.remove(key);
    m_fileProblems.remove(key);
}

// MARK: tasks and saves

void EditorWorkbenchStore::SharedOutcome::finish(std::exception_ptr error)
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_error = std::move(error);
    const QList<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
    for (const std::coroutine_handle<> waiter : waiters) {
        waiter.resume();
    }
}

void EditorWorkbenchStore::TaskHandle::cancel() const
{
    stop->request_stop();
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

EditorWorkbenchStore::TaskHandle EditorWorkbenchStore::startDebounce(std::uint64_t nanoseconds,
                                                                   std::function<void(const TaskHandle&)> fire)
{
    TaskHandle handle;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const auto interval = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(nanoseconds));
    timer->setInterval(interval);
    handle.timer = timer;
    connect(timer, &QTimer::timeout, this, [timer, handle, fire = std::move(fire)] {
        timer->deleteLater();
        if (handle.stop->stop_requested()) {
            return;
        }
        fire(handle);
    });
    timer->start();
    return handle;
}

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
    cancelAll(m_diskCheckTasks);
}

void EditorWorkbenchStore::scheduleSave(const QUrl& url, const QString& text)
{
    if (!m_saveHandler && !m_documentSaver) {
        return;
    }
    const QUrl key = documentKey(url);
    if (m_documentLoadErrors.contains(key)) {
        // The editor never held the file's text: writing would replace the file with something else.
        return;
    }
    m_pendingDocumentTexts.insert(key, text);
    if (const auto task = m_saveTasks.constFind(key); task != m_saveTasks.cend()) {
        task->cancel();
    }
    if (isHeldByFileProblem(key)) {
        // The file changed or went away outside: the text waits for the user's choice.
        m_saveTasks.remove(key);
        return;
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    m_saveTasks.insert(key, startDebounce(saveDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
                           if (weakStore) {
                               weakStore->saveDocument(key, QStringLiteral("debounced"));
                           }
                       }));
}

void EditorWorkbenchStore::saveDocument(const QUrl& url, const QString& reason)
{
    const QUrl key = documentKey(url);
    const auto pending = m_pendingDocumentTexts.constFind(key);
    if (pending == m_pendingDocumentTexts.cend()) {
        return;
    }
    const QString text = *pending;
    if (const auto task = m_saveTasks.constFind(key); task != m_saveTasks.cend()) {
        task->cancel();
        m_saveTasks.erase(task);
    }
    const QString detail = QStringLiteral("reason=") + reason + QStringLiteral(" path=") + key.path();
    const auto start = EditorWorkbenchClock::now();
    if (m_documentSaver && isHeldByFileProblem(key)) {
        // Never written over a file changed outside, nor where a file was removed: kept for the
        // user's choice.
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.held"), start, detail);
        return;
    }
    m_pendingDocumentTexts.remove(key);
    if (m_documentSaver) {
        dispatchSave(key, text, EditorWorkbenchSaveMode::checked);
    } else if (m_saveHandler) {
        m_saveHandler(key, text);
    }
    logWorkbenchPerformanceEvent(QStringLiteral("document.save.dispatch"), start, detail);
}

std::optional<QString> EditorWorkbenchStore::pendingDocumentText(const QUrl& url) const
{
    const auto found = m_pendingDocumentTexts.constFind(documentKey(url));
    if (found == m_pendingDocumentTexts.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<qint64> EditorWorkbenchStore::pendingLanguageServerChangeVersion(const QUrl& url) const
{
    const auto found = m_pendingLanguageServerChanges.constFind(documentKey(url));
    if (found == m_pendingLanguageServerChanges.cend()) {
        return std::nullopt;
    }
    return found->version;
}

std::optional<qint64> EditorWorkbenchStore::sentLanguageServerDocumentVersion(const QUrl& url) const
{
    const auto found = m_sentLanguageServerDocumentVersions.constFind(documentKey(url));
    if (found == m_sentLanguageServerDocumentVersions.cend()) {
        return std::nullopt;
    }
    return *found;
}

void EditorWorkbenchStore::shutDownLanguageServers()
{
    if (!m_languageServerManager) {
        return;
    }
    runDetached(
        [manager = m_languageServerManager]() -> QCoro::Task<void> {
            QCoro::Task<void> stopping = manager->shutdownAll();
            co_await std::move(stopping);
        },
        QStringLiteral("editor workbench language-server shutdown"));
}

// MARK: navigation

namespace {

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

} // namespace

NavigationLocation EditorWorkbenchStore::navigationLocation(const EditorTab& tab,
                                                            const EditorCoordinator* documentCoordinator) const
{
    const QUrl key = documentKey(tab.bufferID);
    NavigationLocation location;
    if (key.isLocalFile()) {
        const QString path = localfilepath::toLocalText(key);
        location.id = NavigationLocationID(QStringLiteral("file:") + path);
        location.kind = NavigationLocationKind::document;
        location.title = fileNameOfKey(key);
        location.subtitle = parentPath(path);
        location.target = NavigationTarget::file(path);
        if (documentCoordinator) {
            const EditorRange range = documentCoordinator->selectionRange();
            if (range.start == range.end) {
                location.selection = NavigationSelection::text(range.start.line, range.start.column);
            } else {
                location.selection = NavigationSelection::range(range.start.line, range.start.column,
                                                                range.end.line, range.end.column);
            }
        }
        return location;
    }
    if (const auto comparison = m_comparisonDocuments.constFind(key); comparison != m_comparisonDocuments.cend()) {
        return comparisonLocation(*comparison, key);
    }
    const QString absolute = key.toString(QUrl::FullyEncoded);
    location.id = NavigationLocationID(QStringLiteral("virtual:") + absolute);
    location.kind = NavigationLocationKind::virtualDocument;
    location.title = tab.title;
    location.target = NavigationTarget::virtualDocument(absolute);
    return location;
}

void EditorWorkbenchStore::recordNavigationLocation(const EditorTab& tab, EditorCoordinator& documentCoordinator,
                                                    bool emitNow)
{
    const NavigationLocation location = navigationLocation(tab, &documentCoordinator);
    if (emitNow) {
        emitNavigationLocation(location, tab.bufferID);
    } else {
        cacheNavigationLocation(location, tab.bufferID);
    }
}

void EditorWorkbenchStore::updateNavigationLocation(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    const auto cached = m_navigationLocationCache.constFind(key);
    if (cached != m_navigationLocationCache.cend()) {
        if (*cached == location) {
            return;
        }
        const bool samePlace = cached->id == location.id && cached->kind == location.kind
            && cached->title == location.title && cached->subtitle == location.subtitle
            && cached->target == location.target && cached->metadata == location.metadata;
        if (samePlace) {
            scheduleNavigationEmission(location, key);
            return;
        }
    }
    emitNavigationLocation(location, key);
}

void EditorWorkbenchStore::scheduleNavigationEmission(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    m_pendingNavigationLocations.insert(key, location);
    if (const auto task = m_navigationEmissionTasks.constFind(key); task != m_navigationEmissionTasks.cend()) {
        task->cancel();
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    m_navigationEmissionTasks.insert(
        key, startDebounce(navigationSelectionDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
            if (!weakStore) {
                return;
            }
            const auto pending = weakStore->m_pendingNavigationLocations.constFind(key);
            if (pending == weakStore->m_pendingNavigationLocations.cend()) {
                return;
            }
            const NavigationLocation location = *pending;
            weakStore->m_navigationEmissionTasks.remove(key);
            weakStore->m_pendingNavigationLocations.remove(key);
            weakStore->emitNavigationLocation(location, key);
        }));
}

void EditorWorkbenchStore::emitNavigationLocation(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (const auto task = m_navigationEmissionTasks.constFind(key); task != m_navigationEmissionTasks.cend()) {
        task->cancel();
        m_navigationEmissionTasks.erase(task);
    }
    m_pendingNavigationLocations.remove(key);
    if (const auto cached = m_navigationLocationCache.constFind(key);
        cached != m_navigationLocationCache.cend() && *cached == location) {
        return;
    }
    m_navigationLocationCache.insert(key, location);
    if (navigationHandler) {
        navigationHandler(location);
    }
}

void EditorWorkbenchStore::cacheNavigationLocation(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (const auto task = m_navigationEmissionTasks.constFind(key); task != m_navigationEmissionTasks.cend()) {
        task->cancel();
        m_navigationEmissionTasks.erase(task);
    }
    m_pendingNavigationLocations.remove(key);
    m_navigationLocationCache.insert(key, location);
}

// MARK: comparisons

QUrl EditorWorkbenchStore::comparisonURL(const EditorComparisonDocument& document)
{
    QUrl url;
    url.setScheme(QStringLiteral("editor-workbench-diff"));
    url.setHost(QStringLiteral("comparison"));
    url.setPath(QLatin1Char('/') + document.id, QUrl::DecodedMode);
    if (!url.isValid()) {
        return QUrl::fromLocalFile(QStringLiteral("/editor-workbench-diff/") + document.id);
    }
    return url;
}

NavigationLocation EditorWorkbenchStore::comparisonLocation(const EditorComparisonDocument& document, const QUrl& url)
{
    NavigationLocation location;
    location.id = NavigationLocationID(QStringLiteral("diff:") + document.id);
    location.kind = NavigationLocationKind::gitDiff;
    location.title = document.title;
    location.subtitle = document.id;
    location.target = NavigationTarget::virtualDocument(url.toString(QUrl::FullyEncoded));
    return location;
}

void EditorWorkbenchStore::openComparison(const EditorComparisonDocument& document, bool emitNavigationNow)
{
    const QUrl url = comparisonURL(document);
    m_comparisonDocuments.insert(url, document);
    // A comparison shown already is brought up to date, where the caret was.
    if (const auto shown = m_coordinators.constFind(url); shown != m_coordinators.cend()) {
        EditorCoordinator& comparison = **shown;
        const QString text = EditorWorkbenchComparisonTextRenderer::render(document);
        if (text != comparison.text()) {
            EditorDocumentDescriptor descriptor = comparison.document();
            descriptor.displayName = document.title;
            comparison.replaceDocument(text, std::move(descriptor), comparison.selectionRange());
        }
    }
    const std::optional<EditorGroupID> target = targetGroupID();
    if (!target) {
        return;
    }
    const EditorTab newTab(QUuid::createUuid(), url, document.title, false, true, false);
    std::optional<EditorTab> opened;
    changeWindowState([&](EditorWindowState& state) { opened = m_layoutService.openTab(newTab, *target, state); });
    // A target that names no group (a layout leaf without its group) takes no tab.
    if (!opened) {
        return;
    }
    const EditorTab tab = *opened;
    const NavigationLocation location = comparisonLocation(document, tab.bufferID);
    if (emitNavigationNow) {
        emitNavigationLocation(location, tab.bufferID);
    } else {
        cacheNavigationLocation(location, tab.bufferID);
    }
}

void EditorWorkbenchStore::emitComparisonNavigationLocation(const QUrl& key)
{
    const auto comparison = m_comparisonDocuments.constFind(key);
    if (comparison != m_comparisonDocuments.cend()) {
        emitNavigationLocation(comparisonLocation(*comparison, key), key);
    }
}

// MARK: language servers

namespace {

constexpr qint64 kLanguageServerByteLimit = 1'048'576;
constexpr qint64 kLanguageServerLineLimit = 20'000;
constexpr qint64 kLanguageServerVisibleContextLines = 80;

QString languageDisplayName(EditorLanguageIdentifier language)
{
    if (const std::optional<EditorLanguageDefinition> definition =
            EditorLanguageRegistry::shared().definition(language)) {
        return definition->displayName;
    }
    return rawValue(language);
}

std::optional<LanguageServerDescriptor> serverDescriptor(EditorLanguageIdentifier language)
{
    return LanguageServerRegistry::defaultRegistry().descriptor(language);
}

OpenFileBuffer languageServerBuffer(const QUrl& key, EditorLanguageIdentifier language, const QString& text,
                                    qint64 version)
{
    OpenFileBuffer buffer(key, language, text, version, EditorSelection(0, 0));
    buffer.setSavedText(text);
    return buffer;
}

QString documentDetail(EditorLanguageIdentifier language, const QUrl& key)
{
    return QStringLiteral("language=") + rawValue(language) + QStringLiteral(" path=") + key.path();
}

QString versionDetail(EditorLanguageIdentifier language, const QUrl& key, qint64 version)
{
    return documentDetail(language, key) + QStringLiteral(" version=") + QString::number(version);
}

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        throw TaskCancelled();
    }
}

QCoro::Task<void> flushForRequest(QPointer<EditorWorkbenchStore> store, QUrl key)
{
    if (!store) {
        co_return;
    }
    QCoro::Task<void> flushing = store->flushLanguageServerChange(key);
    co_await std::move(flushing);
}

} // namespace

void EditorWorkbenchStore::clearLanguageServerProviders(EditorCoordinator& documentCoordinator)
{
    documentCoordinator.setCompletionProvider(nullptr, std::nullopt);
    documentCoordinator.setDefinitionProvider(nullptr);
    documentCoordinator.setReferenceProvider(nullptr);
}

void EditorWorkbenchStore::markLanguageServerDisconnected(EditorCoordinator& documentCoordinator,
                                                          const QString& displayName)
{
    // Failed rather than waiting: requests made now are answered at once instead of parked.
    markLanguageServerFailed(documentCoordinator, displayName, QStringLiteral("LSP disconnected"));
}

void EditorWorkbenchStore::markDocumentDisconnectedAfterFailedSend(const QUrl& key, EditorLanguageIdentifier language)
{
    const auto found = m_coordinators.constFind(key);
    if (found == m_coordinators.cend() || !m_openedLanguageServerDocuments.contains(key)) {
        return;
    }
    markLanguageServerDisconnected(**found, languageDisplayName(language));
}

void EditorWorkbenchStore::removeAttachEntry(const QUrl& key, const QUuid& attachID)
{
    if (const auto found = m_languageServerAttachTasks.constFind(key);
        found != m_languageServerAttachTasks.cend() && found->id == attachID) {
        m_languageServerAttachTasks.erase(found);
    }
}

void EditorWorkbenchStore::attachLanguageServer(const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                                const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (const auto running = m_languageServerAttachTasks.constFind(key);
        running != m_languageServerAttachTasks.cend()) {
        running->task.cancel();
        m_languageServerAttachTasks.erase(running);
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(url) : std::nullopt;
    if (!root || !m_languageServerManager) {
        clearLanguageServerProviders(*documentCoordinator);
        return;
    }
    const QUrl rootKey = documentKey(*root);
    const EditorLanguageIdentifier language = documentCoordinator->document().language;
    const std::optional<LanguageServerDescriptor> descriptor = serverDescriptor(language);
    if (!descriptor) {
        clearLanguageServerProviders(*documentCoordinator);
        return;
    }
    if (documentCoordinator->isLargeFile(kLanguageServerByteLimit, kLanguageServerLineLimit,
                                         kLanguageServerVisibleContextLines)) {
        clearLanguageServerProviders(*documentCoordinator);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.attachCompletion.skippedLargeFile"),
                                     EditorWorkbenchClock::now(), documentDetail(language, key));
        return;
    }

    AttachmentRecord record;
    record.id = QUuid::createUuid();
    record.key = key;
    record.language = language;
    record.root = rootKey;
    record.displayName = languageDisplayName(language);
    record.sessionKey = LanguageServerSessionKey{descriptor->id, rootKey.path()};
    record.serverName = descriptor->command;
    m_documentSessions.insert(key, record.sessionKey);
    m_sessionServerNames.insert(record.sessionKey, record.serverName);
    documentCoordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServerState(
        record.displayName, QStringLiteral("Starting ") + record.serverName + QStringLiteral("…"), false));

    LanguageServerAttachTask attach{record.id, TaskHandle()};
    m_languageServerAttachTasks.insert(key, attach);
    startDetached(runLanguageServerAttachment(QPointer<EditorWorkbenchStore>(this), documentCoordinator, record,
                                              attach.task.stop->get_token()),
                  QStringLiteral("editor workbench language-server attachment"));
}

QCoro::Task<void> EditorWorkbenchStore::runLanguageServerAttachment(QPointer<EditorWorkbenchStore> store,
                                                                    std::weak_ptr<EditorCoordinator> weakCoordinator,
                                                                    AttachmentRecord record, std::stop_token stop)
{
    // The coordinator is held for the whole attachment; the store is re-checked after every await.
    const std::shared_ptr<EditorCoordinator> documentCoordinator = weakCoordinator.lock();
    if (!store || !documentCoordinator) {
        co_return;
    }
    const std::shared_ptr<LanguageServerManager> manager = store->m_languageServerManager;
    const auto attachStart = EditorWorkbenchClock::now();
    std::shared_ptr<LanguageServerClient> client;
    try {
        throwIfStopped(stop);
        const auto clientStart = EditorWorkbenchClock::now();
        QCoro::Task<std::shared_ptr<LanguageServerClient>> asking = manager->client(record.language, record.root, stop);
        client = co_await std::move(asking);
        throwIfStopped(stop);
        if (!store) {
            co_return;
        }
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.client"), clientStart,
                                     QStringLiteral("language=") + rawValue(record.language) + QStringLiteral(" root=")
                                         + record.root.path());
        if (!client || dynamic_cast<UnconfiguredLanguageServerClient*>(client.get())) {
            // The entry stays for the next attachment or the document's close to replace or remove.
            store->markLanguageServerDisconnected(*documentCoordinator, record.displayName);
            co_return;
        }
        if (!store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }
        store->adoptLanguageServerClient(record.sessionKey, client);

        QCoro::Task<void> initializing =
            store->ensureLanguageServerInitialized(client, record.sessionKey, record.language, record.root);
        co_await std::move(initializing);
        throwIfStopped(stop);
        if (!store || !store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }

        const QString text = documentCoordinator->text();
        const qint64 version = documentCoordinator->documentVersion();
        QCoro::Task<void> opening =
            store->ensureLanguageServerDocumentOpened(client, record.key, record.language, text, version);
        co_await std::move(opening);
        throwIfStopped(stop);
        if (!store || !store->isCurrentCoordinator(record.key, documentCoordinator)) {
            co_return;
        }

        const LSPDocumentIdentifier identifier{record.key, lspLanguageID(record.language)};
        const EditorWorkbenchDocumentSynchronization synchronizeDocument = [weakStore = store, key = record.key]() {
            return flushForRequest(weakStore, key);
        };
        documentCoordinator->setCompletionProvider(
            std::make_shared<EditorWorkbenchSynchronizedCompletionProvider>(
                std::make_shared<lsp::LSPCompletionProvider>(client, identifier), synchronizeDocument),
            EditorCompletionSourceStatus::languageServer(record.displayName, true));
        documentCoordinator->setDefinitionProvider(std::make_shared<EditorWorkbenchSynchronizedDefinitionProvider>(
            std::make_shared<LSPDefinitionProvider>(client, identifier), synchronizeDocument));
        documentCoordinator->setReferenceProvider(std::make_shared<EditorWorkbenchSynchronizedReferenceProvider>(
            std::make_shared<LSPReferenceProvider>(client, identifier), synchronizeDocument));
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.attachCompletion"), attachStart,
                                     documentDetail(record.language, record.key));
        if (store) {
            store->removeAttachEntry(record.key, record.id);
        }
    } catch (...) {
        if (!store) {
            co_return;
        }
        bool cancelled = stop.stop_requested();
        try {
            throw;
        } catch (const TaskCancelled&) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled) {
            store->reportAttachmentFailure(record, *documentCoordinator, std::current_exception(), client);
        }
        store->removeAttachEntry(record.key, record.id);
    }
}

QCoro::Task<void> EditorWorkbenchStore::ensureLanguageServerInitialized(std::shared_ptr<LanguageServerClient> client,
                                                                        LanguageServerSessionKey sessionKey,
                                                                        EditorLanguageIdentifier language, QUrl root)
{
    QPointer<EditorWorkbenchStore> self(this);
    if (m_initializedLanguageServerSessions.contains(sessionKey)) {
        co_return;
    }
    if (const auto running = m_languageServerInitializationTasks.constFind(sessionKey);
        running != m_languageServerInitializationTasks.cend()) {
        SharedOutcome::Awaiter waiting{running->outcome};
        co_await waiting;
        co_return;
    }
    TaskHandle handle;
    handle.outcome = std::make_shared<SharedOutcome>();
    m_languageServerInitializationTasks.insert(sessionKey, handle);
    runDetached(
        [client, root, language, outcome = handle.outcome, stop = handle.stop]() -> QCoro::Task<void> {
            const auto start = EditorWorkbenchClock::now();
            try {
                const std::optional<QUrl> workspaceRoot = root;
                QCoro::Task<void> initializing = client->initialize(workspaceRoot);
                co_await std::move(initializing);
                logWorkbenchPerformanceEvent(QStringLiteral("lsp.initialize"), start,
                                             QStringLiteral("language=") + rawValue(language)
                                                 + QStringLiteral(" root=") + root.path());
                outcome->finish(stop->stop_requested() ? std::make_exception_ptr(TaskCancelled()) : nullptr);
            } catch (...) {
                outcome->finish(std::current_exception());
            }
        },
        QStringLiteral("editor workbench language-server initialize"));

    std::exception_ptr failure;
    try {
        SharedOutcome::Awaiter waiting{handle.outcome};
        co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw TaskCancelled();
    }
    if (const auto entry = m_languageServerInitializationTasks.constFind(sessionKey);
        entry != m_languageServerInitializationTasks.cend() && entry->outcome == handle.outcome) {
        m_languageServerInitializationTasks.erase(entry);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    m_initializedLanguageServerSessions.insert(sessionKey);
}

QCoro::Task<void> EditorWorkbenchStore::ensureLanguageServerDocumentOpened(std::shared_ptr<LanguageServerClient> client,
                                                                           QUrl url, EditorLanguageIdentifier language,
                                                                           QString text, qint64 version)
{
    QPointer<EditorWorkbenchStore> self(this);
    const QUrl key = documentKey(url);
    if (m_openedLanguageServerDocuments.contains(key)) {
        co_return;
    }
    if (const auto running = m_languageServerOpenDocumentTasks.constFind(key);
        running != m_languageServerOpenDocumentTasks.cend()) {
        SharedOutcome::Awaiter waiting{running->outcome};
        co_await waiting;
        co_return;
    }
    TaskHandle handle;
    handle.outcome = std::make_shared<SharedOutcome>();
    m_languageServerOpenDocumentTasks.insert(key, handle);
    runDetached(
        [client, key, language, text, version, outcome = handle.outcome, stop = handle.stop]() -> QCoro::Task<void> {
            const auto start = EditorWorkbenchClock::now();
            try {
                QCoro::Task<void> opening = client->didOpen(languageServerBuffer(key, language, text, version));
                co_await std::move(opening);
                logWorkbenchPerformanceEvent(QStringLiteral("lsp.didOpen"), start, documentDetail(language, key));
                outcome->finish(stop->stop_requested() ? std::make_exception_ptr(TaskCancelled()) : nullptr);
            } catch (...) {
                outcome->finish(std::current_exception());
            }
        },
        QStringLiteral("editor workbench language-server didOpen"));

    std::exception_ptr failure;
    try {
        SharedOutcome::Awaiter waiting{handle.outcome};
        co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw TaskCancelled();
    }
    if (!failure && m_coordinators.contains(key)) {
        m_openedLanguageServerDocuments.insert(key);
        m_sentLanguageServerDocumentVersions.insert(key, version);
        if (const auto pending = m_pendingLanguageServerChanges.constFind(key);
            pending != m_pendingLanguageServerChanges.cend()) {
            if (version < pending->version) {
                // Edited while the didOpen was on its way: the newer text follows at once.
                scheduleLanguageServerChange(key, 0);
            } else {
                m_pendingLanguageServerChanges.erase(pending);
            }
        }
    }
    if (const auto entry = m_languageServerOpenDocumentTasks.constFind(key);
        entry != m_languageServerOpenDocumentTasks.cend() && entry->outcome == handle.outcome) {
        m_languageServerOpenDocumentTasks.erase(entry);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void EditorWorkbenchStore::recordLanguageServerChange(const QUrl& url, EditorLanguageIdentifier language,
                                                      const QString& text, qint64 version)
{
    const QUrl key = documentKey(url);
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    if (!root || !serverDescriptor(language)) {
        return;
    }
    m_pendingLanguageServerChanges.insert(key, PendingLanguageServerChange{language, text, version, documentKey(*root)});
    if (m_openedLanguageServerDocuments.contains(key)) {
        scheduleLanguageServerChange(key);
    }
}

void EditorWorkbenchStore::scheduleLanguageServerChange(const QUrl& key, std::optional<std::uint64_t> delayNanoseconds)
{
    if (const auto running = m_languageServerChangeTasks.constFind(key);
        running != m_languageServerChangeTasks.cend()) {
        running->cancel();
    }
    const std::uint64_t delay = delayNanoseconds.value_or(languageServerChangeDebounceNanoseconds);
    const auto scheduled = EditorWorkbenchClock::now();
    QPointer<EditorWorkbenchStore> weakStore(this);
    std::shared_ptr<LanguageServerManager> manager = m_languageServerManager;
    m_languageServerChangeTasks.insert(
        key, startDebounce(delay, [weakStore, key, manager, scheduled](const TaskHandle& handle) {
            startDetached(runLanguageServerChange(weakStore, key, manager, scheduled, handle.stop),
                          QStringLiteral("editor workbench language-server didChange"));
        }));
}

std::optional<EditorWorkbenchStore::PendingLanguageServerChange> EditorWorkbenchStore::takePendingLanguageServerChange(
    const QPointer<EditorWorkbenchStore>& store, const QUrl& key)
{
    if (!store || !store->m_openedLanguageServerDocuments.contains(key)) {
        return std::nullopt;
    }
    const auto pending = store->m_pendingLanguageServerChanges.constFind(key);
    if (pending == store->m_pendingLanguageServerChanges.cend()) {
        return std::nullopt;
    }
    if (const auto sent = store->m_sentLanguageServerDocumentVersions.constFind(key);
        sent != store->m_sentLanguageServerDocumentVersions.cend() && *sent == pending->version) {
        store->m_pendingLanguageServerChanges.erase(pending);
        store->m_languageServerChangeTasks.remove(key);
        return std::nullopt;
    }
    return *pending;
}

void EditorWorkbenchStore::markLanguageServerChangeSent(const QPointer<EditorWorkbenchStore>& store, const QUrl& key,
                                                        const PendingLanguageServerChange& sent)
{
    if (!store) {
        return;
    }
    const auto pending = store->m_pendingLanguageServerChanges.constFind(key);
    if (pending == store->m_pendingLanguageServerChanges.cend() || pending->version != sent.version) {
        return;
    }
    store->m_sentLanguageServerDocumentVersions.insert(key, sent.version);
    store->m_pendingLanguageServerChanges.erase(pending);
    store->m_languageServerChangeTasks.remove(key);
}

void EditorWorkbenchStore::dropPendingLanguageServerChange(const QPointer<EditorWorkbenchStore>& store, const QUrl& key)
{
    if (!store) {
        return;
    }
    store->m_pendingLanguageServerChanges.remove(key);
    store->m_languageServerChangeTasks.remove(key);
}

QCoro::Task<void> EditorWorkbenchStore::runLanguageServerChange(QPointer<EditorWorkbenchStore> store, QUrl key,
                                                                std::shared_ptr<LanguageServerManager> manager,
                                                                EditorWorkbenchClock::time_point scheduled,
                                                                std::shared_ptr<std::stop_source> stop)
{
    const std::optional<PendingLanguageServerChange> change = takePendingLanguageServerChange(store, key);
    if (!change || !manager) {
        co_return;
    }
    try {
        // Only the server that has the document open: a new one gets the whole text when it opens it.
        const std::shared_ptr<LanguageServerClient> client = manager->activeClient(change->language, change->workspaceRoot);
        if (!client) {
            dropPendingLanguageServerChange(store, key);
            co_return;
        }
        const auto start = EditorWorkbenchClock::now();
        QCoro::Task<void> sending = client->didChange(languageServerBuffer(key, change->language, change->text, change->version));
        co_await std::move(sending);
        const QString detail = versionDetail(change->language, key, change->version);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange"), start, detail);
        logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange.total"), scheduled, detail);
    } catch (const TaskCancelled&) {
        co_return;
    } catch (...) {
        if (store) {
            store->markDocumentDisconnectedAfterFailedSend(key, change->language);
        }
        dropPendingLanguageServerChange(store, key);
        co_return;
    }
    Q_UNUSED(stop);
    markLanguageServerChangeSent(store, key, *change);
}

QCoro::Task<void> EditorWorkbenchStore::flushLanguageServerChange(QUrl url)
{
    QPointer<EditorWorkbenchStore> self(this);
    const QUrl key = documentKey(url);
    if (const auto running = m_languageServerChangeTasks.constFind(key);
        running != m_languageServerChangeTasks.cend()) {
        running->cancel();
        m_languageServerChangeTasks.erase(running);
    }
    if (!m_openedLanguageServerDocuments.contains(key)) {
        co_return;
    }
    const auto pending = m_pendingLanguageServerChanges.constFind(key);
    if (pending == m_pendingLanguageServerChanges.cend()) {
        co_return;
    }
    const PendingLanguageServerChange change = *pending;
    if (const auto sent = m_sentLanguageServerDocumentVersions.constFind(key);
        sent != m_sentLanguageServerDocumentVersions.cend() && *sent == change.version) {
        m_pendingLanguageServerChanges.erase(pending);
        co_return;
    }
    const std::shared_ptr<LanguageServerManager> manager = m_languageServerManager;
    bool failed = !manager;
    if (manager) {
        try {
            const std::shared_ptr<LanguageServerClient> client = manager->activeClient(change.language, change.workspaceRoot);
            if (!client) {
                throw LSPClientError::serverClosed();
            }
            const auto start = EditorWorkbenchClock::now();
            QCoro::Task<void> sending = client->didChange(languageServerBuffer(key, change.language, change.text, change.version));
            co_await std::move(sending);
            logWorkbenchPerformanceEvent(QStringLiteral("lsp.didChange.flushForRequest"), start,
                                         versionDetail(change.language, key, change.version));
        } catch (...) {
            failed = true;
        }
    }
    if (!self) {
        co_return;
    }
    const auto current = m_pendingLanguageServerChanges.constFind(key);
    const bool stillPending = current != m_pendingLanguageServerChanges.cend() && current->version == change.version;
    if (failed) {
        markDocumentDisconnectedAfterFailedSend(key, change.language);
        if (stillPending) {
            m_pendingLanguageServerChanges.erase(current);
        }
        co_return;
    }
    if (stillPending) {
        m_sentLanguageServerDocumentVersions.insert(key, change.version);
        m_pendingLanguageServerChanges.erase(current);
    }
}

void EditorWorkbenchStore::closeLanguageServerDocument(const QUrl& url, EditorLanguageIdentifier language)
{
    const QUrl key = documentKey(url);
    m_documentSessions.remove(key);
    if (const auto attach = m_languageServerAttachTasks.constFind(key); attach != m_languageServerAttachTasks.cend()) {
        attach->task.cancel();
        m_languageServerAttachTasks.erase(attach);
    }
    if (const auto change = m_languageServerChangeTasks.constFind(key); change != m_languageServerChangeTasks.cend()) {
        change->cancel();
        m_languageServerChangeTasks.erase(change);
    }
    m_pendingLanguageServerChanges.remove(key);
    m_sentLanguageServerDocumentVersions.remove(key);
    if (const auto opening = m_languageServerOpenDocumentTasks.constFind(key);
        opening != m_languageServerOpenDocumentTasks.cend()) {
        opening->cancel();
        m_languageServerOpenDocumentTasks.erase(opening);
    }
    if (!m_openedLanguageServerDocuments.remove(key)) {
        return;
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    if (!root || !serverDescriptor(language) || !m_languageServerManager) {
        return;
    }
    runDetached(
        [manager = m_languageServerManager, language, key, rootKey = documentKey(*root)]() -> QCoro::Task<void> {
            const auto start = EditorWorkbenchClock::now();
            // A server that has ended is not started again only to be told of a closed document.
            const std::shared_ptr<LanguageServerClient> client = manager->activeClient(language, rootKey);
            if (client) {
                try {
                    const LSPDocumentIdentifier identifier{key, lspLanguageID(language)};
                    QCoro::Task<void> closing = client->didClose(identifier);
                    co_await std::move(closing);
                } catch (...) {
                }
            }
            logWorkbenchPerformanceEvent(QStringLiteral("lsp.didClose"), start, documentDetail(language, key));
        },
        QStringLiteral("editor workbench language-server didClose"));
}

} // namespace kestrova
