/*
 * Turns the line layout preference into its raw string and JSON, and back. Writing, lookup and
 * decoding share one table, so the directions cannot drift apart.
 */
#include "EditorDomain/EditorLineLayoutPreference.h"

namespace kestrova {

namespace {
using Preference = EditorLineLayoutPreference;
// Changing a string here changes the written JSON and also the hash, which qHash takes over the
// raw value.
constexpr std::pair<Preference, const char*> kRaw[] = {
    {Preference::horizontalScroll, "horizontalScroll"},
    {Preference::fullLineWidth, "fullLineWidth"},
};
} // namespace

const std::array<EditorLineLayoutPreference, 2>& allEditorLineLayoutPreferences()
{
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<EditorLineLayoutPreference, 2> all{Preference::horizontalScroll,
                                                                   Preference::fullLineWidth};
    return all;
}

QString rawValue(EditorLineLayoutPreference preference)
{
    return json::encodeRawValue(preference, kRaw);
}

std::optional<EditorLineLayoutPreference> editorLineLayoutPreferenceFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

JsonValue toJson(EditorLineLayoutPreference preference)
{
    return rawValue(preference);
}

EditorLineLayoutPreference editorLineLayoutPreferenceFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"EditorLineLayoutPreference");
}

} // namespace kestrova
