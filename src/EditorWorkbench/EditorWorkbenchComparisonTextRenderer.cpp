/*
 * Flattens a comparison's hunks, in document order, into one list of lines and joins that list
 * once at the end.
 */
#include "EditorWorkbench/EditorWorkbenchComparisonTextRenderer.h"

#include <QStringList>

namespace kestrova::EditorWorkbenchComparisonTextRenderer {

namespace {

QString prefix(EditorComparisonLineKind kind)
{
    switch (kind) {
    case EditorComparisonLineKind::context:
        return QStringLiteral(" ");
    case EditorComparisonLineKind::insertion:
        return QStringLiteral("+");
    case EditorComparisonLineKind::deletion:
        return QStringLiteral("-");
    case EditorComparisonLineKind::metadata:
        // Leaves the switch for the empty string below, so metadata text stands exactly as stored.
        break;
    }
    return QString();
}

} // namespace

QString render(const EditorComparisonDocument& document)
{
    QStringList lines;
    for (const EditorComparisonHunk& hunk : document.hunks) {
        lines.append(hunk.header);
        for (const EditorComparisonLine& line : hunk.lines) {
            lines.append(prefix(line.kind) + line.text);
        }
    }
    // One hunk with two lines makes three entries and so two joining line ends; no hunks give an
    // empty string.
    return lines.join(QLatin1Char('\n'));
}

} // namespace kestrova::EditorWorkbenchComparisonTextRenderer
