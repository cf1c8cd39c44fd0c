#pragma once

#include "GitDomain/GitChangeStatus.h"
#include "GitDomain/GitDiffHunk.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// One file of a diff, identified by `path`.
struct GitDiffFile {
    QString path; // relative to the repository root; the new path of a rename or copy
    std::optional<QString> oldPath;
    GitChangeStatus status = GitChangeStatus::modified;
    qint64 additions = 0;
    qint64 deletions = 0;
    QList<GitDiffHunk> hunks;

    const QString& id() const { return path; }
    bool operator==(const GitDiffFile&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitDiffFile, Q_RELOCATABLE_TYPE);
