#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// How a markdown document is shown: as its source text, or rendered while it is edited.
// Raw values are the case names, matched exactly; serialised as the raw value.
enum class MarkdownViewStyle { source, live };

QString rawValue(MarkdownViewStyle style);
std::optional<MarkdownViewStyle> markdownViewStyleFromRawValue(const QString& raw);

inline size_t qHash(MarkdownViewStyle style, size_t seed = 0)
{
    return ::qHash(rawValue(style), seed);
}

JsonValue toJson(MarkdownViewStyle style);
MarkdownViewStyle markdownViewStyleFromJson(const QJsonValue& value);

} // namespace kestrova
