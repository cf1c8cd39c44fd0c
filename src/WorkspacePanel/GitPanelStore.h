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
// The git work (refresh, fetch, pull, push, stash, stage, unstage, discard, commit) marks the store
// busy with a progress text before it sends its one command; the application ends the busy state when
// it writes a snapshot or a diff back.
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

    // Writes of the panel model. The messages remembered per repository are kept: `state` adds to
    // them and overrides those it names, but never drops one.
    void replaceState(GitPanelState state);
    // Shows the snapshot (the first repository as the primary one), keeps the selected repository if
    // it is still there (else selects the first), and ends the busy state.
    void applyWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot, const std::optional<QString>& statusMessage);
    // Shows the snapshot as applyWorkspaceSnapshot does, but keeps the busy flag and the status text:
    // a refresh nobody asked for neither ends work in progress nor covers its outcome.
    void refreshWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot);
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
    // The section of the highlighted resource: the one it was chosen in, else the first section
    // listing its id; none in the single-repository list.
    std::optional<GitRepositoryID> selectedResourceSection() const;
    // Whether the row of `resource` in `section` (none in the single-repository list) is the one
    // highlighted: rows of two repositories with the same group and path are different rows.
    bool isSelected(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section) const;

    // Moves the highlight through the display order, from the highlighted row in its own section,
    // clamped at both ends; from no (listed) highlight, down starts at the first resource and up at
    // the last.
    void moveSelection(qint64 step);
    // Expands or collapses the group of the highlighted resource of the primary repository.
    void setSelectedGroupExpanded(bool expand);
    // Loads the diff of the highlighted resource from its own section when that section shows it,
    // else one of the primary repository hidden by a collapsed group.
    void activateSelection();
    // Highlights the resource and asks for its diff, staged or working tree by the resource's group.
    void selectResource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    // Highlights the resource and opens its file, by absolute path, from its repository's folder.
    void jumpToSource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    void selectRepository(const GitRepositoryID& repository);
    void toggleGroupCollapsed(GitResourceGroup group);
    void toggleRepositoryCollapsed(const GitRepositoryID& repository);

    // Git work sent without a repository: the application runs it in the selected one.
    void refresh();
    void fetch();
    void pull();
    void push();
    // Stashes every change, untracked files included.
    void stashChanges();

    void stage(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    void unstage(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    // Throws the resource's changes away (the file itself when it is untracked).
    void discard(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section = std::nullopt);
    // All paths go to one repository: the section's, else the first resource's. An empty list does nothing.
    void stageResources(const QList<GitChangedResource>& resources,
                        const std::optional<GitRepositoryID>& section = std::nullopt);
    void unstageResources(const QList<GitChangedResource>& resources,
                          const std::optional<GitRepositoryID>& section = std::nullopt);

    void setAmending(bool amending);
    void updateCommitMessage(const QString& text);
    void setCommitMessage(const QString& text, const GitRepositoryID& repository);
    // A commit of `message` went through: the boxes that still hold it (trimmed, as sent) are
    // emptied and amending is off, so that the next commit does not reuse them by accident. A box
    // typed into since keeps what it holds.
    void commitSucceeded(const QString& message);
    // Commits the selected repository's remembered message (else the commit box's), trimmed, in the
    // selected repository (else wherever the application chooses), amending as the state says. A
    // blank message shows kCommitMessageRequired and sends nothing.
    void commit();
    // As commit(), with the amend flag given instead of the state's (a box without an amend toggle
    // must not amend because another box's toggle is on).
    void commit(bool amend);

signals:
    void changed();

private:
    // A resource as the list shows it, with its section (none in the single-repository list).
    struct ShownResource {
        std::optional<GitRepositoryID> section;
        GitChangedResource resource;
    };
    // At most `perGroup` files of each group: the keys walk the rows the list shows.
    QList<ShownResource> shownResources(qsizetype perGroup) const;
    // The state with `resource` of `section` highlighted.
    GitPanelState selecting(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section) const;

    void setState(GitPanelState state);
    void send(const WorkspacePanelCommand& command);
    // gitRepository(repository, command) when there is a repository, else git(command).
    void sendGit(GitCommand command, const std::optional<GitRepositoryID>& repository);
    // Marks the store busy with the progress text, then sends the command.
    void startWork(const QString& status, GitCommand command, const std::optional<GitRepositoryID>& repository);
    // startWork with the command made from the resources' paths, in the repository of the first one.
    void startPathWork(const QString& status, const QList<GitChangedResource>& resources,
                       GitCommand (*makeCommand)(QStringList), const std::optional<GitRepositoryID>& section);
    // The repository that holds the section with this id, or the primary one without sections.
    std::optional<GitRepository> repository(const std::optional<GitRepositoryID>& id) const;

    GitPanelState m_state;
    std::shared_ptr<WorkspacePanelCommandBus> m_commandBus;
};

} // namespace kestrova
