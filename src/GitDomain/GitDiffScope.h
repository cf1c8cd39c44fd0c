#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace kestrova {

// What a diff compares. Equal when case and payload are equal.
struct GitDiffScope {
    // The work tree against the index; a present path limits the diff to that path.
    struct Unstaged {
        std::optional<QString> path;
        bool operator==(const Unstaged&) const = default;
    };
    // The index against HEAD; a present path limits the diff to that path, and a present old path
    // (the source of a staged rename) is compared with it, so the rename shows as one.
    struct Staged {
        std::optional<QString> path;
        std::optional<QString> oldPath;
        bool operator==(const Staged&) const = default;
    };
    // The commit range from `parent` to `commit`.
    struct Commit {
        QString parent;
        QString commit;
        bool operator==(const Commit&) const = default;
    };

    std::variant<Unstaged, Staged, Commit> value;

    static GitDiffScope unstaged(std::optional<QString> path = std::nullopt) { return {Unstaged{std::move(path)}}; }
    static GitDiffScope staged(std::optional<QString> path = std::nullopt, std::optional<QString> oldPath = std::nullopt)
    {
        return {Staged{std::move(path), std::move(oldPath)}};
    }
    static GitDiffScope commit(QString parent, QString commit) { return {Commit{std::move(parent), std::move(commit)}}; }

    bool operator==(const GitDiffScope&) const = default;
};

} // namespace kestrova
