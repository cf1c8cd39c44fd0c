// One coordinator per open document: made on first show, its text loaded off the main thread, its
// handlers installed, its view state kept and restored, and released when its last tab closes.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorEngine/EditorLargeFilePolicy.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchComparisonTextRenderer.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"
#include "EditorWorkbench/EditorWorkbenchSynchronizedProviders.h"
#include "EditorWorkbench/EditorWorkbenchTiming.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <algorithm>

namespace kestrova {

namespace {

// A file read on the shared pool, with what is made of its text there.
struct ReadDocument {
    EditorWorkbenchLoadedText loaded;
    TextBuffer buffer;
    qint64 bytes = 0;
    // The file's record before it was read (`fileRecord`).
    QByteArray recordBeforeRead;
};

} // namespace

EditorCoordinator* EditorWorkbenchStore::existingCoordinator(const EditorTab& tab) const
{
    return coordinatorOf(documentKey(tab.bufferID)).get();
}

EditorCoordinator* EditorWorkbenchStore::coordinator(const EditorTab& tab)
{
    const QUrl key = documentKey(tab.bufferID);
    if (const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key)) {
        return found.get();
    }

    const OpenDocumentState* known = findOpenDocument(key);
    const std::optional<EditorComparisonDocument> comparison = known ? known->comparison : std::nullopt;
    const bool isComparison = comparison.has_value();
    const bool isFileDocument = !isComparison && key.isLocalFile();
    bool isLoaded = known && known->loaded;

    QString text;
    EditorDocumentDescriptor descriptor;
    if (isComparison) {
        text = EditorWorkbenchComparisonTextRenderer::render(*comparison);
        descriptor = EditorDocumentDescriptor(EditorDocumentID(key.toString(QUrl::FullyEncoded)), comparison->title,
                                              EditorLanguageIdentifier::plaintext);
    } else {
        if (isLoaded && documentReloader()) {
            // The document was read before and only its coordinator went: read again, here. A file
            // refused now goes the usual way, through a background load that reports why.
            EditorWorkbenchLoadedText loaded = documentReloader()(key);
            if (loaded.error) {
                openDocumentState(key).loaded = false;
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
    openDocumentState(key).coordinator = documentCoordinator;
    if (isFileDocument) {
        const bool readOnly = !mayEditPath(key);
        openDocumentState(key).readOnly = readOnly;
    }
    installHandlers(key, tab, documentCoordinator, isFileDocument);
    if (isFileDocument) {
        if (isLoaded) {
            if (findOpenDocument(key)->readOnly) {
                showDocumentStatus(key);
            }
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
        if (const OpenDocumentState* document = findOpenDocument(key); !document || !document->loaded || document->readOnly) {
            documentCoordinator->setEditable(false);
        }
        documentCoordinator->setDocumentChangeHandler(
            [weakStore, key](const EditorDocumentSessionChange& change, const TextBuffer&) {
                if (!weakStore) {
                    return;
                }
                weakStore->scheduleSave(key);
                weakStore->recordLanguageServerChange(key, change.document.language, change.afterVersion);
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
            // Whether the file it leads to may be edited is decided where every opening passes.
            openDocument(localfilepath::fileURL(file->path), request->initialSelection, true);
        }
    }
}

QList<QUrl> EditorWorkbenchStore::rootsOf(const QUrl& key) const
{
    if (workspaceRoots) {
        return workspaceRoots();
    }
    const std::optional<QUrl> root = m_workspaceRootProvider ? m_workspaceRootProvider(key) : std::nullopt;
    return root ? QList<QUrl>{*root} : QList<QUrl>{};
}

bool EditorWorkbenchStore::mayEditPath(const QUrl& key) const
{
    if (!key.isLocalFile()) {
        return true;
    }
    if (rootsOf(key).isEmpty()) {
        return true;
    }
    const std::optional<QByteArray> real = editablepaths::realPath(key);
    if (!real) {
        return false;
    }
    const QList<editablepaths::FolderIdentity> folders = workspaceFolders(key);
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&real](const editablepaths::FolderIdentity& folder) {
                           return editablepaths::isWithin(*real, folder.realPath);
                       })
        || m_pathsEditedAnyway.contains(*real);
}

namespace {

QUrl workspaceFolderKey(const QUrl& root)
{
    return root.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

} // namespace

QList<editablepaths::FolderIdentity> EditorWorkbenchStore::workspaceFolders(const QUrl& key) const
{
    const QList<QUrl> roots = rootsOf(key);
    QHash<QUrl, editablepaths::FolderIdentity> seen;
    QList<editablepaths::FolderIdentity> folders;
    QList<QUrl> moved;
    for (const QUrl& root : roots) {
        const QUrl rootKey = workspaceFolderKey(root);
        std::optional<editablepaths::FolderIdentity> folder;
        if (const auto known = m_workspaceFolders.constFind(rootKey); known != m_workspaceFolders.cend()) {
            folder = *known;
        } else {
            folder = editablepaths::folderIdentity(root);
        }
        if (!folder) {
            // Not a folder now and never seen as one: there is no folder to hold to, only the path
            // (where it would be, judged by its nearest folder that exists). Taken once it is there.
            if (const std::optional<QByteArray> real = editablepaths::realPath(root)) {
                folders.append(editablepaths::FolderIdentity{*real, 0, 0});
            }
            continue;
        }
        seen.insert(rootKey, *folder);
        if (!editablepaths::isStillThere(*folder)) {
            // Moved away, or replaced by another folder or a link: its old path holds nothing of the
            // workspace any more.
            moved.append(root);
            continue;
        }
        folders.append(*folder);
        if (editablepaths::realPath(root) != folder->realPath) {
            // A link on the root's path now leads elsewhere: the folder stays where it is (where the
            // shell is), and the root's name no longer leads to it.
            moved.append(root);
        }
    }
    if (workspaceRoots) {
        // The whole list: a folder no longer among the roots is taken again when it comes back.
        m_workspaceFolders = seen;
    } else {
        m_workspaceFolders.insert(seen);
    }
    if (workspaceFolderMovedHandler) {
        for (const QUrl& root : std::as_const(moved)) {
            workspaceFolderMovedHandler(root);
        }
    }
    return folders;
}

void EditorWorkbenchStore::takeWorkspaceFolder(const QUrl& root)
{
    const QUrl rootKey = workspaceFolderKey(root);
    if (const std::optional<editablepaths::FolderIdentity> folder = editablepaths::folderIdentity(root)) {
        m_workspaceFolders.insert(rootKey, *folder);
    } else {
        m_workspaceFolders.remove(rootKey);
    }
}

void EditorWorkbenchStore::applyPathEditability(const QUrl& key)
{
    const bool readOnly = !mayEditPath(key);
    if (const OpenDocumentState* known = findOpenDocument(key); readOnly == (known && known->readOnly)) {
        return;
    }
    OpenDocumentState& document = openDocumentState(key);
    document.readOnly = readOnly;
    if (const std::shared_ptr<EditorCoordinator> documentCoordinator = document.coordinator) {
        documentCoordinator->setEditable(!readOnly && document.loaded && !document.loadError);
        showDocumentStatus(key);
    }
}

QUrl EditorWorkbenchStore::openingKey(const QUrl& url) const
{
    const QUrl key = documentKey(url);
    if (!key.isLocalFile()) {
        return key;
    }
    // Every document a tab shows, made or not yet made.
    QSet<QUrl> shown;
    for (const EditorGroup& group : std::as_const(m_windowState.groups)) {
        for (const EditorTab& tab : group.tabs) {
            shown.insert(documentKey(tab.bufferID));
        }
    }
    if (shown.contains(key)) {
        return key;
    }
    if (const std::optional<QByteArray> real = editablepaths::realPath(key)) {
        for (const QUrl& other : std::as_const(shown)) {
            const OpenDocumentState* document = findOpenDocument(other);
            if (other.isLocalFile() && !(document && document->comparison) && editablepaths::realPath(other) == real) {
                return other;
            }
        }
    }
    return documentKey(editablepaths::spelledInRoots(key, rootsOf(key)));
}

void EditorWorkbenchStore::makeDocumentEditable(const QUrl& url)
{
    const QUrl key = documentKey(url);
    OpenDocumentState* document = findOpenDocument(key);
    if (!document || !document->readOnly) {
        return;
    }
    document->readOnly = false;
    if (const std::optional<QByteArray> real = editablepaths::realPath(key)) {
        m_pathsEditedAnyway.insert(*real);
    }
    if (const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key)) {
        documentCoordinator->setEditable(document->loaded);
    }
    showDocumentStatus(key);
}

void EditorWorkbenchStore::loadDocument(const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                        const QUrl& url, const EditorDocumentDescriptor& descriptor)
{
    const QUrl key = documentKey(url);
    if (isDocumentLoading(key)) {
        return;
    }
    const auto start = EditorWorkbenchClock::now();
    TaskHandle handle;
    openDocumentState(key).loadTask = handle;

    QPointer<EditorWorkbenchStore> weakStore(this);
    std::weak_ptr<EditorCoordinator> weakCoordinator = documentCoordinator;
    runDetached(
        [weakStore, weakCoordinator, loader = m_documentLoader, key, descriptor, start]() -> QCoro::Task<void> {
            // The read runs on the shared pool, and so does everything that takes the whole text: the
            // line index of a file of millions of lines and its size. Nothing of the store is touched there.
            QFuture<ReadDocument> reading = QtConcurrent::run(QThreadPool::globalInstance(), [loader, key]() {
                QByteArray record = fileRecord(key);
                ReadDocument read{loader ? loader(key) : EditorWorkbenchLoadedText::loaded(QString()), TextBuffer(), 0,
                                  std::move(record)};
                if (!read.loaded.error) {
                    read.buffer = TextBuffer(read.loaded.text);
                    read.bytes = editor::utf8ByteCount(read.loaded.text);
                }
                return read;
            });
            ReadDocument read = co_await reading;
            // A read that finished before it was awaited would continue right here, inside the open
            // that started it: the load always ends on a later turn.
            QCoro::Task<void> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(nextTurn);
            const std::shared_ptr<EditorCoordinator> current = weakCoordinator.lock();
            if (!weakStore || !current) {
                co_return;
            }
            weakStore->finishDocumentLoad(key, current, descriptor, read.loaded, std::move(read.buffer), read.bytes,
                                          read.recordBeforeRead, start);
        },
        QStringLiteral("editor workbench document load"));
}

void EditorWorkbenchStore::finishDocumentLoad(const QUrl& key, const std::shared_ptr<EditorCoordinator>& documentCoordinator,
                                              const EditorDocumentDescriptor& descriptor,
                                              const EditorWorkbenchLoadedText& loaded, TextBuffer buffer,
                                              qint64 bytes, const QByteArray& recordBeforeRead,
                                              EditorWorkbenchClock::time_point start)
{
    if (!isCurrentCoordinator(key, documentCoordinator)) {
        return;
    }
    // The current coordinator's record, so there is one.
    const std::shared_ptr<OpenDocumentState> document = m_openDocuments.value(key);
    document->loadTask.reset();
    if (loaded.error) {
        // Nothing of the file is shown, so nothing can be written back over it: the editor stays
        // empty and read-only, without a language server.
        document->pendingInitialState.reset();
        document->loadError = *loaded.error;
        clearLanguageServerProviders(*documentCoordinator);
        logWorkbenchPerformanceEvent(QStringLiteral("document.load.refused"), start,
                                     QStringLiteral("path=") + key.path());
        emit documentLoadFailed(key, *loaded.error);
        return;
    }
    document->loadError.reset();
    document->loaded = true;
    watchDocumentFileAfterRead(key, recordBeforeRead);
    if (documentCoordinator->text().isEmpty() && !document->pendingText) {
        documentCoordinator->replaceDocument(std::move(buffer), descriptor, std::nullopt);
    }
    documentCoordinator->setEditable(!document->readOnly);
    if (loaded.recovered) {
        openDocumentState(key).recoveredText = *loaded.recovered;
    }
    if (loaded.recovered || document->readOnly) {
        showDocumentStatus(key);
    }
    if (OpenDocumentState* shown = findOpenDocument(key); shown && shown->pendingInitialState) {
        const PendingDocumentInitialState state = *std::exchange(shown->pendingInitialState, std::nullopt);
        applyInitialState(state, *documentCoordinator);
    }
    attachLanguageServer(documentCoordinator, key);
    logWorkbenchPerformanceEvent(QStringLiteral("document.load"), start,
                                 QStringLiteral("path=") + key.path() + QStringLiteral(" bytes=")
                                     + QString::number(bytes));
}

bool EditorWorkbenchStore::isCurrentCoordinator(const QUrl& key,
                                                const std::shared_ptr<EditorCoordinator>& documentCoordinator) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    return document && document->coordinator && document->coordinator == documentCoordinator;
}

std::optional<EditorComparisonDocument> EditorWorkbenchStore::comparisonDocument(const EditorTab& tab) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(tab.bufferID));
    return document ? document->comparison : std::nullopt;
}

void EditorWorkbenchStore::requestShownViewStates()
{
    for (const EditorGroup& group : std::as_const(m_windowState.groups)) {
        const std::optional<EditorTab> tab = group.activeTab();
        if (!tab || !isDocumentLoaded(tab->bufferID)) {
            continue;
        }
        if (EditorCoordinator* documentCoordinator = existingCoordinator(*tab)) {
            documentCoordinator->applyViewState(documentCoordinator->viewState());
        }
    }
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
        if (const std::shared_ptr<EditorCoordinator> found = coordinatorOf(key)) {
            closeLanguageServerDocument(key, found->document().language);
        }
    }
    // A text still waiting for its autosave is written now rather than lost with the document.
    saveDocument(key, QStringLiteral("closeTab"));
    if (OpenDocumentState* document = findOpenDocument(key)) {
        if (document->loadTask) {
            std::exchange(document->loadTask, std::nullopt)->cancel();
        }
        document->loaded = false;
        document->pendingInitialState.reset();
    }
    m_viewStateCache.remove(key);
    if (OpenDocumentState* document = findOpenDocument(key)) {
        document->navigationLocation.reset();
        cancelTask(document->navigationEmissionTask);
        document->pendingNavigationLocation.reset();
    }
    changeWindowState([&](EditorWindowState& state) { state.viewStates.remove(key); });
    // Out of the table before it goes: whatever its destruction sets off (focus moving, views
    // redrawn) must not find a coordinator that is half destroyed. The record goes with it: work
    // still under way for the document finds nothing of it from now on.
    std::shared_ptr<OpenDocumentState> released = m_openDocuments.take(key);
    if (released) {
        released->coordinator.reset();
    }
    unwatchDocumentFile(key);
    // A text held back because the file changed or went away outside is not written on close, and
    // the document's debounces stop.
    if (released) {
        cancelDocumentTasks(*released);
    }
}

} // namespace kestrova
