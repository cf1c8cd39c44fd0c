/*
 * Implements equality, hashing and JSON conversion for a location, each walking the fields in
 * declaration order. A field added to the struct has to be added here by hand, in all four
 * functions, or it is ignored in comparisons or lost on a round trip. Equal locations must also
 * hash equally, so the hash may draw only on what equality compares.
 */
#include "NavigationHistoryDomain/NavigationLocation.h"

namespace kestrova {

bool NavigationLocation::operator==(const NavigationLocation& other) const
{
    // The has_value() comparison must come before the dereferences: with "a" against no subtitle
    // it ends the chain as false. Once both sides agree, `!subtitle` covers the case where both
    // are unset, so neither empty optional is read.
    return id == other.id && kind == other.kind && navigation::equal(title, other.title)
        && subtitle.has_value() == other.subtitle.has_value()
        && (!subtitle || navigation::equal(*subtitle, *other.subtitle)) && target == other.target
        && selection == other.selection && metadata == other.metadata;
}

size_t qHash(const NavigationLocation& location, size_t seed)
{
    using navigation::combine;
    seed = combine(seed, qHash(location.id));
    seed = combine(seed, qHash(location.kind));
    seed = combine(seed, navigation::hash(location.title));
    // An unset subtitle contributes 0, while a set one mixes in a 1 first, so that presence itself
    // feeds the hash; `selection` follows the same pattern.
    seed = combine(seed, location.subtitle ? combine(1, navigation::hash(*location.subtitle)) : 0);
    seed = combine(seed, qHash(location.target));
    seed = combine(seed, location.selection ? combine(1, qHash(*location.selection)) : 0);
    return combine(seed, qHash(location.metadata));
}

JsonValue NavigationLocation::toJson() const
{
    JsonObject object;
    object.insert(QStringLiteral("id"), id.toJson());
    // The qualifier is needed because the member toJson() hides the free function of that name
    // inside this class.
    object.insert(QStringLiteral("kind"), kestrova::toJson(kind));
    object.insert(QStringLiteral("title"), title);
    object.insertIfPresent(QStringLiteral("subtitle"), subtitle);
    object.insert(QStringLiteral("target"), target.toJson());
    object.insertIfPresent(QStringLiteral("selection"), selection,
                           [](const NavigationSelection& value) { return value.toJson(); });
    object.insert(QStringLiteral("metadata"), metadata.toJson());
    return object;
}

NavigationLocation NavigationLocation::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"NavigationLocation");
    NavigationLocation location;
    location.id = NavigationLocationID::fromJson(json::required(object, QStringLiteral("id")));
    location.kind = navigationLocationKindFromJson(json::required(object, QStringLiteral("kind")));
    location.title = json::requiredString(object, QStringLiteral("title"));
    location.subtitle = json::optionalString(object, QStringLiteral("subtitle"));
    location.target = NavigationTarget::fromJson(json::required(object, QStringLiteral("target")));
    if (const auto selection = json::optional(object, QStringLiteral("selection"))) {
        location.selection = NavigationSelection::fromJson(*selection);
    }
    location.metadata = NavigationMetadata::fromJson(json::required(object, QStringLiteral("metadata")));
    return location;
}

} // namespace kestrova
