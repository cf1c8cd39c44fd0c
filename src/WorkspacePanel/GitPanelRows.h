#pragma once

#include "WorkspacePanelDomain/GitPanelState.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What a group's check boxes and its last menu item do: stage its changes, or unstage them.
enum class GitSectionMode { stage, unstage };

// One row of the source-control list. The list is flat, so that thousands of untracked files cost
// only the rows on screen: repository headers, group headers, changed files and (one per expanded
// repository) the commit box, each row knowing the repository section it belongs to.
struct GitPanelRow {
    // moreFiles closes a group that lists only its first GitPanelRows::kMaxGroupRows files.
    enum class Kind { repositoryHeader, groupHeader, resource, commitBox, moreFiles };

    Kind kind = Kind::resource;
    // The section's repository; absent in the single-repository list.
    std::optional<GitRepositoryID> repository;
    GitResourceGroup group = GitResourceGroup::changes;
    GitSectionMode mode = GitSectionMode::stage;
    // A resource row's file.
    GitChangedResource resource;
    // A group header's files, in snapshot order (what its check box stages or unstages).
    QList<GitChangedResource> groupResources;
    // A header's title (repository name or group title) and, for a repository, the branch line.
    QString title;
    QString detail;
    // A header's count: the repository's or the group's files; a moreFiles row's: the files not listed.
    qint64 count = 0;
    bool isCollapsed = false;
    // The last row of a repository section, which carries the section's bottom hairline.
    bool endsSection = false;

    // Identity of the row within the list.
    QString key() const;
};

namespace GitPanelRows {

// The files a group lists as rows; past it one row says how many more there are (a group's check box
// still stages or unstages them all). Hundreds of thousands of untracked files stay cheap to show.
inline constexpr qsizetype kMaxGroupRows = 1000;

// "N more files not listed".
QString moreFilesTitle(qint64 count);

// The groups in display order, with their titles and modes.
QString groupTitle(GitResourceGroup group);
GitSectionMode groupMode(GitResourceGroup group);

// The rows of the multi-repository list when the state has a workspace snapshot, else those of the
// single-repository list (the four groups of the primary snapshot).
QList<GitPanelRow> build(const GitPanelState& state);

// The name of a repository: the last path component of its root folder, else of its workspace folder.
QString repositoryName(const GitRepository& repository);
// The head commit of a detached repository ("Detached HEAD" without one), else its branch
// ("Repository" without one).
QString branchLine(const GitRepository& repository);
// The summary title: without a snapshot "Repository not opened" when one was refused, "Repository not
// read" when one is there that git did not read, else "No repository"; else the branch line.
QString summaryTitle(const GitPanelState& state);
// The summary count line: the primary snapshot's number of files and " changed files" ("changes not
// known" when a repository was not read), then why repositories were not opened when some were.
QString summaryCount(const GitPanelState& state);
// Why the refused repositories were not opened ("<name> not opened: owned by another user; git
// refuses it"), or empty when none was refused.
QString notOpenedNote(const QList<QUrl>& refused);
// "+A -D", or empty when both are 0.
QString changeCounts(const GitChangedResource& resource);
// The last path component of a repository-relative path.
QString fileName(const QString& path);

} // namespace GitPanelRows

} // namespace kestrova
