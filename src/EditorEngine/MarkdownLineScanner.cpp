/*
 * Cuts a text into lines in one forward pass, pairing each line's content with a range that also
 * covers its break, so every character of the text falls in exactly one range.
 */
#include "EditorEngine/MarkdownLineScanner.h"

namespace kestrova {

namespace {

bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

MarkdownLineScanner::MarkdownLineScanner(const QString& text)
{
    const qsizetype size = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype start = 0;
    while (start < size) {
        qsizetype contentEnd = start;
        while (contentEnd < size && !isLineBreak(units[contentEnd]))
            ++contentEnd;
        qsizetype next = contentEnd;
        if (next < size) {
            // A CR directly followed by an LF is one break.
            next += (units[next] == u'\r' && next + 1 < size && units[next + 1] == u'\n') ? 2 : 1;
        }
        // For "a\r\nb" this appends "a" with start 0 and length 3, then "b" with start 3 and
        // length 1.
        m_lines.append(MarkdownLine{text.mid(start, contentEnd - start), EditorTextRange{start, next - start}});
        start = next;
    }
}

} // namespace kestrova
