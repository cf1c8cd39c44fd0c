#pragma once

#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorTextRange.h"

#include <QString>
#include <QStringView>

namespace kestrova {

class TextBuffer;

// One edit as the editor made it: `inserted` took the place of the units `replaced` (at the positions
// `replacedPositions`), which were `removed`, of the text of revision `beforeRevision`
// (`TextBuffer::revision`). Whoever follows the text along applies it only when its own text is of
// that very revision, so an edit it missed can never be taken for this one. Everything about the text
// before that a follower needs travels with it, so that the text before is never needed again.
struct EditorTextReplacement {
    quint64 beforeRevision = 0;
    EditorTextRange replaced;
    EditorRange replacedPositions;
    QString removed;
    QString inserted;

    // Whether it changes nothing.
    bool isEmpty() const { return removed.isEmpty() && inserted.isEmpty(); }

    // Replacing `length` units at `location` of `before` by `inserted` (both clamped to the text),
    // described by the units that really differ, as comparing the whole texts would find them, and
    // never between the two halves of a surrogate pair: the description takes the whole pair. Empty
    // when the units put in are the units taken out.
    static EditorTextReplacement describing(const TextBuffer& before, qint64 location, qint64 length,
                                            QStringView inserted);
};

} // namespace kestrova
