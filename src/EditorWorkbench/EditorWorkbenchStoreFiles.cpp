// The store's side of the files behind documents: saves that report back, the file watch, and what
// happens when a file changes or goes away outside the editor.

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

namespace {

// Paths here are text with escaped bytes: split by "/" only, never through QFileInfo, which reads
// the escapes as characters to encode.
QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString fileName(const QUrl& key)
{
    return QLatin1Char('"') + fileNameDisplay::visibleText(lastComponent(localfilepath::toLocalText(key)))
        + QLatin1Char('"');
}

// The bar's short line: for a failed save the reason the message gives after its colon.
EditorStatusMessage statusMessage(const EditorWorkbenchSaveOutcome& problem)
{
    using Kind = EditorWorkbenchSaveOutcome::Kind;
    using Severity = EditorStatusMessage::Severity;
    // The text lives in the editor only: that comes first, whatever kept it from the disk.
    const auto notKept = [&problem](QStringList actions) -> EditorStatusMessage {
        return {QStringLiteral("Not saved, and could not be kept for recovery: ") + problem.notKept, Severity::error,
                std::move(actions), problem.message, QStringLiteral("Not saved or kept")};
    };
    switch (problem.kind) {
    case Kind::saved:
        break;
    case Kind::failed: {
        const qsizetype colon = problem.message.lastIndexOf(QStringLiteral(": "));
        QString reason = colon >= 0 ? problem.message.mid(colon + 2) : problem.message;
        if (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        if (!problem.notKept.isEmpty()) {
            return notKept({EditorWorkbenchStore::tryAgainAction()});
        }
        return {QStringLiteral("Not saved: ") + reason, Severity::error, {EditorWorkbenchStore::tryAgainAction()},
                problem.message, QStringLiteral("Not saved")};
    }
    case Kind::changedOutside:
        if (problem.noEdits) {
            // The file now holds what the editor cannot show (another encoding, binary, unreadable);
            // the editor held no edits, so nothing of its is unsaved and nothing is offered to save.
            return {QStringLiteral("Changed on disk, not shown"), Severity::information, {}, problem.message,
                    QStringLiteral("Changed on disk")};
        }
        if (!problem.notKept.isEmpty()) {
            return notKept({EditorWorkbenchStore::keepEditorTextAction(), EditorWorkbenchStore::takeFileTextAction()});
        }
        return {QStringLiteral("Changed on disk, not saved"), Severity::warning,
                {EditorWorkbenchStore::keepEditorTextAction(), EditorWorkbenchStore::takeFileTextAction()},
                problem.message, QStringLiteral("Changed on disk")};
    case Kind::removedOutside:
        if (problem.noEdits) {
            // Nothing of the editor's went with the file: nothing to save.
            return {QStringLiteral("Deleted on disk"), Severity::information, {}, problem.message,
                    QStringLiteral("Deleted on disk")};
        }
        if (!problem.notKept.isEmpty()) {
            return notKept({EditorWorkbenchStore::saveAgainAction()});
        }
        return {QStringLiteral("Deleted on disk, not saved"), Severity::warning, {EditorWorkbenchStore::saveAgainAction()},
                problem.message, QStringLiteral("Deleted on disk")};
    }
    return {};
}

} // namespace

EditorWorkbenchSaveOutcome EditorWorkbenchStore::removedOutsideProblem(const QUrl& key, bool edited)
{
    if (!edited) {
        return EditorWorkbenchSaveOutcome::removedWithoutEdits(
            QStringLiteral("%1 was deleted or moved outside the editor. It had no edits: its last text stays here "
                           "until the tab closes, and is not written back unless you edit it and choose Save It "
                           "Again.")
                .arg(fileName(key)));
    }
    return EditorWorkbenchSaveOutcome::removedOutside(
        QStringLiteral("%1 was deleted or moved outside the editor; its text stays here and is not saved again "
                       "unless you choose to.")
            .arg(fileName(key)));
}

void EditorWorkbenchStore::setDocumentFiles(DocumentSaver saver, DiskStateReader diskState)
{
    m_documentSaver = std::move(saver);
    m_diskStateReader = std::move(diskState);
    if (m_diskStateReader && m_fileWatcher == nullptr) {
        m_fileWatcher = new LocalPathWatcher(this);
        connect(m_fileWatcher, &LocalPathWatcher::fileChanged, this, &EditorWorkbenchStore::fileSystemChanged);
        connect(m_fileWatcher, &LocalPathWatcher::directoryChanged, this, &EditorWorkbenchStore::fileSystemChanged);
        for (const QUrl& key : std::as_const(m_loadedFileDocuments)) {
            watchDocumentFile(key);
        }
    }
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchStore::documentFileProblem(const QUrl& url) const
{
    const auto found = m_fileProblems.constFind(documentKey(url));
    if (found == m_fileProblems.cend()) {
        return std::nullopt;
    }
    return *found;
}

bool EditorWorkbenchStore::isHeldByFileProblem(const QUrl& key) const
{
    const auto found = m_fileProblems.constFind(key);
    return found != m_fileProblems.cend()
        && (found->kind == EditorWorkbenchSaveOutcome::Kind::changedOutside
            || found->kind == EditorWorkbenchSaveOutcome::Kind::removedOutside);
}

bool EditorWorkbenchStore::hasUnsavedEdits(const QUrl& key) const
{
    if (m_pendingDocumentTexts.contains(key) || m_savesInFlight.contains(key)) {
        return true;
    }
    const auto problem = m_fileProblems.constFind(key);
    return problem != m_fileProblems.cend() && problem->isUnsaved();
}

void EditorWorkbenchStore::cancelSaveTask(const QUrl& key)
{
    if (const auto task = m_saveTasks.constFind(key); task != m_saveTasks.cend()) {
        task->cancel();
        m_saveTasks.erase(task);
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
        m_fileProblems.insert(key, *problem);
    } else {
        m_fileProblems.remove(key);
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
    const quint64 dispatchesBefore = m_saveDispatches.value(key);
    const TextBuffer& buffer = coordinator->documentSession().buffer();
    const quint64 revision = buffer.revision();
    QPointer<EditorWorkbenchStore> weakStore(this);
    runDetached(
        [weakStore, key, copiedFrom = std::weak_ptr<EditorCoordinator>(coordinator), revision, dispatchesBefore,
         frozen = buffer.frozenText()]() mutable -> QCoro::Task<void> {
            // The frozen text holds the buffer's pieces as they are now: the editor's later edits write
            // none of them, so a key typed while the save goes out costs what any key does. It takes a
            // turn on the shared pool (no unit is copied there) and comes back after whatever the pool
            // was given before it; a save by hand or a close meanwhile overtakes it.
            QFuture<FrozenText> handing = QtConcurrent::run(QThreadPool::globalInstance(),
                                                            [held = std::move(frozen)]() mutable { return std::move(held); });
            const FrozenText text = co_await handing;
            if (weakStore) {
                weakStore->finishSaveCopy(key, copiedFrom, text, revision, dispatchesBefore);
            }
        },
        QStringLiteral("editor workbench save copy"));
}

void EditorWorkbenchStore::finishSaveCopy(const QUrl& key, const std::weak_ptr<EditorCoordinator>& copiedFrom,
                                          const FrozenText& text, quint64 revision, quint64 dispatchesBefore)
{
    // The copy's own count ends here whatever becomes of it; a write it leads to is counted on its
    // own, so those waiting for the document's saves go on waiting for that.
    const auto ended = qScopeGuard([this, key] { dropSave(key); });
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(key);
    if (!documentCoordinator || documentCoordinator != copiedFrom.lock()
        || m_saveDispatches.value(key) != dispatchesBefore || isHeldByFileProblem(key)
        || m_recoveredTexts.contains(key)) {
        // Closed or opened again, overtaken by a save of a newer text (an older text written after it
        // would undo it), or held for the user's choice: the text, if still unsaved, stays pending.
        return;
    }
    if (documentCoordinator->documentSession().buffer().revision() == revision) {
        m_pendingDocumentTexts.remove(key);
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
    if (!m_savesInFlight.contains(key) && m_diskChecksAfterSave.remove(key)) {
        scheduleDiskCheck(key);
    }
    if (!m_savesInFlight.contains(key) && m_savesAfterSave.remove(key)) {
        saveDocument(key, QStringLiteral("debounced"));
    }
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
    if (!m_coordinators.contains(key)) {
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
    if (!m_savesInFlight.contains(key) && m_diskChecksAfterSave.remove(key)) {
        scheduleDiskCheck(key);
    }
    if (!m_savesInFlight.contains(key) && m_savesAfterSave.remove(key)) {
        // An autosave that came due while this one was written (nothing when the text was saved
        // meanwhile, or is held by a problem the outcome reported).
        saveDocument(key, QStringLiteral("debounced"));
    }
}

void EditorWorkbenchStore::saveDocumentNow(const QUrl& url, EditorWorkbenchSaveMode mode)
{
    const QUrl key = documentKey(url);
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(key);
    if (!m_documentSaver || !documentCoordinator || !m_loadedFileDocuments.contains(key)) {
        return;
    }
    cancelSaveTask(key);
    m_pendingDocumentTexts.remove(key);
    if (mode == EditorWorkbenchSaveMode::overwrite) {
        // The user chose the editor's text: nothing holds the save back any more.
        setDocumentFileProblem(key, std::nullopt);
    }
    writeDocument(key, documentCoordinator->documentSession().buffer().frozenText(), mode);
}

void EditorWorkbenchStore::reloadDocumentFromDisk(const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (!m_coordinators.contains(key) || !m_loadedFileDocuments.contains(key)) {
        return;
    }
    // The file may have become a link that leads out of the roots since it was opened.
    applyPathEditability(key);
    cancelSaveTask(key);
    m_pendingDocumentTexts.remove(key);
    setDocumentFileProblem(key, std::nullopt);
    m_reloadingDocuments.insert(key);
    QPointer<EditorWorkbenchStore> weakStore(this);
    std::weak_ptr<EditorCoordinator> weakCoordinator = m_coordinators.value(key);
    runDetached(
        [weakStore, weakCoordinator, loader = m_documentLoader, key]() -> QCoro::Task<void> {
            QFuture<EditorWorkbenchLoadedText> reading = QtConcurrent::run(QThreadPool::globalInstance(), [loader, key]() {
                return loader ? loader(key) : EditorWorkbenchLoadedText::loaded(QString());
            });
            const EditorWorkbenchLoadedText loaded = co_await reading;
            const std::shared_ptr<EditorCoordinator> current = weakCoordinator.lock();
            if (!weakStore || !current || !weakStore->isCurrentCoordinator(key, current)) {
                co_return;
            }
            EditorWorkbenchStore& store = *weakStore;
            store.m_reloadingDocuments.remove(key);
            const bool typedMeanwhile = store.m_pendingDocumentTexts.contains(key) || store.m_savesInFlight.contains(key);
            if (loaded.error && typedMeanwhile) {
                store.setDocumentFileProblem(key, EditorWorkbenchSaveOutcome::failed(*loaded.error));
            } else if (loaded.error) {
                // What the file holds now cannot be shown, and the editor's text was about to give way
                // to it: nothing of the editor's is unsaved. Its last text stays, read-only, and the
                // bar says what became of the file; it is read again when the file changes.
                store.m_documentLoadErrors.insert(key, *loaded.error);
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
                                 .arg(fileName(key))));
                store.cancelSaveTask(key);
            } else {
                if (store.m_documentLoadErrors.remove(key) > 0) {
                    current->setEditable(!store.m_readOnlyDocuments.contains(key));
                }
                store.replaceTextFromDisk(key, loaded.text);
                store.setDocumentFileProblem(key, std::nullopt);
            }
            if (store.m_diskChecksAfterSave.remove(key)) {
                store.scheduleDiskCheck(key);
            }
        },
        QStringLiteral("editor workbench document reload"));
}

void EditorWorkbenchStore::replaceTextFromDisk(const QUrl& key, const QString& text)
{
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(key);
    if (!documentCoordinator || documentCoordinator->text() == text) {
        return;
    }
    const EditorViewState viewState = documentCoordinator->viewState();
    const EditorDocumentDescriptor descriptor = documentCoordinator->document();
    documentCoordinator->replaceDocument(text, descriptor, std::nullopt);
    // The replacement asks the view for the start of the text; the caret stays where it was instead.
    documentCoordinator->setRequestedSelection(std::nullopt);
    documentCoordinator->applyViewState(viewState);
    // The language server follows the file's text like an edit.
    const qint64 version = std::max(pendingLanguageServerChangeVersion(key).value_or(0),
                                    sentLanguageServerDocumentVersion(key).value_or(0))
        + 1;
    recordLanguageServerChange(key, descriptor.language, version);
}

void EditorWorkbenchStore::handleStatusAction(const QUrl& key, const QString& action)
{
    if (action == tryAgainAction()) {
        saveDocumentNow(key, EditorWorkbenchSaveMode::checked);
    } else if (action == keepEditorTextAction() || action == saveAgainAction()) {
        saveDocumentNow(key, EditorWorkbenchSaveMode::overwrite);
    } else if (action == takeFileTextAction()) {
        // The editor's text that was not saved is let go.
        forgetUnsavedText(key);
        reloadDocumentFromDisk(key);
    } else if (action == keepRecoveredAction()) {
        resolveRecoveredText(key, true);
    } else if (action == discardRecoveredAction()) {
        resolveRecoveredText(key, false);
    } else if (action == editAnywayAction()) {
        makeDocumentEditable(key);
    } else if (action == dismissAction()) {
        m_languageServerMessages.remove(key);
        showDocumentStatus(key);
    }
}

void EditorWorkbenchStore::showDocumentStatus(const QUrl& key)
{
    noteHeldByOffer(key);
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(key);
    if (!documentCoordinator) {
        return;
    }
    if (const auto problem = m_fileProblems.constFind(key); problem != m_fileProblems.cend()) {
        EditorStatusMessage message = statusMessage(*problem);
        if (m_readOnlyDocuments.contains(key)) {
            // Not written because the file now leads out of the workspace. Said whatever else befell
            // the file (deleted on disk, say), so that Edit Anyway is not taken for an answer to that.
            if (!problem->message.contains(QStringLiteral("outside the workspace"))) {
                const QByteArray real = editablepaths::realPath(key).value_or(QByteArray());
                message.text += QStringLiteral("; it now leads outside the workspace");
                message.detail += QStringLiteral(" It now leads outside the workspace%1. Edit Anyway writes it there.")
                                      .arg(real.isEmpty() ? QString()
                                                          : QStringLiteral(" (to %1)").arg(fileNameEncoding::displayText(real)));
            }
            message.actions.prepend(editAnywayAction());
        }
        documentCoordinator->setStatusMessage(message);
    } else if (const auto recovered = m_recoveredTexts.constFind(key); recovered != m_recoveredTexts.cend()) {
        const bool interrupted = recovered->origin == EditorWorkbenchRecoveredText::Origin::interruptedSave;
        QString detail = interrupted
            ? QStringLiteral("%1 was being saved when the application ended. Keep puts the whole text of that save "
                             "in the editor and saves it; Discard lets it go.")
                  .arg(fileName(key))
            : QStringLiteral("The editor's text of %1 could not be saved before the application ended. Keep puts it "
                             "in the editor and saves it; Discard lets it go.")
                  .arg(fileName(key));
        if (m_pendingDocumentTexts.contains(key)) {
            detail += QStringLiteral(" What you typed since is not saved until you answer (Keep replaces it).");
            if (const QString notKept = m_offerHeldNotKept.value(key); !notKept.isEmpty()) {
                detail += QStringLiteral(" It could not be kept for recovery either: ") + notKept;
            }
        }
        documentCoordinator->setStatusMessage(EditorStatusMessage{
            interrupted ? QStringLiteral("Recovered text from an interrupted save")
                        : QStringLiteral("Recovered text that was not saved"),
            EditorStatusMessage::Severity::warning,
            {keepRecoveredAction(), discardRecoveredAction()},
            detail,
            QStringLiteral("Recovered text")});
    } else if (m_readOnlyDocuments.contains(key)) {
        documentCoordinator->setStatusMessage(EditorStatusMessage{
            QStringLiteral("Read-only: outside the workspace"), EditorStatusMessage::Severity::information,
            {editAnywayAction()},
            QStringLiteral("%1 lies outside every workspace root and was opened to be read. Edit Anyway makes it "
                           "editable; autosave then writes it.")
                .arg(fileNameDisplay::visibleText(localfilepath::toLocalText(key))),
            QStringLiteral("Read-only")});
    } else if (const auto said = m_languageServerMessages.constFind(key); said != m_languageServerMessages.cend()) {
        documentCoordinator->setStatusMessage(*said);
    } else {
        documentCoordinator->setStatusMessage(std::nullopt);
    }
}

std::optional<EditorWorkbenchRecoveredText> EditorWorkbenchStore::recoveredText(const QUrl& url) const
{
    const auto found = m_recoveredTexts.constFind(documentKey(url));
    if (found == m_recoveredTexts.cend()) {
        return std::nullopt;
    }
    return *found;
}

void EditorWorkbenchStore::resolveRecoveredText(const QUrl& key, bool keep)
{
    if (!m_recoveredTexts.contains(key)) {
        return;
    }
    const EditorWorkbenchRecoveredText recovered = m_recoveredTexts.take(key);
    m_offerHeldNotKept.remove(key);
    // Only the text shown is answered; the next one found for the file is offered in its turn.
    if (m_recovery.resolve) {
        if (const std::optional<EditorWorkbenchRecoveredText> next = m_recovery.resolve(key, keep)) {
            m_recoveredTexts.insert(key, *next);
        }
    }
    if (!keep) {
        if (!m_recoveredTexts.contains(key) && m_pendingDocumentTexts.contains(key)) {
            // The text typed while the offer waited goes out now.
            scheduleSave(key);
        }
        showDocumentStatus(key);
        if (!hasUnsavedEdits(key)) {
            // What the editor shows may be the recovered text itself (the file could not be read as
            // text): the file's own text comes back.
            reloadDocumentFromDisk(key);
        }
        return;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(key);
    if (documentCoordinator && m_pendingDocumentTexts.contains(key) && documentCoordinator->isEditable()) {
        // Text was typed while the offer waited: the recovered text comes in as an edit, so one undo
        // brings the typed text back (it is kept nowhere else once the recovered text is saved).
        documentCoordinator->setTextAsOwnStep(recovered.text);
    } else {
        replaceTextFromDisk(key, recovered.text);
    }
    showDocumentStatus(key);
    // Saved at once: the recovered text goes from where it was kept once it is on disk.
    m_pendingDocumentTexts.insert(key);
    saveDocument(key, QStringLiteral("recovered"));
}

void EditorWorkbenchStore::forgetUnsavedText(const QUrl& key)
{
    if (m_recovery.forget && (m_fileProblems.contains(key) || isHeldByOffer(key))) {
        m_recovery.forget(key);
    }
}

EditorWorkbenchSaveOutcome EditorWorkbenchStore::heldByOfferProblem(const QUrl& key) const
{
    EditorWorkbenchSaveOutcome problem = EditorWorkbenchSaveOutcome::failed(
        QStringLiteral("%1 was not saved: a recovered text of it waits for Keep or Discard.").arg(fileName(key)));
    problem.notKept = m_offerHeldNotKept.value(key);
    return problem;
}

void EditorWorkbenchStore::noteHeldByOffer(const QUrl& key)
{
    const bool held = isHeldByOffer(key) && m_coordinators.contains(key);
    if (held == m_heldByOfferMarked.contains(key)) {
        return;
    }
    if (held) {
        m_heldByOfferMarked.insert(key);
    } else {
        m_heldByOfferMarked.remove(key);
    }
    emit documentFileProblemChanged(key);
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchStore::unsavedState(const QUrl& key) const
{
    if (const auto problem = m_fileProblems.constFind(key); problem != m_fileProblems.cend()) {
        return problem->isUnsaved() ? std::optional<EditorWorkbenchSaveOutcome>(*problem) : std::nullopt;
    }
    if (isHeldByOffer(key)) {
        return heldByOfferProblem(key);
    }
    return std::nullopt;
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchStore::documentUnsavedState(const QUrl& url) const
{
    return unsavedState(documentKey(url));
}

void EditorWorkbenchStore::keepHeldText(const QUrl& key)
{
    const std::optional<QString> text = openDocumentText(key);
    if (m_recovery.keep && text && isHeldByOffer(key) && !m_fileProblems.contains(key)) {
        const QString notKept = m_recovery.keep(key, *text);
        if (m_offerHeldNotKept.value(key) != notKept) {
            m_offerHeldNotKept.insert(key, notKept);
            showDocumentStatus(key);
        }
        return;
    }
    const auto problem = m_fileProblems.find(key);
    if (!m_recovery.keep || !text || problem == m_fileProblems.end() || !problem->isUnsaved()) {
        return;
    }
    // Said in the bar and the close question while the text lives in the editor only.
    const QString notKept = m_recovery.keep(key, *text);
    if (problem->notKept != notKept) {
        problem->notKept = notKept;
        showDocumentStatus(key);
        emit documentFileProblemChanged(key);
    }
}

void EditorWorkbenchStore::keepUnsavedTexts()
{
    if (!m_recovery.keep) {
        return;
    }
    for (auto problem = m_fileProblems.cbegin(); problem != m_fileProblems.cend(); ++problem) {
        if (!problem->isUnsaved()) {
            continue;
        }
        if (const std::optional<QString> text = openDocumentText(problem.key())) {
            m_recovery.keep(problem.key(), *text);
        }
    }
    for (auto recovered = m_recoveredTexts.cbegin(); recovered != m_recoveredTexts.cend(); ++recovered) {
        if (!isHeldByOffer(recovered.key()) || m_fileProblems.contains(recovered.key())) {
            continue;
        }
        if (const std::optional<QString> text = openDocumentText(recovered.key())) {
            m_recovery.keep(recovered.key(), *text);
        }
    }
}

// MARK: moves

void EditorWorkbenchStore::moveDocuments(const QUrl& from, const QUrl& to)
{
    const QUrl fromKey = documentKey(from);
    const QUrl toKey = documentKey(to);
    if (!fromKey.isLocalFile() || !toKey.isLocalFile() || fromKey == toKey) {
        return;
    }
    const QString fromPath = QDir::cleanPath(localfilepath::toLocalText(fromKey));
    const QString toPath = QDir::cleanPath(localfilepath::toLocalText(toKey));
    QList<std::pair<QUrl, QUrl>> moves;
    for (auto entry = m_coordinators.cbegin(); entry != m_coordinators.cend(); ++entry) {
        const QUrl& key = entry.key();
        if (!key.isLocalFile() || m_comparisonDocuments.contains(key)) {
            continue;
        }
        const QString path = localfilepath::toLocalText(key);
        if (path == fromPath) {
            moves.append({key, documentKey(localfilepath::fileURL(toPath))});
        } else if (path.startsWith(fromPath + QLatin1Char('/'))) {
            moves.append({key, documentKey(localfilepath::fileURL(toPath + path.mid(fromPath.size())))});
        }
    }
    for (const auto& [oldKey, newKey] : std::as_const(moves)) {
        moveDocument(oldKey, newKey);
    }
}

void EditorWorkbenchStore::moveDocument(const QUrl& oldKey, const QUrl& newKey)
{
    if (m_coordinators.contains(newKey)) {
        // The new place is open already (as a file that did not exist): both stay as they are.
        return;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = m_coordinators.value(oldKey);
    const bool hadUnsavedEdits = hasUnsavedEdits(oldKey);
    const bool wasLoaded = m_loadedFileDocuments.contains(oldKey);
    if (wasLoaded) {
        closeLanguageServerDocument(oldKey, documentCoordinator->document().language);
    }
    // What ran for the old place stops; what the document is carries over.
    const auto cancel = [&oldKey](QHash<QUrl, TaskHandle>& tasks) {
        if (const auto task = tasks.constFind(oldKey); task != tasks.cend()) {
            task->cancel();
            tasks.erase(task);
        }
    };
    cancel(m_saveTasks);
    cancel(m_unsavedTextKeepTasks);
    cancel(m_diskCheckTasks);
    cancel(m_navigationEmissionTasks);
    cancel(m_documentLoadTasks);
    m_pendingDocumentTexts.remove(oldKey);
    m_pendingNavigationLocations.remove(oldKey);
    m_navigationLocationCache.remove(oldKey);
    m_diskChecksAfterSave.remove(oldKey);
    m_savesAfterSave.remove(oldKey);
    m_reloadingDocuments.remove(oldKey);
    const bool hadProblem = m_fileProblems.remove(oldKey) > 0;
    m_recoveredTexts.remove(oldKey);
    m_offerHeldNotKept.remove(oldKey);
    const bool wasMarkedHeld = m_heldByOfferMarked.remove(oldKey);
    m_loadedFileDocuments.remove(oldKey);
    unwatchDocumentFile(oldKey);
    if (const auto initial = m_pendingDocumentInitialStates.constFind(oldKey);
        initial != m_pendingDocumentInitialStates.cend()) {
        m_pendingDocumentInitialStates.insert(newKey, *initial);
        m_pendingDocumentInitialStates.remove(oldKey);
    }
    if (const auto cached = m_viewStateCache.constFind(oldKey); cached != m_viewStateCache.cend()) {
        m_viewStateCache.insert(newKey, *cached);
        m_viewStateCache.remove(oldKey);
    }
    m_coordinators.remove(oldKey);
    m_coordinators.insert(newKey, documentCoordinator);

    const QString newPath = localfilepath::toLocalText(newKey);
    const EditorDocumentDescriptor descriptor = EditorDocumentDescriptor::forFile(newPath);
    documentCoordinator->setDocument(descriptor);
    documentCoordinator->setStatusMessage(std::nullopt);
    std::optional<EditorTab> movedTab;
    changeWindowState([&](EditorWindowState& state) {
        for (EditorGroup& group : state.groups) {
            for (EditorTab& tab : group.tabs) {
                if (documentKey(tab.bufferID) == oldKey) {
                    tab = EditorTab(tab.id, newKey, lastComponent(newPath), tab.isPinned, tab.isPreview,
                                    tab.isDirtySnapshot);
                    movedTab = tab;
                }
            }
        }
        if (const auto stored = state.viewStates.constFind(oldKey); stored != state.viewStates.cend()) {
            state.viewStates.insert(newKey, *stored);
            state.viewStates.remove(oldKey);
        }
    });
    if (wasLoaded) {
        m_loadedFileDocuments.insert(newKey);
    }
    if (movedTab) {
        installHandlers(newKey, *movedTab, documentCoordinator, true);
    }
    if (hadProblem || wasMarkedHeld) {
        emit documentFileProblemChanged(oldKey);
    }
    if (!wasLoaded) {
        documentCoordinator->setEditable(false);
        loadDocument(documentCoordinator, newKey, descriptor);
        return;
    }
    watchDocumentFile(newKey);
    attachLanguageServer(documentCoordinator, newKey);
    if (hadUnsavedEdits) {
        // Edits waiting for (or lost with) a save to the old place go to the new one.
        scheduleSave(newKey);
    }
}

void EditorWorkbenchStore::scheduleDiskCheck(const QUrl& url)
{
    const QUrl key = documentKey(url);
    if (!m_diskStateReader || !m_loadedFileDocuments.contains(key)) {
        return;
    }
    if (const auto task = m_diskCheckTasks.constFind(key); task != m_diskCheckTasks.cend()) {
        task->cancel();
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    m_diskCheckTasks.insert(key, startDebounce(diskCheckDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
                                if (weakStore) {
                                    weakStore->m_diskCheckTasks.remove(key);
                                    weakStore->runDiskCheck(key);
                                }
                            }));
}

void EditorWorkbenchStore::runDiskCheck(const QUrl& key)
{
    if (m_savesInFlight.contains(key) || m_reloadingDocuments.contains(key)) {
        // Our own write or read is under way: the file is compared once it is done.
        m_diskChecksAfterSave.insert(key);
        return;
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    const quint64 serial = m_saveSerial;
    runDetached(
        [weakStore, reader = m_diskStateReader, key, serial]() -> QCoro::Task<void> {
            QFuture<EditorWorkbenchDiskState> reading =
                QtConcurrent::run(QThreadPool::globalInstance(), [reader, key]() { return reader(key); });
            const EditorWorkbenchDiskState state = co_await reading;
            if (!weakStore || !weakStore->m_loadedFileDocuments.contains(key)) {
                co_return;
            }
            if (weakStore->m_saveSerial != serial) {
                // A save started while the file was compared: compare again after it.
                weakStore->runDiskCheck(key);
                co_return;
            }
            weakStore->applyDiskState(key, state);
        },
        QStringLiteral("editor workbench disk check"));
}

void EditorWorkbenchStore::applyDiskState(const QUrl& key, EditorWorkbenchDiskState state)
{
    watchDocumentFile(key);
    if (!m_coordinators.contains(key)) {
        return;
    }
    // The file may have become a link that leads out of the roots, with the same text or another.
    applyPathEditability(key);
    switch (state) {
    case EditorWorkbenchDiskState::unchanged:
        if (isHeldByFileProblem(key)) {
            // Back as the editor last knew it (a checkout that restored it, say).
            setDocumentFileProblem(key, std::nullopt);
            if (m_pendingDocumentTexts.contains(key)) {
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
    case EditorWorkbenchDiskState::changed:
        if (hasUnsavedEdits(key)) {
            cancelSaveTask(key);
            setDocumentFileProblem(key, EditorWorkbenchSaveOutcome::changedOutside(
                                            QStringLiteral("%1 was changed outside the editor; your edits are not "
                                                           "saved over it until you choose.")
                                                .arg(fileName(key))));
        } else {
            reloadDocumentFromDisk(key);
        }
        break;
    }
}

} // namespace kestrova
