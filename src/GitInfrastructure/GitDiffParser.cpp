#include "GitInfrastructure/GitDiffParser.h"

#include "GitInfrastructure/GitOutputText.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Strings cut out of one text without copying its characters: each shares the text's storage
// (Qt strings may start inside their buffer). A slice ends where the text holds a NUL, so that
// it reads as terminated like any other string; the patch reader writes NULs over the line feeds.
//
// Each slice holds a reference to the storage. Between reserve(n) and settle() the first n slices
// take references counted in advance, with one atomic addition for the batch instead of one each.
class SharedSlices {
public:
    explicit SharedSlices(const QString& text) : m_text(text) {}
    SharedSlices(const SharedSlices&) = delete;
    SharedSlices& operator=(const SharedSlices&) = delete;
    ~SharedSlices() { settle(); }

    void reserve(qsizetype count)
    {
        if (QArrayData* const storage = m_text.data_ptr().d; storage && count > 0) {
            storage->ref_.fetchAndAddRelaxed(int(count));
            m_reserved += count;
        }
    }

    // Gives back the references reserved and not taken; the text's own keeps the storage alive.
    void settle()
    {
        if (m_reserved > 0) {
            m_text.data_ptr().d->ref_.fetchAndSubRelaxed(int(m_reserved));
            m_reserved = 0;
        }
    }

    QString slice(qsizetype from, qsizetype length)
    {
        if (length <= 0) {
            return QString();
        }
        const QString::DataPointer& whole = std::as_const(m_text).data_ptr();
        if (!whole.d) {
            return QString(m_text.constData() + from, length); // storage of another owner: copy
        }
        if (m_reserved > 0) {
            --m_reserved;
            // Adopts one of the reserved references.
            return QString(QString::DataPointer(whole.d, whole.ptr + from, length));
        }
        QString::DataPointer piece = whole;
        piece.ptr += from;
        piece.size = length;
        return QString(std::move(piece));
    }

private:
    QString m_text;
    qsizetype m_reserved = 0;
};

// A line number as a diff line holds it: stopped at the largest 32-bit number.
qint32 heldLineNumber(qint64 number)
{
    return qint32(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Classifies and numbers a hunk's body lines into `parsed`, and writes their marker columns
// (GitDiffHunk::markers) into `markers`. `raw(i)` is line i as printed, `content(i, k)` that line
// without its first k units (k at most its length).
template <typename Raw, typename Content>
void classifyLines(QStringView header, qsizetype count, Raw raw, Content content, QList<GitDiffLine>& parsed,
                   QString& markers)
{
    parsed.resize(count);
    qint64 oldLine = hunkRange(header, QLatin1Char('-')).start;
    qint64 newLine = hunkRange(header, QLatin1Char('+')).start;
    const qsizetype parents = parentCount(header);
    markers.fill(QChar(), count * parents); // a NUL where a line has no marker
    char16_t* const marker = reinterpret_cast<char16_t*>(markers.data());
    if (parents > 1) {
        // One marker column per parent; old line numbers are those of the first parent.
        for (qsizetype i = 0; i < count; ++i) {
            const QStringView line = raw(i);
            GitDiffLine& parsedLine = parsed[i];
            if (line.startsWith(QLatin1Char('\\'))) {
                parsedLine.kind = GitDiffLineKind::metadata;
                parsedLine.content = content(i, 0);
                continue;
            }
            const QStringView columns = line.left(parents);
            std::copy(columns.utf16(), columns.utf16() + columns.size(), marker + i * parents);
            parsedLine.content = content(i, std::min(parents, line.size()));
            const bool removed = columns.contains(QLatin1Char('-'));
            const bool added = columns.contains(QLatin1Char('+'));
            // Lines removed in the result are marked '-' under the parents that had them; the others
            // are in a parent unless marked '+' under it.
            const bool inFirstParent = columns.isEmpty()
                || (removed ? columns.front() == QLatin1Char('-') : columns.front() != QLatin1Char('+'));
            if (removed) {
                parsedLine.kind = GitDiffLineKind::deletion;
            } else if (added) {
                parsedLine.kind = GitDiffLineKind::addition;
            } else {
                parsedLine.kind = GitDiffLineKind::context;
            }
            if (inFirstParent && parsedLine.kind != GitDiffLineKind::addition) {
                parsedLine.oldLine = heldLineNumber(oldLine);
            }
            if (inFirstParent) {
                oldLine = saturatingIncrement(oldLine);
            }
            if (!removed) {
                parsedLine.newLine = heldLineNumber(newLine);
                newLine = saturatingIncrement(newLine);
            }
        }
        return;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView line = raw(i);
        GitDiffLine& parsedLine = parsed[i];
        const char16_t first = line.isEmpty() ? u'\0' : line.front().unicode();
        if (first == u'+') {
            parsedLine.kind = GitDiffLineKind::addition;
            parsedLine.newLine = heldLineNumber(newLine);
            parsedLine.content = content(i, 1);
            marker[i] = first;
            newLine = saturatingIncrement(newLine);
        } else if (first == u'-') {
            parsedLine.kind = GitDiffLineKind::deletion;
            parsedLine.oldLine = heldLineNumber(oldLine);
            parsedLine.content = content(i, 1);
            marker[i] = first;
            oldLine = saturatingIncrement(oldLine);
        } else if (first == u'\\') {
            parsedLine.kind = GitDiffLineKind::metadata;
            parsedLine.content = content(i, 0);
        } else {
            parsedLine.kind = GitDiffLineKind::context;
            parsedLine.oldLine = heldLineNumber(oldLine);
            parsedLine.newLine = heldLineNumber(newLine);
            if (first == u' ') {
                parsedLine.content = content(i, 1);
                marker[i] = first;
            } else {
                parsedLine.content = content(i, 0);
            }
            oldLine = saturatingIncrement(oldLine);
            newLine = saturatingIncrement(newLine);
        }
    }
}

// The index of the first line feed in text[from, size), or size. Patch lines are short: a call into
// a general search costs more than the search itself.
qsizetype lineFeedFrom(const char16_t* text, qsizetype from, qsizetype size)
{
    qsizetype at = from;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    for (; at + 8 <= size; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(units, lineFeed));
        if (found != 0) {
            return at + std::countr_zero(static_cast<unsigned>(found)) / 2;
        }
    }
#endif
    while (at < size && text[at] != u'\n') {
        ++at;
    }
    return at;
}

// Uninitialised storage for a text of `size` units that is written once from start to end.
QString largeTextStorage(qsizetype size)
{
    QString text(size, Qt::Uninitialized);
#ifdef MADV_HUGEPAGE
    // A large patch decodes into tens of megabytes: in large pages the kernel maps them with a fault
    // per 2 MB instead of one per 4 KB.
    constexpr quintptr kLargePage = 2 * 1024 * 1024;
    const quintptr first = (reinterpret_cast<quintptr>(text.constData()) + kLargePage - 1) & ~(kLargePage - 1);
    const quintptr last = reinterpret_cast<quintptr>(text.constData() + text.size()) & ~(kLargePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return text;
}

// Reads a patch in one pass over its own copy of the text (its storage is what the lines share):
// each line feed is overwritten with a NUL as the line is reached, so every line and every line
// content cut from it ends in a terminator without a copy.
class PatchReader {
public:
    explicit PatchReader(QString output)
        : m_text(std::move(output))
    {
        // Made writable before the slices share it: from then on it is only read through `m_text`.
        m_writable = reinterpret_cast<char16_t*>(m_text.data());
        m_slices.emplace(m_text);
    }

    void read()
    {
        readLines(0, m_text.size());
        storePending();
    }

    // Reads the patch as UTF-8 bytes (the text the reader was made with is only the storage to decode
    // into: as many units as there are bytes). The bytes are decoded a block of whole lines at a time
    // and each block is read while it is still in the cache. A line feed byte is never part of a
    // longer sequence, so blocks that end after one decode as the whole text would.
    void readUtf8(QByteArrayView utf8)
    {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QChar* const storage = reinterpret_cast<QChar*>(m_writable);
        qsizetype byte = 0;
        qsizetype decoded = 0;
        while (byte < utf8.size()) {
            qsizetype blockEnd = std::min(utf8.size(), byte + kDecodedBlockBytes);
            if (const void* lineFeed = std::memchr(utf8.data() + blockEnd, '\n', std::size_t(utf8.size() - blockEnd))) {
                blockEnd = static_cast<const char*>(lineFeed) - utf8.data() + 1;
            } else {
                blockEnd = utf8.size();
            }
            const qsizetype end = decoder.appendToBuffer(storage + decoded, utf8.sliced(byte, blockEnd - byte)) - storage;
            readLines(decoded, end);
            decoded = end;
            byte = blockEnd;
        }
        storePending();
    }

    QHash<QString, QList<GitDiffHunk>> take() { return std::move(m_hunks); }

private:
    static constexpr qsizetype kDecodedBlockBytes = 64 * 1024;

    // Reads the lines of text[from, to); `to` is the end of the text or just past a line feed.
    void readLines(qsizetype from, qsizetype to)
    {
        char16_t* const text = m_writable;
        qsizetype start = from;
        while (start < to) {
            const qsizetype end = lineFeedFrom(text, start, to);
            if (end < to) {
                text[end] = u'\0';
            }
            readLine(start, end - start);
            start = end + 1;
        }
    }

    QStringView view(qsizetype from, qsizetype length) const { return QStringView(m_text).sliced(from, length); }

    void readLine(qsizetype from, qsizetype length)
    {
        const QStringView line = view(from, length);
        if (m_inBody) {
            // A hunk line starts with ' ', '+', '-' or '\' (or is empty): it can never look like
            // the start of the next file or hunk, so those end a body whose counts lied. Only a line
            // starting with 'd' or '@' needs a closer look.
            const char16_t first = line.isEmpty() ? u'\0' : line.front().unicode();
            if ((first != u'd' && first != u'@') || (!isFileStart(line) && !line.startsWith(u"@@"))) {
                consumeBodyLine(from, line);
                return;
            }
            m_inBody = false;
        }
        readBetweenHunks(from, line);
    }

    // "diff --git" starts a two-way file; "diff --cc" and "diff --combined" a file compared with
    // several parents (a conflicted file in the working tree).
    static bool isFileStart(QStringView line)
    {
        return line.startsWith(u"diff --") && (line.startsWith(u"diff --git ") || line.startsWith(u"diff --cc ")
                                               || line.startsWith(u"diff --combined "));
    }

    void consumeBodyLine(qsizetype from, QStringView line)
    {
        m_body.append({from, line.size()});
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

    void readBetweenHunks(qsizetype from, QStringView line)
    {
        if (isFileStart(line)) {
            storePending();
            m_parents = 1;
            m_path.reset();
            m_oldSidePath.reset();
        } else if (line.startsWith(u"+++ ")) {
            storePending();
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
            m_header = {from, line.size()};
            m_parents = parentCount(line);
            m_remainingOld = hunkRange(line, QLatin1Char('-')).length;
            m_remainingNew = hunkRange(line, QLatin1Char('+')).length;
            m_inBody = m_parents > 1 || m_remainingOld > 0 || m_remainingNew > 0;
        } else if (m_header && line.startsWith(QLatin1Char('\\'))) {
            m_body.append({from, line.size()}); // "\ No newline at end of file" after the last line
        }
    }

    void storePending()
    {
        if (m_path && m_header) {
            QList<GitDiffHunk>& hunks = m_hunks[*m_path];
            GitDiffHunk hunk;
            hunk.id = *m_path + QLatin1Char('#') + QString::number(hunks.size());
            m_slices->reserve(m_body.size() + 1); // the header and every line's content
            hunk.header = m_slices->slice(m_header->first, m_header->second);
            classifyLines(
                hunk.header, m_body.size(), [&](qsizetype i) { return view(m_body[i].first, m_body[i].second); },
                [&](qsizetype i, qsizetype skip) {
                    return m_slices->slice(m_body[i].first + skip, m_body[i].second - skip);
                },
                hunk.parsedLines, hunk.markers);
            m_slices->settle();
            hunks.append(std::move(hunk));
        }
        m_header.reset();
        m_body.clear();
        m_inBody = false;
    }

    QString m_text;
    char16_t* m_writable = nullptr;
    std::optional<SharedSlices> m_slices;
    QHash<QString, QList<GitDiffHunk>> m_hunks;
    std::optional<QString> m_path;
    std::optional<QString> m_oldSidePath;
    std::optional<std::pair<qsizetype, qsizetype>> m_header; // where the pending hunk's header is
    QList<std::pair<qsizetype, qsizetype>> m_body; // where its body lines are
    qint64 m_remainingOld = 0;
    qint64 m_remainingNew = 0;
    qsizetype m_parents = 1;
    bool m_inBody = false;
};

} // namespace

QList<GitDiffFile> GitDiffParser::parse(QStringView nameStatus, QStringView numstat, QStringView patch)
{
    return parse(nameStatus, numstat, patch.toString());
}

QList<GitDiffFile> GitDiffParser::parse(QStringView nameStatus, QStringView numstat, QString patch)
{
    return joinFiles(nameStatus, numstat, parsePatch(std::move(patch)));
}

QList<GitDiffFile> GitDiffParser::parseUtf8(QStringView nameStatus, QStringView numstat, QByteArrayView patch)
{
    return joinFiles(nameStatus, numstat, parsePatchUtf8(patch));
}

QHash<QString, QList<GitDiffHunk>> GitDiffParser::parsePatchUtf8(QByteArrayView output)
{
    // UTF-16 never takes more units than UTF-8 takes bytes.
    PatchReader reader(largeTextStorage(output.size()));
    reader.readUtf8(output);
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
    return parsePatch(output.toString());
}

QHash<QString, QList<GitDiffHunk>> GitDiffParser::parsePatch(QString output)
{
    PatchReader reader(std::move(output));
    reader.read();
    return reader.take();
}

GitDiffHunk GitDiffParser::hunkFromLines(QString id, QString header, const QStringList& lines)
{
    GitDiffHunk hunk;
    hunk.id = std::move(id);
    hunk.header = std::move(header);
    classifyLines(
        hunk.header, lines.size(), [&](qsizetype i) { return QStringView(lines[i]); },
        [&](qsizetype i, qsizetype skip) { return skip == 0 ? lines[i] : lines[i].sliced(skip); }, hunk.parsedLines,
        hunk.markers);
    return hunk;
}

QList<GitDiffLine> GitDiffParser::parseHunkLines(QStringView header, const QStringList& lines)
{
    return hunkFromLines(QString(), header.toString(), lines).parsedLines;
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
