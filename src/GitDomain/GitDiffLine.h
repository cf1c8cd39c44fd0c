#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

enum class GitDiffLineKind { context, addition, deletion, metadata };

inline size_t qHash(GitDiffLineKind value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitDiffLineKind kind);
std::optional<GitDiffLineKind> gitDiffLineKindFromRawValue(const QString& raw);

// One classified, numbered line of a hunk. Its id is its hunk's (GitDiffHunk::lineID), made when
// asked for: a large diff holds hundreds of thousands of lines.
struct GitDiffLine {
    GitDiffLineKind kind = GitDiffLineKind::context;
    std::optional<qint64> oldLine; // absent for additions and metadata
    std::optional<qint64> newLine; // absent for deletions and metadata
    QString content; // without the leading marker; a metadata line keeps its whole text

    bool operator==(const GitDiffLine&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitDiffLine, Q_RELOCATABLE_TYPE);
