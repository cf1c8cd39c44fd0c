#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

enum class GitDiffLineKind : quint8 { context, addition, deletion, metadata };

inline size_t qHash(GitDiffLineKind value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitDiffLineKind kind);
std::optional<GitDiffLineKind> gitDiffLineKindFromRawValue(const QString& raw);

// One classified, numbered line of a hunk, as its hunk's lines (GitDiffLines) give it when asked:
// they hold it in a compact form and make its content then. Its id is its hunk's (GitDiffHunk::lineID).
// Numbers are 32-bit, the reader stopping them at the largest (no file git diffs has 2^31 lines).
struct GitDiffLine {
    GitDiffLineKind kind = GitDiffLineKind::context;
    std::optional<qint32> oldLine; // absent for additions and metadata
    std::optional<qint32> newLine; // absent for deletions and metadata
    QString content; // without the leading marker; a metadata line keeps its whole text

    bool operator==(const GitDiffLine&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitDiffLine, Q_RELOCATABLE_TYPE);
