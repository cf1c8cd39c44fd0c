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

bool EditorLargeFilePolicy::isLarge(const QString& text) const
{
    return isLarge(editor::utf8ByteCount(text), editor::lineCount(text));
}

bool EditorLargeFilePolicy::isLarge(const QString& text, const TextBuffer& buffer) const
{
    return isLarge(editor::utf8ByteCount(text), buffer.lineCount());
}

} // namespace kestrova
