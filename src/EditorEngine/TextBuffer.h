#pragma once

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorTextRange.h"
#include "EditorDomain/LineInfo.h"
#include "EditorDomain/TextChange.h"
#include "EditorDomain/TextEdit.h"
#include "EditorEngine/TextLineIndex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// A run of a buffer's text: `length` units of `units` from `start`. A piece's string is written in
// place only while nothing else holds it (it is not shared and the piece covers it whole); a string
// shared with a copy of the buffer or a frozen text is never written again, an edit there making a
// new string instead.
struct TextBufferPiece {
    QString units;
    qint64 start = 0;
    qint64 length = 0;

    QStringView view() const { return QStringView(units).sliced(start, length); }
};

// A buffer's text at one moment, held by its pieces: taking one copies no text, and the buffer's later
// edits never reach it, as they write no string a frozen text holds. Another thread may read it (make
// the whole string, convert it) while the buffer goes on being edited on its own.
class FrozenText {
public:
    FrozenText() = default;
    // A whole string as a frozen text (it shares the string's units).
    explicit FrozenText(QString text);

    qint64 size() const { return m_length; }
    // The units in order, as the runs they lie in (a character may be cut between two runs).
    QList<QStringView> runs() const;
    // The whole text as one string of its own: one copy of the units.
    QString toString() const;
    // The text in UTF-8 after `prefix`, run by run, so that nothing but the bytes is made (a character
    // cut between two runs is written whole). None when the text holds a lone surrogate, which has no
    // UTF-8 form.
    std::optional<QByteArray> toUtf8(QByteArrayView prefix = {}) const;

private:
    friend class TextBuffer;
    QList<TextBufferPiece> m_pieces;
    qint64 m_length = 0;
};

// The editor's text with an index of its lines. Offsets and lengths are UTF-16 code units of the
// whole text, counted from 0; lines and columns are 1-based.
//
// Line breaks are LF, CR and CRLF (one break of two units); no other character breaks a line. A
// break at the very end of the text begins no further line, so "abc\n" has one line and the empty
// text has one (empty) line. A line's content excludes its break.
//
// The units are held in pieces (`TextBufferPiece`): the text as loaded is one piece, and an edit
// writes only the piece it falls in when that piece is small and held by nobody else; otherwise the
// units around the edit go into a small new piece and the rest stays where it was, as pieces of the
// same strings. So typing costs the keystroke's units and a small piece at most, never a copy or a
// move of the rest of the text, whoever else holds the text (a copy of the buffer, a frozen text a
// save is made from). The line index (`TextLineIndex`) holds each line's start in two bytes, in
// blocks that copies of the buffer share; an edit indexes again only the lines it touches and writes
// only the blocks that hold them. Read lines and ranges (`lineInfo`, `mid`, `view`, `at`); `storage` joins
// the pieces into one string, which costs a copy of the text and is for readers that truly need the
// whole text at once (a whole-document sync, a search), not for every keystroke.
//
// A plain value: copies share the text, and an edit of one never reaches the other. No operation
// fails; out-of-range arguments are clamped. Reads of one object are not safe from two threads at once
// (`storage` joins the pieces in place); another thread takes a copy or a frozen text.
//
// Every text a buffer comes to hold gets a revision of its own, unique in the process: copies share
// it, and any change (or a new buffer) takes a fresh one. Equal revisions mean the same text, so
// whoever follows a buffer's edits can tell by a number whether an edit was made on its text.
class TextBuffer {
public:
    TextBuffer();
    explicit TextBuffer(QString text);

    // The whole text as one string (see above: it joins the pieces).
    const QString& storage() const;
    // The whole text as a string of its own: the pieces stay as they are and the string shares nothing
    // with the buffer. For a reader that keeps the text a while (a language server's copy); it costs
    // one copy of the units.
    QString copiedText() const { return mid(0, m_length); }
    // The text as it is now, for a reader on another thread (a save's copy): no unit is copied here,
    // and no later edit of this buffer copies the text on its account (see `FrozenText`).
    FrozenText frozenText() const;
    // How many times `storage` had to join pieces in this buffer (copies carry the count on): what
    // tells a reader on the keystroke path that should read ranges instead.
    quint64 wholeTextJoins() const { return m_joins; }
    // How many units this buffer's edits have copied besides the units they put in (copies carry the
    // count on): the small piece an edit writes into, a long edited line gathered into one piece.
    // What tells whether an edit copied the text away from a reader that holds it.
    quint64 unitsCopiedByEdits() const { return m_unitsCopied; }
    // The line index's bytes, and the line starts edits have written into blocks of their own (see
    // `TextLineIndex`): what an index costs a huge text, and whether an edit copied it away from a
    // copy of the buffer.
    qint64 lineIndexBytes() const { return m_lines.heldBytes(); }
    quint64 lineStartsWrittenByEdits() const { return m_lines.startsWrittenByEdits(); }
    qint64 utf16Length() const { return m_length; }
    // The unit at `offset`, which must lie in 0..<utf16Length.
    QChar at(qint64 offset) const
    {
        const qsizetype index = pieceIndex(offset);
        const TextBufferPiece& piece = m_pieces.at(index);
        return piece.units.at(piece.start + (offset - m_pieceStarts.at(index)));
    }
    // The units from `from` (clamped to the text), at most `count` of them.
    QString mid(qint64 from, qint64 count) const;
    // The same units as a view: of the buffer's own units when they lie in one piece (no copy), else of
    // `scratch`, which takes a copy. Valid while the buffer and `scratch` are unchanged.
    QStringView view(qint64 from, qint64 count, QString& scratch) const;
    // The text as the runs of units of its pieces, in order, for a scan of the whole text that needs no
    // single string (a character may be cut between two runs). Valid while the buffer is unchanged.
    QList<QStringView> runs() const { return runsOf(0, m_length); }
    // Copies of the line index, for whole-index checks: the offset at which each line begins
    // (ascending, never empty, the first 0), and each line's length without its break.
    QList<qint64> lineStartOffsets() const;
    QList<qint64> lineContentLengths() const;

    qint64 lineCount() const { return m_lines.count(); }
    quint64 revision() const { return m_revision; }

    // The offset at which the line with this number begins (the line clamped to 1...lineCount).
    qint64 lineStartOffset(qint64 line) const { return lineStartAt(lineIndex(line)); }
    // The number of the line holding `offset` (clamped to the text); an offset inside a line break
    // belongs to the line the break ends.
    qint64 lineNumber(qint64 offset) const;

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
    qint64 lineContentLength(qint64 line) const { return contentLengthAt(lineIndex(line)); }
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

    // Replaces `removed` units at `location` by `inserted` in place (both clamped to the text): the edit
    // costs its own units and at most a small piece, never a copy or a move of the rest of the text.
    void replace(qint64 location, qint64 removed, QStringView inserted);

    // The buffer of `text`, which must be this buffer's text with the `removed` units at `location`
    // replaced by `inserted` units. The result holds `text` itself; the line index is carried over
    // and rebuilt only around the replaced span (a whole rebuild when the description does not fit).
    TextBuffer replacing(QString text, qint64 location, qint64 removed, qint64 inserted) const;

    // The single edit that turns this text into `text`, or none when the two are equal unit for unit.
    // Applying it to this buffer gives `text`.
    std::optional<TextEdit> edit(const QString& text) const;

    friend bool operator==(const TextBuffer& left, const TextBuffer& right);

private:
    qint64 lineIndex(qint64 line) const { return qBound<qint64>(1, line, lineCount()) - 1; }
    qint64 lineStartAt(qint64 index) const { return m_lines.start(index); }
    qint64 contentLengthAt(qint64 index) const
    {
        const qint64 start = lineStartAt(index);
        const qint64 end = lineEnd(index);
        if (end <= start) {
            return 0;
        }
        const QChar last = at(end - 1);
        if (last == u'\n') {
            return end - start - (end - 1 > start && at(end - 2) == u'\r' ? 2 : 1);
        }
        return end - start - (last == u'\r' ? 1 : 0);
    }
    qint64 lineEnd(qint64 index) const { return index + 1 < lineCount() ? lineStartAt(index + 1) : m_length; }
    // The offset an edit's position stands for. Unlike offset(), a column that position() gives for
    // an offset inside a line break leads back to that offset.
    qint64 editOffset(const EditorPosition& position) const;
    void rebuildIndex();
    // The index of the piece holding `offset` (the last piece for the text's end).
    qsizetype pieceIndex(qint64 offset) const
    {
        if (m_pieceStarts.size() <= 1) {
            return 0;
        }
        return lastPieceStartingAtOrBefore(offset);
    }
    qsizetype lastPieceStartingAtOrBefore(qint64 offset) const;
    // The units from `from` to `to` as the runs of the pieces they lie in.
    QList<QStringView> runsOf(qint64 from, qint64 to) const;
    // The text held as the one piece of `text`.
    void holdWhole(QString text);
    // The starts of the pieces from this index on, after the pieces there changed.
    void restartPiecesFrom(qsizetype index);
    // Replaces the units: in the piece the edit falls in when it may be written, else in a new small
    // piece made of the inserted units and the units around the edit.
    void replaceUnits(qint64 location, qint64 removed, QStringView inserted);
    // The units from `from` to `to` gathered into one piece of their own (the pieces around them cut).
    void gather(qint64 from, qint64 to);
    // Brings the index up to date after the text had `removed` units at `location` replaced by
    // `inserted` units: only the lines around the span are indexed again.
    void reindexAround(qint64 location, qint64 removed, qint64 inserted);

    static quint64 nextRevision();
    // The largest piece an edit writes in place, and the units on either side of an edit that go into
    // the new piece when it cannot.
    static constexpr qint64 kWritablePiece = 65'536;
    static constexpr qint64 kEditWindow = 8'192;
    // The length from which an edited region of lines is gathered into one piece (see reindexAround).
    static constexpr qint64 kLongRegion = 65'536;

    // The pieces in order, none empty, and where each starts; m_length units of text. `storage` joins
    // them, hence mutable.
    mutable QList<TextBufferPiece> m_pieces;
    mutable QList<qint64> m_pieceStarts;
    mutable quint64 m_joins = 0;
    quint64 m_unitsCopied = 0;
    qint64 m_length = 0;
    quint64 m_revision = nextRevision();
    TextLineIndex m_lines;
};

} // namespace kestrova
