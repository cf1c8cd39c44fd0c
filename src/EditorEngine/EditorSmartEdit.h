#pragma once

#include "EditorDomain/EditorSelection.h"

#include <QString>
#include <QStringView>

namespace kestrova {

// A smart edit (a new line, indenting, outdenting) as one replacement of the text it was worked out
// on: the units (location, length) give way to `inserted`, and `selection` is what to show in the new
// text. The replacement spans only the lines the edit touches, so whoever applies it can do so in
// place. Nothing replaced and nothing inserted means the text stays as it is.
struct EditorSmartEdit {
    qint64 location = 0;
    qint64 length = 0;
    QString inserted;
    EditorSelection selection;

    bool changesText() const { return length > 0 || !inserted.isEmpty(); }

    // The whole text after the edit, for a caller holding `text` (the text it was worked out on).
    QString appliedTo(QStringView text) const
    {
        QString result;
        result.reserve(text.size() - length + inserted.size());
        result.append(text.first(location));
        result.append(inserted);
        result.append(text.sliced(location + length));
        return result;
    }

    bool operator==(const EditorSmartEdit&) const = default;
};

} // namespace kestrova
