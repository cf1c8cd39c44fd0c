#pragma once

#include "GitDomain/GitCommit.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace kestrova {

// Reads `git log --pretty=format:%H%x1f%P%x1f%an%x1f%ae%x1f%ct%x1f%s%x1f%D%x1e`: seven fields
// separated by U+001F, each record ended by U+001E, a line feed between records. Never fails.
class GitLogParser {
public:
    // A subject, author name or address longer than this is cut there and ends with an ellipsis: a
    // commit's one-line subject may be megabytes long.
    static constexpr qsizetype kMostFieldCharacters = 4096;
    // Commits in output order.
    static QList<GitCommit> parse(QStringView output);
    // One record (without its terminator); none when it has fewer than seven fields or no hash.
    static std::optional<GitCommit> parseRecord(QStringView record);
};

} // namespace kestrova
