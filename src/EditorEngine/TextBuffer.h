#pragma once

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorTextRange.h"
#include "EditorDomain/LineInfo.h"
#include "EditorDomain/TextChange.h"
#include "EditorDomain/TextEdit.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// The editor's text with an index of its lines. Offsets and lengths are UTF-16 code units of the
// whole text, counted from 0; lines and columns are 1-based.
//
// Line breaks are LF, CR and CRLF (one break of two units); no other character breaks a line. A
// break at the very end of the text begins no further line, so "abc\n" has one line and the empty
// text has one (empty) line. A line's content excludes its break.
//
// A plain value: copies share the text until one of them changes, and a change brings the index of
// the changed copy up to date around the part the change can reach. No operation fails; out-of-range arguments are clamped.
//
// Every text a buffer comes to hold gets a revision of its own, unique in the process: copies share
// it, and any change (or a new buffer) takes a fresh one. Equal revisions mean the same text, so
// whoever follows a buffer's edits can tell by a number whether an edit was made on its text.
class TextBuffer {
public:
    TextBuffer();
    explicit TextBuffer(QString text);

    const QString& storage() const { return m_storage; }
    qint64 utf16Length() const { return m_storage.size(); }
    // The offset at which each line begins: ascending, never empty, the first 0.
    const QList<qint64>& lineStartOffsets() const { return m_lineStartOffsets; }
    // Each line's length without its line break, by the same index.
    const QList<qint64>& lineContentLengths() const { return m_lineContentLengths; }

    qint64 lineCount() const { return m_lineStartOffsets.size(); }
    quint64 revision() const { return m_revision; }

    // The offset of a position. The line is clamped to the buffer's lines and the column to the
    // line's content, so the result never lies inside a line break.
    qint64 offset(const EditorPosition& position) const;
    // The position of an offset clamped to 0...utf16Length. An offset at or inside a line break stays
    // on that line, with a column past the end of its content.
    EditorPosition position(qint64 offset) const;
    qint64 clampedOffset(qint64 offset) const { return qBound<qint64>(0, offset, utf16Length()); }

    // The line with this number, clamped to 1...lineCount.
    LineInfo lineInfo(qint64 line) const;
    LineInfo lineInfoContaining(qint64 offset) const;
    qint64 lineContentLength(qint64 line) const;
    // The break a new line typed on this line gets, so that a file keeps the line endings it has:
    // the line's own break (LF, CR or CRLF), or for a last line without one the break of the line
    // before it, else LF.
    QStringView lineBreak(qint64 line) const;

    // (location, length) to an ordered range of positions, and back.
    EditorRange range(EditorTextRange range) const;
    EditorTextRange nsRange(const EditorRange& range) const;
    // The text between the offsets of the range's ends (as offset() gives them).
    QString text(const EditorRange& range) const;

    // Replaces the edit's range by its replacement and reports what was replaced. A range whose end
    // precedes its start replaces nothing and inserts at its start; the change carries the range as
    // given.
    TextChange apply(const TextEdit& edit);
    std::pair<TextBuffer, TextChange> applying(const TextEdit& edit) const;

    // Replaces `removed` units at `location` by `inserted` in place (both clamped to the text): when no
    // copy shares the text, the edit costs the units moved behind it and a pass over the later lines'
    // offsets, never a copy of the text.
    void replace(qint64 location, qint64 removed, QStringView inserted);

    // The buffer of `text`, which must be this buffer's text with the `removed` units at `location`
    // replaced by `inserted` units. The line index is carried over and rebuilt only around the
    // replaced span, so an edit costs a pass over the lines after it rather than over the text.
    TextBuffer replacing(QString text, qint64 location, qint64 removed, qint64 inserted) const;

    // The single edit that turns this text into `text`, or none when the two are equal unit for unit.
    // Applying it to this buffer gives `text`.
    std::optional<TextEdit> edit(const QString& text) const;

    friend bool operator==(const TextBuffer& left, const TextBuffer& right);

private:
    qint64 lineIndex(qint64 line) const { return qBound<qint64>(1, line, lineCount()) - 1; }
    qint64 lineEnd(qint64 index) const;
    // The offset an edit's position stands for. Unlike offset(), a column that position() gives for
    // an offset inside a line break leads back to that offset.
    qint64 editOffset(const EditorPosition& position) const;
    void rebuildIndex();
    // Brings the index up to date after the storage had `removed` units at `location` replaced by
    // `inserted` units (the text was `oldLength` units long): only the lines around the span are
    // indexed again; an inconsistent description indexes the whole text.
    void reindexAround(qint64 oldLength, qint64 location, qint64 removed, qint64 inserted);

    static quint64 nextRevision();

    QString m_storage;
    quint64 m_revision = nextRevision();
    QList<qint64> m_lineStartOffsets;
    QList<qint64> m_lineContentLengths;
};

} // namespace kestrova
