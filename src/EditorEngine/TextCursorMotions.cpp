/*
 * Sorts UTF-16 units into character classes and moves the caret by comparing the classes of
 * neighbouring units. The word motions start from the selection's location, ignore its length, and
 * find a word's limits in two ways: a unit of class `other`, or a split reported by isBoundary.
 * Forward and backward motions share that one rule and differ only in when capitals run on into
 * lower case. The vertical motion uses no classes and works from the line starts of the document's
 * buffer. Nothing is stored between calls.
 */
#include "EditorEngine/TextCursorMotions.h"

#include <QChar>

namespace kestrova::TextCursorMotions {

namespace {

using Class = TextCharacterClass;

// Plain range tests settle the ASCII letters, digits and underscore, and Qt's Unicode categories
// are asked only for what is left.
Class classOf(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9') {
        return Class::digit;
    }
    if (unit >= u'A' && unit <= u'Z') {
        return Class::upper;
    }
    if (unit >= u'a' && unit <= u'z') {
        return Class::lower;
    }
    if (unit == u'_') {
        return Class::underscore;
    }
    if (QChar::isSurrogate(unit)) {
        return Class::other;
    }
    const QChar::Category category = QChar::category(char32_t(unit));
    switch (category) {
    case QChar::Letter_Lowercase:
        return Class::lower;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
        return Class::upper;
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return Class::otherLetter;
    default:
        return Class::other;
    }
}

bool isWord(Class value)
{
    return value != Class::other;
}

// Whether a word splits between two adjacent word units of classes `before` and `after`. Going
// forward, a run of capitals followed by lower case stays one word when the motion started on a
// capital (`start`); going backward, whenever the capital directly precedes the lower case.
bool isBoundary(Class before, Class after, bool capitalRunsOn)
{
    // Tested first, so that an underscore joins whatever stands beside it: foo_bar and a_1 are one
    // word each.
    if (after == Class::underscore || before == Class::underscore) {
        return false;
    }
    if (before == Class::lower && after == Class::upper) {
        return true;
    }
    if (before == after) {
        return false;
    }
    // Two different classes split unless capitals may run on into lower case. In value2 the step
    // from e to 2 splits; in XMLParser the step from P to a does not when the motion began on the
    // X.
    return !(capitalRunsOn && after == Class::lower);
}

bool isForwardBoundary(Class before, Class after, Class start)
{
    return isBoundary(before, after, start == Class::upper);
}

bool isBackwardBoundary(Class before, Class after)
{
    // Here the unit before decides, not the start of the motion: going back through XMLParser, a
    // joins P, and the capitals before P are of one class, so the walk reaches the X.
    return isBoundary(before, after, before == Class::upper);
}

EditorSelection caret(qint64 offset)
{
    return EditorSelection(offset, 0);
}

} // namespace

TextCharacterClass characterClass(const TextDocument& document, qint64 index)
{
    const QString& text = document.text();
    if (index < 0 || index >= text.size()) {
        return Class::other;
    }
    return classOf(text[index].unicode());
}

bool isWordUnit(const TextDocument& document, qint64 index)
{
    return isWord(characterClass(document, index));
}

EditorSelection nextWordStart(const TextDocument& document, EditorSelection selection)
{
    const qint64 length = document.text().size();
    qint64 index = qMax<qint64>(selection.location, 0);
    if (index >= length) {
        return selection;
    }
    const Class start = characterClass(document, index);
    if (isWord(start)) {
        for (;;) {
            const qint64 next = index + 1;
            if (next >= length) {
                index = next;
                break;
            }
            const Class nextClass = characterClass(document, next);
            // `start` keeps the class the motion began on for the whole run. From the f of fooBar
            // the split between o and B ends the run at index 3.
            if (!isWord(nextClass) || isForwardBoundary(characterClass(document, index), nextClass, start)) {
                index = next;
                break;
            }
            index = next;
        }
    }
    // After a split inside a word the index already stands on a word unit and nothing is skipped.
    // In "foo bar" the run ends at 3 and this steps to 4.
    while (index < length && !isWordUnit(document, index)) {
        ++index;
    }
    return caret(qMin(index, length));
}

EditorSelection wordEnd(const TextDocument& document, EditorSelection selection)
{
    const qint64 length = document.text().size();
    qint64 index = qMax<qint64>(selection.location, 0);
    if (index >= length) {
        return selection;
    }
    while (index < length && !isWordUnit(document, index)) {
        ++index;
    }
    // When no word unit is left, index equals the length. characterClass answers `other` for it,
    // the loop below does not run, and the caret lands at the end of the text.
    const Class start = characterClass(document, index);
    while (index + 1 < length) {
        const qint64 next = index + 1;
        const Class nextClass = characterClass(document, next);
        if (!isWord(nextClass) || isForwardBoundary(characterClass(document, index), nextClass, start)) {
            // Stops before stepping over the split, so the caret stays on the word's last unit:
            // value2 from 0 gives 4, where nextWordStart gives 5.
            break;
        }
        index = next;
    }
    return caret(qMin(index, length));
}

EditorSelection previousWordStart(const TextDocument& document, EditorSelection selection)
{
    if (selection.location < 0) {
        return selection;
    }
    const qint64 end = qMin<qint64>(selection.location, document.text().size());
    if (end < 1) {
        return selection;
    }
    if (end == 1) {
        return caret(0);
    }
    // Begins on the unit before the caret, so a caret at a word's start goes to the word before.
    // In "foo bar" a caret at 4 looks at 3, skips the space and ends at 0.
    qint64 index = end - 1;
    while (index >= 1 && !isWordUnit(document, index)) {
        --index;
    }
    if (index < 1) {
        return caret(0);
    }
    while (index >= 1) {
        const Class before = characterClass(document, index - 1);
        if (!isWord(before) || isBackwardBoundary(before, characterClass(document, index))) {
            break;
        }
        --index;
    }
    return caret(index);
}

EditorSelection moveVertically(const TextDocument& document, EditorSelection selection, qint64 delta)
{
    const TextBuffer& buffer = document.buffer();
    // Lines count from 0 in this function and from 1 in the buffer, hence the ones added and
    // subtracted.
    const auto starts = [&buffer](qint64 index) { return buffer.lineStartOffset(index + 1); };
    const qint64 length = buffer.utf16Length();
    const qint64 offset = buffer.clampedOffset(selection.location);
    const qint64 line = buffer.position(offset).line - 1;
    const qint64 lineStart = starts(line);
    const qint64 column = offset - lineStart;

    qint64 target = 0;
    if (delta <= 0) {
        if (lineStart == 0) {
            return selection;
        }
        // The unit just before this line's start belongs to the break that ends the line above.
        target = buffer.position(lineStart - 1).line - 1;
    } else {
        const qint64 lineEnd = line + 1 < buffer.lineCount() ? starts(line + 1) : length;
        // This also holds for an empty last line after a closing break: the caret does not move
        // down into it.
        if (lineEnd >= length) {
            return selection;
        }
        target = buffer.position(lineEnd).line - 1;
    }
    // From column 5 to a line of three units the caret lands on column 2; an empty line would give
    // -1, which is raised to 0.
    const qint64 lastColumn = qMax<qint64>(buffer.lineContentLength(target + 1) - 1, 0);
    return caret(starts(target) + qMin(column, lastColumn));
}

} // namespace kestrova::TextCursorMotions
