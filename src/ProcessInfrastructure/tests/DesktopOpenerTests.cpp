#include "ProcessInfrastructure/DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// Writes `content` to `path` with `mode`, as the user `uid` (root, or the stranger through setpriv).
void writeAs(uid_t uid, const QString& path, const QByteArray& content, mode_t mode)
{
    QProcess writer;
    QStringList arguments{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("cat > \"$1\" && chmod %1 \"$1\"").arg(mode, 0, 8), QStringLiteral("sh"), path};
    if (uid != 0) {
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                QStringLiteral("--clear-groups")}
            + arguments;
    }
    writer.start(uid != 0 ? QStringLiteral("/usr/bin/setpriv") : arguments.takeFirst(), arguments);
    ASSERT_TRUE(writer.waitForStarted());
    writer.write(content);
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for a line to come to `path` (the opener runs detached, so nothing else says it ran).
bool waitForLine(const QString& path, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!contentOf(path).endsWith('\n')) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

// The program that opens a link or a folder is taken only from a folder of the search path no other
// user could have put it in or could change it in, the gate every program the application starts by
// name passes; with none, the user is told why. Another user (uid 65534) writes their xdg-open; a
// shell with the same PATH runs it. What passes starts detached, with the judged PATH, on the address.
TEST(DesktopOpenerTest, TheOpenerComesOnlyFromAFolderOfTheSearchPathNoOtherUserCouldChange)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        GTEST_SKIP() << "planting as another user needs root and setpriv";
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kestrova-opener-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString marker = dir.filePath(QStringLiteral("opened"));
    const QByteArray opener = "#!/bin/sh\necho \"$0|$1|$PPID|$PATH\" >> '" + QFile::encodeName(marker) + "'\n";
    const auto folder = [&](const QString& name, uid_t owner, mode_t mode) {
        const QString made = dir.filePath(name);
        EXPECT_TRUE(QDir().mkdir(made));
        EXPECT_EQ(::chown(QFile::encodeName(made).constData(), owner, owner), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(made).constData(), mode), 0);
        return made;
    };
    const QString stranger = folder(QStringLiteral("stranger"), 65534, 0755);
    const QString everyone = folder(QStringLiteral("everyone"), 0, 0777);
    const QString own = folder(QStringLiteral("own"), 0, 0755);
    const QString ownGroup = folder(QStringLiteral("own-group"), 0, 0775);
    const QString empty = folder(QStringLiteral("empty"), 0, 0755);
    writeAs(65534, stranger + QStringLiteral("/xdg-open"), opener, 0755);
    writeAs(65534, everyone + QStringLiteral("/xdg-open"), opener, 0755);
    writeAs(0, own + QStringLiteral("/xdg-open"), opener, 0755);
    writeAs(0, ownGroup + QStringLiteral("/xdg-open"), opener, 0775);

    struct Row {
        const char* name;
        QString searchPath;
        QString runs; // the opener that runs, or none
        const char* problem; // the start of what the user is told, when none runs
    };
    const Row rows[] = {
        {"another user's folder", stranger, QString(), "not opened: "},
        {"a folder everyone may write to", everyone, QString(), "not opened: "},
        {"this user's own folder", own, own + QStringLiteral("/xdg-open"), ""},
        {"this user's folder its own group may write (a umask of 002)", ownGroup, ownGroup + QStringLiteral("/xdg-open"), ""},
        {"another user's folder before this user's own", stranger + QLatin1Char(':') + own, own + QStringLiteral("/xdg-open"), ""},
        {"no opener on the search path", empty, QString(), "no program to open it: xdg-open is not on the search path"},
    };
    const QByteArray path = qgetenv("PATH");
    const std::string address = "https://example.com/a b?c=1";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(marker);
        qputenv("PATH", row.searchPath.toLocal8Bit());
        const desktopopener::Opening opening = desktopopener::opening(address);
        // Opened as it was asked for, whatever the environment is by the time it is opened.
        qputenv("PATH", path);
        const std::optional<std::string> problem = desktopopener::open(opening);
        if (row.runs.isEmpty()) {
            ASSERT_TRUE(problem.has_value());
            EXPECT_EQ(problem->rfind(row.problem, 0), 0u) << *problem;
            if (row.searchPath != empty) {
                EXPECT_NE(problem->find(QFile::encodeName(row.searchPath).toStdString()), std::string::npos) << *problem;
                // The control: a shell with the same PATH runs the other user's opener.
                QProcess shell;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("PATH"), row.searchPath);
                shell.setProcessEnvironment(environment);
                shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("xdg-open x")});
                ASSERT_TRUE(shell.waitForFinished(30000));
                EXPECT_TRUE(contentOf(marker).startsWith(QFile::encodeName(row.searchPath)));
            }
            continue;
        }
        EXPECT_FALSE(problem.has_value()) << *problem;
        ASSERT_TRUE(waitForLine(marker, std::chrono::seconds(60)));
        const QList<QByteArray> fields = contentOf(marker).trimmed().split('|');
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(QFile::decodeName(fields[0]), row.runs);
        EXPECT_EQ(fields[1].toStdString(), address);
        EXPECT_NE(fields[2].toInt(), ::getpid()) << "the opener is a child of the application";
        EXPECT_FALSE(fields[3].split(':').contains(QFile::encodeName(stranger)));
        EXPECT_TRUE(fields[3].split(':').contains(QFile::encodeName(row.runs.section(QLatin1Char('/'), 0, -2))));
    }
}
