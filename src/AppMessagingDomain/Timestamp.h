#pragma once

#include <QDateTime>
#include <QJsonValue>

#include <compare>

namespace kestrova {

class JsonValue;

// A point in time as seconds since 1 January 2001 00:00:00 UTC, the reference date of the serialised
// forms. Kept as a double so values round-trip exactly through JSON.
struct Timestamp {
    double secondsSinceReferenceDate = 0.0;

    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime& dateTime);
    static Timestamp fromUnixSeconds(double seconds);
    QDateTime toDateTime() const;
    double unixSeconds() const;

    JsonValue toJson() const;
    static Timestamp fromJson(const QJsonValue& value);

    auto operator<=>(const Timestamp&) const = default;
};

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

} // namespace kestrova
