#pragma once

#include "AppMessagingDomain/Json.h"

#include <QtGlobal>

namespace kestrova {

// A selection in the whole text: a 0-based UTF-16 offset and a UTF-16 length. The constructor raises
// negative values to 0; decoding keeps whatever numbers it reads. Not hashable.
// Serialised as {"location": integer, "length": integer}.
struct EditorSelection {
    qint64 location = 0;
    qint64 length = 0;

    EditorSelection() = default;
    EditorSelection(qint64 location, qint64 length)
        : location(qMax<qint64>(location, 0))
        , length(qMax<qint64>(length, 0))
    {
    }

    // The values exactly as given, without clamping (what decoding produces).
    static EditorSelection unclamped(qint64 location, qint64 length)
    {
        EditorSelection selection;
        selection.location = location;
        selection.length = length;
        return selection;
    }

    JsonValue toJson() const;
    static EditorSelection fromJson(const QJsonValue& value);

    bool operator==(const EditorSelection&) const = default;
};

} // namespace kestrova
