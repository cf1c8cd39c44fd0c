/*
 * Keeps the undo and redo history as small replacements and rebuilds whole texts by walking them
 * from one known text. That text is either held in m_text or, while m_followsDocument is set, is
 * the document's own, which callers pass in. Edits arrive as whole texts or as replacements, and
 * either extend the last step or are pushed as a new one. Undo and redo first secure the known
 * text, then move a step from the end of one stack to the end of the other. m_undoUnits has to
 * stay the sum of the units of the undo steps, so each change to a step adjusts it.
 */
#include "EditorEngine/EditorUndoManager.h"

#include "EditorDomain/CanonicalText.h"

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

using Difference = EditorUndoManager::Difference;
using Replacement = EditorUndoManager::Replacement;

Difference differenceOf(QStringView before, QStringView after)
{
    // The suffix count is given the prefix because the two must not claim the same units: from
    // "aa" to "aaa" the prefix is 2, which leaves no suffix although both texts end in "aa".
    const qsizetype prefix = editor::commonPrefixLength(before, after);
    return {prefix, editor::commonSuffixLength(before, after, prefix)};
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

bool containsLineBreak(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return isLineBreakUnit(unit.unicode()); });
}

} // namespace

// MARK: replacements

bool Replacement::insertsLineBreak() const
{
    // Only the units put in count, so a step that deletes a line break can still be grouped with
    // its neighbours.
    return containsLineBreak(inserted);
}

QString Replacement::revert(QStringView after) const
{
    // In the text after, the step covers the inserted units. With location 2, removed "x" and
    // inserted "yz", "abyzc" gives the span 2 to 4 and returns "abxc". The bounds keep the slices
    // inside a text shorter than the step expects.
    const qsizetype start = qBound<qsizetype>(0, location, after.size());
    const qsizetype end = qBound<qsizetype>(start, location + inserted.size(), after.size());
    QString before;
    before.reserve(after.size() - (end - start) + removed.size());
    before.append(after.first(start));
    before.append(removed);
    before.append(after.sliced(end));
    return before;
}

QString Replacement::applied(QStringView before) const
{
    // The mirror of revert: in the text before, the span is as long as the removed units.
    const qsizetype start = qBound<qsizetype>(0, location, before.size());
    const qsizetype end = qBound<qsizetype>(start, location + removed.size(), before.size());
    QString after;
    after.reserve(before.size() - (end - start) + inserted.size());
    after.append(before.first(start));
    after.append(inserted);
    after.append(before.sliced(end));
    return after;
}

Replacement Replacement::between(QStringView before, QStringView after)
{
    return between(before, after, differenceOf(before, after));
}

Replacement Replacement::between(QStringView before, QStringView after, Difference difference)
{
    const qsizetype prefix = difference.prefix;
    // A text of 10 units with prefix 4 and suffix 4 gives an end of 6, so two units are removed.
    // The maximum keeps the length from going negative when prefix and suffix overlap.
    const qsizetype beforeEnd = qMax(prefix, before.size() - difference.suffix);
    const qsizetype afterEnd = qMax(prefix, after.size() - difference.suffix);
    return {prefix, before.sliced(prefix, beforeEnd - prefix).toString(),
            after.sliced(prefix, afterEnd - prefix).toString()};
}

// Combines two successive replacements into one that leads from the text before `first` to the
// text after `second`. `first` is measured in the middle text by what it inserted and `second` by
// what it removed, since those are the units present there.
Replacement Replacement::joined(const Replacement& first, const Replacement& second, QStringView middle)
{
    // In the middle text, the span both replacements touch runs from `start` to `end`: `first`'s
    // inserted units and `second`'s removed ones, and whatever lies between them.
    const qsizetype firstEnd = first.location + first.inserted.size();
    const qsizetype secondEnd = second.location + second.removed.size();
    const qsizetype start = qMin(first.location, second.location);
    const qsizetype end = qMin(middle.size(), qMax(firstEnd, secondEnd));
    const auto span = [&](qsizetype from, qsizetype to) {
        // Offsets outside the middle text are pulled in, and an end before the start yields an
        // empty span instead of an invalid slice.
        from = qBound<qsizetype>(0, from, middle.size());
        to = qBound<qsizetype>(from, to, middle.size());
        return middle.sliced(from, to - from);
    };
    // Each side is its own replacement's units plus the middle units around them. Take "0123",
    // insert "A" at 0, then replace the "2" at 3 by "B": removed becomes "012" and inserted
    // "A01B", the untouched "01" standing in both.
    QString removed;
    removed.append(span(start, first.location));
    removed.append(first.removed);
    removed.append(span(firstEnd, end));
    QString inserted;
    inserted.append(span(start, second.location));
    inserted.append(second.inserted);
    inserted.append(span(secondEnd, end));
    // The smallest replacement: units both sides share at either end are no change.
    const qsizetype prefix = editor::commonPrefixLength(removed, inserted);
    // Two replacements that cancel out, such as inserting "x" and removing it again, end with both
    // sides empty; a step holding such a result stays in the history.
    const qsizetype suffix = editor::commonSuffixLength(removed, inserted, prefix);
    return {start + prefix, removed.sliced(prefix, removed.size() - prefix - suffix),
            inserted.sliced(prefix, inserted.size() - prefix - suffix)};
}

Replacement Replacement::joinedBefore(const Replacement& first, const Replacement& second, QStringView after)
{
    // `joined` reads the middle text only between these two offsets: rebuilt from `after` by putting
    // back what `second` took out.
    const qsizetype middleSize = after.size() - second.inserted.size() + second.removed.size();
    const qsizetype start = qBound<qsizetype>(0, qMin(first.location, second.location), middleSize);
    const qsizetype end = qBound<qsizetype>(
        start, qMax(first.location + first.inserted.size(), second.location + second.removed.size()), middleSize);
    const qsizetype secondEnd = second.location + second.removed.size();
    // Past the second replacement, middle and after offsets differ by this much. If "XY" at 2 gave
    // way to "Z", the shift is -1, so the middle unit at 4 is read from `after` at 3.
    const qsizetype shift = second.inserted.size() - second.removed.size();
    QString window;
    window.reserve(end - start);
    for (qsizetype index = start; index < end; ++index) {
        // Units ahead of the second replacement are the same in both texts, those inside it exist
        // only in its removed units, and those behind it are found shifted.
        if (index < second.location) {
            window.append(after[index]);
        } else if (index < secondEnd) {
            window.append(second.removed[index - second.location]);
        } else {
            window.append(after[index + shift]);
        }
    }
    // `joined` takes the window for the whole middle text, so both locations are made relative to
    // its start and the result is moved back afterwards.
    Replacement shiftedFirst{first.location - start, first.removed, first.inserted};
    Replacement shiftedSecond{second.location - start, second.removed, second.inserted};
    Replacement result = joined(shiftedFirst, shiftedSecond, window);
    result.location += start;
    return result;
}

// MARK: history

EditorUndoManager::EditorUndoManager(const QList<EditorEditOperation>& undoStack,
                                     const QList<EditorEditOperation>& redoStack, double groupingInterval)
    : m_groupingInterval(groupingInterval)
{
    // The oldest operation comes first. If one does not start where the previous one ended, the
    // previous step is stretched over the gap, because steps hold no texts and can only be
    // reverted as an unbroken chain.
    for (const EditorEditOperation& operation : undoStack) {
        if (!m_undo.isEmpty()) {
            bridgeTo(operation.beforeText);
        }
        pushUndo({Replacement::between(operation.beforeText, operation.afterText), operation.beforeSelection,
                  operation.afterSelection, operation.kind, operation.timestamp});
        m_text = operation.afterText;
    }
    if (redoStack.isEmpty()) {
        return;
    }
    // With nothing to undo, the known text is the one the next redo starts from, and that
    // operation is last in the list.
    if (m_undo.isEmpty()) {
        m_text = redoStack.constLast().beforeText;
    }
    // Walked from the next step to redo onwards; a step that does not start where the one before it
    // ended takes the gap in.
    QString text = m_text;
    QList<Step> steps;
    for (auto operation = redoStack.crbegin(); operation != redoStack.crend(); ++operation) {
        Replacement replacement = Replacement::between(operation->beforeText, operation->afterText);
        // Here the gap goes into the later step, because the first redo has to apply to the
        // history's own text.
        if (!sameText(text, operation->beforeText)) {
            replacement = Replacement::joined(Replacement::between(text, operation->beforeText), replacement,
                                              operation->beforeText);
        }
        // Prepending while walking from the nearest step outwards leaves the next step to redo at
        // the end, where redo takes it.
        steps.prepend({std::move(replacement), operation->beforeSelection, operation->afterSelection, operation->kind,
                       operation->timestamp});
        text = operation->afterText;
    }
    m_redo = std::move(steps);
}

bool EditorUndoManager::sameText(const QString& left, const QString& right)
{
    // Copies of a QString share their data, so the pointer test usually settles the question
    // without reading a large text. The comparison is by UTF-16 unit, not by canonical form,
    // because the steps' offsets count units.
    return (left.size() == right.size() && left.constData() == right.constData()) || left == right;
}

QList<EditorEditOperation> EditorUndoManager::undoStack(const QString& currentText) const
{
    QList<EditorEditOperation> operations;
    operations.reserve(m_undo.size());
    // Only the newest end is known, so each older text comes from reverting the one after it.
    // While the history follows the document, `currentText` has to be the text the last step ended
    // at.
    QString after = m_followsDocument ? currentText : m_text;
    for (auto step = m_undo.crbegin(); step != m_undo.crend(); ++step) {
        QString before = step->replacement.revert(after);
        operations.prepend(EditorEditOperation(before, after, step->beforeSelection, step->afterSelection, step->kind,
                                               step->timestamp));
        after = std::move(before);
    }
    return operations;
}

QList<EditorEditOperation> EditorUndoManager::redoStack(const QString& currentText) const
{
    QList<EditorEditOperation> operations;
    operations.reserve(m_redo.size());
    // Redo steps start at the known text and run forwards, so each is applied to the result of the
    // one before it.
    QString before = m_followsDocument ? currentText : m_text;
    for (auto step = m_redo.crbegin(); step != m_redo.crend(); ++step) {
        QString after = step->replacement.applied(before);
        operations.prepend(EditorEditOperation(before, after, step->beforeSelection, step->afterSelection, step->kind,
                                               step->timestamp));
        before = std::move(after);
    }
    return operations;
}

bool EditorUndoManager::insertsLineBreak(const EditorEditOperation& operation)
{
    return Replacement::between(operation.beforeText, operation.afterText).insertsLineBreak();
}

void EditorUndoManager::bridgeTo(const QString& text)
{
    // Without an undo step there is nothing to stretch. m_text is then left alone, and record and
    // redo assign it themselves afterwards.
    if (m_undo.isEmpty() || sameText(m_text, text)) {
        return;
    }
    Step& last = m_undo.last();
    // The old size leaves the total before the replacement changes and the new one enters after.
    // The bound is not checked here; the pushUndo that follows a stretch does that.
    m_undoUnits -= last.replacement.units();
    last.replacement = Replacement::joined(last.replacement, Replacement::between(m_text, text), m_text);
    m_undoUnits += last.replacement.units();
    m_text = text;
}

void EditorUndoManager::extendLastStep(const Step& next, Replacement joined)
{
    Step& last = m_undo.last();
    m_undoUnits -= last.replacement.units();
    last.replacement = std::move(joined);
    m_undoUnits += last.replacement.units();
    // The step keeps its first beforeSelection, so undo returns to where the group began. Its
    // timestamp moves to the newest edit, so the interval runs from edit to edit: with an interval
    // of 1, edits at 0, 0.8 and 1.6 can form one step.
    last.afterSelection = next.afterSelection;
    last.timestamp = next.timestamp;
    dropOldestBeyondBound();
}

void EditorUndoManager::pushUndo(Step step)
{
    m_undoUnits += step.replacement.units();
    m_undo.append(std::move(step));
    dropOldestBeyondBound();
}

void EditorUndoManager::dropOldestBeyondBound()
{
    qsizetype drop = 0;
    qsizetype units = m_undoUnits;
    // The newest step stays even if it alone exceeds the unit bound, so the latest edit can be
    // undone whatever its size. Drops are counted first so that the list is shifted only once.
    while (m_undo.size() - drop > 1 && (m_undo.size() - drop > kMaximumSteps || units > kMaximumStepUnits)) {
        units -= m_undo[drop].replacement.units();
        ++drop;
    }
    if (drop > 0) {
        m_undo.remove(0, drop);
        m_undoUnits = units;
    }
}

void EditorUndoManager::materialize(const QString& currentText)
{
    // m_text is empty while the history follows the document, so anything that reads it has to
    // come through here first. Otherwise the history's own text stands, even where it differs from
    // `currentText`.
    if (m_followsDocument) {
        m_text = currentText;
        m_followsDocument = false;
    }
}

void EditorUndoManager::record(const EditorEditOperation& operation, std::optional<Difference> knownDifference)
{
    // The text before the record is the document's, which the history may have been following.
    materialize(operation.beforeText);
    // The history now holds a text from before the silent change. The next recorded edit therefore
    // sees a gap and bridges it, and the redo steps stay.
    if (operation.kind == EditorEditKind::silent) {
        return;
    }
    const Difference difference =
        knownDifference ? *knownDifference : differenceOf(operation.beforeText, operation.afterText);
    // A prefix covering both texts means that they are equal; such a record adds no step and keeps
    // the redo steps.
    if (difference.prefix == operation.beforeText.size() && difference.prefix == operation.afterText.size()) {
        return;
    }
    Step next{Replacement::between(operation.beforeText, operation.afterText, difference), operation.beforeSelection,
              operation.afterSelection, operation.kind, operation.timestamp};
    // A record that does not start from the text the last one left (a change the history did not
    // see) never merges; the last step is stretched to end where this one starts.
    const bool chained = !m_undo.isEmpty() && sameText(m_text, operation.beforeText);
    bridgeTo(operation.beforeText);
    if (chained && absorbs(m_undo.constLast(), next)) {
        const Replacement& lastReplacement = m_undo.constLast().replacement;
        extendLastStep(next, Replacement::joined(lastReplacement, next.replacement, operation.beforeText));
    } else {
        pushUndo(std::move(next));
    }
    m_text = operation.afterText;
    // The redo steps were measured from a text that this edit has replaced.
    m_redo.clear();
}

void EditorUndoManager::followDocument(const QString& currentText)
{
    // Following is allowed only from the very text the steps end at, since otherwise their offsets
    // would be applied to a different document. Dropping m_text spares a second copy of the
    // document.
    if (!m_followsDocument && sameText(m_text, currentText)) {
        m_text = QString();
        m_followsDocument = true;
    }
}

void EditorUndoManager::recordReplacement(const Replacement& replacement, QStringView afterText,
                                          EditorSelection beforeSelection, EditorSelection afterSelection,
                                          EditorEditKind kind, Timestamp timestamp)
{
    recordReplacementIn(
        replacement, afterText.size(),
        [afterText](qsizetype from, qsizetype count) { return afterText.sliced(from, count).toString(); },
        beforeSelection, afterSelection, kind, timestamp);
}

void EditorUndoManager::recordReplacement(const Replacement& replacement, const TextBuffer& after,
                                          EditorSelection beforeSelection, EditorSelection afterSelection,
                                          EditorEditKind kind, Timestamp timestamp)
{
    recordReplacementIn(
        replacement, after.utf16Length(), [&after](qsizetype from, qsizetype count) { return after.mid(from, count); },
        beforeSelection, afterSelection, kind, timestamp);
}

// Takes one of three ways: a history with its own text records whole texts, a silent change while
// following turns the document's earlier text into an own one, and other edits while following
// read only the units they need through `slice`.
void EditorUndoManager::recordReplacementIn(const Replacement& replacement, qsizetype afterSize,
                                            const std::function<QString(qsizetype, qsizetype)>& slice,
                                            EditorSelection beforeSelection, EditorSelection afterSelection,
                                            EditorEditKind kind, Timestamp timestamp)
{
    // Tested ahead of all else, so that an edit without effect neither switches the mode of the
    // history nor clears the redo steps.
    if (replacement.removed == replacement.inserted) {
        return;
    }
    if (!m_followsDocument && kind != EditorEditKind::silent && m_undo.isEmpty() && m_redo.isEmpty()) {
        // An empty history has no use for a text of its own: it follows the document from here, and
        // the first edit of a large file costs what it touches.
        m_text = QString();
        m_followsDocument = true;
    }
    if (!m_followsDocument) {
        // The history holds a text of its own: the step is taken as a whole-text record once, after
        // which the history follows the document.
        const QString afterText = slice(0, afterSize);
        const QString before = replacement.revert(afterText);
        // The replacement already tells the difference, so the texts need no comparing for it: 10
        // units before with 2 removed at 4 give prefix 4 and suffix 4.
        record(EditorEditOperation(before, afterText, beforeSelection, afterSelection, kind, timestamp),
               Difference{replacement.location, before.size() - replacement.location - replacement.removed.size()});
        // After a silent change the history has to keep its older text, or the gap to the document
        // would go unnoticed.
        if (kind != EditorEditKind::silent) {
            m_text = QString();
            m_followsDocument = true;
        }
        return;
    }
    if (kind == EditorEditKind::silent) {
        // A change the history does not keep: the text it ended at is the one before it.
        m_text = replacement.revert(slice(0, afterSize));
        m_followsDocument = false;
        return;
    }
    Step next{replacement, beforeSelection, afterSelection, kind, timestamp};
    if (!m_undo.isEmpty() && absorbs(m_undo.constLast(), next)) {
        // Only the units from the first touched by either step to the last are read, shifted so that
        // the window starts at 0.
        const Replacement& last = m_undo.constLast().replacement;
        // `end` is an offset in the text between the two steps; adding the shift turns it into one
        // in the text after. With "ab" inserted at 4 and then "c" at 6, `end` is 6 and the shift
        // 1, so the window is 4 to 7, "abc", and the joined step inserts "abc" at 4.
        const qsizetype shift = next.replacement.inserted.size() - next.replacement.removed.size();
        const qsizetype end = qMax(last.location + last.inserted.size(),
                                   next.replacement.location + next.replacement.removed.size());
        const qsizetype windowStart = qBound<qsizetype>(0, qMin(last.location, next.replacement.location), afterSize);
        const qsizetype windowEnd = qBound<qsizetype>(windowStart, end + shift, afterSize);
        const QString window = slice(windowStart, windowEnd - windowStart);
        Replacement joined = Replacement::joinedBefore(
            Replacement{last.location - windowStart, last.removed, last.inserted},
            Replacement{next.replacement.location - windowStart, next.replacement.removed, next.replacement.inserted},
            window);
        joined.location += windowStart;
        extendLastStep(next, std::move(joined));
    } else {
        pushUndo(std::move(next));
    }
    m_redo.clear();
}

bool EditorUndoManager::absorbs(const Step& last, const Step& next) const
{
    // Other kinds of edit stand as steps of their own, however quickly they follow each other.
    if (last.kind != EditorEditKind::typing || next.kind != EditorEditKind::typing) {
        return false;
    }
    // Written so that a NaN interval or timestamp never groups.
    if (!(next.timestamp.secondsSinceReferenceDate - last.timestamp.secondsSinceReferenceDate <= m_groupingInterval)) {
        return false;
    }
    // The caret has to be where the last edit left it, so moving it in between starts a new step.
    // As both sides are tested for line breaks, a typed one joins neither the typing before it nor
    // the typing after it.
    return last.afterSelection == next.beforeSelection && !next.replacement.insertsLineBreak()
        && !last.replacement.insertsLineBreak();
}

std::optional<EditorEditOperation> EditorUndoManager::undo(const QString& currentText,
                                                           EditorSelection currentSelection, Timestamp timestamp)
{
    if (m_undo.isEmpty()) {
        return std::nullopt;
    }
    materialize(currentText);
    Step undone = m_undo.takeLast();
    m_undoUnits -= undone.replacement.units();
    // Reverted from m_text, the text the step fits, and not from `currentText`, which may hold a
    // change the history did not see.
    QString before = undone.replacement.revert(m_text);
    // If the document did differ, the redo step leads from the reverted text to what was there at
    // the undo, so redo brings that change back too.
    Replacement redone = sameText(m_text, currentText) ? std::move(undone.replacement)
                                                        : Replacement::between(before, currentText);
    m_redo.append({std::move(redone), undone.beforeSelection, currentSelection, undone.kind, timestamp});
    m_text = before;
    // Being silent, the returned operation can be passed to record without becoming a step of its
    // own.
    return EditorEditOperation(currentText, std::move(before), currentSelection, undone.beforeSelection,
                               EditorEditKind::silent, timestamp);
}

std::optional<EditorEditOperation> EditorUndoManager::redo(const QString& currentText,
                                                           EditorSelection currentSelection, Timestamp timestamp)
{
    if (m_redo.isEmpty()) {
        return std::nullopt;
    }
    materialize(currentText);
    Step redone = m_redo.takeLast();
    // Worked out before bridgeTo, which may set m_text to the document's text, while the redo step
    // fits only the history's own.
    QString after = redone.replacement.applied(m_text);
    // If the document differs, the new undo step starts from it, so that undoing the redo returns
    // to exactly that text.
    Replacement replacement = sameText(m_text, currentText) ? std::move(redone.replacement)
                                                             : Replacement::between(currentText, after);
    // The undo history ends at the current text, the start of the step it gets now.
    bridgeTo(currentText);
    m_text = after;
    // Pushed directly rather than through record, which would clear the redo steps still waiting.
    pushUndo({std::move(replacement), currentSelection, redone.afterSelection, redone.kind, timestamp});
    return EditorEditOperation(currentText, std::move(after), currentSelection, redone.afterSelection,
                               EditorEditKind::silent, timestamp);
}

} // namespace kestrova
