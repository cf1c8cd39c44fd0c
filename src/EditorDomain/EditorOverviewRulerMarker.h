#pragma once

#include "EditorDomain/EditorDecorationLayer.h"
#include "EditorDomain/EditorDecorationSeverity.h"

#include <QString>

#include <optional>

namespace kestrova {

// A line marked in the overview ruler. The constructor raises a line below 1 to 1 and, without an
// id, names the marker "<layer raw value>-<line>-<severity or none>"; decoding keeps what it reads.
// Serialised as {"id", "line", "layer": integer, "severity"}; the severity is left out when absent.
struct EditorOverviewRulerMarker {
    QString id;
    qint64 line = 1;
    EditorDecorationLayer layer = EditorDecorationLayer::selection;
    std::optional<EditorDecorationSeverity> severity;

    EditorOverviewRulerMarker() = default;
    EditorOverviewRulerMarker(std::optional<QString> id, qint64 line, EditorDecorationLayer layer,
                              std::optional<EditorDecorationSeverity> severity = std::nullopt);

    JsonValue toJson() const;
    static EditorOverviewRulerMarker fromJson(const QJsonValue& value);

    bool operator==(const EditorOverviewRulerMarker& other) const;
};

} // namespace kestrova
