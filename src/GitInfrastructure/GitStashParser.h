#pragma once

#include "GitDomain/GitStashEntry.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace kestrova {

// Reads `git stash list --format=%gd%x1f%gs`: the stash name, U+001F, the reflog subject. Never fails.
class GitStashParser {
public:
    // Stashes in output order (newest first).
    static QList<GitStashEntry> parse(QStringView output);
    // One line; none when its name is empty. A "WIP on <branch>: <message>" subject gives the branch.
    static std::optional<GitStashEntry> parseLine(QStringView line);
};

} // namespace kestrova
