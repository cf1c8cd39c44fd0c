#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

// Serialised forms of domain values.
//
// Writing goes through JsonValue, whose objects keep their keys in insertion order, because several
// forms fix the order of their keys. Reading goes through QJsonValue (order does not matter there),
// with the helpers in kestrova::json that turn a wrong shape into a JsonDecodingError.
//
// House conventions of the forms:
// - an enumeration without payload is its case name as a string;
// - an enumeration with payload is an object with exactly one key naming a case, holding an object
//   of the payload fields ("_0" for an unlabelled field); keys that name no case are ignored, and any
//   other count of case keys fails with "Invalid number of keys found, expected one.";
// - an absent optional is left out when written; a missing key or null reads as absent;
// - a value wrapping a string is the bare string; a value wrapping a UUID is {"rawValue": "<UUID>"}
//   with the canonical upper-case text.

namespace kestrova {

class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit JsonDecodingError(const QString& message);
};

class JsonObject;
class JsonArray;

class JsonValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) { }
    JsonValue(bool value) : m_value(value) { }
    JsonValue(int value) : m_value(static_cast<qint64>(value)) { }
    JsonValue(qint64 value) : m_value(value) { }
    JsonValue(double value) : m_value(value) { }
    JsonValue(const QString& value) : m_value(value) { }
    JsonValue(const char* value) : m_value(QString::fromUtf8(value)) { }
    JsonValue(const JsonObject& value);
    JsonValue(const JsonArray& value);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }

    // Keys of objects come out in Qt's own (sorted) order.
    QJsonValue toQJsonValue() const;
    static JsonValue fromQJsonValue(const QJsonValue& value);

    // Compact UTF-8 text with object keys in insertion order.
    QByteArray toJsonText() const;

    bool operator==(const JsonValue& other) const;

private:
    friend class JsonObject;
    friend class JsonArray;
    void write(QByteArray& out) const;

    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const JsonArray>,
                 std::shared_ptr<const JsonObject>>
        m_value;
};

class JsonArray {
public:
    JsonArray() = default;
    JsonArray(std::initializer_list<JsonValue> values) : m_values(values) { }

    JsonArray& append(JsonValue value)
    {
        m_values.push_back(std::move(value));
        return *this;
    }
    qsizetype size() const { return static_cast<qsizetype>(m_values.size()); }
    const std::vector<JsonValue>& values() const { return m_values; }
    bool operator==(const JsonArray&) const = default;

private:
    std::vector<JsonValue> m_values;
};

class JsonObject {
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<std::pair<QString, JsonValue>> entries);

    // Adds the key at the end, or replaces the value of an existing key in place.
    JsonObject& insert(const QString& key, JsonValue value);

    // Adds the key only when the optional holds a value (absent optionals are left out).
    template <typename T, typename Encode>
    JsonObject& insertIfPresent(const QString& key, const std::optional<T>& value, Encode encode)
    {
        if (value) {
            insert(key, encode(*value));
        }
        return *this;
    }
    template <typename T>
    JsonObject& insertIfPresent(const QString& key, const std::optional<T>& value)
    {
        if (value) {
            insert(key, JsonValue(*value));
        }
        return *this;
    }

    const JsonValue* find(const QString& key) const;
    QStringList keys() const;
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    const std::vector<std::pair<QString, JsonValue>>& entries() const { return m_entries; }
    bool operator==(const JsonObject&) const = default;

private:
    std::vector<std::pair<QString, JsonValue>> m_entries;
};

namespace json {

// Parses JSON text; a syntax error becomes a JsonDecodingError.
QJsonValue parse(const QByteArray& text);

// Canonical 36-character UUID text with upper-case hexadecimal digits.
QString uuidText(const QUuid& uuid);
QUuid newUuid();

// Shape checks. `context` names the key or type for the error message.
QJsonObject toObject(const QJsonValue& value, QStringView context);
QJsonArray toArray(const QJsonValue& value, QStringView context);
QString toString(const QJsonValue& value, QStringView context);
double toDouble(const QJsonValue& value, QStringView context);
qint64 toInt64(const QJsonValue& value, QStringView context);
int toInt(const QJsonValue& value, QStringView context);
bool toBool(const QJsonValue& value, QStringView context);
QUuid toUuid(const QJsonValue& value, QStringView context);

// The value under a key that must be present (null counts as present only for optional reads).
QJsonValue required(const QJsonObject& object, const QString& key);
// The value under a key, or nothing when the key is missing or null.
std::optional<QJsonValue> optional(const QJsonObject& object, const QString& key);

QString requiredString(const QJsonObject& object, const QString& key);
double requiredDouble(const QJsonObject& object, const QString& key);
qint64 requiredInt64(const QJsonObject& object, const QString& key);
int requiredInt(const QJsonObject& object, const QString& key);
bool requiredBool(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);
QJsonArray requiredArray(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key);
std::optional<int> optionalInt(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);

// A value wrapping a UUID: {"rawValue": "<UUID>"}.
JsonValue encodeUuidWrapper(const QUuid& uuid);
QUuid decodeUuidWrapper(const QJsonValue& value, QStringView context);

// An enumeration with payload: {"<case>": <payload>}.
JsonValue encodeCase(const QString& caseName, JsonValue payload = JsonObject());
struct DecodedCase {
    QString name;
    QJsonValue payload;
};
// Finds the single key that names one of `caseNames`; other keys are ignored.
// Throws "Invalid number of keys found, expected one." when none or several name a case.
DecodedCase decodeCase(const QJsonValue& value, std::initializer_list<QStringView> caseNames,
                       QStringView typeName);
DecodedCase decodeCase(const QJsonValue& value, const QStringList& caseNames, QStringView typeName);

inline const char* kInvalidCaseKeyCount = "Invalid number of keys found, expected one.";

// An enumeration without payload, by a table of (case, raw string).
template <typename E, std::size_t N>
QString encodeRawValue(E value, const std::pair<E, const char*> (&table)[N])
{
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return QString::fromUtf8(raw);
        }
    }
    return {};
}

[[noreturn]] void throwInvalidRawValue(QStringView typeName, const QString& raw);

template <typename E, std::size_t N>
E decodeRawValue(const QJsonValue& value, const std::pair<E, const char*> (&table)[N], QStringView typeName)
{
    const QString raw = toString(value, typeName);
    for (const auto& [candidate, rawCase] : table) {
        if (raw == QLatin1String(rawCase)) {
            return candidate;
        }
    }
    throwInvalidRawValue(typeName, raw);
}

template <typename E, std::size_t N>
std::optional<E> rawValueCase(const QString& raw, const std::pair<E, const char*> (&table)[N])
{
    for (const auto& [candidate, rawCase] : table) {
        if (raw == QLatin1String(rawCase)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace json
} // namespace kestrova
