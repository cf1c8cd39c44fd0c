#include "GitInfrastructure/GitDiffParser.h"

#include "GitInfrastructure/GitOutputText.h"

#include <QSet>

namespace kestrova {

using namespace gitoutput;

namespace {

struct HunkRange {
    qint64 start = 1;
    qint64 length = 1;
};

// How many parents a hunk header compares against: 1 for "@@ … @@", 2 for the "@@@ … @@@" of a
// combined diff (a conflicted file), and so on.
qsizetype parentCount(QStringView header)
{
    qsizetype at = 0;
    while (at < header.size() && header.at(at) == QLatin1Char('@')) {
        ++at;
    }
    return std::max<qsizetype>(1, at - 1);
}

HunkRange hunkRange(QStringView header, QChar marker)
{
    HunkRange range;
    for (const QStringView piece : splitNonEmpty(header, QLatin1Char(' '))) {
        if (piece.front() != marker) {
            continue;
        }
        const QList<QStringView> numbers = splitNonEmpty(piece.sliced(1), QLatin1Char(','));
        if (!numbers.isEmpty()) {
            range.start = parseDecimal(numbers[0]).value_or(1);
        }
        if (numbers.size() > 1) {
            range.length = std::max<qint64>(0, parseDecimal(numbers[1]).value_or(1));
        }
        break;
    }
    return range;
}

// The path of a "--- " or "+++ " line after its side prefix, or none for /dev/null and lines
// without the expected prefix. git ends the line with a TAB when the path holds a space.
std::optional<QString> sidePath(QStringView rest, QStringView prefix)
{
    if (rest.endsWith(QLatin1Char('\t'))) {
        rest.chop(1);
    }
    const QString path = unquotePath(rest);
    if (path.startsWith(prefix)) {
        return path.mid(prefix.size());
    }
    return std::nullopt;
}

class PatchReader {
public:
    void read(QStringView output)
    {
        for (const QStringView line : splitLines(output)) {
            if (m_inBody) {
                // A hunk line starts with ' ', '+', '-' or '\' (or is empty): it can never look like
                // the start of the next file or hunk, so those end a body whose counts lied.
                if (!isFileStart(line) && !line.startsWith(u"@@")) {
                    consumeBodyLine(line);
                    continue;
                }
                m_inBody = false;
            }
            readBetweenHunks(line);
        }
        storePending();
    }

    QHash<QString, QList<GitDiffHunk>> take() { return std::move(m_hunks); }

private:
    // "diff --git" starts a two-way file; "diff --cc" and "diff --combined" a file compared with
    // several parents (a conflicted file in the working tree).
    static bool isFileStart(QStringView line)
    {
        return line.startsWith(u"diff --git ") || line.startsWith(u"diff --cc ") || line.startsWith(u"diff --combined ");
    }

    void consumeBodyLine(QStringView line)
    {
        m_rawLines.append(line.toString());
        if (m_parents > 1) {
            // A combined hunk's counts do not add up line by line; its body runs to the next hunk or
            // file, whose first line no body line can look like.
            return;
        }
        const QChar marker = line.isEmpty() ? QLatin1Char(' ') : line.front();
        if (marker == QLatin1Char('+')) {
            m_remainingNew = std::max<qint64>(0, m_remainingNew - 1);
        } else if (marker == QLatin1Char('-')) {
            m_remainingOld = std::max<qint64>(0, m_remainingOld - 1);
        } else if (marker != QLatin1Char('\\')) {
            m_remainingOld = std::max<qint64>(0, m_remainingOld - 1);
            m_remainingNew = std::max<qint64>(0, m_remainingNew - 1);
        }
        m_inBody = m_remainingOld > 0 || m_remainingNew > 0;
    }

    void readBetweenHunks(QStringView line)
    {
        if (isFileStart(line)) {
            storePending();
            m_parents = 1;
            m_path.reset();
            m_oldSidePath.reset();
            m_header.reset();
            m_rawLines.clear();
        } else if (line.startsWith(u"+++ ")) {
            storePending();
            m_header.reset();
            m_rawLines.clear();
            const QStringView rest = line.sliced(4);
            if (rest == u"/dev/null") {
                m_path = m_oldSidePath; // a deleted file: its hunks belong to the old path
            } else {
                m_path = sidePath(rest, u"b/");
            }
        } else if (line.startsWith(u"--- ")) {
            const QStringView rest = line.sliced(4);
            m_oldSidePath = rest == u"/dev/null" ? std::nullopt : sidePath(rest, u"a/");
        } else if (line.startsWith(u"@@")) {
            storePending();
            m_header = line.toString();
            m_rawLines.clear();
            m_parents = parentCount(line);
            m_remainingOld = hunkRange(line, QLatin1Char('-')).length;
            m_remainingNew = hunkRange(line, QLatin1Char('+')).length;
            m_inBody = m_parents > 1 || m_remainingOld > 0 || m_remainingNew > 0;
        } else if (m_header && line.startsWith(QLatin1Char('\\'))) {
            m_rawLines.append(line.toString()); // "\ No newline at end of file" after the last line
        }
    }

    void storePending()
    {
        if (m_path && m_header) {
            QList<GitDiffHunk>& hunks = m_hunks[*m_path];
            GitDiffHunk hunk;
            hunk.id = *m_path + QLatin1Char('#') + QString::number(hunks.size());
            hunk.header = *m_header;
            hunk.parsedLines = GitDiffParser::parseHunkLines(hunk.header, m_rawLines, hunk.id);
            hunk.lines = std::move(m_rawLines);
            hunks.append(std::move(hunk));
        }
        m_header.reset();
        m_rawLines.clear();
        m_inBody = false;
    }

    QHash<QString, QList<GitDiffHunk>> m_hunks;
    std::optional<QString> m_path;
    std::optional<QString> m_oldSidePath;
    std::optional<QString> m_header;
    QStringList m_rawLines;
    qint64 m_remainingOld = 0;
    qint64 m_remainingNew = 0;
    qsizetype m_parents = 1;
    bool m_inBody = false;
};

} // namespace

QList<GitDiffFile> GitDiffParser::parse(QStringView nameStatus, QStringView numstat, QStringView patch)
{
    QList<GitDiffFile> files = parseNameStatus(nameStatus);
    const QHash<QString, LineCounts> counts = parseNumstat(numstat);
    QHash<QString, QList<GitDiffHunk>> hunks = parsePatch(patch);
    for (GitDiffFile& file : files) {
        auto count = counts.constFind(file.path);
        if (count == counts.constEnd() && file.oldPath) {
            count = counts.constFind(renameDisplayName(*file.oldPath, file.path));
            if (count == counts.constEnd()) {
                count = counts.constFind(renameDisplayName(*file.oldPath, file.path, false));
            }
        }
        if (count != counts.constEnd()) {
            file.additions = count->additions;
            file.deletions = count->deletions;
        }
        const auto fileHunks = hunks.constFind(file.path);
        if (fileHunks != hunks.constEnd()) {
            file.hunks = *fileHunks;
        }
    }
    return files;
}

QList<GitDiffFile> GitDiffParser::parseNameStatus(QStringView output)
{
    QList<GitDiffFile> files;
    QSet<QString> seen;
    for (const QStringView line : splitLines(output)) {
        if (auto file = parseNameStatusLine(line)) {
            // An unmerged path is listed twice, "U" and then its change against the first parent:
            // it is one file, the conflict.
            if (seen.contains(file->path)) {
                continue;
            }
            seen.insert(file->path);
            files.append(std::move(*file));
        }
    }
    return files;
}

std::optional<GitDiffFile> GitDiffParser::parseNameStatusLine(QStringView line)
{
    const QList<QStringView> pieces = splitNonEmpty(line, QLatin1Char('\t'));
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    GitDiffFile file;
    file.status = gitChangeStatusFromRawValue(QString(pieces[0].front())).value_or(GitChangeStatus::modified);
    file.path = unquotePath(pieces.back());
    if (pieces.size() >= 3) {
        file.oldPath = unquotePath(pieces[1]);
    }
    return file;
}

QHash<QString, GitDiffParser::LineCounts> GitDiffParser::parseNumstat(QStringView output)
{
    QHash<QString, LineCounts> counts;
    for (const QStringView line : splitLines(output)) {
        const QList<QStringView> pieces = splitNonEmpty(line, QLatin1Char('\t'));
        if (pieces.size() < 3) {
            continue;
        }
        counts.insert(unquotePath(pieces[2]),
                      LineCounts{parseDecimal(pieces[0]).value_or(0), parseDecimal(pieces[1]).value_or(0)});
    }
    return counts;
}

QHash<QString, QList<GitDiffHunk>> GitDiffParser::parsePatch(QStringView output)
{
    PatchReader reader;
    reader.read(output);
    return reader.take();
}

QList<GitDiffLine> GitDiffParser::parseHunkLines(QStringView header, const QStringList& lines, const QString& hunkID)
{
    QList<GitDiffLine> parsed;
    parsed.reserve(lines.size());
    qint64 oldLine = hunkStart(header, QLatin1Char('-'));
    qint64 newLine = hunkStart(header, QLatin1Char('+'));
    const QString idPrefix = hunkID + QLatin1Char(':');
    const qsizetype parents = parentCount(header);
    if (parents > 1) {
        // One marker column per parent; old line numbers are those of the first parent.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& raw = lines[i];
            GitDiffLine& line = parsed.emplaceBack();
            line.id = idPrefix + QString::number(i);
            if (raw.startsWith(QLatin1Char('\\'))) {
                line.kind = GitDiffLineKind::metadata;
                line.content = raw;
                continue;
            }
            const QStringView columns = QStringView(raw).left(parents);
            line.content = raw.mid(parents);
            const bool removed = columns.contains(QLatin1Char('-'));
            const bool added = columns.contains(QLatin1Char('+'));
            // Lines removed in the result are marked '-' under the parents that had them; the others
            // are in a parent unless marked '+' under it.
            const bool inFirstParent = columns.isEmpty()
                || (removed ? columns.front() == QLatin1Char('-') : columns.front() != QLatin1Char('+'));
            if (removed) {
                line.kind = GitDiffLineKind::deletion;
            } else if (added) {
                line.kind = GitDiffLineKind::addition;
            } else {
                line.kind = GitDiffLineKind::context;
            }
            if (inFirstParent && line.kind != GitDiffLineKind::addition) {
                line.oldLine = oldLine;
            }
            if (inFirstParent) {
                oldLine = saturatingIncrement(oldLine);
            }
            if (!removed) {
                line.newLine = newLine;
                newLine = saturatingIncrement(newLine);
            }
        }
        return parsed;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& raw = lines[i];
        GitDiffLine& line = parsed.emplaceBack();
        line.id = idPrefix + QString::number(i); // sized exactly: a large patch holds many of these
        const QChar marker = raw.isEmpty() ? QChar() : raw.front();
        if (marker == QLatin1Char('+')) {
            line.kind = GitDiffLineKind::addition;
            line.newLine = newLine;
            line.content = raw.mid(1);
            newLine = saturatingIncrement(newLine);
        } else if (marker == QLatin1Char('-')) {
            line.kind = GitDiffLineKind::deletion;
            line.oldLine = oldLine;
            line.content = raw.mid(1);
            oldLine = saturatingIncrement(oldLine);
        } else if (marker == QLatin1Char('\\')) {
            line.kind = GitDiffLineKind::metadata;
            line.content = raw;
        } else {
            line.kind = GitDiffLineKind::context;
            line.oldLine = oldLine;
            line.newLine = newLine;
            line.content = marker == QLatin1Char(' ') ? raw.mid(1) : raw;
            oldLine = saturatingIncrement(oldLine);
            newLine = saturatingIncrement(newLine);
        }
    }
    return parsed;
}

GitDiffFile GitDiffParser::untrackedFile(const QString& path, const QByteArray& content)
{
    GitDiffFile file;
    file.path = path;
    file.status = GitChangeStatus::untracked;
    if (content.isEmpty() || content.contains('\0')) {
        return file;
    }
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    const bool finalNewline = content.endsWith('\n');
    if (finalNewline) {
        lines.removeLast();
    }
    QStringList raw;
    raw.reserve(lines.size() + 1);
    for (const QString& line : std::as_const(lines)) {
        raw.append(QLatin1Char('+') + line);
    }
    if (!finalNewline) {
        raw.append(QStringLiteral("\\ No newline at end of file"));
    }
    GitDiffHunk hunk;
    hunk.id = path + QStringLiteral("#0");
    hunk.header = QStringLiteral("@@ -0,0 +1,%1 @@").arg(lines.size());
    hunk.parsedLines = parseHunkLines(hunk.header, raw, hunk.id);
    hunk.lines = std::move(raw);
    file.additions = lines.size();
    file.hunks.append(std::move(hunk));
    return file;
}

qint64 GitDiffParser::hunkStart(QStringView header, QChar marker)
{
    return hunkRange(header, marker).start;
}

qint64 GitDiffParser::hunkLength(QStringView header, QChar marker)
{
    return hunkRange(header, marker).length;
}

QString GitDiffParser::renameDisplayName(const QString& oldPath, const QString& newPath, bool quoteNonAscii)
{
    const QString quotedOld = quotePath(oldPath, quoteNonAscii);
    const QString quotedNew = quotePath(newPath, quoteNonAscii);
    if (quotedOld != oldPath || quotedNew != newPath) {
        return quotedOld + QStringLiteral(" => ") + quotedNew;
    }
    const qsizetype lengthA = oldPath.size();
    const qsizetype lengthB = newPath.size();
    // Reading one past the end yields a NUL, so both ends start out "equal".
    const auto at = [](const QString& s, qsizetype i) { return i < s.size() ? s.at(i) : QChar(); };

    // The shared leading folders, up to and including a slash.
    qsizetype prefix = 0;
    for (qsizetype i = 0; i < lengthA && i < lengthB && oldPath.at(i) == newPath.at(i); ++i) {
        if (oldPath.at(i) == QLatin1Char('/')) {
            prefix = i + 1;
        }
    }
    // The shared trailing folders, from a slash on; with a prefix the walk may reach its slash.
    qsizetype suffix = 0;
    const qsizetype floor = prefix - (prefix > 0 ? 1 : 0);
    for (qsizetype a = lengthA, b = lengthB; floor <= a && floor <= b && at(oldPath, a) == at(newPath, b); --a, --b) {
        if (at(oldPath, a) == QLatin1Char('/')) {
            suffix = lengthA - a;
        }
    }
    const qsizetype middleA = std::max<qsizetype>(0, lengthA - prefix - suffix);
    const qsizetype middleB = std::max<qsizetype>(0, lengthB - prefix - suffix);
    QString name;
    const bool braces = prefix + suffix > 0;
    if (braces) {
        name += oldPath.left(prefix) + QLatin1Char('{');
    }
    name += oldPath.mid(prefix, middleA) + QStringLiteral(" => ") + newPath.mid(prefix, middleB);
    if (braces) {
        name += QLatin1Char('}') + oldPath.right(suffix);
    }
    return name;
}

} // namespace kestrova
