/*
 * Scans text for conflict blocks in a single forward pass. The text is first cut into line views
 * that borrow from the caller's text, and lines are copied into strings only when they join a
 * block. Each search resumes after the previous closing marker, so blocks never overlap and come
 * out in text order.
 */
#include "GitInfrastructure/GitConflictMarkerParser.h"

namespace kestrova {

namespace {

QList<QStringView> textLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.sliced(start, i - start));
            // CR LF counts as one break; without this skip it would add an empty line and shift
            // later numbers.
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    // Added even when empty, so there is at least one line.
    lines.append(text.sliced(start));
    return lines;
}

} // namespace

QList<GitConflictMarkerBlock> GitConflictMarkerParser::parse(QStringView text)
{
    QList<GitConflictMarkerBlock> blocks;
    const QList<QStringView> lines = textLines(text);
    const qsizetype count = lines.size();
    qsizetype position = 0;
    while (true) {
        qsizetype start = position;
        while (start < count && !lines[start].startsWith(u"<<<<<<<")) {
            ++start;
        }
        if (start >= count - 1) {
            return blocks;
        }
        GitConflictMarkerBlock block;
        qsizetype divider = start + 1;
        for (; divider < count && !lines[divider].startsWith(u"======="); ++divider) {
            block.current.append(lines[divider].toString());
        }
        if (divider >= count - 1) {
            return blocks;
        }
        qsizetype end = divider + 1;
        for (; end < count && !lines[end].startsWith(u">>>>>>>"); ++end) {
            block.incoming.append(lines[end].toString());
        }
        if (end >= count) {
            // An unclosed block is dropped, but those completed earlier are still returned.
            return blocks;
        }
        block.id = QStringLiteral("conflict-") + QString::number(blocks.size());
        block.startLine = start + 1;
        block.endLine = end + 1;
        blocks.append(std::move(block));
        position = end + 1;
    }
}

bool GitConflictMarkerParser::containsMarkers(QStringView text)
{
    return text.contains(u"<<<<<<<") && text.contains(u"=======") && text.contains(u">>>>>>>");
}

} // namespace kestrova
