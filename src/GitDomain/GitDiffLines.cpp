#include "GitDomain/GitDiffLines.h"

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
    const Record& line = m_records.at(index);
    return (line.flags & hasOldLine) ? std::optional<qint32>(line.oldLine) : std::nullopt;
}

std::optional<qint32> GitDiffLines::newLine(qsizetype index) const
{
    const Record& line = m_records.at(index);
    return (line.flags & hasNewLine) ? std::optional<qint32>(line.newLine) : std::nullopt;
}

QByteArrayView GitDiffLines::utf8Content(qsizetype from) const
{
    const QByteArrayView rest = QByteArrayView(m_utf8).sliced(m_utf8Base + from);
    const qsizetype end = rest.indexOf('\n');
    return end < 0 ? rest : rest.first(end);
}

QString GitDiffLines::content(qsizetype index) const
{
    const Record& line = m_records.at(index);
    if (line.flags & inUtf16) {
        const qsizetype start = line.at == 0 ? 0 : m_utf16Ends.at(line.at - 1);
        return m_utf16.mid(start, m_utf16Ends.at(line.at) - start);
    }
    return decodeGitLineUtf8(utf8Content(line.at));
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
    line.at = quint32(m_utf16Ends.size());
    m_utf16.append(content);
    m_utf16Ends.append(m_utf16.size());
    m_records.append(line);
}

void GitDiffLines::setUtf8Text(QByteArray text, qsizetype base)
{
    m_utf8 = std::move(text);
    m_utf8Base = base;
}

void GitDiffLines::appendUtf8Decoded(GitDiffLineKind kind, std::optional<qint32> oldLine,
                                     std::optional<qint32> newLine, qsizetype from)
{
    append(kind, oldLine, newLine, decodeGitLineUtf8(utf8Content(from)));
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
