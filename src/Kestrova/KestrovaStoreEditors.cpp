// The editor side of the store: one workbench per area with its file access, saves on a one-thread queue,
// language servers, the editor area shown and hidden, splits, comparisons and the editor theme.

#include "Kestrova/KestrovaStore.h"

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaStoreSupport.h"
#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "TerminalDomain/FileURL.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace kestrova {

// Editor files the store could not write.
Q_LOGGING_CATEGORY(lcKestrovaEditorFiles, "kestrova.editor", QtWarningMsg)

using kestrovastore::focusedPane;

EditorWorkbenchStore* KestrovaStore::activeEditorWorkbench() const
{
    return m_activeWorkspaceAreaID ? m_editorWorkbenches.value(*m_activeWorkspaceAreaID) : nullptr;
}

void KestrovaStore::showEditorArea()
{
    updateActiveWorkspaceArea([](KestrovaWorkspaceArea& area) { area.isEditorAreaVisible = true; });
}

void KestrovaStore::showInEditorArea(const std::function<void(EditorWorkbenchStore&)>& action,
                                     std::optional<KestrovaKeysMoment> askedAt)
{
    // Answered after the user put the keys elsewhere (a pane, a panel, another file): what was asked
    // for shows, and the keys stay where they are; the next keys act there. (Judged before the
    // area is shown: views made again as it appears may move the keyboard themselves.)
    const bool keysMoved = askedAt && m_focusCoordinator && m_focusCoordinator->keysMovedSince(*askedAt);
    showEditorArea();
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        action(*workbench);
    }
    if (keysMoved) {
        refreshFocusMap();
        return;
    }
    // Asked for also when the editor was the last target asked for: the keys may be anywhere since
    // (its last file was closed, the palette had them).
    applyFocusTakingKeys(KestrovaFocusTarget::editorPanel());
}

void KestrovaStore::fileMoved(const QUrl& from, const QUrl& to)
{
    for (const std::shared_ptr<EditorWorkbenchFileAccess>& files : std::as_const(m_editorFiles)) {
        files->documentsMoved(from, to);
    }
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->moveDocuments(from, to);
    }
}

EditorWorkbenchStore* KestrovaStore::makeEditorWorkbench(const KestrovaWorkspaceArea& area)
{
    const std::shared_ptr<LanguageServerManager> manager =
        LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                      &KestrovaStore::makeLanguageServerClient);
    const QPointer<KestrovaStore> self(this);
    const QUuid areaID = area.id;
    const auto files = std::make_shared<EditorWorkbenchFileAccess>();
    // Texts that could not be saved outlive the process there, and are offered when their file opens.
    files->setRecoveryFolder(EditorWorkbenchRecoveryFolder::atDefaultLocation());
    m_editorFiles.insert(areaID, files);
    auto rootProvider = [self, areaID](const QUrl& fileURL) -> std::optional<QUrl> {
        if (!self) {
            return std::nullopt;
        }
        return self->workspaceRootForFile(fileURL, areaID);
    };
    auto saveHandler = [self, files](const QUrl& url, const QString& text) {
        if (self) {
            self->saveTextFile(files, url, FrozenText(text), EditorWorkbenchSaveMode::checked, {}, {});
        }
    };
    auto* workbench = new EditorWorkbenchStore(std::nullopt, &KestrovaStore::readTextFile, std::move(rootProvider),
                                               m_editorThemeMode, manager, std::move(saveHandler), {}, this);
    // Files that cannot be shown faithfully (binary, too large, not UTF-8) open read-only with the
    // reason, and are never written over.
    workbench->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(files), EditorWorkbenchFileAccess::documentReloader(files));
    // Saves report back: a failed save, or a file changed or removed outside, shows in its editor.
    workbench->setDocumentFiles(
        [self, files](const QUrl& url, const FrozenText& text, EditorWorkbenchSaveMode mode,
                      EditorWorkbenchStore::WritePlaceCheck mayWriteAt, EditorWorkbenchStore::SaveCompletion completion) {
            if (self) {
                self->saveTextFile(files, url, text, mode, std::move(mayWriteAt), std::move(completion));
            }
        },
        EditorWorkbenchFileAccess::diskStateReader(files), EditorWorkbenchFileAccess::fileTextCheck(files));
    workbench->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(files));
    workbench->workspaceRoots = [self, areaID]() -> QList<QUrl> {
        return self ? self->workspaceRootsForAreaID(areaID) : QList<QUrl>{};
    };
    workbench->workspaceFolderMovedHandler = [self, areaID](const QUrl& root) {
        // Later: the store is in the middle of a check.
        QMetaObject::invokeMethod(
            self,
            [self, areaID, root] {
                if (self) {
                    self->takePaneFoldersFromShells(areaID, root);
                }
            },
            Qt::QueuedConnection);
    };
    workbench->navigationHandler = [self, areaID](const NavigationLocation& location) {
        if (self) {
            self->recordNavigationLocation(location, areaID);
        }
    };
    workbench->navigationSettledHandler = [self, areaID](const NavigationLocation& location) {
        return self && self->recordSettledNavigationLocation(location, areaID);
    };
    workbench->unsavedEditsPrompt = [self](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                           EditorWorkbenchUnsavedEditsAnswer answer) {
        if (self && self->unsavedEditsPrompt) {
            self->unsavedEditsPrompt(documents, std::move(answer));
        } else {
            answer(EditorWorkbenchUnsavedEditsChoice::cancel);
        }
    };
    workbench->didBecomeEmptyHandler = [self, areaID] {
        if (self) {
            self->editorWorkbenchDidBecomeEmpty(areaID);
        }
    };
    return workbench;
}

QString KestrovaStore::readTextFile(const QUrl& url)
{
    return EditorWorkbenchFileAccess().load(url).text;
}

QUrl KestrovaStore::workspaceRootForFile(const QUrl& fileURL, const QUuid& areaID) const
{
    const QUrl file = fileurl::standardized(fileURL);
    const QString filePath = file.path();
    const QList<QUrl> roots = workspaceRootsForAreaID(areaID);
    for (const QUrl& root : roots) {
        QString rootPath = fileurl::standardized(root).path();
        if (filePath == rootPath) {
            return root;
        }
        if (!rootPath.endsWith(QLatin1Char('/'))) {
            rootPath += QLatin1Char('/');
        }
        if (filePath.startsWith(rootPath)) {
            return root;
        }
    }
    if (!roots.isEmpty()) {
        return roots.first();
    }
    return file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

void KestrovaStore::saveTextFile(std::shared_ptr<EditorWorkbenchFileAccess> files, const QUrl& url, const FrozenText& text,
                                EditorWorkbenchSaveMode mode, EditorWorkbenchStore::WritePlaceCheck mayWriteAt,
                                EditorWorkbenchStore::SaveCompletion completion)
{
    // Off the main thread, one at a time: an older autosave never lands after a newer one.
    m_saveQueue.start([files = std::move(files), url, text, mode, mayWriteAt = std::move(mayWriteAt),
                       completion = std::move(completion), self = QPointer<KestrovaStore>(this)] {
        const EditorWorkbenchSaveOutcome outcome = files->write(url, text, mode, mayWriteAt);
        if (outcome.kind != EditorWorkbenchSaveOutcome::Kind::saved) {
            qCWarning(lcKestrovaEditorFiles).noquote()
                << QStringLiteral("did not save %1: %2").arg(fileNameEncoding::displayText(LocalFilePath::fromFileURL(url).value_or(LocalFilePath()).bytes()), outcome.message);
        }
        if (completion) {
            completion(outcome);
        }
        if (outcome.kind != EditorWorkbenchSaveOutcome::Kind::saved) {
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, url] {
                if (self) {
                    emit self->textFileSaved(url);
                }
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<std::shared_ptr<LanguageServerClient>> KestrovaStore::makeLanguageServerClient(
    LSPProcessConfiguration configuration)
{
    return defaultProcessClientFactory(std::move(configuration));
}

void KestrovaStore::editorWorkbenchDidBecomeEmpty(const QUuid& areaID)
{
    const EditorWorkbenchStore* workbench = m_editorWorkbenches.value(areaID);
    if (!workbench || workbench->hasOpenTabs()) {
        return;
    }
    const std::optional<qsizetype> index = indexOfArea(areaID);
    if (!index) {
        return;
    }
    QList<KestrovaWorkspaceArea> areas = m_workspaceAreas;
    areas[*index].isEditorAreaVisible = false;
    setWorkspaceAreas(areas);
    if (m_activeWorkspaceAreaID != areaID) {
        return;
    }
    // The editor held the keys: they go to what is left, even when that was asked for before.
    if (const std::optional<TerminalPaneID> pane = focusedPane(activeWorkspaceArea())) {
        applyFocusTakingKeys(KestrovaFocusTarget::terminalPane(*pane));
    } else if (m_shellLayout.rightPanel.isVisible) {
        applyFocusTakingKeys(KestrovaFocusTarget::rightPanel());
    } else if (m_shellLayout.leftPanel.isVisible) {
        applyFocusTakingKeys(KestrovaFocusTarget::leftPanel());
    }
    refreshFocusMap();
}

void KestrovaStore::openComparison(const EditorComparisonDocument& document, std::optional<KestrovaKeysMoment> askedAt)
{
    showInEditorArea([&](EditorWorkbenchStore& workbench) { workbench.openComparison(document, true); }, askedAt);
}

void KestrovaStore::splitEditorRight()
{
    showInEditorArea([](EditorWorkbenchStore& workbench) { workbench.splitRight(); });
    refreshFocusMap();
}

void KestrovaStore::splitEditorDown()
{
    showInEditorArea([](EditorWorkbenchStore& workbench) { workbench.splitDown(); });
    refreshFocusMap();
}

void KestrovaStore::setEditorThemeMode(EditorThemeMode mode)
{
    if (m_editorThemeMode == mode) {
        return;
    }
    m_editorThemeMode = mode;
    Q_EMIT editorThemeModeChanged();
    Q_EMIT changed();
    KestrovaEditorThemeSetting::write(rawValue(mode));
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->setEditorThemeMode(mode);
    }
}

EditorThemeMode KestrovaStore::storedEditorThemeMode()
{
    return decodeEditorThemeMode(KestrovaEditorThemeSetting::read()).value_or(EditorThemeMode::system);
}

std::optional<EditorThemeMode> KestrovaStore::decodeEditorThemeMode(const QString& text)
{
    return editorThemeModeFromRawValue(text);
}

} // namespace kestrova
