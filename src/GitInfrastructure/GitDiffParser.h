#pragma once

#include "GitDomain/GitDiffFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

namespace kestrova {

// Reads the three outputs of one diff: name-status (which files, what kind of change), numstat (line
// counts) and the unified patch (hunks). Never fails: lines that do not fit are skipped, counts that
// do not read become 0 and hunk starts 1. Quoted paths are decoded everywhere.
class GitDiffParser {
public:
    struct LineCounts {
        qint64 additions = 0;
        qint64 deletions = 0;
        bool operator==(const LineCounts&) const = default;
    };

    // The files in name-status order, with their counts and hunks joined by path. The patch is read
    // as its UTF-8 encoding (lone surrogates, which no decoded output of git holds, become U+FFFD).
    static QList<GitDiffFile> parse(QStringView nameStatus, QStringView numstat, QStringView patch);
    // The same with the patch as git printed it, UTF-8 read as QString::fromUtf8 reads it: the fastest
    // way in for a large patch. The hunks share the patch's bytes (nothing of it is copied) and decode
    // a line's content when it is asked for.
    static QList<GitDiffFile> parseUtf8(QStringView nameStatus, QStringView numstat, QByteArray patch);

    static QList<GitDiffFile> parseNameStatus(QStringView output);
    static std::optional<GitDiffFile> parseNameStatusLine(QStringView line);
    // Counts by path as numstat prints it (a rename prints both paths joined by " => ").
    static QHash<QString, LineCounts> parseNumstat(QStringView output);
    // Hunks by the file's new path (its old path for a deleted file). One pass over the text.
    static QHash<QString, QList<GitDiffHunk>> parsePatch(QStringView output);
    static QHash<QString, QList<GitDiffHunk>> parsePatchUtf8(QByteArray output);
    static QList<GitDiffLine> parseHunkLines(QStringView header, const QStringList& lines);
    // A hunk of the given body lines, as printed with their markers.
    static GitDiffHunk hunkFromLines(QString id, QString header, const QStringList& lines);

    // The diff of a file git does not track yet: every line of `content` added, in one hunk; a
    // binary file (one holding a NUL byte) has no hunks.
    static GitDiffFile untrackedFile(const QString& path, const QByteArray& content);

    // The first line number of the side given by `marker` ('-' or '+') in an "@@ -a,b +c,d @@" header.
    static qint64 hunkStart(QStringView header, QChar marker);
    // The line count of that side; 1 when the header gives none or it does not read.
    static qint64 hunkLength(QStringView header, QChar marker);

    // How numstat and the stat views name a rename from `oldPath` to `newPath`: "old => new", or the
    // shared leading and trailing folders around braces, "src/{a => b}/file.c". When either name
    // needs quoting both are quoted apart, without braces; non-ASCII letters count only with
    // `quoteNonAscii` (git's core.quotePath).
    static QString renameDisplayName(const QString& oldPath, const QString& newPath, bool quoteNonAscii = true);

private:
    static QList<GitDiffFile> joinFiles(QStringView nameStatus, QStringView numstat,
                                        QHash<QString, QList<GitDiffHunk>> hunks);
};

} // namespace kestrova
