#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// Whether a folder could be read as a git work tree.
class GitRepositoryState {
public:
    enum class Kind { unavailable, active, notRepository };

    static GitRepositoryState unavailable(QString reason) { return {Kind::unavailable, std::move(reason)}; }
    static GitRepositoryState active() { return {Kind::active, {}}; }
    static GitRepositoryState notRepository() { return {Kind::notRepository, {}}; }

    Kind kind() const { return m_kind; }
    // The free text of an unavailable state; empty for the other cases.
    const QString& reason() const { return m_reason; }

    bool operator==(const GitRepositoryState&) const = default;

private:
    GitRepositoryState(Kind kind, QString reason) : m_kind(kind), m_reason(std::move(reason)) { }

    Kind m_kind;
    QString m_reason;
};

// What one status read knows about a repository.
struct GitRepository {
    QUrl workspaceURL;
    std::optional<QUrl> rootURL;
    std::optional<QString> currentBranch;
    std::optional<QString> upstream;
    std::optional<QString> headCommit;
    qint64 ahead = 0;
    qint64 behind = 0;
    bool isDetached = false;
    GitRepositoryState state = GitRepositoryState::notRepository();

    bool operator==(const GitRepository&) const = default;
};

} // namespace kestrova
