/*
 * Builds a configuration from values fixed at compile time, falling back to an empty feed, an
 * empty key and version 0 where the build defines none, and adds the running program's path and a
 * relaunch callback.
 */
#include "OrvaneDirectUpdates/DirectUpdaterConfiguration.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#ifndef KESTROVA_UPDATE_FEED_URL
#define KESTROVA_UPDATE_FEED_URL ""
#endif
#ifndef KESTROVA_UPDATE_PUBLIC_KEY
#define KESTROVA_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "0"
#endif

namespace kestrova {

DirectUpdaterConfiguration DirectUpdaterConfiguration::fromBuild()
{
    DirectUpdaterConfiguration configuration;
    const QString feed = QString::fromUtf8(KESTROVA_UPDATE_FEED_URL).trimmed();
    if (!feed.isEmpty()) {
        configuration.feedURL = QUrl(feed);
    }
    configuration.publicKey = QByteArray::fromBase64(QByteArray(KESTROVA_UPDATE_PUBLIC_KEY));
    configuration.currentVersion = QVersionNumber::fromString(QString::fromLatin1(KESTROVA_VERSION));
    configuration.executablePath = QCoreApplication::applicationFilePath();
    configuration.relaunch = [](const QString& executablePath) {
        QProcess::startDetached(executablePath, QCoreApplication::arguments().mid(1));
        // Quitting is queued on the event loop, so the code that called relaunch returns before
        // the application begins to wind down.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
    return configuration;
}

} // namespace kestrova
