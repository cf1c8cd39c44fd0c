#pragma once

#include "GitDomain/GitStatusSnapshot.h"

#include <QList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace kestrova {

// Reads the output of `git status --porcelain=v2 --branch` (without -z). Never fails: lines that do
// not fit are skipped and numbers that do not read become 0. Quoted paths are decoded.
class GitPorcelainV2Parser {
public:
    // The repository's branch facts and one resource per change, sorted by group (conflicts, staged,
    // changes, untracked) and then by path in file-browser order.
    static GitStatusSnapshot parse(QStringView output, const QUrl& workspaceURL,
                                   const std::optional<QUrl>& rootURL);

    // Applies one "# ..." header line to the repository.
    static void parseHeader(QStringView line, GitRepository& repository);
    // One "1 " line: a staged resource unless X is ".", then a changes resource unless Y is ".".
    static QList<GitChangedResource> parseOrdinaryEntry(QStringView line);
    // One "2 " line (rename or copy): as above, with the source path.
    static QList<GitChangedResource> parseRenamedEntry(QStringView line);
    // One "u " line: the conflict resource.
    static std::optional<GitChangedResource> parseUnmergedEntry(QStringView line);
    // One "? " line: the untracked resource.
    static std::optional<GitChangedResource> parseUntrackedEntry(QStringView line);

    static GitChangeStatus changeStatus(QChar letter);
    static GitConflictKind conflictKind(QChar x, QChar y);
    // The display order of two resources: group first, then path.
    static bool precedes(const GitChangedResource& a, const GitChangedResource& b);

    // Sorts resources in display order (stable).
    static void sortForDisplay(QList<GitChangedResource>& resources);
};

} // namespace kestrova
