// What the bottom bar says of a document's file (a failed or held-back save, a change or removal
// outside, a recovered text on offer, a file outside the workspace) and what its choices do.

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

namespace kestrova {

namespace {

// The bar's short line: for a failed save the reason the message gives after its colon.
EditorStatusMessage statusMessage(const EditorWorkbenchSaveOutcome& problem)
{
    using Kind = EditorWorkbenchSaveOutcome::Kind;
    using Severity = EditorStatusMessage::Severity;
    // The text lives in the editor only: that comes first, whatever kept it from the disk, and so
    // does that nothing is lost yet (the file keeps what it held; a failed save changes nothing).
    const auto notKept = [&problem](QStringList actions) -> EditorStatusMessage {
        return {QStringLiteral("Only in the editor, nothing lost: not saved, and could not be kept for recovery: ")
                    + problem.notKept,
                Severity::error, std::move(actions),
                problem.message
                    + QStringLiteral(" The text is only in the editor now; nothing is lost while the editor stays "
                                     "open, and closing it asks first."),
                QStringLiteral("Only in the editor")};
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

void EditorWorkbenchStore::handleStatusAction(const QUrl& key, const QString& action)
{
    if (action == tryAgainAction()) {
        saveDocumentNow(key, EditorWorkbenchSaveMode::checked);
    } else if (action == keepEditorTextAction() || action == saveAgainAction()) {
        saveDocumentNow(key, EditorWorkbenchSaveMode::overwrite);
    } else if (action == takeFileTextAction()) {
        // The editor's text that was not saved is let go from where it was kept once the file's text
        // is in with it one undo away.
        reloadDocumentFromDisk(key, true);
    } else if (action == keepRecoveredAction()) {
        resolveRecoveredText(key, true);
    } else if (action == discardRecoveredAction()) {
        resolveRecoveredText(key, false);
    } else if (action == editAnywayAction()) {
        makeDocumentEditable(key);
    } else if (action == dismissAction()) {
        if (OpenDocumentState* document = findOpenDocument(key)) {
            document->languageServerMessage.reset();
        }
        showDocumentStatus(key);
    }
}

void EditorWorkbenchStore::showDocumentStatus(const QUrl& key)
{
    noteHeldByOffer(key);
    // Every change of whether the text is kept passes here: one not kept is tried again meanwhile.
    scheduleKeepRetry(key);
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(key);
    if (!documentCoordinator) {
        return;
    }
    const std::shared_ptr<const OpenDocumentState> document = m_openDocuments.value(key);
    if (const std::optional<EditorWorkbenchSaveOutcome>& problem = document->fileProblem) {
        EditorStatusMessage message = statusMessage(*problem);
        if (isDocumentReadOnly(key)) {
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
    } else if (const std::optional<EditorWorkbenchRecoveredText>& recovered = document->recoveredText) {
        using Origin = EditorWorkbenchRecoveredText::Origin;
        QString title;
        QString detail;
        switch (recovered->origin) {
        case Origin::interruptedSave:
            title = QStringLiteral("Recovered text from an interrupted save");
            detail = QStringLiteral("%1 was being saved when the application ended. Keep puts the whole text of that "
                                    "save in the editor and saves it; Discard lets it go.")
                         .arg(quotedFileName(key));
            break;
        case Origin::unsavedEdits:
            title = QStringLiteral("Recovered text that was not saved");
            detail = QStringLiteral("The editor's text of %1 could not be saved before the application ended. Keep "
                                    "puts it in the editor and saves it; Discard lets it go.")
                         .arg(quotedFileName(key));
            break;
        case Origin::replacedByKeep:
            title = QStringLiteral("Recovered text your last Keep replaced");
            detail = QStringLiteral("Your last Keep put another recovered text of %1 in place of this one, which is "
                                    "kept until you answer. Keep puts it back and saves it; Discard lets it go.")
                         .arg(quotedFileName(key));
            break;
        }
        if (documentCoordinator->isEditable()) {
            detail += QStringLiteral(" One Undo after Discard brings it back.");
        }
        if (document->offerKeptBefore) {
            detail += QStringLiteral(" The text you kept before is not lost: Keep offers it again after this one, "
                                     "and Undo brings it back.");
        }
        if (document->pendingText) {
            detail += QStringLiteral(" What you typed since is not saved until you answer (Keep replaces it).");
            if (const QString notKept = document->offerHeldNotKept; !notKept.isEmpty()) {
                detail += QStringLiteral(" It could not be kept for recovery either: ") + notKept;
            }
        }
        documentCoordinator->setStatusMessage(EditorStatusMessage{
            title,
            EditorStatusMessage::Severity::warning,
            {keepRecoveredAction(), discardRecoveredAction()},
            detail,
            QStringLiteral("Recovered text")});
    } else if (isDocumentReadOnly(key)) {
        documentCoordinator->setStatusMessage(EditorStatusMessage{
            QStringLiteral("Read-only: outside the workspace"), EditorStatusMessage::Severity::information,
            {editAnywayAction()},
            QStringLiteral("%1 lies outside every workspace root and was opened to be read. Edit Anyway makes it "
                           "editable; autosave then writes it.")
                .arg(fileNameDisplay::visibleText(localfilepath::toLocalText(key))),
            QStringLiteral("Read-only")});
    } else if (const std::optional<EditorStatusMessage>& said = document->languageServerMessage) {
        documentCoordinator->setStatusMessage(*said);
    } else if (document->lateWatched) {
        documentCoordinator->setStatusMessage(EditorStatusMessage{
            QStringLiteral("Outside changes are seen late"), EditorStatusMessage::Severity::information, {},
            QStringLiteral("The system has no file watch to spare (too many are in use by this user's programs): "
                           "changes other programs make to %1 are seen by checking its size and times every "
                           "second or so.")
                .arg(quotedFileName(key)),
            QStringLiteral("Seen late")});
    } else {
        documentCoordinator->setStatusMessage(std::nullopt);
    }
}

} // namespace kestrova
