#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// The kind of a node of the branch tree; raw strings are the case names.
enum class GitBranchKind { head, local, remote, tag, folder };

inline size_t qHash(GitBranchKind value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitBranchKind kind);
std::optional<GitBranchKind> gitBranchKindFromRawValue(const QString& raw);

// One node of a repository's branch tree. Folder nodes only group the nodes beneath them; folders at
// different places of one tree may share an id.
struct GitBranchNode {
    QString id;
    QString name;
    QString fullName;
    GitBranchKind kind = GitBranchKind::local;
    bool isCurrent = false;
    QList<GitBranchNode> children;

    bool operator==(const GitBranchNode&) const = default;
};

} // namespace kestrova
