#pragma once

// Folders holding an "xdg-open" that notes what it was asked to open: one of another user's (uid
// 65534, who writes the program), one of this user's own. For the roads that open a link or a folder
// on the desktop. Needs root and setpriv (usable() says).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::testing {

class PlantedOpeners {
public:
    PlantedOpeners()
        : m_dir(QDir::tempPath() + QStringLiteral("/kestrova-openers-XXXXXX"))
    {
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")) || !m_dir.isValid()) {
            return;
        }
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QByteArray program = "#!/bin/sh\necho \"$0|$1\" >> '" + QFile::encodeName(log()) + "'\n";
        m_usable = make(strangersFolder(), 65534, program) && make(ownFolder(), 0, program);
    }

    bool usable() const { return m_usable; }
    QString strangersFolder() const { return m_dir.filePath(QStringLiteral("stranger")); }
    QString ownFolder() const { return m_dir.filePath(QStringLiteral("own")); }
    // "<program>|<address>" for each opening so far, in order.
    QList<QByteArray> opened() const
    {
        QFile file(log());
        QList<QByteArray> lines = file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{QByteArray()};
        lines.removeLast();
        return lines;
    }

private:
    QString log() const { return m_dir.filePath(QStringLiteral("opened")); }

    // The folder, owned by `uid`, with the program written by that user.
    static bool make(const QString& folder, uid_t uid, const QByteArray& program)
    {
        if (!QDir().mkdir(folder) || ::chown(QFile::encodeName(folder).constData(), uid, uid) != 0) {
            return false;
        }
        QProcess writer;
        const QStringList script{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 QStringLiteral("cat > \"$1/xdg-open\" && chmod 755 \"$1/xdg-open\""), QStringLiteral("sh"),
                                 folder};
        writer.start(QStringLiteral("/usr/bin/setpriv"),
                     QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                 QStringLiteral("--clear-groups")}
                         + script);
        if (!writer.waitForStarted()) {
            return false;
        }
        writer.write(program);
        writer.closeWriteChannel();
        return writer.waitForFinished(30000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    bool m_usable = false;
};

} // namespace kestrova::testing
