/*
 * Implements both directions of the JSON layer. Writing builds a JsonValue tree, which a recursive
 * writer appends to a single byte buffer; objects hold their entries in a vector, so keys come out
 * in insertion order. Reading starts from a QJsonValue, usually out of parse(), and passes through
 * helpers that stack up: required() or optional() finds the key, a shape check such as toInt64()
 * converts the value, and wrappers such as decodeCase() combine the two. Failures in the reading
 * helpers surface as JsonDecodingError.
 */
#include "AppMessagingDomain/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace kestrova {

// The base class stores a std::string, so what() returns the message as UTF-8.
JsonDecodingError::JsonDecodingError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Copies the object into shared immutable storage. Later changes to the caller's object do not
// show here, and copies of this JsonValue share the one tree instead of cloning it. The body sits
// here because JsonObject is still incomplete where the header declares this constructor.
JsonValue::JsonValue(const JsonObject& value)
    : m_value(std::make_shared<const JsonObject>(value))
{
}

JsonValue::JsonValue(const JsonArray& value)
    : m_value(std::make_shared<const JsonArray>(value))
{
}

JsonValue::Type JsonValue::type() const
{
    // Relies on Type listing its cases in the same order as the alternatives of m_value: qint64 is
    // alternative 2 and Integer is 2. Adding or moving one means changing the other.
    return static_cast<Type>(m_value.index());
}

// Values of different kinds are unequal even when they are numerically the same: Integer 1 does
// not equal Double 1.0. Objects compare their entry vectors, so the same keys in another order are
// unequal too.
bool JsonValue::operator==(const JsonValue& other) const
{
    if (m_value.index() != other.m_value.index()) {
        return false;
    }
    // Arrays and objects are compared by content; the variant's own comparison would compare the
    // shared pointers, and two equal trees built separately would differ.
    if (const auto* array = std::get_if<std::shared_ptr<const JsonArray>>(&m_value)) {
        return **array == *std::get<std::shared_ptr<const JsonArray>>(other.m_value);
    }
    if (const auto* object = std::get_if<std::shared_ptr<const JsonObject>>(&m_value)) {
        return **object == *std::get<std::shared_ptr<const JsonObject>>(other.m_value);
    }
    return m_value == other.m_value;
}

// Converts the tree recursively, rebuilding each array and object as its Qt counterpart.
QJsonValue JsonValue::toQJsonValue() const
{
    switch (type()) {
    case Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Type::Bool:
        return std::get<bool>(m_value);
    case Type::Integer:
        return std::get<qint64>(m_value);
    case Type::Double:
        return std::get<double>(m_value);
    case Type::String:
        return std::get<QString>(m_value);
    case Type::Array: {
        QJsonArray array;
        for (const auto& element : std::get<std::shared_ptr<const JsonArray>>(m_value)->values()) {
            array.append(element.toQJsonValue());
        }
        return array;
    }
    case Type::Object: {
        QJsonObject object;
        for (const auto& [key, element] : std::get<std::shared_ptr<const JsonObject>>(m_value)->entries()) {
            object.insert(key, element.toQJsonValue());
        }
        return object;
    }
    }
    return {};
}

// Builds a JsonValue tree recursively from Qt's form. Undefined has no counterpart and becomes
// Null.
JsonValue JsonValue::fromQJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 2^53 in magnitude, where a double still holds every integer exactly,
        // become Integer; the rest stay Double. So 3.0 turns into Integer 3 and 3.5 stays Double,
        // and a Double 3.0 sent through toQJsonValue() and back does not compare equal to the
        // original.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            return static_cast<qint64>(d);
        }
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JsonArray array;
        for (const auto& element : value.toArray()) {
            array.append(fromQJsonValue(element));
        }
        return array;
    }
    case QJsonValue::Object: {
        JsonObject object;
        const QJsonObject source = value.toObject();
        // QJsonObject iterates in sorted key order, so that becomes the insertion order here: an
        // object written as b, a comes back as a, b.
        for (auto it = source.begin(); it != source.end(); ++it) {
            object.insert(it.key(), fromQJsonValue(it.value()));
        }
        return object;
    }
    }
    return {};
}

namespace {

// Appends the text as a quoted JSON string, used for keys as well as values. It works on UTF-8
// bytes: multi-byte characters pass through unchanged, because their bytes are all 0x80 or above
// and match none of the escapes.
void writeString(QByteArray& out, const QString& text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; the unsigned copy prevents that.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace

// Appends to the caller's buffer rather than returning text, so nested elements are written
// straight into the final output.
void JsonValue::write(QByteArray& out) const
{
    switch (type()) {
    case Type::Null:
        out.append("null");
        return;
    case Type::Bool:
        out.append(std::get<bool>(m_value) ? "true" : "false");
        return;
    case Type::Integer:
        out.append(QByteArray::number(std::get<qint64>(m_value)));
        return;
    case Type::Double: {
        const double d = std::get<double>(m_value);
        // JSON has no notation for NaN or infinity, so both are written as null. This test must
        // come before the cast to qint64 below, which is undefined for them.
        if (!std::isfinite(d)) {
            out.append("null");
        } else if (std::trunc(d) == d && std::fabs(d) < 1e15) {
            // Whole values below 1e15 are written as plain integers, without fraction or exponent:
            // 2.0 becomes 2. The limit keeps the cast well inside the range of qint64.
            out.append(QByteArray::number(static_cast<qint64>(d)));
        } else {
            // QByteArray::number is independent of the process locale.
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        }
        return;
    }
    case Type::String:
        writeString(out, std::get<QString>(m_value));
        return;
    case Type::Array: {
        out.append('[');
        bool first = true;
        for (const auto& element : std::get<std::shared_ptr<const JsonArray>>(m_value)->values()) {
            // The comma goes before every element but the first, so an empty array gives [] and no
            // comma trails.
            if (!first) {
                out.append(',');
            }
            first = false;
            element.write(out);
        }
        out.append(']');
        return;
    }
    case Type::Object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, element] : std::get<std::shared_ptr<const JsonObject>>(m_value)->entries()) {
            if (!first) {
                out.append(',');
            }
            first = false;
            writeString(out, key);
            out.append(':');
            element.write(out);
        }
        out.append('}');
        return;
    }
    }
}

QByteArray JsonValue::toJsonText() const
{
    QByteArray out;
    write(out);
    return out;
}

JsonObject::JsonObject(std::initializer_list<std::pair<QString, JsonValue>> entries)
{
    // Going through insert() keeps keys unique: for a, b, a the result has two entries, with a
    // still first but holding the last value given.
    for (const auto& [key, value] : entries) {
        insert(key, value);
    }
}

JsonObject& JsonObject::insert(const QString& key, JsonValue value)
{
    // A linear scan keeps the entries in order without a separate index; each insert costs time in
    // proportion to the number of keys.
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return *this;
        }
    }
    m_entries.emplace_back(key, std::move(value));
    return *this;
}

// Returns null for a missing key. The pointer refers into the entry vector, so do not keep it
// across an insert(), which may reallocate or overwrite the entry.
const JsonValue* JsonObject::find(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

QStringList JsonObject::keys() const
{
    QStringList result;
    result.reserve(size());
    for (const auto& entry : m_entries) {
        result.append(entry.first);
    }
    return result;
}

namespace json {

namespace {

// Supplies the words for the "but found ..." part of typeMismatch().
QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    }
    return QStringLiteral("an unknown value");
}

[[noreturn]] void typeMismatch(const char* expected, const QJsonValue& value, QStringView context)
{
    // One arg() call with three values substitutes them in a single pass, so a percent marker
    // inside the context text is not replaced in turn.
    throw JsonDecodingError(QStringLiteral("Expected to decode %1 for \"%2\" but found %3 instead.")
                                .arg(QLatin1String(expected), context.toString(), typeName(value)));
}

} // namespace

QJsonValue parse(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodingError(QStringLiteral("The given data was not valid JSON: %1 at offset %2.")
                                    .arg(error.errorString())
                                    .arg(error.offset));
    }
    if (document.isArray()) {
        return document.array();
    }
    if (document.isObject()) {
        return document.object();
    }
    // A document that is neither an array nor an object yields a null value, which the shape
    // checks then reject.
    return {};
}

QString uuidText(const QUuid& uuid)
{
    // Qt produces lower-case digits, while the serialised form is upper case.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QUuid newUuid()
{
    return QUuid::createUuid();
}

QJsonObject toObject(const QJsonValue& value, QStringView context)
{
    // Without this check Qt would silently return an empty object for any other type. The sibling
    // checks below guard against the same kind of default.
    if (!value.isObject()) {
        typeMismatch("an object", value, context);
    }
    return value.toObject();
}

QJsonArray toArray(const QJsonValue& value, QStringView context)
{
    if (!value.isArray()) {
        typeMismatch("an array", value, context);
    }
    return value.toArray();
}

QString toString(const QJsonValue& value, QStringView context)
{
    if (!value.isString()) {
        typeMismatch("a string", value, context);
    }
    return value.toString();
}

double toDouble(const QJsonValue& value, QStringView context)
{
    if (!value.isDouble()) {
        typeMismatch("a number", value, context);
    }
    return value.toDouble();
}

qint64 toInt64(const QJsonValue& value, QStringView context)
{
    // Runs first because it also rejects anything that is not a number.
    const double d = toDouble(value, context);
    // The parser keeps integer literals that fit in 64 bits exactly; going through the double would
    // round them above 2^53 and overflow the conversion at 2^63.
    const QVariant exact = value.toVariant();
    // The variant holds a LongLong only when Qt stored the number as an integer; otherwise the
    // double is checked below.
    if (exact.typeId() == QMetaType::LongLong) {
        return exact.toLongLong();
    }
    // Rejects fractions such as 1.5, and NaN, which never equals itself. The lower bound -2^63 is
    // a valid qint64, but 2^63 is one past the maximum, hence < on one side and >= on the other.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        throw JsonDecodingError(QStringLiteral("Parsed JSON number <%1> for \"%2\" does not fit in an integer.")
                                    .arg(QString::number(d, 'g', 17), context.toString()));
    }
    return static_cast<qint64>(d);
}

int toInt(const QJsonValue& value, QStringView context)
{
    const qint64 v = toInt64(value, context);
    // Narrowing is checked separately: 2147483648 passes toInt64() but is one too large for a
    // 32-bit int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw JsonDecodingError(QStringLiteral("Parsed JSON number <%1> for \"%2\" does not fit in Int32.")
                                    .arg(v)
                                    .arg(context.toString()));
    }
    return static_cast<int>(v);
}

bool toBool(const QJsonValue& value, QStringView context)
{
    if (!value.isBool()) {
        typeMismatch("a boolean", value, context);
    }
    return value.toBool();
}

QUuid toUuid(const QJsonValue& value, QStringView context)
{
    const QString text = toString(value, context);
    // fromString() reports failure as a null UUID, so the all-zero UUID is rejected along with
    // unreadable text. Either letter case is accepted.
    const QUuid uuid = QUuid::fromString(text);
    // Only the canonical 36-character form is a UUID text; braces or other lengths are not.
    if (uuid.isNull() || text.size() != 36) {
        throw JsonDecodingError(
            QStringLiteral("Attempted to decode UUID from invalid UUID string \"%1\" for \"%2\".")
                .arg(text, context.toString()));
    }
    return uuid;
}

// Only a missing key fails here. A null value is returned as it is, and the typed readers below
// then reject it as a type mismatch.
QJsonValue required(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw JsonDecodingError(QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    return it.value();
}

std::optional<QJsonValue> optional(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    // The end test must come first, since it.value() may not be read at the end.
    if (it == object.constEnd() || it.value().isNull() || it.value().isUndefined()) {
        return std::nullopt;
    }
    return it.value();
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    // The key doubles as the context, so a type error names the offending field.
    return toString(required(object, key), key);
}

double requiredDouble(const QJsonObject& object, const QString& key)
{
    return toDouble(required(object, key), key);
}

qint64 requiredInt64(const QJsonObject& object, const QString& key)
{
    return toInt64(required(object, key), key);
}

int requiredInt(const QJsonObject& object, const QString& key)
{
    return toInt(required(object, key), key);
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    return toBool(required(object, key), key);
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    return toObject(required(object, key), key);
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    return toArray(required(object, key), key);
}

// Nothing is returned only for a missing or null key; a value of the wrong type still throws. The
// other optional readers work the same way.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    return value ? std::optional<QString>(toString(*value, key)) : std::nullopt;
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    return value ? std::optional<double>(toDouble(*value, key)) : std::nullopt;
}

std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    return value ? std::optional<qint64>(toInt64(*value, key)) : std::nullopt;
}

std::optional<int> optionalInt(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    return value ? std::optional<int>(toInt(*value, key)) : std::nullopt;
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    return value ? std::optional<bool>(toBool(*value, key)) : std::nullopt;
}

JsonValue encodeUuidWrapper(const QUuid& uuid)
{
    return JsonObject{{QStringLiteral("rawValue"), uuidText(uuid)}};
}

// Keys other than rawValue are ignored. A missing rawValue is reported under that key, while a bad
// shape or text is reported under the context.
QUuid decodeUuidWrapper(const QJsonValue& value, QStringView context)
{
    const QJsonObject object = toObject(value, context);
    return toUuid(required(object, QStringLiteral("rawValue")), context);
}

JsonValue encodeCase(const QString& caseName, JsonValue payload)
{
    return JsonObject{{caseName, std::move(payload)}};
}

DecodedCase decodeCase(const QJsonValue& value, const QStringList& caseNames, QStringView typeName)
{
    const QJsonObject object = toObject(value, typeName);
    DecodedCase found;
    int count = 0;
    // Counts matches instead of stopping at the first, so that ambiguity is noticed. With cases a
    // and b, an object with keys a and x gives count 1 and returns a; keys a and b give 2 and
    // fail, as does x alone with 0. The payload's shape is left to the caller.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (caseNames.contains(it.key())) {
            ++count;
            found = DecodedCase{it.key(), it.value()};
        }
    }
    if (count != 1) {
        throw JsonDecodingError(QString::fromUtf8(kInvalidCaseKeyCount));
    }
    return found;
}

// Copies the names into a QStringList and defers to the overload above, so both share one matching
// rule.
DecodedCase decodeCase(const QJsonValue& value, std::initializer_list<QStringView> caseNames, QStringView typeName)
{
    QStringList names;
    for (const auto name : caseNames) {
        names.append(name.toString());
    }
    return decodeCase(value, names, typeName);
}

// Must not return: decodeRawValue() ends with this call and has no return statement after it.
void throwInvalidRawValue(QStringView typeName, const QString& raw)
{
    throw JsonDecodingError(QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                .arg(typeName.toString(), raw));
}

} // namespace json
} // namespace kestrova
