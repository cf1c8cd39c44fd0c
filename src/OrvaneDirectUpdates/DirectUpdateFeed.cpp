/*
 * Reads the JSON update feed into items and picks the one to offer. parse() throws when the feed
 * as a whole is unusable, but leaves out a single bad entry, so one mistake does not hide the
 * other updates. bestItem() then compares the surviving versions with the installed one, whatever
 * their order in the feed.
 */
#include "OrvaneDirectUpdates/DirectUpdateFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrova::DirectUpdateFeed {

namespace {

std::optional<DirectUpdateItem> readItem(const QJsonValue& value, const QUrl& feedURL)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    DirectUpdateItem item;
    // A missing or non-string version becomes an empty string and then a null version, which drops
    // the item.
    item.version = QVersionNumber::fromString(object.value(QStringLiteral("version")).toString());
    if (item.version.isNull()) {
        return std::nullopt;
    }
    item.displayVersion = object.value(QStringLiteral("displayVersion")).toString(item.version.toString());
    item.isInformationOnly = object.value(QStringLiteral("informationOnly")).toBool(false);
    const QString url = object.value(QStringLiteral("url")).toString();
    if (!url.isEmpty()) {
        // A relative url is completed from the feed's address, so a bare file name lands beside
        // the feed.
        item.downloadURL = feedURL.resolved(QUrl(url));
        if (!item.downloadURL.isValid()) {
            return std::nullopt;
        }
    } else if (!item.isInformationOnly) {
        return std::nullopt;
    }
    // A missing, non-integer or negative length becomes 0, meaning not stated.
    item.length = std::max<qint64>(0, object.value(QStringLiteral("length")).toInteger(0));
    const QString signature = object.value(QStringLiteral("signature")).toString();
    if (!signature.isEmpty()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        item.signature = *decoded;
    }
    const QString info = object.value(QStringLiteral("infoURL")).toString();
    if (!info.isEmpty()) {
        item.infoURL = feedURL.resolved(QUrl(info));
    }
    return item;
}

} // namespace

QList<DirectUpdateItem> parse(const QByteArray& data, const QUrl& feedURL)
{
    if (data.size() > maximumFeedBytes) {
        throw DirectUpdateFeedError("The update feed is too large.");
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw DirectUpdateFeedError("The update feed could not be read.");
    }
    const QJsonValue items = document.object().value(QStringLiteral("items"));
    if (!items.isArray()) {
        throw DirectUpdateFeedError("The update feed could not be read.");
    }
    QList<DirectUpdateItem> result;
    for (const QJsonValue& value : items.toArray()) {
        if (std::optional<DirectUpdateItem> item = readItem(value, feedURL)) {
            result.append(std::move(*item));
        }
    }
    return result;
}

std::optional<DirectUpdateItem> bestItem(const QList<DirectUpdateItem>& items, const QVersionNumber& current)
{
    // "1.10" and "1.10.0" are the same version.
    const QVersionNumber installed = current.normalized();
    std::optional<DirectUpdateItem> best;
    for (const DirectUpdateItem& item : items) {
        // Both comparisons are strict: an equal version is no update, and of two equal candidates
        // the earlier stays. Parts compare as numbers, so 1.10 beats 1.9.
        if (item.version.normalized() > installed && (!best || item.version.normalized() > best->version.normalized())) {
            best = item;
        }
    }
    return best;
}

} // namespace kestrova::DirectUpdateFeed
