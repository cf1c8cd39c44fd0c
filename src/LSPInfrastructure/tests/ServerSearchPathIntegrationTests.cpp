#include "TestSupport/AccessLists.h"
#include "TestSupport/QtPrinters.h"

#include "LSPInfrastructure/StdioLSPTransport.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

constexpr uid_t kStranger = 65534;

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

// Runs `script` with /bin/sh as the other user.
void asStranger(const QString& script)
{
    QProcess shell;
    shell.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
}

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// A program that appends `line` to `log` when run.
QByteArray tellingScript(const QString& log, const char* line)
{
    return "#!/bin/sh\necho " + QByteArray(line) + " >> '" + QFile::encodeName(log) + "'\n";
}

void write(const QString& path, const QByteArray& contents, mode_t mode = 0755)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void giveAway(const QString& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
}

void link(const QString& target, const QString& at)
{
    QFile::remove(at);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

// What a real launcher, started by name in a server's environment over `path`, runs: the lines the
// program it found wrote to `log`.
QByteArray launchedBy(const QString& path, const QString& log)
{
    QFile::remove(log);
    QProcess launcher;
    launcher.setProgram(QStringLiteral("/usr/bin/env"));
    launcher.setArguments({QStringLiteral("kestrova-probe-tool")});
    launcher.setEnvironment(StdioLSPTransport::serverEnvironment({QStringLiteral("PATH=") + path}));
    launcher.start();
    EXPECT_TRUE(launcher.waitForFinished(60000));
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A server starts programs by name (node, npm, a compiler), and any name at all may be one: a folder
// of the search path it gets is left out when any program in it is one another user may change, even
// in a folder of this user's own. The rows plant with a second user; the program of the same name in
// a later folder of this user's own is the control that the launcher ran and would have found it.
TEST(ServerSearchPathIntegrationTest, WhatAServerStartsByNameComesOnlyFromFoldersWhereNoOtherUserHasAProgram)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    struct Context {
        QString top;    // a folder everyone may pass through
        QString folder; // this user's folder on the search path, holding its own kestrova-probe-tool
        QString theirs; // a folder of the other user's
        QString log;
    };
    struct Road {
        const char* name;
        std::function<void(const Context&)> make;  // before the server's environment is made
        std::function<void(const Context&)> later; // after: what the other user does meanwhile
        const char* ran;                           // the line of the program that ran
        const char* why;                           // the end of the reason the folder was left out
    };
    const QString tool = QStringLiteral("/kestrova-probe-tool");
    const std::vector<Road> roads{
        {"this user's own programs", [](const Context&) {}, {}, "mine", ""},
        {"this user's programs made under a 002 umask, writable by the own group",
         [&](const Context& c) {
             giveAway(c.folder + tool, ::geteuid(), ::getegid());
             ASSERT_EQ(::chmod(QFile::encodeName(c.folder + tool).constData(), 0775), 0);
         },
         {}, "mine", ""},
        {"a folder of the other user's inside this user's folder",
         [&](const Context& c) {
             ASSERT_TRUE(QDir().mkpath(c.folder + QStringLiteral("/sub")));
             giveAway(c.folder + QStringLiteral("/sub"), kStranger, kStranger);
         },
         {}, "mine", ""},
        {"a link to this user's program in a folder of this user's own",
         [&](const Context& c) {
             write(c.top + QStringLiteral("/own/kestrova-probe-tool"), tellingScript(c.log, "linked"));
             link(c.top + QStringLiteral("/own/kestrova-probe-tool"), c.folder + tool);
         },
         {}, "linked", ""},
        {"the other user's program under the name started",
         [&](const Context& c) { giveAway(c.folder + tool, kStranger, kStranger); },
         [&](const Context& c) {
             asStranger(QStringLiteral("printf '#!/bin/sh\\necho theirs >> %1\\n' > %2").arg(quoted(c.log), quoted(c.folder + tool)));
         },
         "later", "kestrova-probe-tool belongs to another user (uid 65534)"},
        {"the other user's program under another name (npm)",
         [&](const Context& c) {
             write(c.folder + QStringLiteral("/npm"), "#!/bin/sh\n");
             giveAway(c.folder + QStringLiteral("/npm"), kStranger, kStranger);
         },
         {}, "later", "npm belongs to another user (uid 65534)"},
        {"a program everyone may write to",
         [&](const Context& c) { ASSERT_EQ(::chmod(QFile::encodeName(c.folder + tool).constData(), 0777), 0); },
         [&](const Context& c) {
             asStranger(QStringLiteral("printf '#!/bin/sh\\necho theirs >> %1\\n' > %2").arg(quoted(c.log), quoted(c.folder + tool)));
         },
         "later", "kestrova-probe-tool is writable by everyone"},
        {"a program a group of other users may write to",
         [&](const Context& c) {
             giveAway(c.folder + tool, ::geteuid(), 65534);
             ASSERT_EQ(::chmod(QFile::encodeName(c.folder + tool).constData(), 0775), 0);
         },
         {}, "later", "kestrova-probe-tool is writable by its group (gid 65534)"},
        {"a link to the other user's program",
         [&](const Context& c) {
             write(c.top + QStringLiteral("/shared") + tool, "#!/bin/sh\n");
             giveAway(c.top + QStringLiteral("/shared") + tool, kStranger, kStranger);
             asStranger(QStringLiteral("printf '#!/bin/sh\\necho theirs >> %1\\n' > %2").arg(quoted(c.log), quoted(c.top + QStringLiteral("/shared") + tool)));
             link(c.top + QStringLiteral("/shared") + tool, c.folder + tool);
         },
         {}, "later", "kestrova-probe-tool belongs to another user (uid 65534)"},
        {"a link to this user's program in a folder of the other user's",
         [&](const Context& c) {
             write(c.theirs + tool, tellingScript(c.log, "linked"));
             link(c.theirs + tool, c.folder + tool);
         },
         {}, "later", "theirs belongs to another user (uid 65534)"},
        {"a link to a program not made yet, in a folder where others may add names",
         [&](const Context& c) {
             ASSERT_TRUE(QDir().mkpath(c.top + QStringLiteral("/drop")));
             ASSERT_EQ(::chmod(QFile::encodeName(c.top + QStringLiteral("/drop")).constData(), 01777), 0);
             link(c.top + QStringLiteral("/drop/kestrova-probe-tool"), c.folder + tool);
         },
         [&](const Context& c) {
             asStranger(QStringLiteral("printf '#!/bin/sh\\necho theirs >> %1\\n' > %2 && chmod 755 %2")
                            .arg(quoted(c.log), quoted(c.top + QStringLiteral("/drop") + tool)));
         },
         "later", "drop is writable by everyone"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        Context context{dir.path(), dir.path() + QStringLiteral("/mine/bin"), dir.path() + QStringLiteral("/theirs"),
                        dir.path() + QStringLiteral("/ran.log")};
        ASSERT_TRUE(QDir().mkpath(context.folder));
        ASSERT_TRUE(QDir().mkpath(context.theirs));
        giveAway(context.theirs, kStranger, kStranger);
        for (const char* folder : {"/mine", "/mine/bin"}) {
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + QLatin1String(folder)).constData(), 0755), 0);
        }
        write(context.folder + tool, tellingScript(context.log, "mine"));
        const QString later = dir.path() + QStringLiteral("/later");
        write(later + tool, tellingScript(context.log, "later"));
        write(context.log, "", 0666);
        road.make(context);

        const QString path = context.folder + QLatin1Char(':') + later;
        const QStringList environment = StdioLSPTransport::serverEnvironment({QStringLiteral("PATH=") + path});
        const bool kept = QString(road.ran) != QLatin1String("later");
        EXPECT_EQ(environment.last().contains(context.folder + QLatin1Char(':')), kept) << environment.last().toStdString();
        std::vector<std::string> leftOut;
        trustedSearchPath(path.toStdString(), &leftOut);
        if (kept) {
            EXPECT_TRUE(leftOut.empty()) << leftOut.front();
        } else {
            ASSERT_EQ(leftOut.size(), 1u);
            EXPECT_TRUE(QString::fromStdString(leftOut.front()).endsWith(QLatin1String(road.why))) << leftOut.front();
        }
        if (road.later) {
            road.later(context);
        }
        EXPECT_EQ(launchedBy(path, context.log), QByteArray(road.ran) + '\n');
    }
}

// A program of the other user's moved into a folder that was judged before is seen at the next start.
TEST(ServerSearchPathIntegrationTest, AProgramMovedIntoAFolderJudgedBeforeIsJudgedAtTheNextStart)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/bin");
    const QString log = dir.path() + QStringLiteral("/ran.log");
    write(folder + QStringLiteral("/kestrova-probe-tool"), tellingScript(log, "mine"));
    write(dir.path() + QStringLiteral("/later/kestrova-probe-tool"), tellingScript(log, "later"));
    write(dir.path() + QStringLiteral("/elsewhere/npm"), "#!/bin/sh\n");
    giveAway(dir.path() + QStringLiteral("/elsewhere/npm"), kStranger, kStranger);
    const QString path = folder + QStringLiteral(":") + dir.path() + QStringLiteral("/later");

    // An answer kept for a folder would be kept once the folder has been still for a while: wait until
    // it has, so that the first starts' judgment is one such an answer would come from.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    const QDeadlineTimer bound(60000);
    while (std::time(nullptr) - std::max(status.st_mtime, status.st_ctime) <= 3 && !bound.hasExpired()) {
        QThread::msleep(100);
    }
    EXPECT_EQ(launchedBy(path, log), "mine\n");
    EXPECT_EQ(launchedBy(path, log), "mine\n");

    ASSERT_TRUE(QFile::rename(dir.path() + QStringLiteral("/elsewhere/npm"), folder + QStringLiteral("/npm")));
    EXPECT_EQ(launchedBy(path, log), "later\n");
}

// A folder of the search path is judged from what its entries are at each start: this user (or root)
// opening an entry to others after the folder was judged clean changes none of the folder's own times,
// nor does a change to where a link entry leads. Each row makes such a change, then the other user
// rewrites the program; the control, running the entry by hand, shows their code was in place.
TEST(ServerSearchPathIntegrationTest, AnEntryOpenedToOthersAfterItsFolderWasJudgedIsJudgedAtTheNextStart)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    struct Row {
        const char* name;
        bool linked; // the entry is a link to a program of this user's in another folder
        std::function<void(const QString& program)> open; // this user's change, given the file run
        const char* why; // the end of the reason the folder is left out
    };
    const auto chmodTo = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    };
    QTemporaryDir probe;
    ASSERT_TRUE(probe.isValid());
    const std::optional<QString> noAccessLists = kestrova::testing::accessListsUnsupportedBecause(probe.path());
    const auto giveAccess = [](const QString& path, const char* entries) {
        const std::optional<QString> failed = kestrova::testing::setAccessList(path, QLatin1String(entries));
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    };
    std::vector<Row> rows{
        {"an own program made writable by everyone", false,
         [&](const QString& program) { chmodTo(program, 0757); }, "bin/kestrova-probe-tool is writable by everyone"},
        {"an own program given to the other user", false,
         [&](const QString& program) { giveAway(program, kStranger, kStranger); },
         "bin/kestrova-probe-tool belongs to another user (uid 65534)"},
        {"a link to an own program, the program made writable by everyone", true,
         [&](const QString& program) { chmodTo(program, 0757); }, "own/kestrova-probe-tool is writable by everyone"},
        {"a link to an own program, the program's folder made writable by everyone", true,
         [&](const QString& program) { chmodTo(QFileInfo(program).path(), 0757); }, "own is writable by everyone"},
        {"an own program another user may write through its access list", false,
         [&](const QString& program) { giveAccess(program, "u:65534:rwx"); },
         "bin/kestrova-probe-tool is writable by another user (uid 65534) through its access list"},
        {"a link to an own program, the program's folder another user may write through its access list", true,
         [&](const QString& program) { giveAccess(QFileInfo(program).path(), "u:65534:rwx"); },
         "own is writable by another user (uid 65534) through its access list"},
    };
    if (noAccessLists) {
        rows.resize(rows.size() - 2);
        std::cout << "access list rows left out: " << noAccessLists->toStdString() << std::endl;
    }
    const QString tool = QStringLiteral("/kestrova-probe-tool");
    struct Fixture {
        std::unique_ptr<QTemporaryDir> dir;
        QString folder;  // this user's folder on the search path
        QString program; // the file its entry runs
        QString path;    // the search path: the folder, then a later one with the control's program
        QString log;
    };
    std::vector<Fixture> fixtures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f{std::make_unique<QTemporaryDir>(), {}, {}, {}, {}};
        ASSERT_TRUE(f.dir->isValid());
        chmodTo(f.dir->path(), 0755);
        f.folder = f.dir->path() + QStringLiteral("/bin");
        f.log = f.dir->path() + QStringLiteral("/ran.log");
        f.program = row.linked ? f.dir->path() + QStringLiteral("/own") + tool : f.folder + tool;
        write(f.program, tellingScript(f.log, "mine"));
        if (row.linked) {
            ASSERT_TRUE(QDir().mkpath(f.folder));
            link(f.program, f.folder + tool);
        }
        write(f.dir->path() + QStringLiteral("/later") + tool, tellingScript(f.log, "later"));
        f.path = f.folder + QLatin1Char(':') + f.dir->path() + QStringLiteral("/later");
        fixtures.push_back(std::move(f));
    }
    // As above: every folder still for a while before the first start.
    const QDeadlineTimer bound(60000);
    for (const Fixture& f : fixtures) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(f.folder).constData(), &status), 0);
        while (std::time(nullptr) - std::max(status.st_mtime, status.st_ctime) <= 3 && !bound.hasExpired()) {
            QThread::msleep(100);
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(launchedBy(fixtures[i].path, fixtures[i].log), "mine\n");
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Fixture& f = fixtures[i];
        rows[i].open(f.program);
        // Rewritten in place, or, in a folder others may now write, put anew under the same name.
        asStranger(QStringLiteral("{ printf '#!/bin/sh\\necho theirs >> %1\\n' > %2 || { rm -f %2 && printf '#!/bin/sh\\necho theirs >> %1\\n' > %2 && chmod 755 %2; }; } 2>/dev/null")
                       .arg(quoted(f.log), quoted(f.program)));

        EXPECT_EQ(launchedBy(f.path, f.log), "later\n");
        std::vector<std::string> leftOut;
        trustedSearchPath(f.path.toStdString(), &leftOut);
        EXPECT_EQ(leftOut.size(), 1u);
        if (!leftOut.empty()) {
            EXPECT_TRUE(QString::fromStdString(leftOut.front()).endsWith(QLatin1String(rows[i].why))) << leftOut.front();
        }

        QFile::remove(f.log);
        QProcess byHand;
        byHand.start(f.folder + tool, {});
        ASSERT_TRUE(byHand.waitForFinished(60000));
        QFile log(f.log);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll(), "theirs\n");
    }
}
