/*
 * Rebuilds the text git printed for a hunk by putting each line's marker columns back before its
 * content.
 */
#include "GitDomain/GitDiffHunk.h"

namespace kestrova {

QString GitDiffHunk::line(qsizetype index) const
{
    const QString content = parsedLines.content(index);
    const qsizetype width = parsedLines.isEmpty() ? 0 : markers.size() / parsedLines.size();
    if (width == 0) {
        return content;
    }
    QString text;
    text.reserve(width + content.size());
    for (const QChar marker : QStringView(markers).sliced(index * width, width)) {
        if (!marker.isNull()) {
            text.append(marker);
        }
    }
    text.append(content);
    return text;
}

QStringList GitDiffHunk::lines() const
{
    QStringList text;
    text.reserve(parsedLines.size());
    for (qsizetype index = 0; index < parsedLines.size(); ++index) {
        text.append(line(index));
    }
    return text;
}

} // namespace kestrova
