/*
 * Maps the mode to and from strings and JSON through one table that both directions share, so a
 * changed string alters the written form, the accepted form and the hash together.
 */
#include "EditorDomain/EditorMode.h"

namespace kestrova {

namespace {
constexpr std::pair<EditorMode, const char*> kRaw[] = {
    {EditorMode::insert, "insert"},
    {EditorMode::normal, "normal"},
    {EditorMode::visual, "visual"},
};
} // namespace

QString rawValue(EditorMode mode)
{
    return json::encodeRawValue(mode, kRaw);
}

std::optional<EditorMode> editorModeFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

JsonValue toJson(EditorMode mode)
{
    return rawValue(mode);
}

EditorMode editorModeFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"EditorMode");
}

} // namespace kestrova
