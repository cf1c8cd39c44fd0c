#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// Who changed what on an unmerged path. Raw strings are the case names.
enum class GitConflictKind {
    bothModified,
    bothAdded,
    bothDeleted,
    addedByUs,
    addedByThem,
    deletedByUs,
    deletedByThem,
    unknown
};

inline size_t qHash(GitConflictKind value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitConflictKind kind);
std::optional<GitConflictKind> gitConflictKindFromRawValue(const QString& raw);

// One unmerged path with git's two status letters.
struct GitConflict {
    QString path;
    GitConflictKind kind = GitConflictKind::unknown;
    QString indexStatus;
    QString workingTreeStatus;

    bool operator==(const GitConflict&) const = default;
};

} // namespace kestrova
