#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::testing {

// Whether another user could add a name (a node_modules) to `folder` or a folder above it: one that
// belongs to someone else or that everyone may write (as /tmp).
inline bool othersMayAddAbove(QByteArray folder)
{
    for (;;) {
        struct stat status {};
        if (::stat(folder.constData(), &status) == 0
            && ((status.st_uid != 0 && status.st_uid != ::geteuid()) || (status.st_mode & S_IWOTH) != 0)) {
            return true;
        }
        if (folder == "/" || folder.isEmpty()) {
            return false;
        }
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
    }
}

// The folder of executables of the npm language servers installed for the tests (typescript and its
// server, pyright, the json/css/html servers), installed by scripts/language-servers when missing.
// Absent, with the reason in `whyNot`, when they cannot be installed (no npm, no registry).
// Needs KESTROVA_SOURCE_DIR and KESTROVA_LANGUAGE_SERVERS_DIR defined by the test target. A build
// below a folder others may add names to (a checkout under /tmp) has them installed in the tests'
// own temporary folder instead (TMPDIR, see prepareTestEnvironment): node would look for what they
// require in a node_modules others could put above the build, and the application runs no server
// from there.
inline std::optional<QString> npmLanguageServerBinaries(QString* whyNot)
{
    QString folder = QStringLiteral(KESTROVA_LANGUAGE_SERVERS_DIR);
    if (othersMayAddAbove(QFile::encodeName(QFileInfo(folder).absolutePath()))) {
        const QByteArray temporary = qgetenv("TMPDIR");
        if (temporary.startsWith('/') && !othersMayAddAbove(temporary)) {
            folder = QFile::decodeName(temporary) + QStringLiteral("/language-servers");
        }
    }
    const QString bin = folder + QStringLiteral("/node_modules/.bin");
    const QStringList servers{QStringLiteral("typescript-language-server"), QStringLiteral("pyright-langserver"),
                              QStringLiteral("vscode-json-language-server"), QStringLiteral("vscode-css-language-server"),
                              QStringLiteral("vscode-html-language-server")};
    const auto complete = [&] {
        for (const QString& server : servers) {
            if (!QFileInfo(bin + QLatin1Char('/') + server).isExecutable()) {
                return false;
            }
        }
        return true;
    };
    if (!complete()) {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral(KESTROVA_SOURCE_DIR) + QStringLiteral("/scripts/language-servers"), folder});
        install.waitForFinished(10 * 60 * 1000);
        if (!complete()) {
            if (whyNot) {
                *whyNot = QStringLiteral("the npm language servers could not be installed into ") + folder + QStringLiteral(": ")
                    + QString::fromLocal8Bit(install.readAll()).trimmed();
            }
            return std::nullopt;
        }
    }
    return bin;
}

} // namespace kestrova::testing
