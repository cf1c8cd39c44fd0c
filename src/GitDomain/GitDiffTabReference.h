#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// The kind of diff a tab shows.
enum class GitDiffTabScope { unstaged, staged, commit };

inline size_t qHash(GitDiffTabScope value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitDiffTabScope scope);
std::optional<GitDiffTabScope> gitDiffTabScopeFromRawValue(const QString& raw);
// "Working Tree", "Staged" or "Commit".
QString title(GitDiffTabScope scope);

// Names the diff of one file as a document.
struct GitDiffTabReference {
    QString path;
    GitDiffTabScope scope = GitDiffTabScope::unstaged;
    std::optional<QString> parentCommit;
    std::optional<QString> commit;

    // The document key: scope, parent commit, commit and path joined by ":", absent parts left out.
    // Keys are compared, never split (a path may itself hold ":").
    QString key() const;
    // The last component of the path followed by " diff".
    QString title() const;
    // tavik-git-diff://<scope>/<percent-encoded key>
    QUrl url() const;

    bool operator==(const GitDiffTabReference&) const = default;
};

size_t qHash(const GitDiffTabReference& reference, size_t seed = 0);

} // namespace kestrova
