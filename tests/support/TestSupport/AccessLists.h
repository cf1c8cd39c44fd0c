#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <optional>

namespace kestrova::testing {

// Gives `path` the access list entries `entries` (setfacl's words, e.g. "u:65534:rw") as a user
// would with setfacl; `keepMask` leaves the mask as it is rather than widening it to what the entries
// ask. Why it could not, or nothing.
inline std::optional<QString> setAccessList(const QString& path, const QString& entries, bool keepMask = false)
{
    QProcess setfacl;
    QStringList arguments;
    if (keepMask) {
        arguments << QStringLiteral("-n");
    }
    arguments << QStringLiteral("-m") << entries << path;
    setfacl.start(QStringLiteral("setfacl"), arguments);
    if (!setfacl.waitForFinished(60000)) {
        return QStringLiteral("setfacl did not run: ") + setfacl.errorString();
    }
    if (setfacl.exitStatus() != QProcess::NormalExit || setfacl.exitCode() != 0) {
        return QString::fromLocal8Bit(setfacl.readAllStandardError()).trimmed();
    }
    return std::nullopt;
}

// Why access lists cannot be tried in `folder` (no setfacl, or a file system that keeps none), or
// nothing.
inline std::optional<QString> accessListsUnsupportedBecause(const QString& folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/access-list-probe-XXXXXX"));
    if (!probe.open()) {
        return QStringLiteral("cannot make a file in ") + folder;
    }
    if (const std::optional<QString> why = setAccessList(probe.fileName(), QStringLiteral("u:65534:r"))) {
        return QStringLiteral("the file system keeps no access lists here (") + *why + QLatin1Char(')');
    }
    return std::nullopt;
}

} // namespace kestrova::testing
