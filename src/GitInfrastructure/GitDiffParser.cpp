#include "GitInfrastructure/GitDiffParser.h"

#include "GitInfrastructure/GitOutputText.h"

#include "GitDomain/GitDiffLines.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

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

// A line number as a diff line holds it: stopped at the largest 32-bit number.
qint32 heldLineNumber(qint64 number)
{
    return qint32(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

char16_t unitAt(QByteArrayView text, qsizetype index)
{
    return char16_t(uchar(text[index]));
}

char16_t unitAt(QStringView text, qsizetype index)
{
    return text[index].unicode();
}

// Classifies and numbers a hunk's body lines, one at a time and in order, from its header.
class HunkLineClassifier {
public:
    struct Line {
        GitDiffLineKind kind = GitDiffLineKind::context;
        std::optional<qint32> oldLine;
        std::optional<qint32> newLine;
        qsizetype markerWidth = 0; // how many units of the printed line come before its content
    };

    explicit HunkLineClassifier(QStringView header)
        : m_oldLine(hunkRange(header, QLatin1Char('-')).start)
        , m_newLine(hunkRange(header, QLatin1Char('+')).start)
        , m_parents(parentCount(header))
    {
    }

    qsizetype parents() const { return m_parents; }

    // Whether line `text` as printed can be read unit by unit as bytes: its marker columns are ASCII.
    // (Otherwise it is read decoded, its columns being its first UTF-16 units.)
    bool readsAsBytes(QByteArrayView text) const
    {
        if (m_parents == 1) {
            return true; // one column: its unit is a marker only if it is ASCII
        }
        const QByteArrayView columns = text.first(std::min(m_parents, text.size()));
        return std::all_of(columns.begin(), columns.end(), [](char c) { return uchar(c) < 0x80; });
    }

    // The next body line, as printed (UTF-8 bytes or UTF-16 units); appends its marker columns
    // (GitDiffHunk::markers: one unit per parent, a NUL where the line had none) to `markers`.
    template <typename View>
    Line next(View text, std::vector<char16_t>& markers)
    {
        Line line;
        const qsizetype size = text.size();
        if (m_parents > 1) {
            // One marker column per parent; old line numbers are those of the first parent.
            if (size > 0 && unitAt(text, 0) == u'\\') {
                line.kind = GitDiffLineKind::metadata;
                markers.insert(markers.end(), std::size_t(m_parents), u'\0');
                return line;
            }
            const qsizetype width = std::min(m_parents, size);
            bool removed = false;
            bool added = false;
            for (qsizetype column = 0; column < m_parents; ++column) {
                const char16_t unit = column < width ? unitAt(text, column) : u'\0';
                markers.push_back(unit);
                removed = removed || unit == u'-';
                added = added || unit == u'+';
            }
            line.markerWidth = width;
            // Lines removed in the result are marked '-' under the parents that had them; the others
            // are in a parent unless marked '+' under it.
            const char16_t first = width > 0 ? unitAt(text, 0) : u'\0';
            const bool inFirstParent = width == 0 || (removed ? first == u'-' : first != u'+');
            if (removed) {
                line.kind = GitDiffLineKind::deletion;
            } else if (added) {
                line.kind = GitDiffLineKind::addition;
            } else {
                line.kind = GitDiffLineKind::context;
            }
            if (inFirstParent && line.kind != GitDiffLineKind::addition) {
                line.oldLine = heldLineNumber(m_oldLine);
            }
            if (inFirstParent) {
                m_oldLine = saturatingIncrement(m_oldLine);
            }
            if (!removed) {
                line.newLine = heldLineNumber(m_newLine);
                m_newLine = saturatingIncrement(m_newLine);
            }
            return line;
        }
        const char16_t first = size == 0 ? u'\0' : unitAt(text, 0);
        if (first == u'+') {
            line.kind = GitDiffLineKind::addition;
            line.newLine = heldLineNumber(m_newLine);
            line.markerWidth = 1;
            markers.push_back(first);
            m_newLine = saturatingIncrement(m_newLine);
        } else if (first == u'-') {
            line.kind = GitDiffLineKind::deletion;
            line.oldLine = heldLineNumber(m_oldLine);
            line.markerWidth = 1;
            markers.push_back(first);
            m_oldLine = saturatingIncrement(m_oldLine);
        } else if (first == u'\\') {
            line.kind = GitDiffLineKind::metadata;
            markers.push_back(u'\0');
        } else {
            line.kind = GitDiffLineKind::context;
            line.oldLine = heldLineNumber(m_oldLine);
            line.newLine = heldLineNumber(m_newLine);
            if (first == u' ') {
                line.markerWidth = 1;
                markers.push_back(first);
            } else {
                markers.push_back(u'\0');
            }
            m_oldLine = saturatingIncrement(m_oldLine);
            m_newLine = saturatingIncrement(m_newLine);
        }
        return line;
    }

private:
    qint64 m_oldLine;
    qint64 m_newLine;
    qsizetype m_parents;
};

QString markerText(const std::vector<char16_t>& markers)
{
    return QString(reinterpret_cast<const QChar*>(markers.data()), qsizetype(markers.size()));
}

// Reads a patch as git printed it (UTF-8 bytes) in one pass. The hunks' lines are not copied out of
// it: each hunk shares the patch's bytes and its lines are records of where their contents lie.
class PatchReader {
public:
    explicit PatchReader(QByteArray output)
        : m_text(ownedBytes(std::move(output)))
        , m_writer(m_text)
    {
    }

    void read()
    {
        const char* const text = m_text.constData();
        const qsizetype size = m_text.size();
        qsizetype start = 0;
        while (start < size) {
            const void* const lineFeed = std::memchr(text + start, '\n', std::size_t(size - start));
            const qsizetype end = lineFeed ? static_cast<const char*>(lineFeed) - text : size;
            readLine(start, QByteArrayView(text + start, end - start));
            start = end + 1;
        }
        storePending();
    }

    QHash<QString, QList<GitDiffHunk>> take() { return std::move(m_hunks); }

private:
    void readLine(qsizetype from, QByteArrayView line)
    {
        if (m_inBody) {
            // A hunk line starts with ' ', '+', '-' or '\' (or is empty): it can never look like
            // the start of the next file or hunk, so those end a body whose counts lied. Only a line
            // starting with 'd' or '@' needs a closer look.
            const char first = line.isEmpty() ? '\0' : line.front();
            if ((first != 'd' && first != '@') || (!isFileStart(line) && !line.startsWith("@@"))) {
                consumeBodyLine(from, line);
                return;
            }
            m_inBody = false;
        }
        readBetweenHunks(from, line);
    }

    // "diff --git" starts a two-way file; "diff --cc" and "diff --combined" a file compared with
    // several parents (a conflicted file in the working tree).
    static bool isFileStart(QByteArrayView line)
    {
        return line.startsWith("diff --") && (line.startsWith("diff --git ") || line.startsWith("diff --cc ")
                                              || line.startsWith("diff --combined "));
    }

    void consumeBodyLine(qsizetype from, QByteArrayView line)
    {
        appendBodyLine(from, line);
        if (m_classifier->parents() > 1) {
            // A combined hunk's counts do not add up line by line; its body runs to the next hunk or
            // file, whose first line no body line can look like.
            return;
        }
        const char marker = line.isEmpty() ? ' ' : line.front();
        if (marker == '+') {
            m_remainingNew = std::max<qint64>(0, m_remainingNew - 1);
        } else if (marker == '-') {
            m_remainingOld = std::max<qint64>(0, m_remainingOld - 1);
        } else if (marker != '\\') {
            m_remainingOld = std::max<qint64>(0, m_remainingOld - 1);
            m_remainingNew = std::max<qint64>(0, m_remainingNew - 1);
        }
        m_inBody = m_remainingOld > 0 || m_remainingNew > 0;
    }

    void appendBodyLine(qsizetype from, QByteArrayView line)
    {
        if (m_classifier->readsAsBytes(line)) {
            const HunkLineClassifier::Line read = m_classifier->next(line, m_markers);
            m_writer.appendUtf8(read.kind, read.oldLine, read.newLine, from + read.markerWidth - m_bodyStart);
            return;
        }
        const QString decoded = decodeGitLineUtf8(line);
        const HunkLineClassifier::Line read = m_classifier->next(QStringView(decoded), m_markers);
        m_writer.append(read.kind, read.oldLine, read.newLine, QStringView(decoded).sliced(read.markerWidth));
    }

    void readBetweenHunks(qsizetype from, QByteArrayView line)
    {
        if (isFileStart(line)) {
            storePending();
            m_path.reset();
            m_oldSidePath.reset();
        } else if (line.startsWith("+++ ")) {
            storePending();
            const QByteArrayView rest = line.sliced(4);
            if (rest == "/dev/null") {
                m_path = m_oldSidePath; // a deleted file: its hunks belong to the old path
            } else {
                m_path = sidePath(decodeGitLineUtf8(rest), u"b/");
            }
        } else if (line.startsWith("--- ")) {
            const QByteArrayView rest = line.sliced(4);
            m_oldSidePath = rest == "/dev/null" ? std::nullopt : sidePath(decodeGitLineUtf8(rest), u"a/");
        } else if (line.startsWith("@@")) {
            storePending();
            startHunk(from, line);
        } else if (m_header && line.startsWith('\\')) {
            appendBodyLine(from, line); // "\ No newline at end of file" after the last line
        }
    }

    void startHunk(qsizetype from, QByteArrayView line)
    {
        m_header = QString::fromUtf8(line);
        m_classifier.emplace(*m_header);
        m_bodyStart = std::min(m_text.size(), from + line.size() + 1);
        m_writer.start(m_bodyStart);
        m_remainingOld = hunkRange(*m_header, QLatin1Char('-')).length;
        m_remainingNew = hunkRange(*m_header, QLatin1Char('+')).length;
        // Room for the marker columns of as many lines as the counts allow, up to a bound (a header's
        // counts may lie).
        constexpr qint64 kMostReserved = 8192;
        const qint64 expected = std::min(kMostReserved, m_remainingOld) + std::min(kMostReserved, m_remainingNew);
        m_markers.reserve(std::size_t(std::min(4 * kMostReserved, expected * m_classifier->parents())));
        m_inBody = m_classifier->parents() > 1 || m_remainingOld > 0 || m_remainingNew > 0;
    }

    void storePending()
    {
        if (m_path && m_header) {
            QList<GitDiffHunk>& hunks = m_hunks[*m_path];
            GitDiffHunk hunk;
            hunk.id = *m_path + QLatin1Char('#') + QString::number(hunks.size());
            hunk.header = std::move(*m_header);
            hunk.parsedLines = m_writer.take();
            hunk.markers = markerText(m_markers);
            hunks.append(std::move(hunk));
        }
        m_header.reset();
        m_classifier.reset();
        m_markers.clear();
        m_inBody = false;
    }

    // Bytes of another owner (QByteArray::fromRawData) are copied: the hunks outlive the call.
    static QByteArray ownedBytes(QByteArray bytes)
    {
        return bytes.data_ptr().d ? bytes : QByteArray(bytes.constData(), bytes.size());
    }

    QByteArray m_text;
    GitDiffLines::Writer m_writer; // the lines of every hunk
    QHash<QString, QList<GitDiffHunk>> m_hunks;
    std::optional<QString> m_path;
    std::optional<QString> m_oldSidePath;
    // The pending hunk: its header, the reading of its lines so far, and where its body starts.
    std::optional<QString> m_header;
    std::optional<HunkLineClassifier> m_classifier;
    std::vector<char16_t> m_markers;
    qsizetype m_bodyStart = 0;
    qint64 m_remainingOld = 0;
    qint64 m_remainingNew = 0;
    bool m_inBody = false;
};

} // namespace

QList<GitDiffFile> GitDiffParser::parse(QStringView nameStatus, QStringView numstat, QStringView patch)
{
    return joinFiles(nameStatus, numstat, parsePatch(patch));
}

QList<GitDiffFile> GitDiffParser::parseUtf8(QStringView nameStatus, QStringView numstat, QByteArray patch)
{
    return joinFiles(nameStatus, numstat, parsePatchUtf8(std::move(patch)));
}

QHash<QString, QList<GitDiffHunk>> GitDiffParser::parsePatchUtf8(QByteArray output)
{
    PatchReader reader(std::move(output));
    reader.read();
    return reader.take();
}

QList<GitDiffFile> GitDiffParser::joinFiles(QStringView nameStatus, QStringView numstat,
                                            QHash<QString, QList<GitDiffHunk>> hunks)
{
    QList<GitDiffFile> files = parseNameStatus(nameStatus);
    const QHash<QString, LineCounts> counts = parseNumstat(numstat);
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
    return parsePatchUtf8(output.toUtf8());
}

GitDiffHunk GitDiffParser::hunkFromLines(QString id, QString header, const QStringList& lines)
{
    GitDiffHunk hunk;
    hunk.id = std::move(id);
    hunk.header = std::move(header);
    HunkLineClassifier classifier(hunk.header);
    hunk.parsedLines.reserve(lines.size());
    std::vector<char16_t> markers;
    for (const QString& text : lines) {
        const HunkLineClassifier::Line read = classifier.next(QStringView(text), markers);
        hunk.parsedLines.append(read.kind, read.oldLine, read.newLine, QStringView(text).sliced(read.markerWidth));
    }
    hunk.markers = markerText(markers);
    return hunk;
}

QList<GitDiffLine> GitDiffParser::parseHunkLines(QStringView header, const QStringList& lines)
{
    const GitDiffLines parsed = hunkFromLines(QString(), header.toString(), lines).parsedLines;
    return QList<GitDiffLine>(parsed.begin(), parsed.end());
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
    file.hunks.append(hunkFromLines(path + QStringLiteral("#0"), QStringLiteral("@@ -0,0 +1,%1 @@").arg(lines.size()), raw));
    file.additions = lines.size();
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
