#include "WorkspacePanel/GitPanelStore.h"

#include <QDir>

#include <algorithm>

namespace kestrova {

const QString GitPanelStore::kCommitMessageRequired = QStringLiteral("Commit message is required");

namespace {

void appendGrouped(const GitStatusSnapshot& snapshot, const QSet<GitResourceGroup>& collapsed,
                   QList<GitChangedResource>& into)
{
    for (GitResourceGroup group : kAllGitResourceGroups) {
        if (!collapsed.contains(group)) {
            into.append(snapshot.resourcesIn(group));
        }
    }
}

} // namespace

GitPanelStore::GitPanelStore(GitPanelState state, std::shared_ptr<WorkspacePanelCommandBus> commandBus,
                             QObject* parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_commandBus(std::move(commandBus))
{
}

void GitPanelStore::setState(GitPanelState state)
{
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit changed();
}

void GitPanelStore::send(const WorkspacePanelCommand& command)
{
    if (m_commandBus) {
        m_commandBus->send(command);
    }
}

void GitPanelStore::replaceState(GitPanelState state)
{
    setState(std::move(state));
}

void GitPanelStore::applyWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot,
                                           const std::optional<QString>& statusMessage)
{
    GitPanelState next = m_state;
    next.workspaceSnapshot = snapshot;
    const GitRepositorySection* first = snapshot.sections.isEmpty() ? nullptr : &snapshot.sections.front();
    next.snapshot = first ? std::optional(first->snapshot) : std::nullopt;
    next.commits = first ? first->commits : QList<GitCommit>{};
    next.branches = first ? first->branches : QList<GitBranchNode>{};
    next.stashes = first ? first->stashes : QList<GitStashEntry>{};
    const bool selectedStillThere =
        next.selectedRepositoryID
        && std::any_of(snapshot.sections.cbegin(), snapshot.sections.cend(),
                       [&](const GitRepositorySection& section) { return section.id == *next.selectedRepositoryID; });
    if (!selectedStillThere) {
        next.selectedRepositoryID = first ? std::optional(first->id) : std::nullopt;
    }
    next.isBusy = false;
    next.statusMessage = statusMessage;
    setState(std::move(next));
}

void GitPanelStore::applyDiff(const std::optional<GitDiffSnapshot>& diff, const std::optional<GitDiffScope>& scope,
                              const std::optional<QString>& statusMessage)
{
    GitPanelState next = m_state;
    next.selectedDiff = diff;
    next.selectedDiffScope = scope;
    next.isBusy = false;
    if (statusMessage) {
        next.statusMessage = statusMessage;
    }
    setState(std::move(next));
}

QList<GitChangedResource> GitPanelStore::resourcesInDisplayOrder() const
{
    QList<GitChangedResource> resources;
    if (m_state.workspaceSnapshot) {
        for (const GitRepositorySection& section : m_state.workspaceSnapshot->sections) {
            if (!m_state.collapsedRepositoryIDs.contains(section.id)) {
                appendGrouped(section.snapshot, m_state.collapsedGroups, resources);
            }
        }
    } else if (m_state.snapshot) {
        appendGrouped(*m_state.snapshot, m_state.collapsedGroups, resources);
    }
    return resources;
}

std::optional<GitRepositoryID> GitPanelStore::repositoryID(const std::optional<GitChangedResource>& resource,
                                                           const std::optional<GitRepositoryID>& section) const
{
    if (section) {
        return section;
    }
    if (resource && m_state.workspaceSnapshot) {
        const QString wanted = resource->id();
        for (const GitRepositorySection& candidate : m_state.workspaceSnapshot->sections) {
            const auto& listed = candidate.snapshot.resources;
            if (std::any_of(listed.cbegin(), listed.cend(),
                            [&](const GitChangedResource& r) { return r.id() == wanted; })) {
                return candidate.id;
            }
        }
    }
    return m_state.selectedRepositoryID;
}

QString GitPanelStore::commitMessage(const GitRepositoryID& repository) const
{
    return m_state.commitMessagesByRepository.value(repository);
}

std::optional<GitRepository> GitPanelStore::repository(const std::optional<GitRepositoryID>& id) const
{
    if (m_state.workspaceSnapshot) {
        if (!id) {
            return std::nullopt;
        }
        for (const GitRepositorySection& section : m_state.workspaceSnapshot->sections) {
            if (section.id == *id) {
                return section.snapshot.repository;
            }
        }
        return std::nullopt;
    }
    return m_state.snapshot ? std::optional(m_state.snapshot->repository) : std::nullopt;
}

void GitPanelStore::moveSelection(qint64 step)
{
    const QList<GitChangedResource> resources = resourcesInDisplayOrder();
    if (resources.isEmpty()) {
        return;
    }
    const qint64 count = resources.size();
    qint64 current = -1;
    for (qint64 i = 0; i < count && m_state.selectedResourceID; ++i) {
        if (resources.at(i).id() == *m_state.selectedResourceID) {
            current = i;
            break;
        }
    }
    if (current < 0) {
        current = step > 0 ? -1 : count;
    }
    const qint64 bounded = std::clamp<qint64>(step, -count - 1, count);
    GitPanelState next = m_state;
    next.selectedResourceID = resources.at(std::clamp<qint64>(current + bounded, 0, count - 1)).id();
    setState(std::move(next));
}

void GitPanelStore::setSelectedGroupExpanded(bool expand)
{
    if (!m_state.selectedResourceID || !m_state.snapshot) {
        return;
    }
    const auto& resources = m_state.snapshot->resources;
    const auto found = std::find_if(resources.cbegin(), resources.cend(), [&](const GitChangedResource& r) {
        return r.id() == *m_state.selectedResourceID;
    });
    if (found == resources.cend()) {
        return;
    }
    GitPanelState next = m_state;
    if (expand) {
        next.collapsedGroups.remove(found->group);
    } else {
        next.collapsedGroups.insert(found->group);
    }
    setState(std::move(next));
}

void GitPanelStore::jumpToSource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    GitPanelState next = m_state;
    next.selectedResourceID = resource.id();
    setState(std::move(next));
    // The resource's path is relative to its repository: opened as it stands it would be taken
    // relative to the process's own folder.
    const std::optional<GitRepository> owner = repository(repositoryID(resource, section));
    if (!owner) {
        return;
    }
    const QUrl folder = owner->rootURL.value_or(owner->workspaceURL);
    if (!folder.isLocalFile()) {
        return;
    }
    send(WorkspacePanelCommand::openPath(QDir::cleanPath(folder.toLocalFile() + QLatin1Char('/') + resource.path)));
}

void GitPanelStore::selectRepository(const GitRepositoryID& repository)
{
    GitPanelState next = m_state;
    next.selectedRepositoryID = repository;
    next.commitMessage = commitMessage(repository);
    setState(std::move(next));
}

void GitPanelStore::toggleGroupCollapsed(GitResourceGroup group)
{
    GitPanelState next = m_state;
    if (!next.collapsedGroups.remove(group)) {
        next.collapsedGroups.insert(group);
    }
    setState(std::move(next));
}

void GitPanelStore::toggleRepositoryCollapsed(const GitRepositoryID& repository)
{
    GitPanelState next = m_state;
    if (!next.collapsedRepositoryIDs.remove(repository)) {
        next.collapsedRepositoryIDs.insert(repository);
    }
    setState(std::move(next));
}

void GitPanelStore::setAmending(bool amending)
{
    GitPanelState next = m_state;
    next.isAmending = amending;
    setState(std::move(next));
}

void GitPanelStore::updateCommitMessage(const QString& text)
{
    GitPanelState next = m_state;
    next.commitMessage = text;
    if (next.selectedRepositoryID) {
        next.commitMessagesByRepository.insert(*next.selectedRepositoryID, text);
    }
    setState(std::move(next));
}

void GitPanelStore::setCommitMessage(const QString& text, const GitRepositoryID& repository)
{
    GitPanelState next = m_state;
    next.selectedRepositoryID = repository;
    next.commitMessage = text;
    next.commitMessagesByRepository.insert(repository, text);
    setState(std::move(next));
}

} // namespace kestrova
