#pragma once

#include <QtGlobal>

namespace kestrova {

// A span of the whole text in UTF-16 code units: a 0-based location and a length. Stored as given.
struct EditorTextRange {
    qint64 location = 0;
    qint64 length = 0;

    // The offset just past the span.
    qint64 end() const { return location + length; }

    bool operator==(const EditorTextRange&) const = default;
};

} // namespace kestrova
