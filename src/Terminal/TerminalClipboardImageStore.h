#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

namespace kestrova {

// Where pasted images go: PNG files in a folder of the caches directory, one new file per paste,
// never deleted by the application.
struct TerminalClipboardImageStore {
    QString directory;
    std::function<QDateTime()> now;
    std::function<QUuid()> makeUUID;

    // The store a paste uses: the caches folder (else the temporary folder) / the application's
    // own folder ("Terminal" without an application name) / "ClipboardImages".
    static TerminalClipboardImageStore makeDefault();
    static QString defaultDirectory();

    // "clipboard-image-" + UTC time stamp (yyyy-MM-ddTHHmmss) + "-" + the first 8 characters of
    // the upper-case UUID + ".png".
    QString fileName() const;

    // Creates the folder when missing and writes the data atomically; answers the file's URL.
    // Throws TerminalError when the folder cannot be made or the file cannot be written.
    QUrl save(const QByteArray& pngData) const;
};

} // namespace kestrova
