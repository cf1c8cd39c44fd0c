#pragma once

#include "OrvaneDirectUpdates/DirectUpdateItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace kestrova {

// A feed that cannot be read; `what()` is a sentence for the user.
class DirectUpdateFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The update feed: a JSON object {"items": [...]}, each item
//   {"version": "1.2.0", "displayVersion": "1.2", "url": "kestrova-1.2.0", "length": 123,
//    "signature": "<base64>", "informationOnly": false, "infoURL": "..."}
// where only "version" is required, and "url" (resolved against the feed's own address) is required
// unless the item is information-only.
namespace DirectUpdateFeed {

inline constexpr qint64 maximumFeedBytes = 1024 * 1024;

// Throws DirectUpdateFeedError for a feed that is not such an object. An item that does not read
// (bad version, missing url, bad signature encoding) is skipped.
QList<DirectUpdateItem> parse(const QByteArray& data, const QUrl& feedURL);

// The newest item whose version is above `current`, none when there is none.
std::optional<DirectUpdateItem> bestItem(const QList<DirectUpdateItem>& items, const QVersionNumber& current);

} // namespace DirectUpdateFeed

} // namespace kestrova
