#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// git's configuration is read again by every run: the filters an automatic read turns off are those
// it named at the listing just before, and they hold only while no one else can change it.

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

namespace {

constexpr uid_t kStranger = 65534;

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

void giveAway(const QString& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
}

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A dirty file of the size git recorded, under a filter: a status must read its contents, through
// the clean filter when git runs it. The canary counts its runs, a line each.
struct FilteredRepository {
    explicit FilteredRepository(const kestrova::testing::GitFixtureRepository& repo)
    {
        canary = repo.top() + QStringLiteral("/canary");
        marker = repo.top() + QStringLiteral("/ran");
        QFile script(canary);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ncat\n");
        script.close();
        setMode(canary, 0755);
        repo.write(QStringLiteral(".gitattributes"), "*.txt filter=canary\n");
        repo.write(QStringLiteral("a.txt"), "one\n");
        repo.commitAll(QStringLiteral("first"));
        repo.write(QStringLiteral("a.txt"), "two\n");
    }
    QByteArray filterOn() const { return "[filter \"canary\"]\n\tclean = " + QFile::encodeName(canary) + "\n"; }
    int runs() const
    {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    QString canary;
    QString marker;
};

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

} // namespace

// Another user's file, included by the repository's configuration (a team's settings in a shared
// folder), turns a filter on and off again and again while the panel reads the repository. However
// the turns fall between the listing of the filters and the status after it, the filter never runs:
// the repository is not read, and the error names the file. The controls: git in a shell runs the
// filter the file names, and the same include of this user's own is read with the filter off.
TEST_F(LocalGitServiceIntegrationTest, AFilterAnotherUsersIncludeTurnsOnBetweenTwoRunsNeverRuns)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    FilteredRepository filtered(repo);
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    setMode(shared.path(), 0755);
    const QString theirs = shared.path() + QStringLiteral("/team");
    ASSERT_TRUE(QDir().mkpath(theirs));
    giveAway(theirs, kStranger, kStranger);
    const QString included = theirs + QStringLiteral("/settings.cfg");
    repo.git({"config", "include.path", included});

    // The other user turns the filter on and off as fast as a shell can, each turn a whole file.
    QProcess flipper;
    flipper.setWorkingDirectory(theirs);
    QProcessEnvironment flipperEnvironment = QProcessEnvironment::systemEnvironment();
    flipperEnvironment.insert(QStringLiteral("ON"), QString::fromUtf8(filtered.filterOn()));
    flipper.setProcessEnvironment(flipperEnvironment);
    flipper.start(QStringLiteral("/usr/bin/setpriv"),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                   QStringLiteral("while [ ! -e ../stop ]; do printf '%s' \"$ON\" > on.tmp && mv on.tmp settings.cfg; "
                                  ": > off.tmp && mv off.tmp settings.cfg; done")});
    ASSERT_TRUE(flipper.waitForStarted());
    auto stopFlipper = qScopeGuard([&] {
        flipper.kill();
        flipper.waitForFinished();
    });
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return QFile::exists(included); }, 30s));

    int refused = 0;
    constexpr int kReads = 150;
    for (int i = 0; i < kReads; ++i) {
        try {
            runTask(service.status());
        } catch (const GitUntrustedConfigurationError& error) {
            ++refused;
            EXPECT_TRUE(error.reason().startsWith(theirs)) << error.reason().toStdString();
        } catch (const GitError&) {
        }
    }
    EXPECT_EQ(filtered.runs(), 0) << "the filter ran " << filtered.runs() << " times over " << kReads << " reads";
    EXPECT_EQ(refused, kReads);
    // Stopped between two turns, so no late turn of a killed loop renames a file over the control's.
    writeFile(shared.path() + QStringLiteral("/stop"), QByteArray());
    ASSERT_TRUE(flipper.waitForFinished(60000));
    stopFlipper.dismiss();

    // git in a shell, with the file turning the filter on, runs it: the canary counts.
    writeFile(theirs + QStringLiteral("/on.cfg"), filtered.filterOn());
    ASSERT_TRUE(QFile::remove(included));
    ASSERT_TRUE(QFile::rename(theirs + QStringLiteral("/on.cfg"), included));
    giveAway(included, kStranger, kStranger);
    repo.git({"status", "--porcelain"});
    EXPECT_GE(filtered.runs(), 1);
    QFile::remove(filtered.marker);

    // The same include in this user's own folder is read, with the filter it names turned off.
    const QString mine = repo.top() + QStringLiteral("/mine.cfg");
    writeFile(mine, filtered.filterOn());
    repo.git({"config", "--unset-all", "include.path"});
    repo.git({"config", "include.path", mine});
    const GitStatusSnapshot status = runTask(service.status());
    EXPECT_EQ(paths(status.resources), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(filtered.runs(), 0);
}

// Each way git's configuration reaches a file, with the file (or the folder it would be made in) of
// this user, of root's kind (a folder only its owner may write), or of another user: a repository is
// read, with the filter its configuration names turned off, only where no one else could change what
// git reads; else the error names the file. Every file git reads counts, the includes of includes,
// conditional ones whatever their condition, and those named but not made yet.
TEST_F(LocalGitServiceIntegrationTest, ARepositoryIsReadOnlyWhileNoOtherUserCouldChangeItsConfiguration)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    struct Place {
        const char* name;
        // Given the repository's folder, points its configuration at a file and makes what the row says.
        std::function<void(const QString& repository, const QByteArray& filterOn)> make;
        const char* why; // the end of the reason; empty: the repository is read
    };
    const QString top = repo.top() + QStringLiteral("/places");
    const QString home = repo.top() + QStringLiteral("/home");
    const auto include = [&](const QString& repository, const QString& key, const QString& path) {
        repo.gitIn(repository, {"config", key, path});
    };
    const std::vector<Place> places{
        {"an include of this user's own",
         [&](const QString& r, const QByteArray& on) {
             writeFile(r + QStringLiteral("/../mine.cfg"), on);
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../mine.cfg"));
         },
         ""},
        {"an include not made yet, in a folder only this user may write",
         [&](const QString& r, const QByteArray&) {
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../later.cfg"));
         },
         ""},
        {"an include of this user's own in a folder where everyone may add names (the sticky bit)",
         [&](const QString& r, const QByteArray& on) {
             QDir().mkpath(r + QStringLiteral("/../drop"));
             setMode(r + QStringLiteral("/../drop"), 01777);
             writeFile(r + QStringLiteral("/../drop/mine.cfg"), on);
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../drop/mine.cfg"));
         },
         ""},
        {"the repository's configuration writable by this user's own group (a umask of 002)",
         [&](const QString& r, const QByteArray&) {
             giveAway(r + QStringLiteral("/.git/config"), ::geteuid(), ::getegid());
             setMode(r + QStringLiteral("/.git/config"), 0664);
         },
         ""},
        {"an include of another user",
         [&](const QString& r, const QByteArray& on) {
             writeFile(r + QStringLiteral("/../theirs.cfg"), on);
             giveAway(r + QStringLiteral("/../theirs.cfg"), kStranger, kStranger);
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../theirs.cfg"));
         },
         "theirs.cfg belongs to another user (uid 65534)"},
        {"an include not made yet, in a folder of another user",
         [&](const QString& r, const QByteArray&) {
             QDir().mkpath(r + QStringLiteral("/../team"));
             giveAway(r + QStringLiteral("/../team"), kStranger, kStranger);
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../team/settings.cfg"));
         },
         "team belongs to another user (uid 65534)"},
        {"an include not made yet, in a folder where everyone may add names",
         [&](const QString& r, const QByteArray&) {
             QDir().mkpath(r + QStringLiteral("/../drop"));
             setMode(r + QStringLiteral("/../drop"), 01777);
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../drop/settings.cfg"));
         },
         "drop is writable by everyone"},
        {"a relative include, of another user, beside the configuration",
         [&](const QString& r, const QByteArray& on) {
             writeFile(r + QStringLiteral("/.git/team.cfg"), on);
             giveAway(r + QStringLiteral("/.git/team.cfg"), kStranger, kStranger);
             include(r, QStringLiteral("include.path"), QStringLiteral("team.cfg"));
         },
         ".git/team.cfg belongs to another user (uid 65534)"},
        {"an include of another user in the home folder, named with ~/",
         [&](const QString& r, const QByteArray& on) {
             const QString name = QFileInfo(r).fileName() + QStringLiteral(".cfg");
             writeFile(home + QLatin1Char('/') + name, on);
             giveAway(home + QLatin1Char('/') + name, kStranger, kStranger);
             include(r, QStringLiteral("include.path"), QStringLiteral("~/") + name);
         },
         ".cfg belongs to another user (uid 65534)"},
        {"an include of another user that an include of this user's names",
         [&](const QString& r, const QByteArray& on) {
             writeFile(r + QStringLiteral("/../theirs-nested.cfg"), on);
             giveAway(r + QStringLiteral("/../theirs-nested.cfg"), kStranger, kStranger);
             writeFile(r + QStringLiteral("/../outer.cfg"), "[include]\n\tpath = theirs-nested.cfg\n");
             include(r, QStringLiteral("include.path"), r + QStringLiteral("/../outer.cfg"));
         },
         "theirs-nested.cfg belongs to another user (uid 65534)"},
        {"a conditional include of another user, for a branch not checked out",
         [&](const QString& r, const QByteArray& on) {
             writeFile(r + QStringLiteral("/../theirs-branch.cfg"), on);
             giveAway(r + QStringLiteral("/../theirs-branch.cfg"), kStranger, kStranger);
             include(r, QStringLiteral("includeIf.onbranch:other.path"), r + QStringLiteral("/../theirs-branch.cfg"));
         },
         "theirs-branch.cfg belongs to another user (uid 65534)"},
        {"the repository's configuration writable by a group of other users",
         [&](const QString& r, const QByteArray&) {
             giveAway(r + QStringLiteral("/.git/config"), ::geteuid(), 65534);
             setMode(r + QStringLiteral("/.git/config"), 0664);
         },
         ".git/config is writable by its group (gid 65534)"},
        {"a submodule's include of another user",
         [&](const QString& r, const QByteArray& on) {
             const QString origin = r + QStringLiteral("-origin");
             QDir().mkpath(origin);
             repo.gitIn(origin, {"init", "-q", "-b", "main"});
             writeFile(origin + QStringLiteral("/s.txt"), "s\n");
             repo.gitIn(origin, {"add", "-A"});
             repo.gitIn(origin, {"commit", "-q", "-m", "s"});
             repo.gitIn(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
             repo.gitIn(r, {"commit", "-q", "-m", "sub"});
             writeFile(r + QStringLiteral("/../theirs-sub.cfg"), on);
             giveAway(r + QStringLiteral("/../theirs-sub.cfg"), kStranger, kStranger);
             include(r + QStringLiteral("/sub"), QStringLiteral("include.path"), r + QStringLiteral("/../theirs-sub.cfg"));
         },
         "theirs-sub.cfg belongs to another user (uid 65534)"},
    };
    int made = 0;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const QString repository = top + QStringLiteral("/%1/repository").arg(++made);
        ASSERT_TRUE(QDir().mkpath(repository));
        repo.gitIn(repository, {"init", "-q", "-b", "main"});
        const QString marker = repository + QStringLiteral("/../ran");
        const QString canary = repository + QStringLiteral("/../canary");
        writeFile(canary, "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ncat\n");
        setMode(canary, 0755);
        writeFile(repository + QStringLiteral("/.gitattributes"), "*.txt filter=canary\n");
        writeFile(repository + QStringLiteral("/a.txt"), "one\n");
        repo.gitIn(repository, {"add", "-A"});
        repo.gitIn(repository, {"commit", "-q", "-m", "first"});
        writeFile(repository + QStringLiteral("/a.txt"), "two\n");
        place.make(repository, "[filter \"canary\"]\n\tclean = " + QFile::encodeName(canary) + "\n");

        LocalGitService reader(QUrl::fromLocalFile(repository));
        if (QByteArray(place.why).isEmpty()) {
            try {
                const GitStatusSnapshot status = runTask(reader.status());
                EXPECT_TRUE(paths(status.resources).contains(QStringLiteral("a.txt")));
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        } else {
            const GitUntrustedConfigurationError error = expectThrows<GitUntrustedConfigurationError>(reader.status());
            EXPECT_TRUE(error.reason().endsWith(QString::fromUtf8(place.why))) << error.reason().toStdString();
            expectThrows<GitUntrustedConfigurationError>(reader.diff(GitDiffScope::unstaged()));
        }
        EXPECT_FALSE(QFile::exists(marker)) << "the filter ran";
    }
}

// git itself is never looked up along the search path: every run starts /usr/bin/git, and the git
// that git starts inside a submodule comes from git's own folder. With another user's "git" first
// on the search path, no read and no command of the user's runs it; a shell finds and runs it.
TEST_F(LocalGitServiceIntegrationTest, NoGitFoundAlongTheSearchPathEverRuns)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    setMode(shared.path(), 0755);
    const QString theirs = shared.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(theirs));
    const QString marker = shared.path() + QStringLiteral("/ran");
    writeFile(theirs + QStringLiteral("/git"),
              "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(marker) + "'\nexec /usr/bin/git \"$@\"\n");
    setMode(theirs + QStringLiteral("/git"), 0755);
    giveAway(theirs + QStringLiteral("/git"), kStranger, kStranger);
    giveAway(theirs, kStranger, kStranger);

    const QString origin = repo.top() + QStringLiteral("/origin");
    ASSERT_TRUE(QDir().mkpath(origin));
    repo.gitIn(origin, {"init", "-q", "-b", "main"});
    writeFile(origin + QStringLiteral("/s.txt"), "s\n");
    repo.gitIn(origin, {"add", "-A"});
    repo.gitIn(origin, {"commit", "-q", "-m", "s"});
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
    repo.git({"commit", "-q", "-m", "sub"});
    repo.write(QStringLiteral("sub/s.txt"), "changed\n");
    repo.write(QStringLiteral("a.txt"), "two\n");

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(theirs) + ':' + path);
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    const GitStatusSnapshot status = runTask(service.status());
    EXPECT_EQ(paths(status.resources), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
    runTask(service.diff(GitDiffScope::unstaged()));
    runTask(service.log(10));
    runTask(service.branches());
    runTask(service.stashes());
    runTask(service.stage({QStringLiteral("a.txt")}));
    runTask(service.commit(QStringLiteral("second"), false));
    EXPECT_FALSE(QFile::exists(marker)) << "a git found along the search path ran";

    // The control: a shell with the same search path runs it.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("git --version")});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(marker));
}

namespace {

// What git makes of "%(prefix)/", asked of git in a shell.
QString gitPrefixInAShell(const kestrova::testing::GitFixtureRepository& repo)
{
    return repo.gitIn(QStringLiteral("/"), {"config", "--file", "/dev/null", "--type=path", "--default=%(prefix)/", "--get",
                                            "x.y"})
        .trimmed();
}

// The files git in a shell reads as configuration in `repository`, each by its real path.
QStringList filesGitReads(const kestrova::testing::GitFixtureRepository& repo, const QString& repository)
{
    QStringList files;
    const QString listing = repo.gitIn(repository, {"config", "--show-origin", "--list"});
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("file:"))) {
            continue;
        }
        const QString file = line.mid(5).section(QLatin1Char('\t'), 0, 0);
        const QString real = QFileInfo(QDir(repository).absoluteFilePath(file)).canonicalFilePath();
        if (!real.isEmpty() && !files.contains(real)) {
            files.append(real);
        }
    }
    return files;
}

} // namespace

// Every way an include can name a file, as git resolves it: absolute, relative to the including
// file's folder (the repository's configuration, or an include of this user's elsewhere), "~/",
// "~user/", "%(prefix)/" (git's installation prefix, here reaching back out of it with ".."), and a
// conditional include whose condition holds. Each names a file in a folder of another user, and the
// repository is not read; the same form naming a file of this user's own is read with the filter off.
// git in a shell reads the very file each row makes.
TEST_F(LocalGitServiceIntegrationTest, EachFormOfAnIncludeIsJudgedByTheFileGitReadsThroughIt)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    std::vector<char> buffer(16384);
    struct passwd account {};
    struct passwd* self = nullptr;
    ASSERT_EQ(::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &self), 0);
    ASSERT_NE(self, nullptr);
    const QString userName = QFile::decodeName(self->pw_name);
    const QString userHome = QFile::decodeName(self->pw_dir);
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    ASSERT_EQ(home, repo.top() + QStringLiteral("/home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString prefix = gitPrefixInAShell(repo);
    ASSERT_TRUE(prefix.startsWith(QLatin1Char('/')) && prefix.endsWith(QLatin1Char('/'))) << prefix.toStdString();

    struct Form {
        const char* name;
        // Points the repository's configuration at `target` this way.
        std::function<void(const QString& repository, const QString& target)> include;
    };
    const auto set = [&](const QString& repository, const QString& key, const QString& value) {
        repo.gitIn(repository, {"config", key, value});
    };
    const std::vector<Form> forms{
        {"an absolute path", [&](const QString& r, const QString& t) { set(r, QStringLiteral("include.path"), t); }},
        {"a path relative to the repository's configuration",
         [&](const QString& r, const QString& t) {
             set(r, QStringLiteral("include.path"), QDir(r + QStringLiteral("/.git")).relativeFilePath(t));
         }},
        {"a path relative to an include of this user's in another folder",
         [&](const QString& r, const QString& t) {
             const QString nest = r + QStringLiteral("/../nest");
             QDir().mkpath(nest);
             writeFile(nest + QStringLiteral("/outer.cfg"),
                       "[include]\n\tpath = " + QFile::encodeName(QDir(nest).relativeFilePath(t)) + "\n");
             set(r, QStringLiteral("include.path"), nest + QStringLiteral("/outer.cfg"));
         }},
        {"~/", [&](const QString& r, const QString& t) {
             set(r, QStringLiteral("include.path"), QStringLiteral("~/") + QDir(home).relativeFilePath(t));
         }},
        {"~user/", [&](const QString& r, const QString& t) {
             set(r, QStringLiteral("include.path"),
                 QLatin1Char('~') + userName + QLatin1Char('/') + QDir(userHome).relativeFilePath(t));
         }},
        {"%(prefix)/", [&](const QString& r, const QString& t) {
             set(r, QStringLiteral("include.path"), QStringLiteral("%(prefix)/") + QDir(prefix).relativeFilePath(t));
         }},
        {"%(prefix)/ in a conditional include whose condition holds",
         [&](const QString& r, const QString& t) {
             set(r, QStringLiteral("includeIf.onbranch:main.path"),
                 QStringLiteral("%(prefix)/") + QDir(prefix).relativeFilePath(t));
         }},
    };
    enum class Owner { thisUser, anotherUser };
    int made = 0;
    for (const Form& form : forms) {
        for (const Owner owner : {Owner::anotherUser, Owner::thisUser}) {
            const bool theirs = owner == Owner::anotherUser;
            SCOPED_TRACE(std::string(form.name) + (theirs ? ", another user's file" : ", this user's own file"));
            const QString place = repo.top() + QStringLiteral("/forms/%1").arg(++made);
            const QString repository = place + QStringLiteral("/repository");
            const QString folder = place + (theirs ? QStringLiteral("/theirs") : QStringLiteral("/mine"));
            ASSERT_TRUE(QDir().mkpath(repository));
            ASSERT_TRUE(QDir().mkpath(folder));
            repo.gitIn(repository, {"init", "-q", "-b", "main"});
            const QString marker = place + QStringLiteral("/ran");
            const QString canary = place + QStringLiteral("/canary");
            writeFile(canary, "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ncat\n");
            setMode(canary, 0755);
            writeFile(repository + QStringLiteral("/.gitattributes"), "*.txt filter=canary\n");
            writeFile(repository + QStringLiteral("/a.txt"), "one\n");
            repo.gitIn(repository, {"add", "-A"});
            repo.gitIn(repository, {"commit", "-q", "-m", "first"});
            writeFile(repository + QStringLiteral("/a.txt"), "two\n");
            const QString target = folder + QStringLiteral("/settings.cfg");
            const QByteArray filterOn = "[filter \"canary\"]\n\tclean = " + QFile::encodeName(canary) + "\n";
            // Another user's file says nothing yet: only the include names it.
            writeFile(target, theirs ? QByteArray() : filterOn);
            if (theirs) {
                giveAway(target, kStranger, kStranger);
                giveAway(folder, kStranger, kStranger);
            }
            form.include(repository, target);

            LocalGitService reader(QUrl::fromLocalFile(repository));
            if (theirs) {
                const GitUntrustedConfigurationError error =
                    expectThrows<GitUntrustedConfigurationError>(reader.status());
                EXPECT_TRUE(error.reason().endsWith(QStringLiteral("/theirs belongs to another user (uid 65534)")))
                    << error.reason().toStdString();
                expectThrows<GitUntrustedConfigurationError>(reader.diff(GitDiffScope::unstaged()));
            } else {
                try {
                    const GitStatusSnapshot status = runTask(reader.status());
                    EXPECT_EQ(paths(status.resources), QStringList{QStringLiteral("a.txt")});
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            }
            EXPECT_FALSE(QFile::exists(marker)) << "the filter ran";
            // The reference: git itself reads that file through the include, once it says something.
            writeFile(target, filterOn);
            EXPECT_TRUE(filesGitReads(repo, repository).contains(QFileInfo(target).canonicalFilePath()))
                << filesGitReads(repo, repository).join(QLatin1Char(' ')).toStdString();
        }
    }
}
