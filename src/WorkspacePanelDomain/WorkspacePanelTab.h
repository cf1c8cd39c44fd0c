#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestrova {

// The panel's tabs, in the order they are shown. Serialised as the case name.
enum class WorkspacePanelTab { files, search, sourceControl };

namespace workspacePanelTab {
// Every tab, in display order.
inline constexpr WorkspacePanelTab kAllCases[] = {WorkspacePanelTab::files, WorkspacePanelTab::search,
                                                  WorkspacePanelTab::sourceControl};
inline constexpr std::pair<WorkspacePanelTab, const char*> kRawValues[] = {
    {WorkspacePanelTab::files, "files"},
    {WorkspacePanelTab::search, "search"},
    {WorkspacePanelTab::sourceControl, "sourceControl"},
};
inline QString rawValue(WorkspacePanelTab value)
{
    return json::encodeRawValue(value, kRawValues);
}
inline JsonValue toJson(WorkspacePanelTab value)
{
    return rawValue(value);
}
// Accepts exactly the raw strings; anything else is a JsonDecodingError.
inline WorkspacePanelTab fromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRawValues, u"WorkspacePanelTab");
}
} // namespace workspacePanelTab

// Hashed as the raw string.
inline size_t qHash(WorkspacePanelTab value, size_t seed = 0)
{
    return qHash(workspacePanelTab::rawValue(value), seed);
}

} // namespace kestrova
