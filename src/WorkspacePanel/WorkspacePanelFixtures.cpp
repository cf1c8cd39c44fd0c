/*
 * Builds fixed sample values for three panels and wraps them in stores. Each state function makes
 * its value afresh on every call, so a caller may change what it gets without affecting the next
 * one. The tree and the repository both take their first path from firstSourceFile(), which keeps
 * the selected item and the first changed file the same. The store functions add only a command
 * bus, shared by pointer, so one bus can serve all three.
 */
#include "WorkspacePanel/WorkspacePanelFixtures.h"

#include <QDir>
#include <QUrl>

namespace kestrova::WorkspacePanelFixtures {

namespace {

// The whole text becomes the id, so a nested item has to spell out its full path:
// "Sources/Editor/EditorView.cpp", not "EditorView.cpp".
WorkspacePanelItemID itemID(const char* path)
{
    return {QString::fromUtf8(path)};
}

// The two counts are the same type and easy to swap: 12, 4 means 12 additions and 4 deletions.
GitChangedResource change(const QString& path, GitChangeStatus status, GitResourceGroup group, qint64 additions,
                          qint64 deletions)
{
    GitChangedResource resource;
    resource.path = path;
    resource.status = status;
    resource.group = group;
    resource.additions = additions;
    resource.deletions = deletions;
    return resource;
}

} // namespace

QString firstSourceFile()
{
    return QStringLiteral("Sources/PanelModel.cpp");
}

QString repositoryFolder()
{
    // cleanPath folds the doubled slash that would appear if the temporary path ended in one.
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/KestrovaSample"));
}

WorkspacePanelState fileTreeState()
{
    // Built from the leaves up, because a folder takes its children as a constructor argument.
    const WorkspacePanelItem editorFile(itemID("Sources/Editor/EditorView.cpp"), QStringLiteral("EditorView.cpp"),
                                        WorkspacePanelItemKind::file);
    // Both folders are marked loaded because their children are already in the value.
    const WorkspacePanelItem editor(itemID("Sources/Editor"), QStringLiteral("Editor"), WorkspacePanelItemKind::folder,
                                    {editorFile}, std::nullopt, WorkspacePanelFolderLoadState::loaded);
    const WorkspacePanelItem source({firstSourceFile()}, QStringLiteral("PanelModel.cpp"), WorkspacePanelItemKind::file, {},
                                    WorkspacePanelGitDecoration{QStringLiteral("M"), GitChangeStatus::modified, false});
    const WorkspacePanelItem sources(itemID("Sources"), QStringLiteral("Sources"), WorkspacePanelItemKind::folder,
                                     {source, editor}, std::nullopt, WorkspacePanelFolderLoadState::loaded);
    const WorkspacePanelItem readme(itemID("README.md"), QStringLiteral("README.md"), WorkspacePanelItemKind::file, {},
                                    WorkspacePanelGitDecoration{QStringLiteral("A"), GitChangeStatus::added, false});
    WorkspacePanelState state;
    state.rootItems = {sources, readme};
    // Selects by id, so the text must equal the id given to `source` above.
    state.selection.selectedIDs.insert({firstSourceFile()});
    return state;
}

SearchPanelState searchState()
{
    SearchPanelState state;
    state.query = {QStringLiteral("editor"), false};
    // These ids are plain numbers without a "::", so
    // WorkspacePanelMultiRootFileSystemAdapter::searchResultURL finds no file for them.
    state.results = {
        {QStringLiteral("1"), QStringLiteral("Sources/Editor/EditorView.cpp"), 18,
         QStringLiteral("EditorView::EditorView(EditorModel& model) : m_model(model) {}")},
        {QStringLiteral("2"), QStringLiteral("docs/editor-architecture.md"), 42,
         QStringLiteral("EditorDomain owns comparison contracts")},
    };
    return state;
}

GitPanelState gitState()
{
    GitRepository repository;
    repository.workspaceURL = QUrl::fromLocalFile(repositoryFolder());
    repository.rootURL = repository.workspaceURL;
    repository.currentBranch = QStringLiteral("main");
    repository.state = GitRepositoryState::active();

    GitStatusSnapshot snapshot;
    // The repository is filled in completely before this assignment; a later change to the local
    // variable would not reach the snapshot.
    snapshot.repository = repository;
    // One change for each of three groups, 32 additions and 4 deletions in total. The Docs path
    // has no item in fileTreeState().
    snapshot.resources = {
        change(firstSourceFile(), GitChangeStatus::modified, GitResourceGroup::changes, 12, 4),
        change(QStringLiteral("README.md"), GitChangeStatus::added, GitResourceGroup::staged, 20, 0),
        change(QStringLiteral("Docs/Architecture.md"), GitChangeStatus::untracked, GitResourceGroup::untracked, 0, 0),
    };

    GitCommit commit;
    commit.hash = QStringLiteral("abc123");
    commit.subject = QStringLiteral("Extract editor packages");

    GitPanelState state;
    state.snapshot = snapshot;
    state.commits = {commit};
    return state;
}

std::shared_ptr<WorkspacePanelCommandBus> commandBus()
{
    return std::make_shared<WorkspacePanelCommandBus>([](const WorkspacePanelCommand&) { });
}

std::unique_ptr<FileTreePanelStore> fileTreeStore(std::shared_ptr<WorkspacePanelCommandBus> bus)
{
    return std::make_unique<FileTreePanelStore>(fileTreeState(), std::move(bus));
}

std::unique_ptr<SearchPanelStore> searchStore(std::shared_ptr<WorkspacePanelCommandBus> bus)
{
    return std::make_unique<SearchPanelStore>(searchState(), std::move(bus));
}

std::unique_ptr<GitPanelStore> gitStore(std::shared_ptr<WorkspacePanelCommandBus> bus)
{
    return std::make_unique<GitPanelStore>(gitState(), std::move(bus));
}

} // namespace kestrova::WorkspacePanelFixtures
