// Documents following a file or folder renamed or moved through the workspace panel: tabs, text,
// unsaved edits, caret, undo history and watches go along to the new path.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>

namespace kestrova {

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
    for (auto entry = m_openDocuments.cbegin(); entry != m_openDocuments.cend(); ++entry) {
        const QUrl& key = entry.key();
        if (!(*entry)->coordinator || !key.isLocalFile() || (*entry)->comparison) {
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
    if (coordinatorOf(newKey)) {
        // The new place is open already (as a file that did not exist): both stay as they are.
        return;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(oldKey);
    const bool hadUnsavedEdits = hasUnsavedEdits(oldKey);
    const bool wasLoaded = isDocumentLoaded(oldKey);
    if (wasLoaded) {
        closeLanguageServerDocument(oldKey, documentCoordinator->document().language);
    }
    // What ran for the old place stops; what the document is carries over.
    OpenDocumentState& old = *findOpenDocument(oldKey);
    cancelDocumentTasks(old);
    old.pendingText = false;
    old.pendingNavigationLocation.reset();
    old.navigationLocation.reset();
    old.diskCheckAfterSave = false;
    old.saveAfterSave = false;
    old.reloading = false;
    const bool hadProblem = std::exchange(old.fileProblem, std::nullopt).has_value();
    // A recovered text not answered yet stays offered at the new place: its kept entries went along.
    std::optional<EditorWorkbenchRecoveredText> offered = std::exchange(old.recoveredText, std::nullopt);
    const bool offerKeptBefore = std::exchange(old.offerKeptBefore, false);
    const QString offerHeldNotKept = std::exchange(old.offerHeldNotKept, QString());
    const bool wasMarkedHeld = std::exchange(old.heldByOfferMarked, false);
    old.loaded = false;
    unwatchDocumentFile(oldKey);
    if (const auto cached = m_viewStateCache.constFind(oldKey); cached != m_viewStateCache.cend()) {
        m_viewStateCache.insert(newKey, *cached);
        m_viewStateCache.remove(oldKey);
    }
    // What the document is (its coordinator, the state to show it in) goes to the new place; what was
    // decided of the old path (read-only, refused) goes with the old record.
    const std::shared_ptr<OpenDocumentState> moved = m_openDocuments.take(oldKey);
    OpenDocumentState& record = openDocumentState(newKey);
    record.coordinator = moved->coordinator;
    record.recoveredText = std::move(offered);
    record.offerKeptBefore = offerKeptBefore;
    record.offerHeldNotKept = offerHeldNotKept;
    if (moved->pendingInitialState) {
        record.pendingInitialState = moved->pendingInitialState;
    }

    const QString newPath = localfilepath::toLocalText(newKey);
    const EditorDocumentDescriptor descriptor = EditorDocumentDescriptor::forFile(newPath);
    documentCoordinator->setDocument(descriptor);
    documentCoordinator->setStatusMessage(std::nullopt);
    std::optional<EditorTab> movedTab;
    changeWindowState([&](EditorWindowState& state) {
        for (EditorGroup& group : state.groups) {
            for (EditorTab& tab : group.tabs) {
                if (documentKey(tab.bufferID) == oldKey) {
                    tab = EditorTab(tab.id, newKey, fileNameOfKey(newKey), tab.isPinned, tab.isPreview,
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
        openDocumentState(newKey).loaded = true;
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
    if (recoveredText(newKey)) {
        noteHeldByOffer(newKey);
        showDocumentStatus(newKey);
    }
    if (hadUnsavedEdits) {
        // Edits waiting for (or lost with) a save to the old place go to the new one.
        scheduleSave(newKey);
    }
}

} // namespace kestrova
