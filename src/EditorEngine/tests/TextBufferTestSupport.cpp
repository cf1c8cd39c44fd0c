/*
 * Scans the text one UTF-16 unit at a time and records where each line starts and how long it is
 * without its break.
 */
#include "TextBufferTestSupport.h"

namespace kestrova {

NaiveLines naiveLines(const QString& text)
{
    NaiveLines lines;
    lines.starts.append(0);
    qint64 start = 0;
    for (qint64 i = 0; i < text.size();) {
        qint64 breakLength = 0;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            breakLength = 2;
        } else if (text[i] == u'\n' || text[i] == u'\r') {
            breakLength = 1;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.contentLengths.append(i - start);
        i += breakLength;
        if (i < text.size()) {
            lines.starts.append(i);
            start = i;
        }
    }
    // A text without a final break leaves its last line open: "a\nb" has starts 0 and 2 but only
    // one length.
    if (lines.contentLengths.size() < lines.starts.size()) {
        lines.contentLengths.append(text.size() - start);
    }
    return lines;
}

} // namespace kestrova
