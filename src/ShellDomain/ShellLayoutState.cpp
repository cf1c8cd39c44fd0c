/*
 * Builds the panel states and converts the whole window layout to and from JSON. The constructors
 * with arguments clamp sizes, while reading fills a default-constructed state field by field and
 * keeps the size found in the input. ShellLayoutState hands each panel to that panel's own toJson
 * or fromJson and adds the status bar flag. A key that is absent or of the wrong type ends the
 * read with a JsonDecodingError.
 */
#include "ShellDomain/ShellLayoutState.h"

#include "ShellDomain/ShellMetrics.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Follows the same rule as the helper in ShellLayoutService.cpp; the two must stay alike so that a
// constructed panel and a resized one obey the same limits.
double clamped(double value, double minimum, double maximum)
{
    return std::isnan(value) ? minimum : std::max(minimum, std::min(value, maximum));
}

} // namespace

// Inside the initialisers the bare names mean the parameters, so the clamp works on the width
// passed in, not on the member being set.
ShellSidePanelState::ShellSidePanelState(bool isVisible, double width, std::optional<QString> activeRole)
    : isVisible(isVisible)
    , width(clamped(width, ShellMetrics::sidePanelMinWidth, ShellMetrics::sidePanelMaxWidth))
    , activeRole(std::move(activeRole))
{
}

JsonValue ShellSidePanelState::toJson() const
{
    JsonObject object{{QStringLiteral("isVisible"), isVisible}, {QStringLiteral("width"), width}};
    // An absent role leaves the key out altogether, while an empty string is still written, so the
    // two stay distinct after reading.
    object.insertIfPresent(QStringLiteral("activeRole"), activeRole);
    return object;
}

ShellSidePanelState ShellSidePanelState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"ShellSidePanelState");
    // Starting from the default constructor avoids the clamp: a stored width of 1000 comes back as
    // 1000, not 520.
    ShellSidePanelState state;
    state.isVisible = json::requiredBool(object, QStringLiteral("isVisible"));
    state.width = json::requiredDouble(object, QStringLiteral("width"));
    // A null value reads like an absent key; another type, such as a number, is an error.
    state.activeRole = json::optionalString(object, QStringLiteral("activeRole"));
    return state;
}

ShellBottomPanelState::ShellBottomPanelState(bool isVisible, double height, std::optional<QString> activeKind)
    : isVisible(isVisible)
    , height(clamped(height, ShellMetrics::bottomPanelMinHeight, ShellMetrics::bottomPanelMaxHeight))
    , activeKind(std::move(activeKind))
{
}

JsonValue ShellBottomPanelState::toJson() const
{
    JsonObject object{{QStringLiteral("isVisible"), isVisible}, {QStringLiteral("height"), height}};
    object.insertIfPresent(QStringLiteral("activeKind"), activeKind);
    return object;
}

ShellBottomPanelState ShellBottomPanelState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"ShellBottomPanelState");
    ShellBottomPanelState state;
    state.isVisible = json::requiredBool(object, QStringLiteral("isVisible"));
    state.height = json::requiredDouble(object, QStringLiteral("height"));
    state.activeKind = json::optionalString(object, QStringLiteral("activeKind"));
    return state;
}

JsonValue ShellLayoutState::toJson() const
{
    // The entries appear in the JSON text in this order, which the tests compare literally.
    return JsonObject{
        {QStringLiteral("leftPanel"), leftPanel.toJson()},
        {QStringLiteral("rightPanel"), rightPanel.toJson()},
        {QStringLiteral("bottomPanel"), bottomPanel.toJson()},
        {QStringLiteral("isStatusBarVisible"), isStatusBarVisible},
    };
}

ShellLayoutState ShellLayoutState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"ShellLayoutState");
    // Filled locally and returned only when all four parts have been read, so a failure part way
    // hands the caller no half-read layout.
    ShellLayoutState state;
    state.leftPanel = ShellSidePanelState::fromJson(json::required(object, QStringLiteral("leftPanel")));
    state.rightPanel = ShellSidePanelState::fromJson(json::required(object, QStringLiteral("rightPanel")));
    state.bottomPanel = ShellBottomPanelState::fromJson(json::required(object, QStringLiteral("bottomPanel")));
    state.isStatusBarVisible = json::requiredBool(object, QStringLiteral("isStatusBarVisible"));
    return state;
}

} // namespace kestrova
