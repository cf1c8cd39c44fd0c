// The store's side of the files behind documents: saves that report back, and what happens when a
// file changes or goes away outside the editor (the disk checks a change notice schedules).

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <QCoro/QCoroFuture>


namespace kestrova {

QString EditorWorkbenchStore::quotedFileName(const QUrl& key)
{
    return QLatin1Char('"') + fileNameDisplay::visibleText(fileNameOfKey(key)) + QLatin1Char('"');
}


EditorWorkbenchSaveOutcome EditorWorkbenchStore::removedOutsideProblem(const QUrl& key, bool edited)
{
    if (!edited) {
        return EditorWorkbenchSaveOutcome::removedWithoutEdits(
            QStringLiteral("%1 was deleted or moved outside the editor. It had no edits: its last text stays here "
                           "until the tab closes, and is not written back unless you edit it and choose Save It "
                           "Again.")
                .arg(quotedFileName(key)));
    }
    return EditorWorkbenchSaveOutcome::removedOutside(
        QStringLiteral("%1 was deleted or moved outside the editor; its text stays here and is not saved again "
                       "unless you choose to.")
            .arg(quotedFileName(key)));
}

void EditorWorkbenchStore::setDocumentFiles(DocumentSaver saver, DiskStateReader diskState, FileTextCheck textCheck)
{
    m_documentSaver = std::move(saver);
    m_diskStateReader = std::move(diskState);
    m_fileTextCheck = std::move(textCheck);
    if (m_diskStateReader && m_fileWatcher == nullptr) {
        m_fileWatcher = new LocalPathWatcher(this);
        connect(m_fileWatcher, &LocalPathWatcher::fileChanged, this, &EditorWorkbenchStore::fileSystemChanged);
        connect(m_fileWatcher, &LocalPathWatcher::directoryChanged, this, &EditorWorkbenchStore::fileSystemChanged);
        const QList<QUrl> loaded = loadedDocumentKeys();
        for (const QUrl& key : loaded) {
            watchDocumentFile(key);
        }
    }
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchStore::documentFileProblem(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document ? document->fileProblem : std::nullopt;
}

bool EditorWorkbenchStore::isHeldByFileProblem(const QUrl& key) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    return document && document->fileProblem
        && (document->fileProblem->kind == EditorWorkbenchSaveOutcome::Kind::changedOutside
            || document->fileProblem->kind == EditorWorkbenchSaveOutcome::Kind::removedOutside);
}

bool EditorWorkbenchStore::hasUnsavedEdits(const QUrl& key) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    if ((document && document->pendingText) || isSaveOfEditorTextInFlight(key)) {
        return true;
    }
    return document && document->fileProblem && document->fileProblem->isUnsaved();
}

void EditorWorkbenchStore::cancelSaveTask(const QUrl& key)
{
    if (OpenDocumentState* document = findOpenDocument(key)) {
        cancelTask(document->saveTask);
    }
}

void EditorWorkbenchStore::setDocumentFileProblem(const QUrl& key, std::optional<EditorWorkbenchSaveOutcome> problem)
{
    if (problem && problem->kind == EditorWorkbenchSaveOutcome::Kind::saved) {
        problem.reset();
    }
    const std::optional<EditorWorkbenchSaveOutcome> previous = documentFileProblem(key);
    if (problem) {
        // The editor's text is not on disk: kept where it outlives the process until it is saved or
        // let go (a change found by the file watch holds it back without any save being tried).
        // A keep that fails says so with the problem, whatever held the text back.
        if (m_recovery.keep && previous != problem && problem->isUnsaved()) {
            if (const std::optional<QString> text = openDocumentText(key)) {
                if (const QString notKept = m_recovery.keep(key, *text); !notKept.isEmpty() && problem->notKept.isEmpty()) {
                    problem->notKept = notKept;
                }
            }
        }
        openDocumentState(key).fileProblem = *problem;
    } else if (OpenDocumentState* document = findOpenDocument(key)) {
        document->fileProblem.reset();
    }
    showDocumentStatus(key);
    if (previous != problem) {
        emit documentFileProblemChanged(key);
    }
}

void EditorWorkbenchStore::copyAndDispatchSave(const QUrl& key, const std::shared_ptr<EditorCoordinator>& coordinator)
{
    // Counted from now: an autosave coming due meanwhile waits for this one, and a close waits for it
    // to settle.
    ++m_savesInFlight[key];
    OpenDocumentState& document = openDocumentState(key);
    ++document.savesCopying;
    const quint64 letGoBefore = document.textsLetGo;
    const quint64 dispatchesBefore = m_saveDispatches.value(key);
    const TextBuffer& buffer = coordinator->documentSession().buffer();
    const quint64 revision = buffer.revision();
    QPointer<EditorWorkbenchStore> weakStore(this);
    runDetached(
        [weakStore, key, copiedFrom = std::weak_ptr<EditorCoordinator>(coordinator), revision, dispatchesBefore, letGoBefore,
         frozen = buffer.frozenText()]() mutable -> QCoro::Task<void> {
            // The frozen text holds the buffer's pieces as they are now: the editor's later edits write
            // none of them, so a key typed while the save goes out costs what any key does. It takes a
            // turn on the shared pool (no unit is copied there) and comes back after whatever the pool
            // was given before it; a save by hand or a close meanwhile overtakes it.
            QFuture<FrozenText> handing = QtConcurrent::run(QThreadPool::globalInstance(),
                                                            [held = std::move(frozen)]() mutable { return std::move(held); });
            const FrozenText text = co_await handing;
            if (weakStore) {
                weakStore->finishSaveCopy(key, copiedFrom, text, revision, dispatchesBefore, letGoBefore);
            }
        },
        QStringLiteral("editor workbench save copy"));
}

void EditorWorkbenchStore::finishSaveCopy(const QUrl& key, const std::weak_ptr<EditorCoordinator>& copiedFrom,
                                          const FrozenText& text, quint64 revision, quint64 dispatchesBefore,
                                          quint64 letGoBefore)
{
    // The copy's own count ends here whatever becomes of it; a write it leads to is counted on its
    // own, so those waiting for the document's saves go on waiting for that.
    const auto ended = qScopeGuard([this, key] { dropSave(key); });
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (documentCoordinator && documentCoordinator == copiedFrom.lock()) {
        OpenDocumentState& document = openDocumentState(key);
        --document.savesCopying;
        if (document.textsLetGo != letGoBefore) {
            // The user took the file's text while this one was copied (the text another program
            // wrote, say): written now, it would replace the text the user chose.
            --document.copiesLetGo;
            return;
        }
    }
    if (!documentCoordinator || documentCoordinator != copiedFrom.lock()
        || m_saveDispatches.value(key) != dispatchesBefore || isHeldByFileProblem(key)
        || findOpenDocument(key)->recoveredText) {
        // Closed or opened again, overtaken by a save of a newer text (an older text written after it
        // would undo it), or held for the user's choice: the text, if still unsaved, stays pending.
        return;
    }
    if (documentCoordinator->documentSession().buffer().revision() == revision) {
        findOpenDocument(key)->pendingText = false;
    }
    // Through the one gate, decided now: the file may have come to lead out of the workspace while
    // the text was copied.
    writeDocument(key, text, EditorWorkbenchSaveMode::checked);
}

void EditorWorkbenchStore::dropSave(const QUrl& key)
{
    const auto resume = qScopeGuard([this] { resumeSettledWaiters(); });
    if (const auto inFlight = m_savesInFlight.find(key); inFlight != m_savesInFlight.end() && --*inFlight <= 0) {
        m_savesInFlight.erase(inFlight);
    }
    if (!m_savesInFlight.contains(key) && takeFlag(key, &OpenDocumentState::diskCheckAfterSave)) {
        scheduleDiskCheck(key);
    }
    if (!m_savesInFlight.contains(key) && takeFlag(key, &OpenDocumentState::saveAfterSave)) {
        saveDocument(key, QStringLiteral("debounced"));
    }
}

void EditorWorkbenchStore::letGoSaveCopies(const QUrl& key)
{
    OpenDocumentState& document = openDocumentState(key);
    ++document.textsLetGo;
    document.copiesLetGo = document.savesCopying;
    // An autosave that came due while they were on their way was for the same text.
    document.saveAfterSave = false;
}

bool EditorWorkbenchStore::isSaveOfEditorTextInFlight(const QUrl& key) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    return m_savesInFlight.value(key) > (document ? document->copiesLetGo : 0);
}

void EditorWorkbenchStore::dispatchSave(const QUrl& key, const FrozenText& text, EditorWorkbenchSaveMode mode)
{
    ++m_saveDispatches[key];
    ++m_savesInFlight[key];
    ++m_saveSerial;
    QPointer<EditorWorkbenchStore> weakStore(this);
    // The saver may answer from any thread; the store hears of it on the main thread.
    m_documentSaver(key, text, mode, writePlaceCheck(key), [weakStore, key](const EditorWorkbenchSaveOutcome& outcome) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [weakStore, key, outcome] {
                if (weakStore) {
                    weakStore->finishSave(key, outcome);
                }
            },
            Qt::QueuedConnection);
    });
}

void EditorWorkbenchStore::finishSave(const QUrl& key, const EditorWorkbenchSaveOutcome& outcome)
{
    // Whoever waits for this document's saves hears of it once the outcome is recorded.
    const auto resume = qScopeGuard([this] { resumeSettledWaiters(); });
    if (const auto inFlight = m_savesInFlight.find(key); inFlight != m_savesInFlight.end() && --*inFlight <= 0) {
        m_savesInFlight.erase(inFlight);
    }
    if (!coordinatorOf(key)) {
        return;
    }
    const auto start = EditorWorkbenchClock::now();
    const QString detail = QStringLiteral("path=") + key.path();
    switch (outcome.kind) {
    case EditorWorkbenchSaveOutcome::Kind::saved:
        // A later save of an older problem's text may still fail; until then the file is in step.
        setDocumentFileProblem(key, std::nullopt);
        break;
    case EditorWorkbenchSaveOutcome::Kind::failed:
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.failed"), start, detail);
        setDocumentFileProblem(key, outcome);
        break;
    case EditorWorkbenchSaveOutcome::Kind::changedOutside:
    case EditorWorkbenchSaveOutcome::Kind::removedOutside:
        logWorkbenchPerformanceEvent(QStringLiteral("document.save.held"), start, detail);
        setDocumentFileProblem(key, outcome);
        cancelSaveTask(key);
        break;
    }
    if (!m_savesInFlight.contains(key) && takeFlag(key, &OpenDocumentState::diskCheckAfterSave)) {
        scheduleDiskCheck(key);
    }
    if (!m_savesInFlight.contains(key) && takeFlag(key, &OpenDocumentState::saveAfterSave)) {
        // An autosave that came due while this one was written (nothing when the text was saved
        // meanwhile, or is held by a problem the outcome reported).
        saveDocument(key, QStringLiteral("debounced"));
    }
}

void EditorWorkbenchStore::saveDocumentNow(const QUrl& url, EditorWorkbenchSaveMode mode)
{
    const QUrl key = documentKey(url);
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (!m_documentSaver || !documentCoordinator || !findOpenDocument(key)->loaded) {
        return;
    }
    cancelSaveTask(key);
    findOpenDocument(key)->pendingText = false;
    if (mode == EditorWorkbenchSaveMode::overwrite) {
        // The user chose the editor's text: nothing holds the save back any more.
        setDocumentFileProblem(key, std::nullopt);
    }
    writeDocument(key, documentCoordinator->documentSession().buffer().frozenText(), mode);
}

void EditorWorkbenchStore::reloadDocumentFromDisk(const QUrl& url, bool replacesUnsavedText)
{
    const QUrl key = documentKey(url);
    if (!coordinatorOf(key) || !findOpenDocument(key)->loaded) {
        return;
    }
    // Whether the editor's text is kept for recovery now (held back from the file, or held by an
    // offer): it is let go only once the file's text is in the editor with it one undo away.
    const bool keptBefore = replacesUnsavedText && (documentFileProblem(key) || isHeldByOffer(key));
    // The file may have become a link that leads out of the roots since it was opened.
    applyPathEditability(key);
    cancelSaveTask(key);
    if (OpenDocumentState* document = findOpenDocument(key)) {
        document->pendingText = false;
    }
    setDocumentFileProblem(key, std::nullopt);
    if (replacesUnsavedText) {
        letGoSaveCopies(key);
    }
    openDocumentState(key).reloading = true;
    QPointer<EditorWorkbenchStore> weakStore(this);
    std::weak_ptr<EditorCoordinator> weakCoordinator = coordinatorOf(key);
    runDetached(
        [weakStore, weakCoordinator, loader = documentReloader(), key, replacesUnsavedText, keptBefore]() -> QCoro::Task<void> {
            QFuture<EditorWorkbenchLoadedText> reading = QtConcurrent::run(QThreadPool::globalInstance(), [loader, key]() {
                return loader ? loader(key) : EditorWorkbenchLoadedText::loaded(QString());
            });
            const EditorWorkbenchLoadedText loaded = co_await reading;
            const std::shared_ptr<EditorCoordinator> current = weakCoordinator.lock();
            if (!weakStore || !current || !weakStore->isCurrentCoordinator(key, current)) {
                co_return;
            }
            EditorWorkbenchStore& store = *weakStore;
            store.findOpenDocument(key)->reloading = false;
            const bool typedMeanwhile = store.findOpenDocument(key)->pendingText || store.isSaveOfEditorTextInFlight(key);
            if (loaded.error && (typedMeanwhile || replacesUnsavedText)) {
                // The editor's text stays, unsaved and kept: the file's could not take its place.
                store.setDocumentFileProblem(
                    key, EditorWorkbenchSaveOutcome::changedOutside(
                             *loaded.error + QStringLiteral(" The editor's text stays, not saved over the file.")));
                store.cancelSaveTask(key);
            } else if (loaded.error) {
                // What the file holds now cannot be shown, and the editor's text was about to give way
                // to it: nothing of the editor's is unsaved. Its last text stays, read-only, and the
                // bar says what became of the file; it is read again when the file changes.
                store.openDocumentState(key).loadError = *loaded.error;
                current->setEditable(false);
                EditorWorkbenchSaveOutcome state = EditorWorkbenchSaveOutcome::changedOutside(
                    *loaded.error + QStringLiteral(" The editor shows the text it last read, and writes nothing back."));
                state.noEdits = true;
                store.setDocumentFileProblem(key, state);
            } else if (typedMeanwhile) {
                // Typed into while the file was read: the new text and the file disagree.
                store.setDocumentFileProblem(
                    key, EditorWorkbenchSaveOutcome::changedOutside(
                             QStringLiteral("%1 was changed outside the editor while you typed; it is not saved over.")
                                 .arg(quotedFileName(key))));
                store.cancelSaveTask(key);
            } else {
                if (OpenDocumentState& document = store.openDocumentState(key); document.loadError) {
                    document.loadError.reset();
                    current->setEditable(!document.readOnly);
                }
                const bool undoable = store.replaceTextFromDisk(key, loaded.text);
                store.setDocumentFileProblem(key, std::nullopt);
                // The text given up is gone from where it was kept only when undo can bring it back
                // now; a read-only document takes no undo until the user chooses Edit Anyway.
                if (keptBefore && undoable && current->isEditable() && store.m_recovery.forget) {
                    store.m_recovery.forget(key);
                }
            }
            if (store.takeFlag(key, &OpenDocumentState::diskCheckAfterSave)) {
                store.scheduleDiskCheck(key);
            }
        },
        QStringLiteral("editor workbench document reload"));
}

bool EditorWorkbenchStore::replaceTextFromDisk(const QUrl& key, const QString& text)
{
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (!documentCoordinator || documentCoordinator->text() == text) {
        return true;
    }
    // The caret and the scroll stay where they were, within the new text: nothing asks the view for
    // another place (not the start of the text a replacement asks for, nor a request left from the
    // opening the view has not taken yet).
    const EditorViewState viewState = documentCoordinator->viewState();
    const auto keepPlace = [&] {
        documentCoordinator->setRequestedSelection(std::nullopt);
        documentCoordinator->applyViewState(viewState);
    };
    if (documentCoordinator->text().size() + text.size() <= kUndoableReplacementUnits) {
        // An edit of its own, editable or not: one undo brings back the text it replaced (what the
        // user typed and saved before another program rewrote the file, say). The language server
        // follows it as it follows an edit. The file (or the place the text was kept) holds it
        // already: there is nothing to save.
        documentCoordinator->setTextAsOwnStep(text);
        keepPlace();
        cancelSaveTask(key);
        if (OpenDocumentState* document = findOpenDocument(key)) {
            document->pendingText = false;
        }
        return true;
    }
    const EditorDocumentDescriptor descriptor = documentCoordinator->document();
    documentCoordinator->replaceDocument(text, descriptor, std::nullopt);
    keepPlace();
    // The language server follows the file's text like an edit.
    const qint64 version = std::max(pendingLanguageServerChangeVersion(key).value_or(0),
                                    sentLanguageServerDocumentVersion(key).value_or(0))
        + 1;
    recordLanguageServerChange(key, descriptor.language, version);
    return false;
}

void EditorWorkbenchStore::scheduleDiskCheck(const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (!m_diskStateReader || !isDocumentLoaded(key)) {
        return;
    }
    OpenDocumentState& document = openDocumentState(key);
    if (document.diskCheckTask) {
        document.diskCheckTask->cancel();
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    document.diskCheckTask = startDebounce(diskCheckDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
        if (weakStore) {
            if (OpenDocumentState* checked = weakStore->findOpenDocument(key)) {
                checked->diskCheckTask.reset();
            }
            weakStore->runDiskCheck(key);
        }
    });
}

void EditorWorkbenchStore::runDiskCheck(const QUrl& key)
{
    if (const OpenDocumentState* document = findOpenDocument(key); m_savesInFlight.contains(key) || (document && document->reloading)) {
        // Our own write or read is under way: the file is compared once it is done.
        openDocumentState(key).diskCheckAfterSave = true;
        return;
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    const quint64 serial = m_saveSerial;
    // The editor's text when it is not known to be on disk (edits not saved, or held by a change or
    // a deletion): a file changed to exactly that text is saved, whichever way the change was seen.
    std::optional<FrozenText> editorText;
    qint64 version = 0;
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (const OpenDocumentState* document = findOpenDocument(key); m_fileTextCheck && documentCoordinator && document
        && !document->recoveredText && !document->loadError && (hasUnsavedEdits(key) || document->fileProblem)) {
        editorText = documentCoordinator->documentSession().buffer().frozenText();
        version = documentCoordinator->documentSession().version();
    }
    runDetached(
        [weakStore, reader = m_diskStateReader, check = m_fileTextCheck, key, serial, editorText,
         version]() -> QCoro::Task<void> {
            struct Found {
                QByteArray recordBeforeRead;
                EditorWorkbenchDiskState state;
                bool holdsEditorText = false;
            };
            QFuture<Found> reading = QtConcurrent::run(QThreadPool::globalInstance(), [reader, check, key, editorText]() {
                QByteArray record = fileRecord(key);
                const EditorWorkbenchDiskState state = reader(key);
                const bool holds = state == EditorWorkbenchDiskState::changed && editorText && check(key, *editorText);
                return Found{std::move(record), state, holds};
            });
            const Found found = co_await reading;
            if (!weakStore || !weakStore->isDocumentLoaded(key)) {
                co_return;
            }
            if (weakStore->m_saveSerial != serial) {
                // A save started while the file was compared: compare again after it.
                weakStore->runDiskCheck(key);
                co_return;
            }
            if (found.holdsEditorText) {
                weakStore->watchDocumentFileAfterRead(key, found.recordBeforeRead);
                weakStore->takeAsSaved(key, version);
                co_return;
            }
            weakStore->applyDiskState(key, found.state, found.recordBeforeRead);
        },
        QStringLiteral("editor workbench disk check"));
}

void EditorWorkbenchStore::takeAsSaved(const QUrl& key, qint64 version)
{
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (!documentCoordinator) {
        return;
    }
    applyPathEditability(key);
    cancelSaveTask(key);
    setDocumentFileProblem(key, std::nullopt);
    if (documentCoordinator->documentSession().version() != version) {
        // Typed while the file was compared: the newer text goes out as any edit does.
        scheduleSave(key);
    } else if (OpenDocumentState* document = findOpenDocument(key)) {
        document->pendingText = false;
    }
}

void EditorWorkbenchStore::applyDiskState(const QUrl& key, EditorWorkbenchDiskState state, const QByteArray& recordBeforeRead)
{
    watchDocumentFileAfterRead(key, recordBeforeRead);
    if (!coordinatorOf(key)) {
        return;
    }
    // The file may have become a link that leads out of the roots, with the same text or another.
    applyPathEditability(key);
    switch (state) {
    case EditorWorkbenchDiskState::unchanged:
        if (isHeldByFileProblem(key)) {
            // Back as the editor last knew it (a checkout that restored it, say).
            setDocumentFileProblem(key, std::nullopt);
            if (const OpenDocumentState* document = findOpenDocument(key); document && document->pendingText) {
                scheduleSave(key);
            }
        }
        break;
    case EditorWorkbenchDiskState::removed:
        cancelSaveTask(key);
        if (!documentFileProblem(key) || documentFileProblem(key)->kind != EditorWorkbenchSaveOutcome::Kind::removedOutside) {
            // A document without edits lost nothing of the editor's with its file (a checkout of a
            // branch without it, say): it is marked as deleted, not as unsaved.
            setDocumentFileProblem(key, removedOutsideProblem(key, hasUnsavedEdits(key)));
        }
        break;
    case EditorWorkbenchDiskState::changed: {
        // Back after it was deleted or moved away, with other text than the editor last read or
        // wrote: while the file was gone the editor's text was the only copy of what it held, so it
        // is not given up for the new text unasked, edits or none. A document whose file could not be
        // shown holds no text of the file's, and simply follows it.
        const std::optional<EditorWorkbenchSaveOutcome> before = documentFileProblem(key);
        const bool backWithOtherText = before && before->kind == EditorWorkbenchSaveOutcome::Kind::removedOutside
            && !documentLoadError(key);
        if (backWithOtherText) {
            cancelSaveTask(key);
            setDocumentFileProblem(
                key, EditorWorkbenchSaveOutcome::changedOutside(
                         QStringLiteral("%1 was deleted or moved outside the editor and is back with other text. The "
                                        "editor's text, the only copy of what the file held, is kept until you choose.")
                             .arg(quotedFileName(key))));
        } else if (hasUnsavedEdits(key)) {
            cancelSaveTask(key);
            setDocumentFileProblem(key, EditorWorkbenchSaveOutcome::changedOutside(
                                            QStringLiteral("%1 was changed outside the editor; your edits are not "
                                                           "saved over it until you choose.")
                                                .arg(quotedFileName(key))));
        } else {
            reloadDocumentFromDisk(key);
        }
        break;
    }
    }
}

} // namespace kestrova
