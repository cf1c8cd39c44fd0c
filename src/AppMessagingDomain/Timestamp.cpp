/*
 * Converts between Unix time, QDateTime, JSON and seconds since the 2001 reference date.
 * Conversions from a clock or date pass through fromUnixSeconds, the one place where the offset is
 * subtracted.
 */
#include "AppMessagingDomain/Timestamp.h"

#include "AppMessagingDomain/Json.h"

namespace kestrova {

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Timestamp Timestamp::fromUnixSeconds(double seconds)
{
    // For example, 978307260 Unix seconds become 60, one minute into 2001.
    return Timestamp{seconds - kReferenceDateUnixSeconds};
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds() * 1000.0), Qt::UTC);
}

double Timestamp::unixSeconds() const
{
    return secondsSinceReferenceDate + kReferenceDateUnixSeconds;
}

JsonValue Timestamp::toJson() const
{
    return JsonValue(secondsSinceReferenceDate);
}

Timestamp Timestamp::fromJson(const QJsonValue& value)
{
    return Timestamp{json::toDouble(value, u"timestamp")};
}

} // namespace kestrova
