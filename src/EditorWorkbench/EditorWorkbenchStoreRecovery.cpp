// Texts kept outside the file: the recovered texts the loader offers until the user keeps or discards
// them, and the editor's texts held back from the disk, kept for recovery as they change.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"

namespace kestrova {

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
    // What this Keep puts aside: the editor's text, which holds what an earlier Keep of this file's
    // offers brought in (and what was typed since).
    const std::optional<QString> replaced =
        keep && m_offersKeptBefore.contains(key) ? openDocumentText(key) : std::optional<QString>();
    // Only the text shown is answered; the next one found for the file is offered in its turn.
    if (m_recovery.resolve) {
        if (const std::optional<EditorWorkbenchRecoveredText> next = m_recovery.resolve(key, keep)) {
            m_recoveredTexts.insert(key, *next);
        }
    }
    if (replaced && *replaced != recovered.text && m_recovery.offerReplaced) {
        // A text kept from an earlier offer is in no other file once this one is saved over it: it is
        // kept again and offered next, so that no Keep loses another.
        if (const std::optional<EditorWorkbenchRecoveredText> again = m_recovery.offerReplaced(key, *replaced)) {
            m_recoveredTexts.insert(key, *again);
        }
    }
    if (keep && m_recoveredTexts.contains(key)) {
        m_offersKeptBefore.insert(key);
    } else if (!m_recoveredTexts.contains(key)) {
        m_offersKeptBefore.remove(key);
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
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (documentCoordinator && documentCoordinator->isEditable()) {
        // The recovered text comes in as an edit: one undo brings back what it replaced (the file's
        // text, what was typed while the offer waited, or a text kept before).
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
        QStringLiteral("%1 was not saved: a recovered text of it waits for Keep or Discard.").arg(quotedFileName(key)));
    problem.notKept = m_offerHeldNotKept.value(key);
    return problem;
}

void EditorWorkbenchStore::noteHeldByOffer(const QUrl& key)
{
    const bool held = isHeldByOffer(key) && coordinatorOf(key);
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

} // namespace kestrova
