/*
 * Builds git diff values by hand, so that tests need neither git nor the parser. The small line
 * helpers each set the numbers that fit their kind, and diffFile assembles the lines into hunks,
 * gives the hunks their ids and counts the changes.
 */
#pragma once

#include "GitDomain/GitDiffFile.h"
#include "GitDomain/GitDiffSnapshot.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

namespace kestrova::testing {

// Hand-made diff values, numbered the way the diff parser numbers them: hunk ids "<path>#<index>",
// line ids "<hunk id>:<index>".
struct DiffLineSpec {
    GitDiffLineKind kind;
    // A number is absent on the side where the line does not exist; metadata has neither.
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    QString content;
};

inline DiffLineSpec context(qint64 oldLine, qint64 newLine, const QString& content)
{
    return {GitDiffLineKind::context, oldLine, newLine, content};
}
inline DiffLineSpec added(qint64 newLine, const QString& content)
{
    return {GitDiffLineKind::addition, std::nullopt, newLine, content};
}
inline DiffLineSpec deleted(qint64 oldLine, const QString& content)
{
    return {GitDiffLineKind::deletion, oldLine, std::nullopt, content};
}
inline DiffLineSpec noFinalNewline()
{
    return {GitDiffLineKind::metadata, std::nullopt, std::nullopt, QStringLiteral("\\ No newline at end of file")};
}

struct DiffHunkSpec {
    QString header;
    QList<DiffLineSpec> lines;
};

// The header is copied as plain text and not checked against the lines, so the caller must make
// them agree. With no old path given, the file counts as not moved.
inline GitDiffFile diffFile(const QString& path, std::initializer_list<DiffHunkSpec> hunks,
                            std::optional<QString> oldPath = std::nullopt)
{
    GitDiffFile file;
    file.path = path;
    file.oldPath = std::move(oldPath);
    // Counts from 0 anew for each file, so the second hunk of "a.c" is "a.c#1".
    qint64 hunkIndex = 0;
    for (const DiffHunkSpec& spec : hunks) {
        GitDiffHunk hunk;
        hunk.id = path + QLatin1Char('#') + QString::number(hunkIndex++);
        hunk.header = spec.header;
        for (const DiffLineSpec& line : spec.lines) {
            // No line id is set; the ids the tests expect follow from a line's place in this list,
            // so the order matters.
            hunk.parsedLines.append(GitDiffLine{line.kind, line.oldLine, line.newLine, line.content});
            // Context and metadata lines raise neither count.
            if (line.kind == GitDiffLineKind::addition) {
                ++file.additions;
            } else if (line.kind == GitDiffLineKind::deletion) {
                ++file.deletions;
            }
        }
        file.hunks.append(hunk);
    }
    return file;
}

} // namespace kestrova::testing
