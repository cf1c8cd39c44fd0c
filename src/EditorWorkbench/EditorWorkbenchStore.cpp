#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "EditorWorkbench/EditorWorkbenchTiming.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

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

void EditorWorkbenchStore::setDocumentLoader(DocumentLoader loader, DocumentLoader reloader)
{
    m_documentLoader = std::move(loader);
    m_documentReloader = std::move(reloader);
}

std::optional<QString> EditorWorkbenchStore::documentLoadError(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document ? document->loadError : std::nullopt;
}

EditorWorkbenchStore::OpenDocumentState& EditorWorkbenchStore::openDocumentState(const QUrl& key)
{
    std::shared_ptr<OpenDocumentState>& document = m_openDocuments[key];
    if (!document) {
        document = std::make_shared<OpenDocumentState>();
        document->opening = ++m_openingsMade;
    }
    return *document;
}

bool EditorWorkbenchStore::takeFlag(const QUrl& key, bool OpenDocumentState::*flag)
{
    OpenDocumentState* document = findOpenDocument(key);
    return document && std::exchange(document->*flag, false);
}

void EditorWorkbenchStore::cancelTask(std::optional<TaskHandle>& task)
{
    if (task) {
        std::exchange(task, std::nullopt)->cancel();
    }
}

QList<QUrl> EditorWorkbenchStore::loadedDocumentKeys() const
{
    QList<QUrl> keys;
    for (auto document = m_openDocuments.cbegin(); document != m_openDocuments.cend(); ++document) {
        if ((*document)->loaded) {
            keys.append(document.key());
        }
    }
    return keys;
}

QList<QUrl> EditorWorkbenchStore::openDocumentKeys() const
{
    QList<QUrl> keys;
    for (auto document = m_openDocuments.cbegin(); document != m_openDocuments.cend(); ++document) {
        if ((*document)->coordinator) {
            keys.append(document.key());
        }
    }
    return keys;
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
    const QUrl key = openingKey(url);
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
            openDocumentState(key).pendingInitialState = PendingDocumentInitialState(*selection);
        } else if (const std::optional<EditorViewState> viewState = storedViewState(tab.bufferID)) {
            openDocumentState(key).pendingInitialState = PendingDocumentInitialState(*viewState);
        } else if (OpenDocumentState* document = findOpenDocument(key)) {
            document->pendingInitialState.reset();
        }

        EditorCoordinator* documentCoordinator = coordinator(tab);
        if (OpenDocumentState* document = findOpenDocument(key); document && document->loaded) {
            if (const std::optional<PendingDocumentInitialState> state = std::exchange(document->pendingInitialState, std::nullopt)) {
                applyInitialState(*state, *documentCoordinator);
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
    if (const OpenDocumentState* document = findOpenDocument(key); document && document->comparison) {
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
    for (const std::shared_ptr<OpenDocumentState>& document : std::as_const(m_openDocuments)) {
        const std::shared_ptr<EditorCoordinator>& documentCoordinator = document->coordinator;
        if (documentCoordinator && documentCoordinator->themeMode() != mode) {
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
    QList<QUrl> waiting;
    for (auto document = m_openDocuments.cbegin(); document != m_openDocuments.cend(); ++document) {
        if ((*document)->pendingText) {
            waiting.append(document.key());
        }
    }
    for (const QUrl& key : std::as_const(waiting)) {
        saveDocument(key, QStringLiteral("closeWorkbench"));
    }
    cancelAllTasks();
    m_initializedLanguageServerSessions.clear();
    m_viewStateCache.clear();
    // Emptied before the coordinators go, for the same reason as in releasing one document.
    std::exchange(m_openDocuments, {}).clear();
    if (m_fileWatcher != nullptr) {
        const QStringList watched = m_fileWatcher->files() + m_fileWatcher->directories();
        if (!watched.isEmpty()) {
            m_fileWatcher->removePaths(watched);
        }
    }
    shutDownLanguageServers();
}

// MARK: tasks and saves

void EditorWorkbenchSharedOutcome::finish(std::exception_ptr error)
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

void EditorWorkbenchTaskHandle::cancel() const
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
    for (const std::shared_ptr<OpenDocumentState>& document : std::as_const(m_openDocuments)) {
        cancelDocumentTasks(*document);
    }
    cancelAll(m_languageServerInitializationTasks);
    m_languageServerClosingDocumentTasks.clear();
}

void EditorWorkbenchStore::cancelDocumentTasks(OpenDocumentState& document)
{
    cancelTask(document.loadTask);
    cancelTask(document.saveTask);
    cancelTask(document.unsavedTextKeepTask);
    cancelTask(document.keepRetryTask);
    cancelTask(document.navigationEmissionTask);
    cancelTask(document.diskCheckTask);
    if (document.languageServerAttachTask) {
        std::exchange(document.languageServerAttachTask, std::nullopt)->task.cancel();
    }
    cancelTask(document.languageServerChangeTask);
    cancelTask(document.languageServerOpenTask);
}

void EditorWorkbenchStore::scheduleSave(const QUrl& url)
{
    if (!m_saveHandler && !m_documentSaver) {
        return;
    }
    const QUrl key = documentKey(url);
    // Every edit, also of a document that is not saved (read-only, or held): a text that could not be
    // kept for recovery is tried again.
    keepAgainIfNotKept(key);
    const OpenDocumentState* document = findOpenDocument(key);
    if (document && document->loadError) {
        // The editor never held the file's text: writing would replace the file with something else.
        return;
    }
    if (document && document->readOnly) {
        // Whatever changed a read-only document's text, the user did not choose to edit its file.
        return;
    }
    OpenDocumentState& waiting = openDocumentState(key);
    waiting.pendingText = true;
    const bool heldByOffer = waiting.recoveredText.has_value();
    const bool held = isHeldByFileProblem(key) || heldByOffer;
    if (const std::optional<TaskHandle>& task = waiting.saveTask) {
        if (!held && task->timer && task->timer->isActive() && !task->stop->stop_requested()) {
            // The save waiting for this document's typing pause waits again from now: the same
            // wait a new one would start, without making a timer on every key.
            task->timer->start(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(saveDebounceNanoseconds)));
            return;
        }
        task->cancel();
    }
    if (held) {
        // The file changed or went away outside, or a recovered text waits for Keep or Discard: the
        // text waits for the user's choice, and is kept where it outlives the process meanwhile.
        waiting.saveTask.reset();
        if (const std::optional<EditorWorkbenchSaveOutcome> problem = documentFileProblem(key); problem && problem->noEdits) {
            // The first edit of a document whose file is gone: from now on its text is unsaved.
            setDocumentFileProblem(key, removedOutsideProblem(key, true));
        }
        if (heldByOffer) {
            showDocumentStatus(key);
        }
        if (m_recovery.keep) {
            OpenDocumentState& keeping = openDocumentState(key);
            if (keeping.unsavedTextKeepTask) {
                keeping.unsavedTextKeepTask->cancel();
            }
            QPointer<EditorWorkbenchStore> weakStore(this);
            keeping.unsavedTextKeepTask = startDebounce(saveDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
                if (!weakStore) {
                    return;
                }
                if (OpenDocumentState* document = weakStore->findOpenDocument(key)) {
                    document->unsavedTextKeepTask.reset();
                }
                weakStore->keepHeldText(key);
            });
        }
        return;
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    openDocumentState(key).saveTask = startDebounce(saveDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
        if (!weakStore) {
            return;
        }
        if (weakStore->m_documentSaver && weakStore->m_savesInFlight.contains(key)) {
            // The last save of this document is still being written: this one goes out when that
            // one is done, with the text of then. Saves slower than the typing would otherwise queue
            // up, each holding a copy of the text.
            OpenDocumentState& document = weakStore->openDocumentState(key);
            document.saveTask.reset();
            document.saveAfterSave = true;
            return;
        }
        weakStore->saveDocument(key, QStringLiteral("debounced"));
    });
}

void EditorWorkbenchStore::saveDocument(const QUrl& url, const QString& reason)
{
    const QUrl key = documentKey(url);
    OpenDocumentState* document = findOpenDocument(key);
    if (!document || !document->pendingText) {
        return;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = document->coordinator;
    if (!documentCoordinator) {
        document->pendingText = false;
        return;
    }
    cancelTask(document->saveTask);
    const QString detail = QStringLiteral("reason=") + reason + QStringLiteral(" path=") + key.path();
    const auto start = EditorWorkbenchClock::now();
    // Never written over a file changed outside, nor where a file was removed, nor while a recovered
    // text waits for the user's answer (the text it would replace may be the only whole one): kept
    // for the user's choice. Keeping a recovered text is that choice.
    const bool heldByOffer = document->recoveredText && reason != QStringLiteral("recovered");
    if (m_documentSaver && (isHeldByFileProblem(key) || heldByOffer)) {
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.held"), start, detail);
        return;
    }
    if (m_documentSaver && reason == QLatin1String("debounced")) {
        // The text stays pending until its copy goes out: a close meanwhile saves it at once.
        copyAndDispatchSave(key, documentCoordinator);
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.dispatch"), start, detail);
        return;
    }
    // The buffer's frozen text, not its own string: handing that out would join the buffer's pieces,
    // and the next key would have to cut them again.
    const FrozenText text = documentCoordinator->documentSession().buffer().frozenText();
    document->pendingText = false;
    writeDocument(key, text, EditorWorkbenchSaveMode::checked);
    logWorkbenchPerformanceEvent(QStringLiteral("document.save.dispatch"), start, detail);
}

bool EditorWorkbenchStore::mayWriteDocument(const QUrl& key)
{
    // Decided now, by where the file really is now: it may have become a link that leads out of the
    // roots since it was opened or last read.
    applyPathEditability(key);
    const OpenDocumentState* document = findOpenDocument(key);
    if (!document || (!document->readOnly && !document->loadError)) {
        return true;
    }
    if (document->loadError) {
        // The editor does not hold the file's text: nothing is written over it, and nothing is lost.
        return false;
    }
    const QByteArray real = editablepaths::realPath(key).value_or(QByteArray());
    setDocumentFileProblem(
        key, EditorWorkbenchSaveOutcome::failed(
                 QStringLiteral("%1 was not saved: it now leads outside the workspace%2. Edit Anyway writes it there.")
                     .arg(fileNameDisplay::visibleText(localfilepath::toLocalText(key)),
                          real.isEmpty() ? QString()
                                         : QStringLiteral(" (to %1)").arg(fileNameEncoding::displayText(real)))));
    return false;
}

EditorWorkbenchStore::WritePlaceCheck EditorWorkbenchStore::writePlaceCheck(const QUrl& key) const
{
    if (!key.isLocalFile() || rootsOf(key).isEmpty()) {
        return {};
    }
    // Each folder as it was taken, checked again as the write is made: a workspace folder moved away
    // or replaced meanwhile holds nothing at its old path. (Inode 0: a root that was no folder when
    // looked at, held by its path alone.)
    return [folders = workspaceFolders(key), anyway = m_pathsEditedAnyway](const QByteArray& realPath) {
        return anyway.contains(realPath)
            || std::any_of(folders.cbegin(), folders.cend(), [&realPath](const editablepaths::FolderIdentity& folder) {
                   return editablepaths::isWithin(realPath, folder.realPath)
                       && (folder.inode == 0 || editablepaths::isStillThere(folder));
               });
    };
}

void EditorWorkbenchStore::writeDocument(const QUrl& key, const FrozenText& text, EditorWorkbenchSaveMode mode)
{
    if (OpenDocumentState* document = findOpenDocument(key); document && document->reloading) {
        // The file's text is being read to take the editor's place, and the read records what the
        // file holds now as what the editor knows of it: a write checked against that would pass
        // over another program's text the editor has not shown. The text stays unsaved; the read,
        // once in, finds it typed meanwhile and holds it (kept) for the user's choice.
        document->pendingText = true;
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.held"), EditorWorkbenchClock::now(),
                                     QStringLiteral("reason=reading path=") + key.path());
        return;
    }
    if (!mayWriteDocument(key)) {
        return;
    }
    if (m_documentSaver) {
        dispatchSave(key, text, mode);
    } else if (m_saveHandler) {
        m_saveHandler(key, text.toString());
    }
}

bool EditorWorkbenchStore::hasPendingDocumentInitialState(const QUrl& key) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    return document && document->pendingInitialState;
}

bool EditorWorkbenchStore::isDocumentLoaded(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document && document->loaded;
}

bool EditorWorkbenchStore::isDocumentLoading(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document && document->loadTask;
}

bool EditorWorkbenchStore::isLanguageServerDocumentOpened(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document && document->languageServerOpened;
}

bool EditorWorkbenchStore::isLanguageServerAttaching(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document && document->languageServerAttachTask;
}

std::optional<QString> EditorWorkbenchStore::pendingDocumentText(const QUrl& url) const
{
    const QUrl key = documentKey(url);
    const OpenDocumentState* document = findOpenDocument(key);
    return document && document->pendingText ? openDocumentText(key) : std::nullopt;
}

std::optional<QString> EditorWorkbenchStore::openDocumentText(const QUrl& key) const
{
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (!documentCoordinator) {
        return std::nullopt;
    }
    // A copy, not the buffer's own string: handing that out would join the buffer's pieces into one
    // string, which the next key would then have to cut again.
    return documentCoordinator->documentSession().buffer().copiedText();
}

std::optional<qint64> EditorWorkbenchStore::pendingLanguageServerChangeVersion(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    if (!document || !document->pendingLanguageServerChange) {
        return std::nullopt;
    }
    return document->pendingLanguageServerChange->version;
}

std::optional<qint64> EditorWorkbenchStore::sentLanguageServerDocumentVersion(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document ? document->sentLanguageServerVersion : std::nullopt;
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

} // namespace kestrova
