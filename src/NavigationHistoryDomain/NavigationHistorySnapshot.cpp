/*
 * Converts a history snapshot to JSON and back, handing each location to NavigationLocation's own
 * conversion. Both stacks pass through one pair of helpers that keep the entry order, because
 * position decides where Back and Forward lead. The same three keys are used in both directions,
 * so a change to one side must be made on the other.
 */
#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"

namespace kestrova {

namespace {

JsonArray encodeStack(const QList<NavigationLocation>& stack)
{
    JsonArray array;
    for (const auto& location : stack) {
        array.append(location.toJson());
    }
    return array;
}

QList<NavigationLocation> decodeStack(const QJsonObject& object, const QString& key)
{
    QList<NavigationLocation> stack;
    for (const auto& element : json::requiredArray(object, key)) {
        stack.append(NavigationLocation::fromJson(element));
    }
    return stack;
}

} // namespace

JsonValue NavigationHistorySnapshot::toJson() const
{
    JsonObject object;
    // An empty stack is still written, as [], whereas an unset `current` leaves its key out.
    object.insert(QStringLiteral("backStack"), encodeStack(backStack));
    object.insertIfPresent(QStringLiteral("current"), current,
                           [](const NavigationLocation& location) { return location.toJson(); });
    object.insert(QStringLiteral("forwardStack"), encodeStack(forwardStack));
    return object;
}

NavigationHistorySnapshot NavigationHistorySnapshot::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"NavigationHistorySnapshot");
    NavigationHistorySnapshot snapshot;
    snapshot.backStack = decodeStack(object, QStringLiteral("backStack"));
    if (const auto current = json::optional(object, QStringLiteral("current"))) {
        snapshot.current = NavigationLocation::fromJson(*current);
    }
    snapshot.forwardStack = decodeStack(object, QStringLiteral("forwardStack"));
    return snapshot;
}

} // namespace kestrova
