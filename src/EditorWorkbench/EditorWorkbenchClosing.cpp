// Closing tabs, areas and windows without losing edits that are not on disk: the store's side
// (which documents a close takes away, waiting for their saves, saving them on the user's word)
// and the sequence that asks the user in between.

#include "EditorWorkbench/EditorWorkbenchClosing.h"

#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

QList<QUrl> EditorWorkbenchStore::documentsClosedWithTab(const QUuid& tabID, const EditorGroupID& groupID) const
{
    const auto group = m_windowState.groups.constFind(groupID);
    if (group == m_windowState.groups.cend()) {
        return {};
    }
    const auto tab = std::find_if(group->tabs.cbegin(), group->tabs.cend(),
                                  [&tabID](const EditorTab& candidate) { return candidate.id == tabID; });
    if (tab == group->tabs.cend()) {
        return {};
    }
    const QUrl key = documentKey(tab->bufferID);
    qsizetype shown = 0;
    for (const EditorGroup& other : std::as_const(m_windowState.groups)) {
        for (const EditorTab& candidate : other.tabs) {
            shown += documentKey(candidate.bufferID) == key ? 1 : 0;
        }
    }
    if (shown > 1 || !coordinatorOf(key)) {
        return {};
    }
    return {key};
}

void EditorWorkbenchStore::requestCloseTab(const QUuid& tabID, const EditorGroupID& groupID)
{
    QPointer<EditorWorkbenchStore> weakStore(this);
    closeKeepingUnsavedEdits({{weakStore, documentsClosedWithTab(tabID, groupID)}}, unsavedEditsPrompt,
                             QStringLiteral("closeTab"), [weakStore, tabID, groupID] {
                                 if (weakStore) {
                                     weakStore->closeTab(tabID, groupID);
                                 }
                             });
}

void EditorWorkbenchStore::requestCloseActiveTab()
{
    if (const auto active = focusedTabAndGroup()) {
        requestCloseTab(active->first, active->second);
    }
}

void EditorWorkbenchStore::whenSavesSettle(const QList<QUrl>& keys, const QString& reason, std::function<void()> then)
{
    QSet<QUrl> waiting;
    for (const QUrl& url : keys) {
        const QUrl key = documentKey(url);
        saveDocument(key, reason);
        if (m_savesInFlight.contains(key)) {
            waiting.insert(key);
        }
    }
    if (waiting.isEmpty()) {
        then();
        return;
    }
    m_saveSettleWaiters.append({std::move(waiting), std::move(then)});
}

void EditorWorkbenchStore::resumeSettledWaiters()
{
    QList<std::function<void()>> ready;
    for (auto waiter = m_saveSettleWaiters.begin(); waiter != m_saveSettleWaiters.end();) {
        const bool settled = std::none_of(waiter->keys.cbegin(), waiter->keys.cend(),
                                          [this](const QUrl& key) { return m_savesInFlight.contains(key); });
        if (settled) {
            ready.append(std::move(waiter->then));
            waiter = m_saveSettleWaiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
    for (const std::function<void()>& then : std::as_const(ready)) {
        then();
    }
}

namespace {

// Whether the file system marks the entry at `path` with `attribute` (STATX_ATTR_APPEND,
// STATX_ATTR_IMMUTABLE); false where it cannot say.
bool hasAttribute(const QByteArray& path, quint64 attribute)
{
    struct statx status {};
    return ::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS, &status) == 0
        && (status.stx_attributes_mask & attribute) != 0 && (status.stx_attributes & attribute) != 0;
}

// Why a save of the file at `key` cannot be done now, in a few words; empty when it can be tried.
// Checked as the save goes (see atomicfilewrite::replace): an existing file must be writable (its
// new text is renamed over it from a copy beside it, or written into it where no copy may be made
// there), and a copy takes its place only in a folder where names may be removed; a missing file is
// made in its folder.
QString whySaveCannotBeDone(const QUrl& key)
{
    const QByteArray target = atomicfilewrite::replacedPath(fileNameEncoding::encode(localfilepath::toLocalText(key)));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    struct stat status {};
    if (::stat(target.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return QStringLiteral("a folder is at its name");
        }
        if (hasAttribute(target, STATX_ATTR_IMMUTABLE)) {
            return QStringLiteral("the file is marked immutable");
        }
        if (hasAttribute(target, STATX_ATTR_APPEND)) {
            return QStringLiteral("the file is append-only");
        }
        if (::access(target.constData(), W_OK) != 0) {
            return errno == EROFS ? QStringLiteral("it is on a read-only disk") : QStringLiteral("the file may not be written");
        }
        if (hasAttribute(folder, STATX_ATTR_APPEND)) {
            return QStringLiteral("its folder is append-only");
        }
        return {};
    }
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return QStringLiteral("its folder no longer exists");
    }
    if (hasAttribute(folder, STATX_ATTR_IMMUTABLE)) {
        return QStringLiteral("its folder is marked immutable");
    }
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        return errno == EROFS ? QStringLiteral("its folder is on a read-only disk") : QStringLiteral("its folder may not be written");
    }
    return {};
}

} // namespace

QList<EditorWorkbenchUnsavedDocument> EditorWorkbenchStore::unsavedDocuments(const QList<QUrl>& keys) const
{
    QList<EditorWorkbenchUnsavedDocument> unsaved;
    for (const QUrl& url : keys) {
        const QUrl key = documentKey(url);
        if (const std::optional<EditorWorkbenchSaveOutcome> problem = unsavedState(key); problem && coordinatorOf(key)) {
            EditorWorkbenchUnsavedDocument document{key, QFileInfo(key.toLocalFile()).fileName(), *problem};
            if (isDocumentReadOnly(key)) {
                document.cannotBeSaved = true;
                document.whyNotSavable = EditorWorkbenchUnsavedDocument::ledOutside();
            } else if (const QString why = whySaveCannotBeDone(key); !why.isEmpty()) {
                document.cannotBeSaved = true;
                document.whyNotSavable = why;
            } else if (problem->kind == EditorWorkbenchSaveOutcome::Kind::failed
                       && (problem->error == ENOSPC || problem->error == EDQUOT)) {
                // Space may have been freed since: Save stays, behind keeping the text.
                document.saveMayFail = true;
                document.whyNotSavable = problem->error == EDQUOT ? QStringLiteral("your disk quota is used up")
                                                                 : EditorWorkbenchUnsavedDocument::diskFull();
            }
            unsaved.append(document);
        }
    }
    return unsaved;
}

void EditorWorkbenchStore::forgetUnsavedTexts(const QList<QUrl>& keys)
{
    for (const QUrl& key : keys) {
        forgetUnsavedText(documentKey(key));
    }
}

void EditorWorkbenchStore::saveForClosing(const QList<QUrl>& keys, std::function<void(bool)> done)
{
    for (const QUrl& key : keys) {
        saveDocumentNow(key, EditorWorkbenchSaveMode::overwrite);
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    whenSavesSettle(keys, QStringLiteral("closing"), [weakStore, keys, done = std::move(done)] {
        done(weakStore && weakStore->unsavedDocuments(keys).isEmpty());
    });
}

bool EditorWorkbenchStore::keepForRecovery(const QList<QUrl>& keys)
{
    bool kept = true;
    for (const QUrl& url : keys) {
        const QUrl key = documentKey(url);
        const std::optional<QString> text = openDocumentText(key);
        if (!m_recovery.keep || !text) {
            kept = false;
            continue;
        }
        const QString notKept = m_recovery.keep(key, *text);
        if (OpenDocumentState* document = findOpenDocument(key);
            document && document->fileProblem && document->fileProblem->notKept != notKept) {
            document->fileProblem->notKept = notKept;
            showDocumentStatus(key);
            emit documentFileProblemChanged(key);
        }
        kept = kept && notKept.isEmpty();
    }
    return kept;
}

namespace {

// Runs `step` for each workbench still there, then `then` once every step called its `done`.
void forEachStore(const QList<EditorWorkbenchClosingDocuments>& documents,
                  const std::function<void(EditorWorkbenchStore&, const QList<QUrl>&, std::function<void()>)>& step,
                  std::function<void()> then)
{
    auto remaining = std::make_shared<qsizetype>(documents.size() + 1);
    const auto done = [remaining, then = std::move(then)] {
        if (--*remaining == 0) {
            then();
        }
    };
    for (const EditorWorkbenchClosingDocuments& part : documents) {
        if (part.store && !part.keys.isEmpty()) {
            step(*part.store, part.keys, done);
        } else {
            done();
        }
    }
    done();
}

// Whether every document the question named is still as it said: what became of its file, and
// whether it can be saved. One that is on disk meanwhile, or gone, needs no new word.
bool stillAsAsked(const QList<EditorWorkbenchUnsavedDocument>& asked, const QList<EditorWorkbenchClosingDocuments>& parts)
{
    for (const EditorWorkbenchClosingDocuments& part : parts) {
        if (!part.store) {
            continue;
        }
        for (const EditorWorkbenchUnsavedDocument& now : part.store->unsavedDocuments(part.keys)) {
            const auto before = std::find_if(asked.cbegin(), asked.cend(), [&now](const EditorWorkbenchUnsavedDocument& document) {
                return document.key == now.key;
            });
            if (before != asked.cend()
                && (before->problem.kind != now.problem.kind || before->problem.message != now.problem.message
                    || before->cannotBeSaved != now.cannotBeSaved || before->saveMayFail != now.saveMayFail)) {
                return false;
            }
        }
    }
    return true;
}

// Asks about the documents still not on disk, closes or keeps on the answer. A Save that fails
// again asks again, with the reason of that failure: the user is never left without a word.
void askAboutUnsavedDocuments(const QList<EditorWorkbenchClosingDocuments>& documents,
                              const EditorWorkbenchUnsavedEditsPrompt& prompt, const std::function<void()>& close,
                              const std::function<void()>& keep, bool afterFailedSave)
{
    QList<EditorWorkbenchClosingDocuments> unsavedParts;
    QList<EditorWorkbenchUnsavedDocument> unsaved;
    for (const EditorWorkbenchClosingDocuments& part : documents) {
        if (!part.store) {
            continue;
        }
        // The question says what is true now: a text not kept before may be kept by now.
        part.store->keepAgainWhereNotKept(part.keys);
        const QList<EditorWorkbenchUnsavedDocument> partUnsaved = part.store->unsavedDocuments(part.keys);
        QList<QUrl> keys;
        for (const EditorWorkbenchUnsavedDocument& document : partUnsaved) {
            keys.append(document.key);
        }
        if (!keys.isEmpty()) {
            unsavedParts.append({part.store, keys});
            unsaved += partUnsaved;
        }
    }
    for (EditorWorkbenchUnsavedDocument& document : unsaved) {
        document.saveFailedOnClosing = afterFailedSave;
    }
    if (unsaved.isEmpty()) {
        close();
        return;
    }
    if (!prompt) {
        // Nobody to ask: nothing is thrown away.
        keep();
        return;
    }
    // What cannot be saved (its file now leads outside the workspace) is kept for recovery on Save as
    // on Keep for Recovery; closing waits until it is kept.
    QList<EditorWorkbenchClosingDocuments> savableParts;
    QList<EditorWorkbenchClosingDocuments> unsavableParts;
    for (const EditorWorkbenchClosingDocuments& part : std::as_const(unsavedParts)) {
        QList<QUrl> savable;
        QList<QUrl> unsavable;
        for (const EditorWorkbenchUnsavedDocument& document : part.store->unsavedDocuments(part.keys)) {
            (document.cannotBeSaved ? unsavable : savable).append(document.key);
        }
        savableParts.append({part.store, savable});
        unsavableParts.append({part.store, unsavable});
    }
    const auto keepForRecovery = [](const QList<EditorWorkbenchClosingDocuments>& parts) {
        bool kept = true;
        for (const EditorWorkbenchClosingDocuments& part : parts) {
            if (part.store && !part.keys.isEmpty()) {
                kept = part.store->keepForRecovery(part.keys) && kept;
            }
        }
        return kept;
    };
    prompt(unsaved, [unsaved, unsavedParts, savableParts, unsavableParts, keepForRecovery, prompt, close,
                     keep](EditorWorkbenchUnsavedEditsChoice choice) {
        switch (choice) {
        case EditorWorkbenchUnsavedEditsChoice::cancel:
            keep();
            return;
        case EditorWorkbenchUnsavedEditsChoice::keepForRecovery:
            // Closed once every text is kept; one that could not be is asked about again, with why.
            if (keepForRecovery(unsavedParts)) {
                close();
            } else {
                askAboutUnsavedDocuments(unsavedParts, prompt, close, keep, false);
            }
            return;
        case EditorWorkbenchUnsavedEditsChoice::discard:
            // Let go on the user's word: nothing of them is kept for a later launch either.
            for (const EditorWorkbenchClosingDocuments& part : unsavedParts) {
                if (part.store) {
                    part.store->forgetUnsavedTexts(part.keys);
                }
            }
            close();
            return;
        case EditorWorkbenchUnsavedEditsChoice::save:
            break;
        }
        if (!stillAsAsked(unsaved, unsavedParts)) {
            // Save writes over the file: an answer to what the question said, not to what the file
            // has become since (another program put a deleted file back, say). Asked again.
            askAboutUnsavedDocuments(unsavedParts, prompt, close, keep, false);
            return;
        }
        auto allSaved = std::make_shared<bool>(keepForRecovery(unsavableParts));
        forEachStore(
            savableParts,
            [allSaved](EditorWorkbenchStore& store, const QList<QUrl>& keys, std::function<void()> done) {
                store.saveForClosing(keys, [allSaved, done](bool saved) {
                    *allSaved = *allSaved && saved;
                    done();
                });
            },
            [unsavedParts, prompt, allSaved, close, keep] {
                if (*allSaved) {
                    close();
                } else {
                    askAboutUnsavedDocuments(unsavedParts, prompt, close, keep, true);
                }
            });
    });
}

} // namespace

void closeKeepingUnsavedEdits(const QList<EditorWorkbenchClosingDocuments>& documents,
                              const EditorWorkbenchUnsavedEditsPrompt& prompt, const QString& reason,
                              std::function<void()> close, std::function<void()> kept)
{
    const std::function<void()> keep = [kept] {
        if (kept) {
            kept();
        }
    };
    const auto ask = [documents, prompt, close = std::function<void()>(std::move(close)), keep] {
        askAboutUnsavedDocuments(documents, prompt, close, keep, false);
    };
    forEachStore(
        documents,
        [reason](EditorWorkbenchStore& store, const QList<QUrl>& keys, std::function<void()> done) {
            store.whenSavesSettle(keys, reason, std::move(done));
        },
        ask);
}

} // namespace kestrova
