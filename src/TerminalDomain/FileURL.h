#pragma once

#include "AppMessagingDomain/Json.h"

#include <QJsonValue>
#include <QStringView>
#include <QUrl>

namespace kestrova::fileurl {

// The URL with "." and ".." path segments resolved away (RFC 3986 dot-segment removal on the encoded
// path, so an encoded "/" inside a name stays part of that name). Only file URLs are touched; any other
// URL comes back unchanged. No file-system access: symbolic links are not followed and a trailing "/"
// is kept.
QUrl standardized(const QUrl& url);

// A URL is serialised as its absolute, percent-encoded string ("file:///tmp/a%20b").
JsonValue toJson(const QUrl& url);
// Reads that string strictly: an empty or malformed URL string is a JsonDecodingError.
QUrl fromJson(const QJsonValue& value, QStringView context);

} // namespace kestrova::fileurl
