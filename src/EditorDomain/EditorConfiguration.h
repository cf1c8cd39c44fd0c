#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorCursorStyle.h"
#include "EditorDomain/EditorLineNumberMode.h"
#include "EditorDomain/EditorRenderLineHighlight.h"
#include "EditorDomain/EditorWordWrap.h"

#include <QtGlobal>

namespace kestrova {

// The presentation settings of one editor view. There is no default: every field is given when a
// configuration is made. The constructor raises `tabSize` and `wordWrapColumn` below 1 to 1 and a
// `lineHeight` below 1.0, or not a number, to 1.0. Assigning a field afterwards, and decoding, skip
// these limits; `limited()` applies them again for readers that rely on them (anything dividing by
// the tab size, say).
// Equality compares the eleven fields; the line height compares as a floating-point number, so a
// configuration whose line height is not a number is not equal to itself. Not hashable.
// Serialised as an object of the eleven fields in declared order, the enumerations as their raw
// values; every key is required.
struct EditorConfiguration {
    qint64 tabSize;
    bool insertSpaces;
    double lineHeight;
    EditorWordWrap wordWrap;
    qint64 wordWrapColumn;
    EditorLineNumberMode lineNumbers;
    EditorCursorStyle cursorStyle;
    EditorRenderLineHighlight renderLineHighlight;
    bool minimapEnabled;
    bool glyphMarginEnabled;
    bool guidesEnabled;

    EditorConfiguration(qint64 tabSize, bool insertSpaces, double lineHeight, EditorWordWrap wordWrap,
                        qint64 wordWrapColumn, EditorLineNumberMode lineNumbers, EditorCursorStyle cursorStyle,
                        EditorRenderLineHighlight renderLineHighlight, bool minimapEnabled, bool glyphMarginEnabled,
                        bool guidesEnabled);

    // This configuration with the constructor's limits applied to its current fields.
    EditorConfiguration limited() const;

    JsonValue toJson() const;
    // Keeps the numbers it reads, without the constructor's limits.
    static EditorConfiguration fromJson(const QJsonValue& value);

    bool operator==(const EditorConfiguration&) const = default;
};

} // namespace kestrova
