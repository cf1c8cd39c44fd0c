// Texts kept outside the file: the recovered texts the loader offers until the user keeps or discards
// them, and the editor's texts held back from the disk, kept for recovery as they change.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"

#include <algorithm>

namespace kestrova {

std::optional<EditorWorkbenchRecoveredText> EditorWorkbenchStore::recoveredText(const QUrl& url) const
{
    const OpenDocumentState* document = findOpenDocument(documentKey(url));
    return document ? document->recoveredText : std::nullopt;
}

void EditorWorkbenchStore::resolveRecoveredText(const QUrl& key, bool keep)
{
    OpenDocumentState* document = findOpenDocument(key);
    if (!document || !document->recoveredText) {
        return;
    }
    const EditorWorkbenchRecoveredText recovered = *std::exchange(document->recoveredText, std::nullopt);
    document->offerHeldNotKept.clear();
    // A read-only document (its file now leads outside the workspace) takes no undo and no save: what
    // was typed while the offer waited would live only in its history, and the refused save would keep
    // the recovered text where the typed one was kept.
    const std::shared_ptr<EditorCoordinator> shown = coordinatorOf(key);
    const bool typedWhileReadOnly = shown && !shown->isEditable() && hasUnsavedEdits(key);
    // What this Keep puts aside: the editor's text, which holds what an earlier Keep of this file's
    // offers brought in, or what was typed while the offer waited (then kept beside the offer, and
    // in no file once the recovered text is saved over it).
    const std::optional<QString> replaced = keep && (document->offerKeptBefore || typedWhileReadOnly || hasUnsavedEdits(key))
        ? openDocumentText(key)
        : std::optional<QString>();
    // Discard of a text that was never shown leaves it one Undo away in the editor, which then shows
    // the file's own text already.
    const bool discardedWithinUndo = !keep && keepDiscardedWithinUndo(key, recovered.text);
    // Only the text shown is answered; the next one found for the file is offered in its turn.
    if (m_recovery.resolve) {
        if (const std::optional<EditorWorkbenchRecoveredText> next = m_recovery.resolve(key, keep)) {
            openDocumentState(key).recoveredText = *next;
        }
    }
    if (replaced && *replaced != recovered.text && m_recovery.offerReplaced) {
        // A text kept from an earlier offer is in no other file once this one is saved over it: it is
        // kept again and offered next, so that no Keep loses another.
        if (const std::optional<EditorWorkbenchRecoveredText> again = m_recovery.offerReplaced(key, *replaced)) {
            openDocumentState(key).recoveredText = *again;
        }
    }
    if (keep && recoveredText(key)) {
        openDocumentState(key).offerKeptBefore = true;
    } else if (!recoveredText(key)) {
        if (OpenDocumentState* answered = findOpenDocument(key)) {
            answered->offerKeptBefore = false;
        }
    }
    if (!keep) {
        if (const OpenDocumentState* answered = findOpenDocument(key);
            answered && !answered->recoveredText && answered->pendingText) {
            // The text typed while the offer waited goes out now.
            scheduleSave(key);
        }
        showDocumentStatus(key);
        if (!discardedWithinUndo && !hasUnsavedEdits(key)) {
            // What the editor shows may be the recovered text itself (the file could not be read as
            // text): the file's own text comes back.
            reloadDocumentFromDisk(key);
        }
        return;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (documentCoordinator && documentCoordinator->isEditable()) {
        // The recovered text comes in as an edit: one undo brings back what it replaced (the file's
        // text, what was typed while the offer waited, or a text kept before).
        documentCoordinator->setTextAsOwnStep(recovered.text);
    } else {
        // Read-only: in through the one place untyped text comes in, one undo away whatever the
        // editability.
        replaceTextFromDisk(key, recovered.text);
    }
    showDocumentStatus(key);
    // Saved at once: the recovered text goes from where it was kept once it is on disk.
    openDocumentState(key).pendingText = true;
    saveDocument(key, QStringLiteral("recovered"));
}

bool EditorWorkbenchStore::keepDiscardedWithinUndo(const QUrl& key, const QString& discarded)
{
    // The offer never showed the text: Discard lets it go from where it was kept, but not from the
    // user's reach. It passes through the editor as an undo step of its own, and the editor's text
    // comes back at once as the next: one Undo brings the discarded text back (and autosave then
    // saves it), as one Undo brings back what a Keep replaced.
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    OpenDocumentState* document = findOpenDocument(key);
    if (!documentCoordinator || !document || !documentCoordinator->isEditable() || document->loadError) {
        return false;
    }
    const QString shown = documentCoordinator->text();
    if (shown == discarded) {
        // The editor shows it.
        return false;
    }
    const bool pendingBefore = document->pendingText;
    documentCoordinator->setTextAsOwnStep(discarded);
    documentCoordinator->setTextAsOwnStep(shown);
    if (OpenDocumentState* passed = findOpenDocument(key); passed && !pendingBefore) {
        // The editor's text is what it was, in step with the file as before: nothing to save.
        cancelTask(passed->saveTask);
        passed->pendingText = false;
    }
    return true;
}

void EditorWorkbenchStore::forgetUnsavedText(const QUrl& key)
{
    if (m_recovery.forget && (documentFileProblem(key) || isHeldByOffer(key))) {
        m_recovery.forget(key);
    }
}

EditorWorkbenchSaveOutcome EditorWorkbenchStore::heldByOfferProblem(const QUrl& key) const
{
    EditorWorkbenchSaveOutcome problem = EditorWorkbenchSaveOutcome::failed(
        QStringLiteral("%1 was not saved: a recovered text of it waits for Keep or Discard.").arg(quotedFileName(key)));
    const OpenDocumentState* document = findOpenDocument(key);
    problem.notKept = document ? document->offerHeldNotKept : QString();
    return problem;
}

void EditorWorkbenchStore::noteHeldByOffer(const QUrl& key)
{
    const bool held = isHeldByOffer(key) && coordinatorOf(key);
    if (const OpenDocumentState* document = findOpenDocument(key); held == (document && document->heldByOfferMarked)) {
        return;
    }
    openDocumentState(key).heldByOfferMarked = held;
    emit documentFileProblemChanged(key);
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchStore::unsavedState(const QUrl& key) const
{
    if (const OpenDocumentState* document = findOpenDocument(key); document && document->fileProblem) {
        return document->fileProblem->isUnsaved() ? document->fileProblem : std::nullopt;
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
    if (m_recovery.keep && text && isHeldByOffer(key) && !documentFileProblem(key)) {
        const QString notKept = m_recovery.keep(key, *text);
        if (OpenDocumentState& document = openDocumentState(key); document.offerHeldNotKept != notKept) {
            document.offerHeldNotKept = notKept;
            showDocumentStatus(key);
        }
        return;
    }
    const OpenDocumentState* document = findOpenDocument(key);
    if (!m_recovery.keep || !text || !document || !document->fileProblem || !document->fileProblem->isUnsaved()) {
        return;
    }
    // Said in the bar and the close question while the text lives in the editor only.
    const QString notKept = m_recovery.keep(key, *text);
    if (OpenDocumentState* kept = findOpenDocument(key); kept && kept->fileProblem && kept->fileProblem->notKept != notKept) {
        kept->fileProblem->notKept = notKept;
        showDocumentStatus(key);
        emit documentFileProblemChanged(key);
    }
}

bool EditorWorkbenchStore::isTextNotKept(const QUrl& key) const
{
    const OpenDocumentState* document = findOpenDocument(key);
    if (!document) {
        return false;
    }
    if (document->fileProblem) {
        return document->fileProblem->isUnsaved() && !document->fileProblem->notKept.isEmpty();
    }
    return !document->offerHeldNotKept.isEmpty();
}

void EditorWorkbenchStore::keepAgainIfNotKept(const QUrl& key)
{
    if (m_recovery.keep && isTextNotKept(key)) {
        keepHeldText(key);
    }
}

void EditorWorkbenchStore::scheduleKeepRetry(const QUrl& key)
{
    OpenDocumentState* document = findOpenDocument(key);
    if (!document || document->keepRetryTask) {
        return;
    }
    if (!m_recovery.keep || !isTextNotKept(key)) {
        document->keepRetries = 0;
        return;
    }
    const std::uint64_t wait = keepRetryNanoseconds << std::min(document->keepRetries++, 4);
    QPointer<EditorWorkbenchStore> weakStore(this);
    document->keepRetryTask = startDebounce(wait, [weakStore, key](const TaskHandle&) {
        if (!weakStore) {
            return;
        }
        if (OpenDocumentState* waiting = weakStore->findOpenDocument(key)) {
            waiting->keepRetryTask.reset();
        }
        weakStore->keepAgainIfNotKept(key);
        weakStore->scheduleKeepRetry(key);
    });
}

void EditorWorkbenchStore::keepAgainWhereNotKept(const QList<QUrl>& keys)
{
    for (const QUrl& url : keys) {
        keepAgainIfNotKept(documentKey(url));
    }
}

void EditorWorkbenchStore::keepUnsavedTexts()
{
    if (!m_recovery.keep) {
        return;
    }
    const QList<QUrl> keys = m_openDocuments.keys();
    for (const QUrl& key : keys) {
        const OpenDocumentState* document = findOpenDocument(key);
        if (!document || !document->fileProblem || !document->fileProblem->isUnsaved()) {
            continue;
        }
        if (const std::optional<QString> text = openDocumentText(key)) {
            m_recovery.keep(key, *text);
        }
    }
    for (const QUrl& key : keys) {
        const OpenDocumentState* document = findOpenDocument(key);
        if (!document || !document->recoveredText || !isHeldByOffer(key) || document->fileProblem) {
            continue;
        }
        if (const std::optional<QString> text = openDocumentText(key)) {
            m_recovery.keep(key, *text);
        }
    }
}

} // namespace kestrova
