#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <functional>

namespace kestrova {

// Where the updater looks for updates, what it trusts and what it replaces.
struct DirectUpdaterConfiguration {
    // The feed's address; empty when the build configures none (then nothing is ever checked).
    QUrl feedURL;
    // Raw 32-byte Ed25519 key that downloads must be signed with; empty: nothing verifies.
    QByteArray publicKey;
    QVersionNumber currentVersion;
    // The file an install replaces.
    QString executablePath;
    // Used to tell whether a package manager owns the installation.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Starts the installed program and ends this one.
    std::function<void(const QString& executablePath)> relaunch;
    int transferTimeoutMs = 30000;

    // The build's feed address and key, this program's version and file, and a relaunch that
    // starts the new file with the same arguments and quits.
    static DirectUpdaterConfiguration fromBuild();
};

} // namespace kestrova
