#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <variant>

namespace kestrova {

// A small JSON value, as carried by a server's initialization options. Integers and floating-point
// numbers are distinct cases and never equal each other; a NaN number is unequal to itself.
class LSPJSONValue {
public:
    enum class Kind { string, number, integer, boolean, object, array, null };
    using Object = QMap<QString, LSPJSONValue>;
    using Array = QList<LSPJSONValue>;

    LSPJSONValue() = default; // null
    static LSPJSONValue string(QString value);
    static LSPJSONValue number(double value);
    static LSPJSONValue integer(qint64 value);
    static LSPJSONValue boolean(bool value);
    static LSPJSONValue object(Object value);
    static LSPJSONValue array(Array value);
    static LSPJSONValue null() { return {}; }

    Kind kind() const;
    // The payload of the matching case; the other accessors give an empty value.
    QString stringValue() const;
    double numberValue() const;
    qint64 integerValue() const;
    bool booleanValue() const;
    Object objectValue() const;
    Array arrayValue() const;

    // The generic JSON value the JSON writer takes (null for `null`).
    QJsonValue foundationObject() const;

    bool operator==(const LSPJSONValue& other) const;

private:
    std::variant<QString, double, qint64, bool, std::shared_ptr<const Object>, std::shared_ptr<const Array>,
                 std::monostate>
        m_value = std::monostate{};
};

using LSPJSONObject = LSPJSONValue::Object;

// The generic JSON objects the "initialize" request embeds.
QJsonObject foundationObject(const LSPJSONObject& object);

} // namespace kestrova
