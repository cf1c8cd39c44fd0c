#pragma once

#include "WorkspacePanel/WorkspacePanelCommandBus.h"
#include "WorkspacePanelDomain/GitPanelState.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kestrova {

// The source-control tab's state: the repositories' changed files in display order, keyboard
// selection and collapsing, the commit message remembered per repository, and the application's
// results written back (snapshots, diffs). It never runs git itself.
//
// A changed resource's id (group and path) is only unique within its repository, so the operations on
// one resource take the id of the repository section the row belongs to; without it the first
// repository listing that id is taken, then the selected repository.
//
// Main thread only. `changed` is emitted when the state takes a different value.
class GitPanelStore : public QObject {
    Q_OBJECT
public:
    static const QString kCommitMessageRequired;

    GitPanelStore(GitPanelState state, std::shared_ptr<WorkspacePanelCommandBus> commandBus,
                  QObject* parent = nullptr);

    const GitPanelState& state() const { return m_state; }
    const std::shared_ptr<WorkspacePanelCommandBus>& commandBus() const { return m_commandBus; }

    // Writes of the panel model.
    void replaceState(GitPanelState state);
    // Shows the snapshot (the first repository as the primary one), keeps the selected repository if
    // it is still there (else selects the first), and ends the busy state.
    void applyWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot, const std::optional<QString>& statusMessage);
    // Shows the diff and ends the busy state; the status text changes only when one is given.
    void applyDiff(const std::optional<GitDiffSnapshot>& diff, const std::optional<GitDiffScope>& scope,
                   const std::optional<QString>& statusMessage);

    // Repository by repository (collapsed ones left out), groups in the order conflicts, staged,
    // changes, untracked (collapsed groups left out), each in the snapshot's order.
    QList<GitChangedResource> resourcesInDisplayOrder() const;
    // The repository of a resource: the given section, else the first section listing its id, else the
    // selected repository.
    std::optional<GitRepositoryID> repositoryID(const std::optional<GitChangedResource>& resource,
                                                const std::optional<GitRepositoryID>& section = std::nullopt) const;
    QString commitMessage(const GitRepositoryID& repository) const;

    // Moves the highlight through the display order, clamped at both ends; from no (listed) highlight,
    // down starts at the first resource and up at the last.
    void moveSelection(qint64 step);
    // Expands or collapses the group of the highlighted resource of the primary repository.
    void setSelectedGroupExpanded(bool expand);
    // Highlights the resource and opens its file, by absolute path, from its repository's folder.
    void jumpToSource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    void selectRepository(const GitRepositoryID& repository);
    void toggleGroupCollapsed(GitResourceGroup group);
    void toggleRepositoryCollapsed(const GitRepositoryID& repository);

    void setAmending(bool amending);
    void updateCommitMessage(const QString& text);
    void setCommitMessage(const QString& text, const GitRepositoryID& repository);

signals:
    void changed();

private:
    void setState(GitPanelState state);
    void send(const WorkspacePanelCommand& command);
    // The repository that holds the section with this id, or the primary one without sections.
    std::optional<GitRepository> repository(const std::optional<GitRepositoryID>& id) const;

    GitPanelState m_state;
    std::shared_ptr<WorkspacePanelCommandBus> m_commandBus;
};

} // namespace kestrova
