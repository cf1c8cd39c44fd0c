/*
 * Holds the source-control panel's state as one value and turns user actions into commands on a
 * bus. A method copies the state, edits the copy and passes it to setState, which stores it and
 * emits changed if it differs. Work that needs git updates the state first and sends its command
 * second, and the result comes back later through applyWorkspaceSnapshot, refreshWorkspaceSnapshot
 * or applyDiff. The keyboard methods walk the flat list built by shownResources, which leaves out
 * collapsed repositories and groups. Since setState replaces the whole state, a reference into the
 * old one must not be used after it.
 */
#include "WorkspacePanel/GitPanelStore.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "WorkspacePanel/GitPanelRows.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace kestrova {

const QString GitPanelStore::kCommitMessageRequired = QStringLiteral("Commit message is required");

namespace {

// Walks the snapshot once per group, so the output is ordered by group even when the snapshot
// mixes them, and files inside a group keep their snapshot order. The collapsed set and the limit
// apply to each group separately.
void appendGrouped(const GitStatusSnapshot& snapshot, const QSet<GitResourceGroup>& collapsed, qsizetype perGroup,
                   QList<GitChangedResource>& into)
{
    for (GitResourceGroup group : kAllGitResourceGroups) {
        if (collapsed.contains(group)) {
            continue;
        }
        qsizetype taken = 0;
        for (const GitChangedResource& resource : snapshot.resources) {
            if (resource.group == group) {
                // The counter is compared before it is raised, so exactly perGroup files are
                // taken. With a limit of 2 and matching files a, b and c, the values compared are
                // 0, 1 and 2: a and b are appended and c ends this group's scan.
                if (taken++ == perGroup) {
                    break;
                }
                into.append(resource);
            }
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

// After construction this is the one place that writes m_state. The comparison needs the old value
// intact, so callers edit a copy and never m_state itself. Directly connected slots run inside the
// emit, so the state may have moved on again by the time this returns.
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
    // A store without a bus still changes its state; the command is dropped.
    if (m_commandBus) {
        m_commandBus->send(command);
    }
}

void GitPanelStore::sendGit(GitCommand command, const std::optional<GitRepositoryID>& repository)
{
    send(repository ? WorkspacePanelCommand::gitRepository(*repository, std::move(command))
                    : WorkspacePanelCommand::git(std::move(command)));
}

// The busy state is set before the command goes out. If the bus answered during send, the result
// would end the busy state; in the opposite order this write would mark the store busy again after
// the answer. The repository is read after setState, so it must not refer into m_state.
void GitPanelStore::startWork(const QString& status, GitCommand command,
                              const std::optional<GitRepositoryID>& repository)
{
    GitPanelState next = m_state;
    next.isBusy = true;
    next.statusMessage = status;
    setState(std::move(next));
    sendGit(std::move(command), repository);
}

// The paths are relative to one repository, and the one chosen for the first resource is used for
// the whole list, so callers must not mix resources of different repositories. The empty check
// comes first because front() needs an element, and it also leaves the state untouched.
void GitPanelStore::startPathWork(const QString& status, const QList<GitChangedResource>& resources,
                                  GitCommand (*makeCommand)(QStringList),
                                  const std::optional<GitRepositoryID>& section)
{
    if (resources.isEmpty()) {
        return;
    }
    QStringList paths;
    paths.reserve(resources.size());
    for (const GitChangedResource& resource : resources) {
        paths.append(resource.path);
    }
    startWork(status, makeCommand(std::move(paths)), repositoryID(resources.front(), section));
}

void GitPanelStore::replaceState(GitPanelState state)
{
    // A message typed for a repository is the user's text: it outlives whatever replaces the rows
    // (other folders shown for a while, none being a repository, a reading under way) and shows again
    // with its repository.
    for (auto kept = m_state.commitMessagesByRepository.cbegin(); kept != m_state.commitMessagesByRepository.cend(); ++kept) {
        // An entry in the new state wins even if its text is empty, because the test is for the
        // key and not for the text.
        if (!state.commitMessagesByRepository.contains(kept.key())) {
            state.commitMessagesByRepository.insert(kept.key(), kept.value());
        }
    }
    setState(std::move(state));
}

void GitPanelStore::applyWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot,
                                           const std::optional<QString>& statusMessage)
{
    GitPanelState next = m_state;
    next.workspaceSnapshot = snapshot;
    next.refusedRepositories = snapshot.refusedRepositories;
    // The first section also fills the single-repository fields. With no sections these become
    // empty, so nothing of an earlier repository stays in them, while workspaceSnapshot itself is
    // still set.
    const GitRepositorySection* first = snapshot.sections.isEmpty() ? nullptr : &snapshot.sections.front();
    next.snapshot = first ? std::optional(first->snapshot) : std::nullopt;
    next.commits = first ? first->commits : QList<GitCommit>{};
    next.branches = first ? first->branches : QList<GitBranchNode>{};
    next.stashes = first ? first->stashes : QList<GitStashEntry>{};
    const bool selectedStillThere =
        next.selectedRepositoryID
        && std::any_of(snapshot.sections.cbegin(), snapshot.sections.cend(),
                       [&](const GitRepositorySection& section) { return section.id == *next.selectedRepositoryID; });
    // The commit box changes only when the selection has to move. While the selected repository is
    // still listed, the text being typed is left alone. After a move, the box takes the new
    // repository's remembered message, or keeps its present text if none is remembered.
    if (!selectedStillThere) {
        next.selectedRepositoryID = first ? std::optional(first->id) : std::nullopt;
        if (const auto kept = next.selectedRepositoryID ? next.commitMessagesByRepository.constFind(*next.selectedRepositoryID)
                                                        : next.commitMessagesByRepository.cend();
            kept != next.commitMessagesByRepository.cend()) {
            next.commitMessage = *kept;
        }
    }
    next.isBusy = false;
    next.statusMessage = statusMessage;
    setState(std::move(next));
}

void GitPanelStore::refreshWorkspaceSnapshot(const GitWorkspaceSnapshot& snapshot)
{
    // Both values are copied before the call, since applyWorkspaceSnapshot clears the busy flag
    // and replaces the state they come from. The status goes back in as its argument, and the flag
    // is restored by a second write.
    const bool busy = m_state.isBusy;
    const std::optional<QString> status = m_state.statusMessage;
    applyWorkspaceSnapshot(snapshot, status);
    if (busy) {
        GitPanelState next = m_state;
        next.isBusy = true;
        setState(std::move(next));
    }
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

// Gives the files in the order of the rows, without the headers. The collapsed groups are one set
// shared by all sections, while perGroup counts anew for each group of each section: with a limit
// of 1000, two repositories may each give 1000 untracked files.
QList<GitPanelStore::ShownResource> GitPanelStore::shownResources(qsizetype perGroup) const
{
    QList<ShownResource> shown;
    const auto append = [&](const GitStatusSnapshot& snapshot, const std::optional<GitRepositoryID>& section) {
        QList<GitChangedResource> resources;
        appendGrouped(snapshot, m_state.collapsedGroups, perGroup, resources);
        for (GitChangedResource& resource : resources) {
            shown.append({section, std::move(resource)});
        }
    };
    if (m_state.workspaceSnapshot) {
        for (const GitRepositorySection& section : m_state.workspaceSnapshot->sections) {
            if (!m_state.collapsedRepositoryIDs.contains(section.id)) {
                append(section.snapshot, section.id);
            }
        }
    } else if (m_state.snapshot) {
        append(*m_state.snapshot, std::nullopt);
    }
    return shown;
}

QList<GitChangedResource> GitPanelStore::resourcesInDisplayOrder() const
{
    QList<GitChangedResource> resources;
    // The largest qsizetype serves as no limit, so files beyond the rows shown are included. The
    // list is a temporary that lives as long as the loop, which is why its elements can be moved
    // out.
    for (ShownResource& shown : shownResources(std::numeric_limits<qsizetype>::max())) {
        resources.append(std::move(shown.resource));
    }
    return resources;
}

std::optional<GitRepositoryID> GitPanelStore::selectedResourceSection() const
{
    if (!m_state.workspaceSnapshot || !m_state.selectedResourceID) {
        return std::nullopt;
    }
    // The remembered section is returned without looking it up in the snapshot. The search below
    // is for a highlight stored without a section, and there the first section listing the id
    // wins.
    if (m_state.selectedResourceRepositoryID) {
        return m_state.selectedResourceRepositoryID;
    }
    const QString& id = *m_state.selectedResourceID;
    for (const GitRepositorySection& section : m_state.workspaceSnapshot->sections) {
        const auto& listed = section.snapshot.resources;
        if (std::any_of(listed.cbegin(), listed.cend(), [&](const GitChangedResource& r) { return r.id() == id; })) {
            return section.id;
        }
    }
    return std::nullopt;
}

bool GitPanelStore::isSelected(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section) const
{
    if (!m_state.selectedResourceID || resource.id() != *m_state.selectedResourceID) {
        return false;
    }
    // Without a section the matching id is enough. With one, two repositories that both list the
    // same group and path are told apart here, so one row is highlighted and not both.
    return !section || section == selectedResourceSection();
}

GitPanelState GitPanelStore::selecting(const GitChangedResource& resource,
                                       const std::optional<GitRepositoryID>& section) const
{
    GitPanelState next = m_state;
    next.selectedResourceID = resource.id();
    // The section is resolved now, while the clicked row is known, so that later lookups need not
    // guess among repositories listing the same id. The single-repository list stores none.
    next.selectedResourceRepositoryID = m_state.workspaceSnapshot ? repositoryID(resource, section) : std::nullopt;
    return next;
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

// With a workspace snapshot an id is required, and an id that is no longer listed gives nothing
// rather than another repository. In the single-repository list the id is ignored.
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
    // The same limit as the list's rows is used, so the highlight cannot move to a file that has
    // no row.
    const QList<ShownResource> shown = shownResources(GitPanelRows::kMaxGroupRows);
    if (shown.isEmpty()) {
        return;
    }
    const qint64 count = shown.size();
    qint64 current = -1;
    for (qint64 i = 0; i < count; ++i) {
        if (isSelected(shown.at(i).resource, shown.at(i).section)) {
            current = i;
            break;
        }
    }
    // The start is placed just outside the list, so that one step lands on an end. With 5 rows,
    // going down starts at -1 and reaches 0, and going up starts at 5 and reaches 4. A step of 0
    // counts as up and so selects the last row.
    if (current < 0) {
        current = step > 0 ? -1 : count;
    }
    // The step is bounded before it is added, so that a huge value cannot overflow the sum, yet
    // either end stays reachable from both outside starts. With 5 rows and the highlight on 3, a
    // step of 100 becomes 5, the sum is 8, and the final clamp gives 4.
    const qint64 bounded = std::clamp<qint64>(step, -count - 1, count);
    const ShownResource& target = shown.at(std::clamp<qint64>(current + bounded, 0, count - 1));
    setState(selecting(target.resource, target.section));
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
    // The collapsed groups are shared by all repositories, so this folds or unfolds the group in
    // every section. Asking for the state the group already has leaves an equal value, and
    // setState then emits nothing.
    GitPanelState next = m_state;
    if (expand) {
        next.collapsedGroups.remove(found->group);
    } else {
        next.collapsedGroups.insert(found->group);
    }
    setState(std::move(next));
}

void GitPanelStore::activateSelection()
{
    if (!m_state.selectedResourceID) {
        return;
    }
    // The row highlighted, in its own section: another repository may list the same group and path.
    for (const ShownResource& shown : shownResources(GitPanelRows::kMaxGroupRows)) {
        if (isSelected(shown.resource, shown.section)) {
            // A copy: selectResource replaces the state this one lives in.
            const ShownResource chosen = shown;
            selectResource(chosen.resource, chosen.section);
            return;
        }
    }
    // Reached when the highlighted file has no row, as in a collapsed group or past the row limit.
    // The search below covers the primary snapshot alone, so a highlight known to belong to
    // another section must not match there: the same id would load the wrong repository's diff.
    const std::optional<GitRepositoryID> section = selectedResourceSection();
    const bool primary = !m_state.workspaceSnapshot || m_state.workspaceSnapshot->sections.isEmpty()
                         || !section || *section == m_state.workspaceSnapshot->sections.front().id;
    if (m_state.snapshot && primary) {
        const QString& wanted = *m_state.selectedResourceID;
        const auto& resources = m_state.snapshot->resources;
        const auto found = std::find_if(resources.cbegin(), resources.cend(),
                                        [&](const GitChangedResource& r) { return r.id() == wanted; });
        if (found != resources.cend()) {
            const GitChangedResource resource = *found;
            selectResource(resource, section);
        }
    }
}

// The scope is stored in the state and sent in the command, so both name the same diff. The state
// is written first, so an answer arriving during the send is not covered by the loading text. Both
// arguments are read again after that write, so they must not refer into m_state.
void GitPanelStore::selectResource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    // A staged rename is compared with the file it was renamed from.
    const GitDiffScope scope = resource.group == GitResourceGroup::staged
                                   ? GitDiffScope::staged(resource.path, resource.oldPath)
                                   : GitDiffScope::unstaged(resource.path);
    GitPanelState next = selecting(resource, section);
    next.selectedDiffScope = scope;
    next.statusMessage = QStringLiteral("Loading diff...");
    setState(std::move(next));
    sendGit(GitCommand::loadDiff(scope), repositoryID(resource, section));
}

void GitPanelStore::jumpToSource(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    setState(selecting(resource, section));
    // The resource's path is relative to its repository: opened as it stands it would be taken
    // relative to the process's own folder.
    const std::optional<GitRepository> owner = repository(repositoryID(resource, section));
    if (!owner) {
        return;
    }
    // The root folder is preferred because the resource's path is relative to it. With root
    // /work/app and path src/main.cpp, the command opens /work/app/src/main.cpp. If the folder's
    // URL gives no local path nothing is opened, though the highlight has already moved.
    const std::optional<LocalFilePath> folder = LocalFilePath::fromFileURL(owner->rootURL.value_or(owner->workspaceURL));
    if (!folder) {
        return;
    }
    send(WorkspacePanelCommand::openPath(folder->appending(resource.path).text()));
}

// The commit box is switched together with the selection. A repository with no remembered message
// shows an empty box, and the text remembered for the previous one stays under its own id.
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
    // remove tells whether the group was in the set, so one call both tests and expands; if it was
    // absent, the group is inserted and so collapsed.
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

void GitPanelStore::refresh()
{
    startWork(QStringLiteral("Refreshing..."), GitCommand::refresh(), std::nullopt);
}

void GitPanelStore::fetch()
{
    startWork(QStringLiteral("Fetching..."), GitCommand::fetch(), std::nullopt);
}

void GitPanelStore::pull()
{
    startWork(QStringLiteral("Pulling..."), GitCommand::pull(), std::nullopt);
}

void GitPanelStore::push()
{
    startWork(QStringLiteral("Pushing..."), GitCommand::push(), std::nullopt);
}

void GitPanelStore::stashChanges()
{
    startWork(QStringLiteral("Stashing changes..."), GitCommand::stashPush(std::nullopt, true), std::nullopt);
}

// The status shows the path through visibleText, while the command carries the path unchanged,
// since git has to find the file by its real name. unstage and discard do the same.
void GitPanelStore::stage(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    startPathWork(QStringLiteral("Staging ") + fileNameDisplay::visibleText(resource.path) + QStringLiteral("..."), {resource}, &GitCommand::stage,
                  section);
}

void GitPanelStore::unstage(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    startPathWork(QStringLiteral("Unstaging ") + fileNameDisplay::visibleText(resource.path) + QStringLiteral("..."), {resource},
                  &GitCommand::unstage, section);
}

void GitPanelStore::discard(const GitChangedResource& resource, const std::optional<GitRepositoryID>& section)
{
    startPathWork(QStringLiteral("Rolling back ") + fileNameDisplay::visibleText(resource.path) + QStringLiteral("..."), {resource},
                  &GitCommand::discard, section);
}

void GitPanelStore::stageResources(const QList<GitChangedResource>& resources,
                                   const std::optional<GitRepositoryID>& section)
{
    startPathWork(QStringLiteral("Staging %1 files...").arg(resources.size()), resources, &GitCommand::stage, section);
}

void GitPanelStore::unstageResources(const QList<GitChangedResource>& resources,
                                     const std::optional<GitRepositoryID>& section)
{
    startPathWork(QStringLiteral("Unstaging %1 files...").arg(resources.size()), resources, &GitCommand::unstage,
                  section);
}

void GitPanelStore::commit()
{
    commit(m_state.isAmending);
}

void GitPanelStore::commit(bool amend)
{
    const std::optional<GitRepositoryID>& selected = m_state.selectedRepositoryID;
    // A remembered message wins even when it is empty, so a box cleared for this repository leads
    // to the message below instead of falling back to commitMessage. The text is trimmed here and
    // not while typing, so "  Fix \n" is sent as "Fix" and stays as typed in the box.
    const bool remembered = selected && m_state.commitMessagesByRepository.contains(*selected);
    const QString message =
        (remembered ? m_state.commitMessagesByRepository.value(*selected) : m_state.commitMessage).trimmed();
    if (message.isEmpty()) {
        GitPanelState next = m_state;
        next.statusMessage = kCommitMessageRequired;
        setState(std::move(next));
        return;
    }
    // A copy: startWork replaces the state before it sends.
    const std::optional<GitRepositoryID> repository = selected;
    startWork(QStringLiteral("Committing..."), GitCommand::commit(message, amend), repository);
}

void GitPanelStore::setAmending(bool amending)
{
    GitPanelState next = m_state;
    next.isAmending = amending;
    setState(std::move(next));
}

// The text goes both to the visible box and to the selected repository's entry, because commit
// reads the entry first and selectRepository restores from it. With no repository selected, the
// box alone holds it.
void GitPanelStore::updateCommitMessage(const QString& text)
{
    GitPanelState next = m_state;
    next.commitMessage = text;
    if (next.selectedRepositoryID) {
        next.commitMessagesByRepository.insert(*next.selectedRepositoryID, text);
    }
    setState(std::move(next));
}

// The message must be the trimmed text that was sent, as just the boxes are trimmed for the
// comparison. After "Fix" is committed, a box holding "Fix \n" is emptied and one holding "Fix
// more" is kept. Each repository remembering the same text is emptied too.
void GitPanelStore::commitSucceeded(const QString& message)
{
    GitPanelState next = m_state;
    if (next.commitMessage.trimmed() == message) {
        next.commitMessage.clear();
    }
    for (auto entry = next.commitMessagesByRepository.begin(); entry != next.commitMessagesByRepository.end(); ++entry) {
        if (entry.value().trimmed() == message) {
            // The entry stays with an empty text instead of being removed, so it still counts as
            // remembered in commit and replaceState.
            entry.value().clear();
        }
    }
    next.isAmending = false;
    setState(std::move(next));
}

// Typing in one repository's box also selects that repository, so a following commit takes this
// text and runs there.
void GitPanelStore::setCommitMessage(const QString& text, const GitRepositoryID& repository)
{
    GitPanelState next = m_state;
    next.selectedRepositoryID = repository;
    next.commitMessage = text;
    next.commitMessagesByRepository.insert(repository, text);
    setState(std::move(next));
}

} // namespace kestrova
