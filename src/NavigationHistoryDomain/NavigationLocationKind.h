#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// What kind of place a location is. Independent of the location's target case: a document's kind is
// `document` while its target is a `file`. Serialised as its raw string.
enum class NavigationLocationKind {
    document,
    virtualDocument,
    terminalSession,
    editorTab,
    window,
    workspace,
    gitDiff,
    searchResult,
    custom,
};

inline constexpr std::pair<NavigationLocationKind, const char*> kNavigationLocationKindRawValues[] = {
    {NavigationLocationKind::document, "document"},
    {NavigationLocationKind::virtualDocument, "virtualDocument"},
    {NavigationLocationKind::terminalSession, "terminalSession"},
    {NavigationLocationKind::editorTab, "editorTab"},
    {NavigationLocationKind::window, "window"},
    {NavigationLocationKind::workspace, "workspace"},
    {NavigationLocationKind::gitDiff, "gitDiff"},
    {NavigationLocationKind::searchResult, "searchResult"},
    {NavigationLocationKind::custom, "custom"},
};

inline QString rawValue(NavigationLocationKind kind)
{
    return json::encodeRawValue(kind, kNavigationLocationKindRawValues);
}

// Exact match of a raw string; anything else is no kind.
inline std::optional<NavigationLocationKind> navigationLocationKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kNavigationLocationKindRawValues);
}

inline JsonValue toJson(NavigationLocationKind kind)
{
    return rawValue(kind);
}

inline NavigationLocationKind navigationLocationKindFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kNavigationLocationKindRawValues, u"NavigationLocationKind");
}

inline size_t qHash(NavigationLocationKind kind, size_t seed = 0)
{
    return qHash(rawValue(kind), seed);
}

} // namespace kestrova
