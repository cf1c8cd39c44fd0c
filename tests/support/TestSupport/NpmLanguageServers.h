#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova::testing {

// The folder of executables of the npm language servers installed for the tests (typescript and its
// server, pyright, the json/css/html servers), installed by scripts/language-servers when missing.
// Absent, with the reason in `whyNot`, when they cannot be installed (no npm, no registry).
// Needs KESTROVA_SOURCE_DIR and KESTROVA_LANGUAGE_SERVERS_DIR defined by the test target.
inline std::optional<QString> npmLanguageServerBinaries(QString* whyNot)
{
    const QString folder = QStringLiteral(KESTROVA_LANGUAGE_SERVERS_DIR);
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
