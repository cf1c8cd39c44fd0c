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
    // The index against HEAD.
    struct Staged {
        std::optional<QString> path;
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
    static GitDiffScope staged(std::optional<QString> path = std::nullopt) { return {Staged{std::move(path)}}; }
    static GitDiffScope commit(QString parent, QString commit) { return {Commit{std::move(parent), std::move(commit)}}; }

    bool operator==(const GitDiffScope&) const = default;
};

} // namespace kestrova
