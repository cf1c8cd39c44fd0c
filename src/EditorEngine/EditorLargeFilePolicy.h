#pragma once

#include <QString>

namespace kestrova {

class TextBuffer;

// When a document counts as too large for the editor's expensive services (language-server
// completion, folding): more UTF-8 bytes than `byteThreshold` or more lines than `lineThreshold`.
// `visibleContextLines` is kept as a setting for large documents; nothing here reads it. The
// constructor raises the thresholds to at least 1 and the context lines to at least 0.
struct EditorLargeFilePolicy {
    qint64 byteThreshold = 1;
    qint64 lineThreshold = 1;
    qint64 visibleContextLines = 0;

    EditorLargeFilePolicy(qint64 byteThreshold, qint64 lineThreshold, qint64 visibleContextLines)
        : byteThreshold(qMax<qint64>(byteThreshold, 1))
        , lineThreshold(qMax<qint64>(lineThreshold, 1))
        , visibleContextLines(qMax<qint64>(visibleContextLines, 0))
    {
    }

    // The values every part of the editor uses: 1 MiB, 20,000 lines, 80 context lines.
    static EditorLargeFilePolicy standard() { return EditorLargeFilePolicy(1'048'576, 20'000, 80); }

    // Both limits are inclusive: a text exactly at a threshold is not large.
    bool isLarge(qint64 byteCount, qint64 lineCount) const
    {
        return byteCount > byteThreshold || lineCount > lineThreshold;
    }
    // The text's UTF-8 size and its line count under the buffer's line rules, counted without
    // building a line index.
    bool isLarge(const QString& text) const;
    // The same for a buffer's text, with its line count taken as it is; its units are read in place.
    bool isLarge(const TextBuffer& buffer) const;

    bool operator==(const EditorLargeFilePolicy&) const = default;
};

namespace editor {

// The size of the text in UTF-8; an unpaired surrogate counts as the replacement character.
qint64 utf8ByteCount(QStringView text);
// The number of lines a TextBuffer of the text has: breaks are LF, CR and CRLF, and a break at the
// very end starts no line.
qint64 lineCount(QStringView text);

} // namespace editor

} // namespace kestrova
