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
            for (qsizetype index = 0; index < hunk.parsedLines.size(); ++index) {
                const GitDiffLine& line = hunk.parsedLines[index];
                if (line.kind != GitDiffLineKind::addition && line.kind != GitDiffLineKind::deletion) {
                    continue;
                }
                const std::optional<qint64> number = line.newLine ? line.newLine : line.oldLine;
                if (!number) {
                    continue;
                }
                const QString message = line.kind == GitDiffLineKind::addition ? QStringLiteral("Added line")
                                                                               : QStringLiteral("Deleted line");
                result.append(EditorAnnotation(QStringLiteral("git-change:") + hunk.lineID(index), EditorAnnotationKind::gitChange,
                                               EditorLineRange(*number, *number), message));
            }
        }
        break;
    }
    return result;
}

QFuture<QList<EditorAnnotation>> GitChangedLinesAnnotationContributor::annotations(EditorAnnotationContext context)
{
    return QtFuture::makeReadyFuture(changedLineAnnotations(context.document.id.rawValue));
}

} // namespace kestrova
