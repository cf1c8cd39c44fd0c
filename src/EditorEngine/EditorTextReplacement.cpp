/*
 * Narrows a requested replacement to the units that differ, then widens it again wherever an edge
 * would split a surrogate pair.
 */
#include "EditorEngine/EditorTextReplacement.h"

#include "EditorDomain/CanonicalText.h"
#include "EditorEngine/TextBuffer.h"

namespace kestrova {

EditorTextReplacement EditorTextReplacement::describing(const TextBuffer& before, qint64 location, qint64 length,
                                                        QStringView inserted)
{
    // Made for every keystroke: only the replaced units and the ones either side are read.
    const TextBuffer& text = before;
    location = before.clampedOffset(location);
    length = qBound<qint64>(0, length, text.utf16Length() - location);
    QString scratch;
    const QStringView removedUnits = before.view(location, length, scratch);
    // Replacing "abc" at 10 by "abXc" gives prefix 2 and suffix 1, so the result is an insertion
    // of "X" at 12 with nothing removed.
    qsizetype prefix = editor::commonPrefixLength(removedUnits, inserted);
    if (prefix == removedUnits.size() && prefix == inserted.size()) {
        return {before.revision(), EditorTextRange{location, 0}, before.range(EditorTextRange{location, 0}), {}, {}};
    }
    // Two different pairs can share their high half; the prefix then gives it back so that the
    // pair is replaced whole.
    if (prefix > 0 && QChar::isHighSurrogate(removedUnits[prefix - 1].unicode())) {
        --prefix;
    }
    qsizetype suffix = editor::commonSuffixLength(removedUnits, inserted, prefix);
    if (suffix > 0 && QChar::isLowSurrogate(removedUnits[removedUnits.size() - suffix].unicode())) {
        --suffix;
    }
    qint64 start = location + prefix;
    qint64 count = length - prefix - suffix;
    QString units = inserted.sliced(prefix, inserted.size() - prefix - suffix).toString();
    // The requested range may itself begin or end inside a pair. The outer half does not change,
    // so it joins both the removed and the inserted units.
    if (start > 0 && QChar::isHighSurrogate(text.at(start - 1).unicode())) {
        units.prepend(text.at(start - 1));
        --start;
        ++count;
    }
    if (start + count < text.utf16Length() && QChar::isLowSurrogate(text.at(start + count).unicode())) {
        units.append(text.at(start + count));
        ++count;
    }
    const EditorTextRange range{start, count};
    return {before.revision(), range, before.range(range), text.mid(start, count), std::move(units)};
}

} // namespace kestrova
