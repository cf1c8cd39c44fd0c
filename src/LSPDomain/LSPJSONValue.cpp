/*
 * Holds one JSON value in a variant whose active alternative is also its kind. The factories fill
 * one alternative, the accessors read it without converting, and the export to Qt's JSON types
 * walks nested arrays and objects recursively. Containers sit behind shared pointers to const
 * data, so copies of a value share them and no copy can change another's contents.
 */
#include "LSPDomain/LSPJSONValue.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestrova {

LSPJSONValue LSPJSONValue::string(QString value)
{
    LSPJSONValue v;
    v.m_value = std::move(value);
    return v;
}

LSPJSONValue LSPJSONValue::number(double value)
{
    LSPJSONValue v;
    v.m_value = value;
    return v;
}

LSPJSONValue LSPJSONValue::integer(qint64 value)
{
    LSPJSONValue v;
    v.m_value = value;
    return v;
}

LSPJSONValue LSPJSONValue::boolean(bool value)
{
    LSPJSONValue v;
    v.m_value = value;
    return v;
}

LSPJSONValue LSPJSONValue::object(Object value)
{
    LSPJSONValue v;
    // The map is moved into shared storage once; copying the value afterwards copies only the
    // pointer.
    v.m_value = std::make_shared<const Object>(std::move(value));
    return v;
}

LSPJSONValue LSPJSONValue::array(Array value)
{
    LSPJSONValue v;
    v.m_value = std::make_shared<const Array>(std::move(value));
    return v;
}

LSPJSONValue::Kind LSPJSONValue::kind() const
{
    // Relies on Kind listing its cases in the same order as the variant's alternatives: integer is
    // 2 in both. Reordering or inserting in one place alone would mislabel values and make the
    // std::get calls below throw.
    return static_cast<Kind>(m_value.index());
}

QString LSPJSONValue::stringValue() const
{
    const auto* p = std::get_if<QString>(&m_value);
    return p ? *p : QString();
}

double LSPJSONValue::numberValue() const
{
    const auto* p = std::get_if<double>(&m_value);
    return p ? *p : 0.0;
}

qint64 LSPJSONValue::integerValue() const
{
    // Only the exact alternative matches, so a value made with number(3.0) gives 0 here, not 3.
    const auto* p = std::get_if<qint64>(&m_value);
    return p ? *p : 0;
}

bool LSPJSONValue::booleanValue() const
{
    const auto* p = std::get_if<bool>(&m_value);
    return p ? *p : false;
}

LSPJSONValue::Object LSPJSONValue::objectValue() const
{
    const auto* p = std::get_if<std::shared_ptr<const Object>>(&m_value);
    return p ? **p : Object();
}

LSPJSONValue::Array LSPJSONValue::arrayValue() const
{
    const auto* p = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return p ? **p : Array();
}

QJsonValue LSPJSONValue::foundationObject() const
{
    switch (kind()) {
    case Kind::string:
        return std::get<QString>(m_value);
    case Kind::number:
        return std::get<double>(m_value);
    case Kind::integer:
        return std::get<qint64>(m_value);
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::object:
        // The qualification is needed because the member function of the same name hides the free
        // one.
        return kestrova::foundationObject(*std::get<std::shared_ptr<const Object>>(m_value));
    case Kind::array: {
        QJsonArray array;
        for (const LSPJSONValue& element : *std::get<std::shared_ptr<const Array>>(m_value)) {
            array.append(element.foundationObject());
        }
        return array;
    }
    case Kind::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

bool LSPJSONValue::operator==(const LSPJSONValue& other) const
{
    // Values of different kinds are unequal before any payload is read, so integer(1) differs from
    // number(1.0). It also ensures that the std::get calls on the other value find the same
    // alternative.
    if (m_value.index() != other.m_value.index()) {
        return false;
    }
    // Shared pointers compare by address, so containers are dereferenced; otherwise two equal
    // objects built separately would differ.
    switch (kind()) {
    case Kind::object:
        return *std::get<std::shared_ptr<const Object>>(m_value) == *std::get<std::shared_ptr<const Object>>(other.m_value);
    case Kind::array:
        return *std::get<std::shared_ptr<const Array>>(m_value) == *std::get<std::shared_ptr<const Array>>(other.m_value);
    default:
        return m_value == other.m_value; // doubles compare as doubles: NaN != NaN
    }
}

QJsonObject foundationObject(const LSPJSONObject& object)
{
    QJsonObject result;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        result.insert(it.key(), it.value().foundationObject());
    }
    return result;
}

} // namespace kestrova
