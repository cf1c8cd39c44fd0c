#pragma once

#include "EditorDomain/EditorDecorationLayer.h"
#include "EditorDomain/EditorDecorationRangeBehavior.h"
#include "EditorDomain/EditorDecorationSeverity.h"
#include "EditorDomain/EditorRange.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrova {

// A range of text marked on one layer. Identified by its UUID; not hashable.
// Serialised as {"id": UUID text, "range", "layer": integer, "behavior", "severity", "message",
// "payload"}; the last three are left out when absent.
struct EditorDecoration {
    QUuid id;
    EditorRange range;
    EditorDecorationLayer layer = EditorDecorationLayer::selection;
    EditorDecorationRangeBehavior behavior = EditorDecorationRangeBehavior::closed;
    std::optional<EditorDecorationSeverity> severity;
    std::optional<QString> message;
    std::optional<QString> payload;

    JsonValue toJson() const;
    static EditorDecoration fromJson(const QJsonValue& value);

    bool operator==(const EditorDecoration& other) const;
};

} // namespace kestrova
