#include "EditorEngine/EditorLargeFilePolicy.h"

#include "EditorEngine/TextBuffer.h"

namespace kestrova {

namespace editor {

qint64 utf8ByteCount(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // the rest of the basic plane, and U+FFFD for an unpaired surrogate
        }
    }
    return bytes;
}

qint64 lineCount(QStringView text)
{
    qint64 lines = 1;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text[i];
        if (unit == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        else if (unit != u'\r' && unit != u'\n')
            continue;
        if (i + 1 < size)
            ++lines;
    }
    return lines;
}

} // namespace editor

namespace {

// Whether the text has more UTF-8 bytes than the threshold, counted only when its UTF-16 length
// leaves it open: every unit takes at least one byte and at most three.
bool hasMoreBytesThan(const QString& text, qint64 threshold)
{
    const qint64 units = text.size();
    if (units > threshold) {
        return true;
    }
    if (3 * units <= threshold) {
        return false;
    }
    return editor::utf8ByteCount(text) > threshold;
}

} // namespace

bool EditorLargeFilePolicy::isLarge(const QString& text) const
{
    return hasMoreBytesThan(text, byteThreshold) || isLarge(0, editor::lineCount(text));
}

bool EditorLargeFilePolicy::isLarge(const TextBuffer& buffer) const
{
    // Asked on every render: the line count is at hand, and the bytes are counted only when needed,
    // over the runs of the buffer's units as they lie.
    if (isLarge(0, buffer.lineCount())) {
        return true;
    }
    const qint64 units = buffer.utf16Length();
    if (units > byteThreshold) {
        return true;
    }
    if (3 * units <= byteThreshold) {
        return false;
    }
    qint64 bytes = 0;
    QStringView previous;
    for (const QStringView run : buffer.runs()) {
        // A surrogate pair cut between two runs is one character of four bytes, not two of three.
        const bool cutPair = !previous.isEmpty() && !run.isEmpty() && previous.back().isHighSurrogate()
            && run.front().isLowSurrogate();
        bytes += editor::utf8ByteCount(run) - (cutPair ? 2 : 0);
        previous = run;
    }
    return bytes > byteThreshold;
}

} // namespace kestrova
