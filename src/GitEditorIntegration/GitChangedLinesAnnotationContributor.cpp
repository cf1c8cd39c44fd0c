/*
 * Turns the added and deleted lines of the held diff into one-line editor annotations. The
 * future-returning entry point runs the scan at once on the caller's thread and wraps the finished
 * list, so nothing is left pending.
 */
#include "GitEditorIntegration/GitChangedLinesAnnotationContributor.h"

#include <QFuture>

namespace kestrova {

QList<EditorAnnotation> GitChangedLinesAnnotationContributor::changedLineAnnotations(
    const QString& documentIdentifier) const
{
    QList<EditorAnnotation> result;
    for (const GitDiffFile& file : snapshot.files) {
        // Plain QString equality on purpose: no normalisation, the paths must match exactly.
        if (file.path != documentIdentifier) {
            continue;
        }
        for (const GitDiffHunk& hunk : file.hunks) {
            // Kinds and numbers only: no line's content is decoded.
            const GitDiffLines& lines = hunk.parsedLines;
            for (qsizetype index = 0; index < lines.size(); ++index) {
                const GitDiffLineKind kind = lines.kind(index);
                if (kind != GitDiffLineKind::addition && kind != GitDiffLineKind::deletion) {
                    continue;
                }
                const std::optional<qint32> newLine = lines.newLine(index);
                const std::optional<qint64> number = newLine ? newLine : lines.oldLine(index);
                if (!number) {
                    continue;
                }
                const QString message = kind == GitDiffLineKind::addition ? QStringLiteral("Added line")
                                                                               : QStringLiteral("Deleted line");
                result.append(EditorAnnotation(QStringLiteral("git-change:") + hunk.lineID(index), EditorAnnotationKind::gitChange,
                                               EditorLineRange(*number, *number), message));
            }
        }
        // Paths are taken as unique within a diff: only the first file that matches is used, and
        // the rest are not looked at.
        break;
    }
    return result;
}

QFuture<QList<EditorAnnotation>> GitChangedLinesAnnotationContributor::annotations(EditorAnnotationContext context)
{
    return QtFuture::makeReadyFuture(changedLineAnnotations(context.document.id.rawValue));
}

} // namespace kestrova
