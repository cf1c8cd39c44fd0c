#pragma once

#include "AppMessagingDomain/Json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

// Field-level building blocks shared by the navigation values.
//
// Strings of navigation values compare by Unicode canonical equivalence: a precomposed "é" equals
// "e" followed by a combining acute accent, and both hash alike. The values keep the text they were
// given (and write it back unchanged); only comparison and hashing look at the canonical form.
//
// The payload structs of the navigation enumerations describe themselves with
//   static constexpr const char* name;               // the case name
//   static constexpr std::array<const char*, N> keys; // the payload keys, in order
//   auto fields() / fields() const;                  // std::tie of the payload fields, in order
// and the templates below derive equality, hashing and the one-key serialised form from that.

namespace kestrova {

// A map from string to string, as carried by metadata and custom targets.
using NavigationStringMap = QMap<QString, QString>;

namespace navigation {

QString canonical(const QString& text);

bool equal(const QString& left, const QString& right);
bool equal(const NavigationStringMap& left, const NavigationStringMap& right);
inline bool equal(qint64 left, qint64 right)
{
    return left == right;
}

size_t hash(const QString& text, size_t seed = 0);
// Independent of the order in which the entries were inserted.
size_t hash(const NavigationStringMap& map, size_t seed = 0);
inline size_t hash(qint64 value, size_t seed = 0)
{
    return ::qHash(value, seed);
}

inline size_t combine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

JsonValue encode(const QString& text);
JsonValue encode(qint64 value);
JsonValue encode(const NavigationStringMap& map);

void decode(const QJsonValue& value, QStringView key, QString& out);
void decode(const QJsonValue& value, QStringView key, qint64& out);
void decode(const QJsonValue& value, QStringView key, NavigationStringMap& out);

template <typename Payload>
bool fieldsEqual(const Payload& left, const Payload& right)
{
    const auto l = left.fields();
    const auto r = right.fields();
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (equal(std::get<I>(l), std::get<I>(r)) && ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(l)>>());
}

template <typename Payload>
size_t fieldsHash(const Payload& payload, size_t seed)
{
    std::apply([&](const auto&... field) { ((seed = combine(seed, hash(field))), ...); }, payload.fields());
    return seed;
}

// Same case and equal payloads.
template <typename... Payloads>
bool casesEqual(const std::variant<Payloads...>& left, const std::variant<Payloads...>& right)
{
    if (left.index() != right.index()) {
        return false;
    }
    return std::visit(
        [&](const auto& payload) {
            return fieldsEqual(payload, std::get<std::decay_t<decltype(payload)>>(right));
        },
        left);
}

// The case's position, then its payload fields in order.
template <typename... Payloads>
size_t caseHash(const std::variant<Payloads...>& value, size_t seed)
{
    seed = combine(seed, ::qHash(static_cast<quint64>(value.index())));
    return std::visit([&](const auto& payload) { return fieldsHash(payload, seed); }, value);
}

// {"<case>": {"<key>": <field>, ...}}
template <typename... Payloads>
JsonValue encodeCase(const std::variant<Payloads...>& value)
{
    return std::visit(
        [](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            JsonObject object;
            std::size_t index = 0;
            std::apply(
                [&](const auto&... field) {
                    ((object.insert(QString::fromLatin1(Payload::keys[index++]), encode(field))), ...);
                },
                payload.fields());
            return json::encodeCase(QString::fromLatin1(Payload::name), object);
        },
        value);
}

template <typename Payload>
Payload decodePayload(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, QString::fromLatin1(Payload::name));
    Payload payload{};
    std::size_t index = 0;
    std::apply(
        [&](auto&... field) {
            ((decode(json::required(object, QString::fromLatin1(Payload::keys[index])),
                     QString::fromLatin1(Payload::keys[index]), field),
              ++index),
             ...);
        },
        payload.fields());
    return payload;
}

// Exactly one key naming a case; keys naming no case are ignored.
template <typename Variant, typename... Payloads>
Variant decodeCase(const QJsonValue& value, QStringView typeName)
{
    static const QStringList names{QString::fromLatin1(Payloads::name)...};
    const json::DecodedCase decoded = json::decodeCase(value, names, typeName);
    std::optional<Variant> result;
    ((decoded.name == QLatin1String(Payloads::name) ? (result.emplace(decodePayload<Payloads>(decoded.payload)), true)
                                                    : false)
     || ...);
    return std::move(*result);
}

} // namespace navigation
} // namespace kestrova
