#pragma once

#include "GitDomain/GitDiffLine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace kestrova {

// The body lines of one hunk. A large diff holds hundreds of thousands of lines, so they are not held
// as GitDiffLine values: the lines read from git's output keep their text where it already is, in the
// output's UTF-8 bytes (shared, not copied), and each line is a small record of its kind, numbers and
// where its content lies. A line's content is decoded when asked for; counting or numbering lines
// decodes nothing. Lines given as text (appended) keep theirs in one UTF-16 string of the hunk.
class GitDiffLines {
public:
    // Walks the lines as GitDiffLine values, each made (its content decoded) when read.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = GitDiffLine;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = GitDiffLine;

        const_iterator() = default;
        const_iterator(const GitDiffLines* lines, qsizetype index) : m_lines(lines), m_index(index) {}
        GitDiffLine operator*() const { return m_lines->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const GitDiffLines* m_lines = nullptr;
        qsizetype m_index = 0;
    };

    qsizetype size() const { return m_slice ? m_sliceSize : m_own.size(); }
    bool isEmpty() const { return size() == 0; }
    void reserve(qsizetype count);

    GitDiffLine at(qsizetype index) const;
    GitDiffLine operator[](qsizetype index) const { return at(index); }
    GitDiffLineKind kind(qsizetype index) const { return lineRecord(index).kind; }
    std::optional<qint32> oldLine(qsizetype index) const;
    std::optional<qint32> newLine(qsizetype index) const;
    QString content(qsizetype index) const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Appends a line whose content is given as text.
    void append(const GitDiffLine& line) { append(line.kind, line.oldLine, line.newLine, line.content); }
    void append(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                QStringView content);

    class Writer;

    // Lines are equal when their kinds, numbers and contents are, wherever their text is held.
    bool operator==(const GitDiffLines& other) const;

private:
    enum Flag : quint8 { hasOldLine = 1, hasNewLine = 2, inUtf16 = 4 };
    // 16 bytes a line. `at` is where its content starts in the UTF-8 text (32-bit, within the hunk's
    // own part of it), or for a line appended as text, its index among those lines.
    struct Record {
        quint32 at = 0;
        qint32 oldLine = 0;
        qint32 newLine = 0;
        GitDiffLineKind kind = GitDiffLineKind::context;
        quint8 flags = 0;
    };
    static Record record(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine)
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
    // The record of a line given as text: its content appended to `text`, where it ends to `ends`.
    static Record textRecord(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                             QStringView content, QString& text, QList<qsizetype>& ends);
    const Record& lineRecord(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < size());
        return m_slice ? m_slice.get()[index] : m_own.at(index);
    }
    // Moves the records of a slice into m_own, to be changed there.
    void own();
    QByteArrayView utf8Content(qsizetype from) const;

    // The records made by a Writer are a slice of a block the other hunks of their patch share;
    // those appended here are in m_own.
    std::shared_ptr<const Record> m_slice;
    qsizetype m_sliceSize = 0;
    QList<Record> m_own;
    QByteArray m_utf8;
    qsizetype m_utf8Base = 0;
    QString m_utf16; // the contents of the lines appended as text, one after another
    QList<qsizetype> m_utf16Ends; // where each of those ends in m_utf16
};

// Writes the lines of a patch's hunks, read from git's UTF-8 output one hunk after another, into
// large blocks of records that the hunks share: a few allocations for a whole patch rather than one
// or more per hunk, the largest in large pages.
class GitDiffLines::Writer {
public:
    explicit Writer(QByteArray utf8Text) : m_text(std::move(utf8Text)) {}

    // Starts the next hunk (dropping what was written of the last and not taken); its lines' offsets
    // count from utf8Text[base].
    void start(qsizetype base);
    // Appends a line whose content starts at utf8Text[base + from] and runs to the next line feed
    // (or the end of the text).
    void appendUtf8(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine, qsizetype from)
    {
        if (from > qsizetype(std::numeric_limits<quint32>::max())) {
            appendUtf8Decoded(kind, oldLine, newLine, from); // past what a record's offset reaches
            return;
        }
        Record line = record(kind, oldLine, newLine);
        line.at = quint32(from);
        push(line);
    }
    // Appends a line whose content is given as text.
    void append(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                QStringView content);
    // The lines of the hunk written since start().
    GitDiffLines take();

private:
    void push(const Record& line)
    {
        if (m_size == m_capacity) {
            grow();
        }
        // Written past the end of the slices taken so far, which never see it.
        new (m_block.get() + m_size) Record(line);
        ++m_size;
    }
    void grow();
    void appendUtf8Decoded(GitDiffLineKind kind, std::optional<qint32> oldLine, std::optional<qint32> newLine,
                           qsizetype from);

    QByteArray m_text;
    qsizetype m_base = 0;
    std::shared_ptr<Record> m_block; // records written in [0, m_size), room for m_capacity
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    qsizetype m_first = 0; // where the pending hunk's records start in the block
    QString m_utf16;
    QList<qsizetype> m_utf16Ends;
};

// The content of a line as git printed it in UTF-8: decoded as QString::fromUtf8 decodes a whole
// output, so a byte order mark inside it is kept as a character.
QString decodeGitLineUtf8(QByteArrayView bytes);

} // namespace kestrova
