#pragma once

#include "EditorDomain/EditorComparisonLineKind.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// One line of a comparison hunk, identified by `id`. `oldLine` is its number on the left side and
// `newLine` on the right; an inserted line has no old number, a deleted one no new number, and a
// metadata line neither. `text` is the line without its line break.
// Serialised as {"id", "kind", "oldLine", "newLine", "text"}; the line numbers are left out when
// absent, and read as absent when missing or null.
struct EditorComparisonLine {
    QString id;
    EditorComparisonLineKind kind = EditorComparisonLineKind::context;
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    QString text;

    EditorComparisonLine() = default;
    EditorComparisonLine(QString id, EditorComparisonLineKind kind, std::optional<qint64> oldLine,
                         std::optional<qint64> newLine, QString text)
        : id(std::move(id))
        , kind(kind)
        , oldLine(oldLine)
        , newLine(newLine)
        , text(std::move(text))
    {
    }

    JsonValue toJson() const;
    static EditorComparisonLine fromJson(const QJsonValue& value);

    bool operator==(const EditorComparisonLine& other) const
    {
        return editor::textEqual(id, other.id) && kind == other.kind && oldLine == other.oldLine
            && newLine == other.newLine && editor::textEqual(text, other.text);
    }
};

} // namespace kestrova
