#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

namespace kestrova {

// One entry of the update feed.
struct DirectUpdateItem {
    QVersionNumber version;
    QString displayVersion;
    // An item that only announces a version (no download of its own).
    bool isInformationOnly = false;
    QUrl downloadURL;   // absolute; empty for an information-only item
    qint64 length = 0;  // bytes the feed announces; 0 when it does not say
    QByteArray signature; // raw Ed25519 signature of the downloaded file; empty when unsigned
    QUrl infoURL;

    bool operator==(const DirectUpdateItem&) const = default;
};

} // namespace kestrova
