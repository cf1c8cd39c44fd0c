#include "GitDomain/GitDiffLines.h"

#include <limits>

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

GitDiffLines::Record GitDiffLines::record(GitDiffLineKind kind, std::optional<qint32> oldLine,
                                          std::optional<qint32> newLine)
{
    Record made;
    made.kind = kind;
    if (oldLine) {
        made.oldLine = *oldLine;
        made.flags |= hasOldLine;
    }
    if (newLine) {
        made.newLine = *newLine;
        made.flags |= hasNewLine;
    }
    return made;
}

std::optional<qint32> GitDiffLines::oldLine(qsizetype index) const
{
    const Record& line = m_records.at(index);
    return (line.flags & hasOldLine) ? std::optional<qint32>(line.oldLine) : std::nullopt;
}

std::optional<qint32> GitDiffLines::newLine(qsizetype index) const
{
    const Record& line = m_records.at(index);
    return (line.flags & hasNewLine) ? std::optional<qint32>(line.newLine) : std::nullopt;
}

QString GitDiffLines::content(qsizetype index) const
{
    const Record& line = m_records.at(index);
    if (line.flags & inUtf16) {
        return m_utf16.mid(line.from, line.length);
    }
    return decodeGitLineUtf8(QByteArrayView(m_utf8).sliced(m_utf8Base + line.from, line.length));
}

GitDiffLine GitDiffLines::at(qsizetype index) const
{
    return GitDiffLine{kind(index), oldLine(index), newLine(index), content(index)};
}

void GitDiffLines::append(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                          QStringView content)
{
    Record line = record(kind, oldLine, newLine);
    line.flags |= inUtf16;
    line.from = quint32(m_utf16.size());
    line.length = quint32(content.size());
    m_utf16.append(content);
    m_records.append(line);
}

void GitDiffLines::setUtf8Text(QByteArray text, qsizetype base)
{
    m_utf8 = std::move(text);
    m_utf8Base = base;
}

void GitDiffLines::appendUtf8(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                              qsizetype from, qsizetype length)
{
    constexpr qsizetype kLargest = std::numeric_limits<quint32>::max();
    if (from + length > kLargest) {
        // Past what a record's offsets reach (a hunk of gigabytes): held decoded instead.
        append(kind, oldLine, newLine, decodeGitLineUtf8(QByteArrayView(m_utf8).sliced(m_utf8Base + from, length)));
        return;
    }
    Record line = record(kind, oldLine, newLine);
    line.from = quint32(from);
    line.length = quint32(length);
    m_records.append(line);
}

bool GitDiffLines::operator==(const GitDiffLines& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (qsizetype index = 0; index < size(); ++index) {
        const Record& mine = m_records.at(index);
        const Record& theirs = other.m_records.at(index);
        if (mine.kind != theirs.kind || oldLine(index) != other.oldLine(index) || newLine(index) != other.newLine(index)
            || content(index) != other.content(index)) {
            return false;
        }
    }
    return true;
}

} // namespace kestrova
