/*
 * Reads lines back from compact records and, through the Writer, builds those records. For each
 * hunk, start() sets the base offset, the append calls add records, and take() hands them out as a
 * slice of a block that hunks share. A record points either into the UTF-8 output or into the
 * hunk's UTF-16 text, and the inUtf16 flag decides which one content() reads. Changing a taken
 * hunk first copies its slice, so the shared block stays as it was.
 */
#include "GitDomain/GitDiffLines.h"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>

namespace kestrova {

QString decodeGitLineUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a byte order mark at the start of what it decodes; inside an output,
    // where a line's content starts, it is text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
    }
    return QString::fromUtf8(bytes);
}

std::optional<qint32> GitDiffLines::oldLine(qsizetype index) const
{
    const Record& line = lineRecord(index);
    // The flag, not the number, marks absence, so a stored 0 is still a present value.
    return (line.flags & hasOldLine) ? std::optional<qint32>(line.oldLine) : std::nullopt;
}

std::optional<qint32> GitDiffLines::newLine(qsizetype index) const
{
    const Record& line = lineRecord(index);
    return (line.flags & hasNewLine) ? std::optional<qint32>(line.newLine) : std::nullopt;
}

QByteArrayView GitDiffLines::utf8Content(qsizetype from) const
{
    // A record holds only the start, so the end is searched for: with base 100 and offset 7,
    // content runs from byte 107 to the next line feed.
    const QByteArrayView rest = QByteArrayView(m_utf8).sliced(m_utf8Base + from);
    const qsizetype end = rest.indexOf('\n');
    return end < 0 ? rest : rest.first(end);
}

QString GitDiffLines::content(qsizetype index) const
{
    const Record& line = lineRecord(index);
    if (line.flags & inUtf16) {
        // Contents "ab" and "c" give ends 2 and 3, so entry 1 starts at 2 and is 1 unit long.
        const qsizetype start = line.at == 0 ? 0 : m_utf16Ends.at(line.at - 1);
        return m_utf16.mid(start, m_utf16Ends.at(line.at) - start);
    }
    return decodeGitLineUtf8(utf8Content(line.at));
}

GitDiffLine GitDiffLines::at(qsizetype index) const
{
    return GitDiffLine{kind(index), oldLine(index), newLine(index), content(index)};
}

GitDiffLines::Record GitDiffLines::textRecord(GitDiffLineKind kind, std::optional<qint32> oldLine,
                                              std::optional<qint32> newLine, QStringView content, QString& text,
                                              QList<qsizetype>& ends)
{
    Record line = record(kind, oldLine, newLine);
    line.flags |= inUtf16;
    // Taken before the end is appended, so it is the index that end will get.
    line.at = quint32(ends.size());
    text.append(content);
    ends.append(text.size());
    return line;
}

void GitDiffLines::append(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                          QStringView content)
{
    const Record line = textRecord(kind, oldLine, newLine, content, m_utf16, m_utf16Ends);
    // Must precede the append: while a slice is set, size() and lineRecord() ignore m_own.
    own();
    m_own.append(line);
}

void GitDiffLines::reserve(qsizetype count)
{
    own();
    m_own.reserve(count);
}

void GitDiffLines::own()
{
    if (m_slice) {
        m_own = QList<Record>(m_slice.get(), m_slice.get() + m_sliceSize);
        m_slice.reset();
        m_sliceSize = 0;
    }
}

void GitDiffLines::Writer::start(qsizetype base)
{
    m_base = base;
    // Records of a hunk not taken stay in the block, but no slice will cover them.
    m_first = m_size;
    m_utf16.clear();
    m_utf16Ends.clear();
}

void GitDiffLines::Writer::append(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                                  QStringView content)
{
    push(textRecord(kind, oldLine, newLine, content, m_utf16, m_utf16Ends));
}

void GitDiffLines::Writer::appendUtf8Decoded(GitDiffLineKind kind, std::optional<qint32> oldLine,
                                             std::optional<qint32> newLine, qsizetype from)
{
    const QByteArrayView rest = QByteArrayView(m_text).sliced(m_base + from);
    const qsizetype end = rest.indexOf('\n');
    append(kind, oldLine, newLine, decodeGitLineUtf8(end < 0 ? rest : rest.first(end)));
}

void GitDiffLines::Writer::grow()
{
    // Blocks grow fourfold from 64 KB to 8 MB; the pending hunk's records move to the new one.
    constexpr qsizetype kFirstRecords = 4096;
    constexpr qsizetype kMostRecords = 512 * 1024;
    constexpr std::size_t kLargePage = 2 * 1024 * 1024;
    const qsizetype pending = m_size - m_first;
    // The first block holds 4096 records. Twice the pending count leaves room when one hunk
    // outgrows the cap: 524288 pending records get a block of 1048576.
    const qsizetype capacity = std::max(std::clamp(4 * m_capacity, kFirstRecords, kMostRecords), 2 * pending);
    std::size_t bytes = std::size_t(capacity) * sizeof(Record);
    void* storage = nullptr;
    if (bytes >= 2 * kLargePage) {
        // In large pages: the kernel maps the block with a fault per 2 MB instead of one per 4 KB.
        bytes = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        storage = std::aligned_alloc(kLargePage, bytes);
#ifdef MADV_HUGEPAGE
        if (storage) {
            ::madvise(storage, bytes, MADV_HUGEPAGE);
        }
#endif
    } else {
        storage = std::malloc(bytes);
    }
    if (!storage) {
        // Thrown before any member changes, so the pending hunk is still intact.
        throw std::bad_alloc();
    }
    std::shared_ptr<Record> block(static_cast<Record*>(storage), [](Record* records) { std::free(records); });
    for (qsizetype index = 0; index < pending; ++index) {
        new (block.get() + index) Record(m_block.get()[m_first + index]);
    }
    // Slices already taken keep the old block alive through their own pointers.
    m_block = std::move(block);
    m_capacity = qsizetype(bytes / sizeof(Record));
    m_size = pending;
    m_first = 0;
}

GitDiffLines GitDiffLines::Writer::take()
{
    GitDiffLines lines;
    const qsizetype count = m_size - m_first;
    if (count > 0) {
        // Points at the hunk's first record but shares ownership of the whole block.
        lines.m_slice = std::shared_ptr<const Record>(m_block, m_block.get() + m_first);
        lines.m_sliceSize = count;
    }
    lines.m_utf8 = m_text;
    lines.m_utf8Base = m_base;
    lines.m_utf16 = std::move(m_utf16);
    lines.m_utf16Ends = std::move(m_utf16Ends);
    // Moves m_first past the taken records, so a second take() gives no lines.
    start(m_base);
    return lines;
}

bool GitDiffLines::operator==(const GitDiffLines& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (qsizetype index = 0; index < size(); ++index) {
        const Record& mine = lineRecord(index);
        const Record& theirs = other.lineRecord(index);
        // Contents come last because comparing them may decode text, and offsets can differ for
        // equal lines.
        if (mine.kind != theirs.kind || oldLine(index) != other.oldLine(index) || newLine(index) != other.newLine(index)
            || content(index) != other.content(index)) {
            return false;
        }
    }
    return true;
}

} // namespace kestrova
