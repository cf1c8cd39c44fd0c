#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kestrova {

// One rule of an ignore file, in this application's small dialect: a glob where "*" matches any run
// of characters (including "/") and "?" exactly one character (including "/"); every other
// character, backslash and brackets included, stands for itself, and letter case counts. A pattern
// without "/" matches any one path component at any depth, and everything inside a matching folder;
// a pattern with "/" matches the whole path below the rule's folder, or a prefix of it ending at "/".
// A leading "/" does not anchor: slashes at either end of a line are simply removed.
struct GitIgnoreRule {
    QString pattern;   // never empty, no "/" at either end
    QString basePath;  // folder of the ignore file relative to the workspace folder; no "/" at either end
    bool isNegated = false;
    bool directoryOnly = false;

    // The rule of one line of an ignore file, or nothing for blank lines, comments and lines
    // without a pattern ("!" or "/" alone).
    static std::optional<GitIgnoreRule> fromLine(QStringView line, QStringView basePath);

    // Whether the rule applies to `path` (relative to the workspace folder).
    bool matches(QStringView path, bool isDirectory) const;

    // Whether the whole text matches the glob. Nothing is tried twice: the cost is at most the text's
    // length times the longest run between two stars, plus the pattern's length, and a pattern that
    // cannot fit what is left of the text is given up at once.
    static bool globMatches(QStringView pattern, QStringView text);

    bool operator==(const GitIgnoreRule&) const = default;
};

} // namespace kestrova
