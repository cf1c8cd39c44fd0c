#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>

#include <optional>

namespace kestrova {

// The layer a decoration is drawn on. The raw values fall by 10 from selection (100) to breakpoint
// (10); layers order by raw value, so breakpoint is the lowest and selection the highest.
// Serialised as the raw value, a JSON integer.
enum class EditorDecorationLayer : int {
    selection = 100,
    currentLine = 90,
    diagnostic = 80,
    searchMatch = 70,
    reference = 60,
    bracketMatch = 50,
    gitChange = 40,
    inlineHint = 30,
    codeLens = 20,
    breakpoint = 10,
};

inline int rawValue(EditorDecorationLayer layer)
{
    return static_cast<int>(layer);
}
// Only the ten raw values name a layer.
std::optional<EditorDecorationLayer> editorDecorationLayerFromRawValue(qint64 raw);

inline size_t qHash(EditorDecorationLayer layer, size_t seed = 0)
{
    return ::qHash(rawValue(layer), seed);
}

JsonValue toJson(EditorDecorationLayer layer);
EditorDecorationLayer editorDecorationLayerFromJson(const QJsonValue& value);

} // namespace kestrova
