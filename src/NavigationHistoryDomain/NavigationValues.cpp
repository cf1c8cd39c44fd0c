#include "NavigationHistoryDomain/NavigationValues.h"

namespace kestrova::navigation {

QString canonical(const QString& text)
{
    // Canonical composition; text already in that form (all ASCII, for one) comes back shared.
    return text.normalized(QString::NormalizationForm_C);
}

bool equal(const QString& left, const QString& right)
{
    return left == right || canonical(left) == canonical(right);
}

bool equal(const NavigationStringMap& left, const NavigationStringMap& right)
{
    if (left.size() != right.size()) {
        return false;
    }
    if (left == right) {
        return true;
    }
    // Keys may differ in their composition too, so compare the canonical maps.
    const auto canonicalMap = [](const NavigationStringMap& map) {
        NavigationStringMap result;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            result.insert(canonical(it.key()), canonical(it.value()));
        }
        return result;
    };
    return canonicalMap(left) == canonicalMap(right);
}

size_t hash(const QString& text, size_t seed)
{
    return qHash(canonical(text), seed);
}

size_t hash(const NavigationStringMap& map, size_t seed)
{
    size_t sum = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        sum += combine(hash(it.key()), hash(it.value()));
    }
    return combine(combine(seed, static_cast<size_t>(map.size())), sum);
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
        out.insert(it.key(), json::toString(it.value(), it.key()));
    }
}

} // namespace kestrova::navigation
