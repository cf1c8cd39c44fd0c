#pragma once

#include "EditorDomain/EditorGutterLane.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

namespace kestrova {

// A gutter mark as the gutter draws it: one line, one lane, a visual kind, a priority (higher first
// where producers' items are merged) and an optional tooltip. The constructor raises a line below 1
// to 1. Not hashable, not serialised.
struct GutterItem {
    // A colour the gutter view picks when it draws the item. Raw values are the case names.
    enum class ColorName { error, warning, info, breakpoint, gitAddition, gitDeletion, gitModification, accent, secondary };

    struct Kind {
        struct FilledCircle {
            ColorName color;
            bool operator==(const FilledCircle&) const = default;
        };
        struct Icon {
            QString name;
            std::optional<ColorName> color;
            bool operator==(const Icon& other) const;
        };
        struct FoldIndicator {
            bool isFolded;
            bool operator==(const FoldIndicator&) const = default;
        };
        struct TextBadge {
            QString text;
            std::optional<ColorName> color;
            bool operator==(const TextBadge& other) const;
        };
        struct Custom {
            QString description;
            bool operator==(const Custom& other) const;
        };

        using Value = std::variant<FilledCircle, Icon, FoldIndicator, TextBadge, Custom>;
        Value value;

        static Kind filledCircle(ColorName color) { return {FilledCircle{color}}; }
        static Kind icon(QString name, std::optional<ColorName> color = std::nullopt)
        {
            return {Icon{std::move(name), color}};
        }
        static Kind foldIndicator(bool isFolded) { return {FoldIndicator{isFolded}}; }
        static Kind textBadge(QString text, std::optional<ColorName> color = std::nullopt)
        {
            return {TextBadge{std::move(text), color}};
        }
        static Kind custom(QString description) { return {Custom{std::move(description)}}; }

        bool operator==(const Kind&) const = default;
    };

    QString id;
    qint64 line = 1;
    EditorGutterLane lane = EditorGutterLane::glyphMargin;
    Kind kind = Kind::custom(QString());
    qint64 priority = 0;
    std::optional<QString> tooltip;

    GutterItem() = default;
    GutterItem(QString id, qint64 line, EditorGutterLane lane, Kind kind, qint64 priority,
               std::optional<QString> tooltip)
        : id(std::move(id))
        , line(qMax<qint64>(line, 1))
        , lane(lane)
        , kind(std::move(kind))
        , priority(priority)
        , tooltip(std::move(tooltip))
    {
    }

    bool operator==(const GutterItem& other) const;
};

QString rawValue(GutterItem::ColorName color);
std::optional<GutterItem::ColorName> gutterItemColorNameFromRawValue(const QString& raw);

inline size_t qHash(GutterItem::ColorName color, size_t seed = 0)
{
    return ::qHash(rawValue(color), seed);
}

} // namespace kestrova
