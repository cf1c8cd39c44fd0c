/*
 * Turns the source-control state into the flat list of rows the panel shows, and words the texts
 * used in and around them. Without a workspace snapshot, build lists only the groups of the single
 * snapshot; with one, it puts each open repository's groups between a header and a commit box.
 * Both paths share appendGroups, which sorts files into groups, leaves out those of collapsed
 * groups and caps how many are listed. Nothing is remembered between calls, so a change of state
 * shows only after another build.
 */
#include "WorkspacePanel/GitPanelRows.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kestrova {

// Identifies a row by what it stands for and not by its position, so it can be recognised after a
// rebuild. A group header and its "more" row share repository and group, and only the prefix tells
// them apart. Rows without a repository leave that part empty, as in "group||" followed by the
// group.
QString GitPanelRow::key() const
{
    const QString section = repository ? repository->rawValue : QString();
    switch (kind) {
    case Kind::repositoryHeader:
        return QStringLiteral("repository|") + section;
    case Kind::groupHeader:
        return QStringLiteral("group|") + section + QLatin1Char('|') + rawValue(group);
    case Kind::resource:
        return QStringLiteral("resource|") + section + QLatin1Char('|') + resource.id();
    case Kind::commitBox:
        return QStringLiteral("commit|") + section;
    case Kind::moreFiles:
        return QStringLiteral("more|") + section + QLatin1Char('|') + rawValue(group);
    }
    return {};
}

namespace GitPanelRows {

QString groupTitle(GitResourceGroup group)
{
    switch (group) {
    case GitResourceGroup::conflicts:
        return QStringLiteral("Conflicts");
    case GitResourceGroup::staged:
        return QStringLiteral("Staged");
    case GitResourceGroup::changes:
        return QStringLiteral("Changes");
    case GitResourceGroup::untracked:
        return QStringLiteral("Untracked");
    }
    return {};
}

QString moreFilesTitle(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" more file not listed") : QStringLiteral(" more files not listed"));
}

// The mode is the action that applies to the group's files: staged files can be unstaged, all
// other groups can be staged.
GitSectionMode groupMode(GitResourceGroup group)
{
    return group == GitResourceGroup::staged ? GitSectionMode::unstage : GitSectionMode::stage;
}

namespace {

void appendGroups(const GitPanelState& state, const std::optional<GitStatusSnapshot>& snapshot,
                  const std::optional<GitRepositoryID>& repository, QList<GitPanelRow>& rows)
{
    // The files of every group in one pass over the snapshot, which may list tens of thousands.
    std::array<QList<GitChangedResource>, std::size(kAllGitResourceGroups)> grouped;
    if (snapshot) {
        std::array<qsizetype, std::size(kAllGitResourceGroups)> counts{};
        // Gives a group's position in kAllGitResourceGroups. A group not found there yields the
        // array's size, which the bounds tests in both loops turn into skipping the file.
        const auto slot = [](GitResourceGroup group) {
            return static_cast<size_t>(std::find(std::begin(kAllGitResourceGroups), std::end(kAllGitResourceGroups), group)
                                       - std::begin(kAllGitResourceGroups));
        };
        for (const GitChangedResource& resource : snapshot->resources) {
            if (const size_t at = slot(resource.group); at < counts.size()) {
                ++counts[at];
            }
        }
        // Counting first lets each list reserve its exact size, so appending never has to regrow
        // and move the files.
        for (size_t at = 0; at < grouped.size(); ++at) {
            grouped[at].reserve(counts[at]);
        }
        for (const GitChangedResource& resource : snapshot->resources) {
            if (const size_t at = slot(resource.group); at < grouped.size()) {
                grouped[at].append(resource);
            }
        }
    }
    // Rows follow the order of kAllGitResourceGroups. A group without files still gets its header,
    // with a count of 0, and so do all groups when there is no snapshot.
    for (size_t at = 0; at < grouped.size(); ++at) {
        const GitResourceGroup group = kAllGitResourceGroups[at];
        GitPanelRow header;
        header.kind = GitPanelRow::Kind::groupHeader;
        header.repository = repository;
        header.group = group;
        header.mode = groupMode(group);
        header.title = groupTitle(group);
        // The header keeps all files of its group, even when it is collapsed or lists only some of
        // them. The count is read after the move, from the list's new place.
        header.groupResources = std::move(grouped[at]);
        header.count = header.groupResources.size();
        // Collapsing is stored per group and not per repository, so folding one group folds it in
        // every section.
        header.isCollapsed = state.collapsedGroups.contains(group);
        // Appended as a copy because the header's files and mode are still read below.
        rows.append(header);
        if (header.isCollapsed) {
            continue;
        }
        // With a cap of 100 and a group of 130 files, 100 rows are listed and the row after them
        // reads "30 more files not listed".
        const qsizetype listed = std::min(header.groupResources.size(), kMaxGroupRows);
        for (qsizetype i = 0; i < listed; ++i) {
            const GitChangedResource& resource = header.groupResources.at(i);
            GitPanelRow row;
            row.kind = GitPanelRow::Kind::resource;
            row.repository = repository;
            row.group = group;
            row.mode = header.mode;
            row.resource = resource;
            rows.append(std::move(row));
        }
        if (listed < header.groupResources.size()) {
            GitPanelRow more;
            more.kind = GitPanelRow::Kind::moreFiles;
            more.repository = repository;
            more.group = group;
            more.mode = header.mode;
            more.count = header.groupResources.size() - listed;
            more.title = moreFilesTitle(more.count);
            rows.append(std::move(more));
        }
    }
}

} // namespace

QList<GitPanelRow> build(const GitPanelState& state)
{
    QList<GitPanelRow> rows;
    if (!state.workspaceSnapshot) {
        appendGroups(state, state.snapshot, std::nullopt, rows);
        return rows;
    }
    qsizetype total = 0;
    for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
        // Only an estimate for reserve. The 10 covers a repository header, a commit box, and a
        // header and a "more" row for each of the four groups: 1 + 1 + 4 + 4.
        total += std::min(section.snapshot.resources.size(), kMaxGroupRows * qsizetype(std::size(kAllGitResourceGroups))) + 10;
    }
    rows.reserve(total);
    for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
        GitPanelRow header;
        header.kind = GitPanelRow::Kind::repositoryHeader;
        header.repository = section.id;
        header.title = repositoryName(section.snapshot.repository);
        header.detail = branchLine(section.snapshot.repository);
        header.count = section.snapshot.resources.size();
        header.isCollapsed = state.collapsedRepositoryIDs.contains(section.id);
        // The state holds a single status message, which is shown for the selected repository
        // only. Just its first line is added, as the detail is drawn on one line.
        if (header.isCollapsed && state.selectedRepositoryID == section.id && state.statusMessage) {
            // Its commit box, where the status shows, is folded away with the section.
            header.detail += QStringLiteral(" \u00b7 ") + state.statusMessage->section(QLatin1Char('\n'), 0, 0);
        }
        rows.append(header);
        if (!header.isCollapsed) {
            appendGroups(state, section.snapshot, section.id, rows);
            GitPanelRow box;
            box.kind = GitPanelRow::Kind::commitBox;
            box.repository = section.id;
            rows.append(box);
        }
        // The last row is the commit box of an open section or the header itself of a collapsed
        // one. The list cannot be empty here, since the header was just appended.
        rows.last().endsSection = true;
    }
    return rows;
}

QString repositoryName(const GitRepository& repository)
{
    const QUrl folder = repository.rootURL.value_or(repository.workspaceURL);
    return fileNameDisplay::visibleText(fileName(folder.isLocalFile() ? localfilepath::toLocalText(folder) : folder.path()));
}

QString branchLine(const GitRepository& repository)
{
    if (repository.isDetached) {
        return repository.headCommit.value_or(QStringLiteral("Detached HEAD"));
    }
    return repository.currentBranch.value_or(QStringLiteral("Repository"));
}

// A snapshot wins over everything else; only without one do refused repositories, then a failed
// read, decide the title.
QString summaryTitle(const GitPanelState& state)
{
    if (state.snapshot) {
        return branchLine(state.snapshot->repository);
    }
    if (!state.refusedRepositories.isEmpty()) {
        return QStringLiteral("Repository not opened");
    }
    return state.repositoryNotRead ? QStringLiteral("Repository not read") : QStringLiteral("No repository");
}

// Without a snapshot, the note on refused repositories stands alone; with one, it follows the
// number of changed files.
QString summaryCount(const GitPanelState& state)
{
    const QString note = notOpenedNote(state.refusedRepositories);
    if (!state.snapshot && !note.isEmpty()) {
        return note;
    }
    if (!state.snapshot && state.repositoryNotRead) {
        // Nothing was read: a count of 0 would say the work tree is clean.
        const QString unknown = QStringLiteral("changes not known");
        return note.isEmpty() ? unknown : unknown + QStringLiteral(" · ") + note;
    }
    const qsizetype count = state.snapshot ? state.snapshot->resources.size() : 0;
    const QString files = QString::number(count) + QStringLiteral(" changed files");
    return note.isEmpty() ? files : files + QStringLiteral(" · ") + note;
}

QString notOpenedNote(const QList<QUrl>& refused)
{
    if (refused.isEmpty()) {
        return {};
    }
    const QString why = QStringLiteral(" not opened: owned by another user; git refuses ");
    if (refused.size() == 1) {
        // Resolving "." and ".." first gives the name of the folder actually meant: "/work/a/../b"
        // is reported as "b".
        const QUrl folder = refused.first().adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
        const QString name =
            fileNameDisplay::visibleText(fileName(folder.isLocalFile() ? localfilepath::toLocalText(folder) : folder.path()));
        return (name.isEmpty() ? QStringLiteral("/") : name) + why + QStringLiteral("it");
    }
    return QString::number(refused.size()) + QStringLiteral(" repositories") + why + QStringLiteral("them");
}

QString changeCounts(const GitChangedResource& resource)
{
    // The empty text makes paintResource leave the counts out altogether. One positive number is
    // enough to show both, as in "+3 -0".
    if (resource.additions <= 0 && resource.deletions <= 0) {
        return {};
    }
    return QStringLiteral("+%1 -%2").arg(resource.additions).arg(resource.deletions);
}

QString fileName(const QString& path)
{
    // git lists an untracked folder as "src/": its name is "src", not the empty text after the slash.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // "a/b/" is trimmed to "a/b" and gives "b", and a name without a slash is returned whole. The
    // root "/" is kept as it is, because taking the text after its slash would leave nothing.
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace GitPanelRows

} // namespace kestrova
