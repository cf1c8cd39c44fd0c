/*
 * Implements comparison, hashing and JSON conversion for the field types that navigation payloads
 * are made of. Comparison and hashing go through the canonical form, while encode and decode pass
 * text on as it is. The two sides of each pair must change together: whatever equal() accepts has
 * to hash alike.
 */
#include "NavigationHistoryDomain/NavigationValues.h"

namespace kestrova::navigation {

QString canonical(const QString& text)
{
    // Canonical composition; text already in that form (all ASCII, for one) comes back shared.
    return text.normalized(QString::NormalizationForm_C);
}

bool equal(const QString& left, const QString& right)
{
    // The plain comparison comes first to spare the normalisation when the texts already match.
    return left == right || canonical(left) == canonical(right);
}

namespace {

// Keys may differ in their composition too, so maps compare (and hash) in canonical form.
NavigationStringMap canonicalMap(const NavigationStringMap& map)
{
    NavigationStringMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Keys with one canonical form collapse into one entry, and the one later in key order
        // wins.
        result.insert(canonical(it.key()), canonical(it.value()));
    }
    return result;
}

} // namespace

bool equal(const NavigationStringMap& left, const NavigationStringMap& right)
{
    return left == right || canonicalMap(left) == canonicalMap(right);
}

size_t hash(const QString& text, size_t seed)
{
    return qHash(canonical(text), seed);
}

size_t hash(const NavigationStringMap& map, size_t seed)
{
    const NavigationStringMap entries = canonicalMap(map);
    size_t sum = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Adding makes the total independent of order, while combining key with value first ties
        // each value to its key.
        sum += combine(qHash(it.key()), qHash(it.value()));
    }
    return combine(combine(seed, static_cast<size_t>(entries.size())), sum);
}

JsonValue encode(const QString& text)
{
    return text;
}

JsonValue encode(qint64 value)
{
    return value;
}

JsonValue encode(const NavigationStringMap& map)
{
    JsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

void decode(const QJsonValue& value, QStringView key, QString& out)
{
    out = json::toString(value, key);
}

void decode(const QJsonValue& value, QStringView key, qint64& out)
{
    out = json::toInt64(value, key);
}

void decode(const QJsonValue& value, QStringView key, NavigationStringMap& out)
{
    const QJsonObject object = json::toObject(value, key);
    out.clear();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Passes the entry's own key, so {"a":1} is rejected with an error that names "a".
        out.insert(it.key(), json::toString(it.value(), it.key()));
    }
}

} // namespace kestrova::navigation
