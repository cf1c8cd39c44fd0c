#pragma once

#include "FileSystemInfrastructure/GitIgnoreRule.h"

#include <QList>
#include <QSet>
#include <QString>

namespace kestrova {

// The ordered rules of one or more ignore files; the last rule that matches a path decides.
// An immutable value once built; safe to share between threads.
class GitIgnoreMatcher {
public:
    GitIgnoreMatcher() = default;
    explicit GitIgnoreMatcher(QList<GitIgnoreRule> rules) : m_rules(std::move(rules)) { }

    const QList<GitIgnoreRule>& rules() const { return m_rules; }

    // Ignore files larger than this are not read: their rules would cost every listing a pass over
    // each of them, and their reading holds memory many times their size.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // The rules of one ignore file read with `basePath`. A file that is missing, unreadable, not a
    // regular file, not UTF-8 or larger than kMaxFileBytes gives no rules; for the last, `largeSize`
    // (when given) gets its size, else it is set to -1. Lines end at LF; one CR before it is dropped.
    static GitIgnoreMatcher load(const QString& filePath, const QString& basePath, qint64* largeSize = nullptr);
    // The same over text already read.
    static GitIgnoreMatcher parse(QStringView text, const QString& basePath);

    // The workspace folder's ".gitignore" and, when `recursive`, the ".gitignore" of every folder
    // below it (depth first, entries in name order, hidden folders, symbolic links and folders named
    // in `skippedFolderNames` not entered). Rules of a nested file carry its folder as base path.
    static GitIgnoreMatcher loadTree(const QString& workspacePath, const QSet<QString>& skippedFolderNames,
                                     bool recursive);

    // Whether the item at `path` (relative to the workspace folder) is ignored. The workspace folder
    // itself (the empty path) never is.
    bool isIgnored(QStringView path, bool isDirectory) const;

    // Adds the other matcher's rules after this one's.
    void append(const GitIgnoreMatcher& other) { m_rules.append(other.m_rules); }

    bool isEmpty() const { return m_rules.isEmpty(); }
    bool operator==(const GitIgnoreMatcher&) const = default;

private:
    QList<GitIgnoreRule> m_rules;
};

} // namespace kestrova
