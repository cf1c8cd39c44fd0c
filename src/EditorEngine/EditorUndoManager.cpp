#include "EditorEngine/EditorUndoManager.h"

#include "EditorDomain/CanonicalText.h"

#include <utility>

namespace kestrova {

namespace {

using Difference = EditorUndoManager::Difference;

Difference differenceOf(QStringView before, QStringView after)
{
    const qsizetype prefix = editor::commonPrefixLength(before, after);
    return {prefix, editor::commonSuffixLength(before, after, prefix)};
}

// The difference between `first`'s before text and `second`'s after text, for two edits that follow
// each other (the first one's after text is, unit for unit, the second one's before text): what both
// edits left alone is common to the two ends, so only the units next to the edited spans are read.
Difference chainedDifference(QStringView before, QStringView after, Difference first, Difference second)
{
    const qsizetype sharedPrefix = qMin(first.prefix, second.prefix);
    const qsizetype prefix =
        sharedPrefix + editor::commonPrefixLength(before.sliced(sharedPrefix), after.sliced(sharedPrefix));
    const qsizetype bound = qMin(before.size(), after.size()) - prefix;
    const qsizetype sharedSuffix = qMin(qMin(first.suffix, second.suffix), bound);
    const qsizetype suffix =
        sharedSuffix
        + editor::commonSuffixLength(before.first(before.size() - sharedSuffix), after.first(after.size() - sharedSuffix),
                                     prefix);
    return {prefix, suffix};
}

// Every one of these is a control or separator, which always begins a character of its own (LF after
// CR belongs to the character that CR begins), so looking at single UTF-16 units is enough.
bool isLineBreakUnit(char16_t unit)
{
    switch (unit) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool insertsLineBreakBetween(QStringView after, Difference difference)
{
    const qsizetype end = after.size() - difference.suffix;
    for (qsizetype index = difference.prefix; index < end; ++index) {
        if (isLineBreakUnit(after[index].unicode())) {
            return true;
        }
    }
    return false;
}

// Records chain through texts that are usually one shared string, so identity answers before a scan.
bool sameText(const QString& left, const QString& right)
{
    return (left.size() == right.size() && left.constData() == right.constData()) || editor::textEqual(left, right);
}

} // namespace

bool EditorUndoManager::insertsLineBreak(const EditorEditOperation& operation)
{
    return insertsLineBreakBetween(operation.afterText, differenceOf(operation.beforeText, operation.afterText));
}

void EditorUndoManager::record(EditorEditOperation operation, std::optional<Difference> knownDifference)
{
    if (operation.kind == EditorEditKind::silent) {
        return;
    }
    // One scan finds both whether anything changed and what was put in.
    const Difference difference =
        knownDifference ? *knownDifference : differenceOf(operation.beforeText, operation.afterText);
    if (editor::canonicallyEqual(operation.beforeText, operation.afterText, difference.prefix, difference.suffix)) {
        return;
    }
    if (!m_undoStack.isEmpty()
        && absorbs(m_undoStack.constLast(), operation,
                   insertsLineBreakBetween(operation.afterText, difference))) {
        EditorEditOperation& last = m_undoStack.last();
        const bool chained = m_lastRecordDifference && last.afterText.size() == operation.beforeText.size()
            && last.afterText.constData() == operation.beforeText.constData();
        m_lastRecordDifference = chained ? std::optional(chainedDifference(last.beforeText, operation.afterText,
                                                                          *m_lastRecordDifference, difference))
                                         : std::nullopt;
        last.afterText = std::move(operation.afterText);
        last.afterSelection = operation.afterSelection;
        last.timestamp = operation.timestamp;
    } else {
        m_undoStack.append(std::move(operation));
        m_lastRecordDifference = difference;
    }
    m_redoStack.clear();
}

bool EditorUndoManager::lastRecordInsertsLineBreak() const
{
    const EditorEditOperation& last = m_undoStack.constLast();
    return m_lastRecordDifference ? insertsLineBreakBetween(last.afterText, *m_lastRecordDifference)
                                  : insertsLineBreak(last);
}

bool EditorUndoManager::absorbs(const EditorEditOperation& last, const EditorEditOperation& next,
                                bool nextInsertsLineBreak) const
{
    // Cheapest checks first; the last record's line breaks cost a look at its edited span, or a scan
    // of its texts when that span is not known.
    if (last.kind != EditorEditKind::typing || next.kind != EditorEditKind::typing) {
        return false;
    }
    // Written so that a NaN interval or timestamp never groups.
    if (!(next.timestamp.secondsSinceReferenceDate - last.timestamp.secondsSinceReferenceDate <= m_groupingInterval)) {
        return false;
    }
    if (nextInsertsLineBreak || !(last.afterSelection == next.beforeSelection)) {
        return false;
    }
    return sameText(last.afterText, next.beforeText) && !lastRecordInsertsLineBreak();
}

std::optional<EditorEditOperation> EditorUndoManager::undo(const QString& currentText,
                                                           EditorSelection currentSelection, Timestamp timestamp)
{
    if (m_undoStack.isEmpty()) {
        return std::nullopt;
    }
    EditorEditOperation undone = m_undoStack.takeLast();
    m_lastRecordDifference.reset();
    m_redoStack.append(EditorEditOperation(undone.beforeText, currentText, undone.beforeSelection, currentSelection,
                                           undone.kind, timestamp));
    return EditorEditOperation(currentText, std::move(undone.beforeText), currentSelection, undone.beforeSelection,
                               EditorEditKind::silent, timestamp);
}

std::optional<EditorEditOperation> EditorUndoManager::redo(const QString& currentText,
                                                           EditorSelection currentSelection, Timestamp timestamp)
{
    if (m_redoStack.isEmpty()) {
        return std::nullopt;
    }
    EditorEditOperation redone = m_redoStack.takeLast();
    m_lastRecordDifference.reset();
    m_undoStack.append(EditorEditOperation(currentText, redone.afterText, currentSelection, redone.afterSelection,
                                           redone.kind, timestamp));
    return EditorEditOperation(currentText, std::move(redone.afterText), currentSelection, redone.afterSelection,
                               EditorEditKind::silent, timestamp);
}

} // namespace kestrova
