#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitProcessError.h"
#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

TEST_F(LocalGitServiceIntegrationTest, ReadOnlyRunsTakeNoOptionalLocksAndNoRunPrompts)
{
    // git reports the variables it was started with in its trace (a read may start no helper that
    // could print them).
    const QString trace = repo.top() + QStringLiteral("/trace");
    kestrova::testing::ScopedEnvironmentVariable tracing("GIT_TRACE2_PERF", QFile::encodeName(trace));
    kestrova::testing::ScopedEnvironmentVariable reported("GIT_TRACE2_ENV_VARS", "GIT_OPTIONAL_LOCKS,GIT_TERMINAL_PROMPT");
    const auto variablesOfARun = [&](LocalGitService::Access access) {
        QFile::remove(trace);
        runTask(service.runGit({"rev-parse", "--git-dir"}, access));
        QFile file(trace);
        QStringList found;
        if (file.open(QIODevice::ReadOnly)) {
            // The run's own lines: the judgment of the repository runs git before it, and ends first.
            const QList<QByteArray> lines = file.readAll().split('\n');
            qsizetype start = 0;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].contains("| version ")) {
                    start = i;
                }
            }
            for (const QByteArray& line : lines.mid(start)) {
                if (line.contains("def_param")) {
                    found.append(QString::fromUtf8(line.mid(line.lastIndexOf('|') + 1).trimmed()));
                }
            }
        }
        return found.join(u' ');
    };
    EXPECT_EQ(variablesOfARun(LocalGitService::Access::readOnly), QStringLiteral("GIT_OPTIONAL_LOCKS:0 GIT_TERMINAL_PROMPT:0"));
    EXPECT_EQ(variablesOfARun(LocalGitService::Access::writes), QStringLiteral("GIT_TERMINAL_PROMPT:0"));
}

TEST_F(LocalGitServiceIntegrationTest, AHookReadingStandardInputDoesNotHang)
{
    repo.write(QStringLiteral(".git/hooks/pre-commit"), "#!/bin/sh\ncat > /dev/null\nexit 0\n");
    QFile::setPermissions(repo.path(".git/hooks/pre-commit"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Our own standard input is a pipe that never ends: a hook that inherited it would wait for ever.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedStdin = ::dup(0);
    ::dup2(pipeFds[0], 0);
    repo.write(QStringLiteral("a.txt"), "a\n");
    // A hook waiting on that pipe would hold the commit until the time limit ended it, and the commit
    // would fail: it must end by itself.
    LocalGitService limited(QUrl::fromLocalFile(repo.root()), GitRunSettings{60s, {}});
    runTask(limited.stage({"a.txt"}));
    QString id;
    try {
        id = runTask(limited.commit(QStringLiteral("with hook"), false));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_FALSE(id.isEmpty());
}

// git runs in the repository: with "." and an empty folder on the user's search path, the programs
// git looks for there (a remote helper for a remote the repository names, here) would be the
// repository's. A fetch the user asks for fails to find one instead of running the repository's.
TEST_F(LocalGitServiceIntegrationTest, RelativeFoldersOnTheSearchPathNeverFindTheRepositorysPrograms)
{
    const QString marker = repo.top() + QStringLiteral("/ran");
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    const QString helper = repo.path(QStringLiteral("git-remote-canary"));
    {
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\n");
    }
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.git({"remote", "add", "origin", "canary::elsewhere"});
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray& searchPath : {".:" + path, ":" + path, path + "::"}) {
        SCOPED_TRACE(searchPath.toStdString());
        qputenv("PATH", searchPath);
        EXPECT_THROW(runTask(service.fetch()), GitProcessError);
        qputenv("PATH", path);
        QFile ran(marker);
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        QFile::remove(marker);
    }
    // The same fetch by git itself, from the repository with "." on its search path, runs the helper:
    // the setup above is live.
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral(".:") + QString::fromLocal8Bit(path));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(repo.root());
    git.start(QStringLiteral("git"), {QStringLiteral("fetch"), QStringLiteral("origin")});
    ASSERT_TRUE(git.waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(marker));
}

// What git starts by name for a command the user asks for (ssh for a remote, gpg for a signed commit)
// comes only from folders of the search path no other user could have put it in: one another user
// owns, or one everyone may write to, is left out of the PATH git gets, while the user's own folders,
// one their own group may write under a umask of 002 included, are kept. Another user (uid 65534)
// writes their program there; git by hand with the same PATH runs it.
TEST_F(LocalGitServiceIntegrationTest, WhatGitStartsByNameComesOnlyFromSearchFoldersNoOtherUserCouldPutItIn)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        GTEST_SKIP() << "planting as another user needs root and setpriv";
    }
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    const QString branch = repo.git({"rev-parse", "--abbrev-ref", "HEAD"}).trimmed();
    // Nothing listens on port 1: the real ssh, where it runs instead, fails at once.
    repo.git({"remote", "add", "origin", "ssh://127.0.0.1:1/repository.git"});
    repo.git({"config", "branch." + branch + ".remote", "origin"});
    repo.git({"config", "branch." + branch + ".merge", "refs/heads/" + branch});
    repo.git({"config", "commit.gpgsign", "true"});

    QTemporaryDir places(QDir::tempPath() + QStringLiteral("/kestrova-search-XXXXXX"));
    ASSERT_TRUE(places.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(places.path()).constData(), 0755), 0);
    const QString marker = places.path() + QStringLiteral("/ran");
    ASSERT_TRUE(QFile(marker).open(QIODevice::WriteOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(marker).constData(), 0666), 0);
    const QByteArray canary = "#!/bin/sh\necho \"$(basename \"$0\")\" >> '" + QFile::encodeName(marker) + "'\nexit 1\n";
    const auto plant = [&](const QString& folder, bool asAnotherUser, mode_t mode) {
        for (const char* name : {"ssh", "gpg"}) {
            const QString program = folder + QLatin1Char('/') + QLatin1String(name);
            if (asAnotherUser) {
                QProcess writer;
                writer.start(QStringLiteral("/usr/bin/setpriv"),
                             {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("cat > \"$1\" && chmod %1 \"$1\"").arg(mode, 0, 8), QStringLiteral("sh"), program});
                ASSERT_TRUE(writer.waitForStarted());
                writer.write(canary);
                writer.closeWriteChannel();
                ASSERT_TRUE(writer.waitForFinished(30000));
                ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
            } else {
                QFile file(program);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(canary);
                file.close();
                ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), mode), 0);
            }
        }
    };
    struct Place {
        const char* name;
        mode_t folderMode;
        uid_t owner;
        bool plantedByAnotherUser;
        mode_t programMode;
        bool kept;
    };
    const Place rows[] = {
        {"a folder of another user", 0755, 65534, true, 0755, false},
        {"a folder everyone may write to", 0777, 0, true, 0755, false},
        {"this user's own folder", 0755, 0, false, 0755, true},
        {"this user's folder its own group may write (a umask of 002)", 0775, 0, false, 0775, true},
    };
    int made = 0;
    int changes = 0;
    struct Road {
        const char* name;
        const char* program;
        std::function<void()> command;
        QStringList byHand;
    };
    const std::vector<Road> roads{
        {"fetch", "ssh", [&] { runTask(service.fetch()); }, {"fetch", "origin"}},
        {"pull", "ssh", [&] { runTask(service.pull()); }, {"pull", "--ff-only"}},
        {"push", "ssh", [&] { runTask(service.push()); }, {"push"}},
        {"a signed commit", "gpg",
         [&] {
             repo.write(QStringLiteral("a.txt"), QByteArray::number(++changes) + "\n");
             runTask(service.stage({QStringLiteral("a.txt")}));
             runTask(service.commit(QStringLiteral("signed"), false));
         },
         {"commit", "--allow-empty", "-m", "by hand"}},
    };
    const QByteArray path = qgetenv("PATH");
    const auto ranSinceEmptied = [&] {
        QFile file(marker);
        const QString ran = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        file.close();
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        return ran;
    };
    for (const Place& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = places.path() + QStringLiteral("/bin") + QString::number(++made);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), row.owner, row.owner == 0 ? 0 : row.owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), row.folderMode), 0);
        plant(folder, row.plantedByAnotherUser, row.programMode);
        const QByteArray searchPath = QFile::encodeName(folder) + ":" + path;
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            qputenv("PATH", searchPath);
            EXPECT_ANY_THROW(road.command());
            qputenv("PATH", path);
            EXPECT_EQ(ranSinceEmptied(), row.kept ? QString::fromLatin1(road.program) : QString());
            if (row.kept) {
                continue;
            }
            // The same command by git itself, with the same search path, runs the other user's program.
            QProcess git;
            QProcessEnvironment environment = repo.environment();
            environment.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(searchPath));
            git.setProcessEnvironment(environment);
            git.setWorkingDirectory(repo.root());
            git.start(QStringLiteral("/usr/bin/git"), road.byHand);
            ASSERT_TRUE(git.waitForFinished(60000));
            EXPECT_EQ(ranSinceEmptied(), QString::fromLatin1(road.program));
        }
    }
}

// A repository's configuration names programs: git runs them for a file-system monitor, for filter
// drivers, for external diffs and text conversions. Nothing the application reads by itself runs one
// of them; the commands the user asks for by name run them as git in a terminal would.
TEST_F(LocalGitServiceIntegrationTest, UnattendedRunsNeverStartTheProgramsTheRepositoryNames)
{
    const QString marker = repo.top() + QStringLiteral("/ran");
    const QString canary = repo.top() + QStringLiteral("/canary");
    {
        QFile script(canary);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\ncat\n");
    }
    QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.write(QStringLiteral(".gitattributes"), "*.txt filter=evil diff=evil\n*.md filter=odd.na=me\n");
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    repo.write(QStringLiteral("b.md"), "one\n");
    repo.write(QStringLiteral("staged.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.write(QStringLiteral("staged.txt"), "one\nstaged\n");
    repo.git({"add", "staged.txt"});
    repo.write(QStringLiteral("staged.txt"), "one\nstaged\nand more\n");
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"core.fsmonitor", "fsmonitor"},
             {"filter.evil.clean", "clean"},
             {"filter.evil.smudge", "smudge"},
             {"filter.odd.na=me.process", "process"},
             {"diff.evil.textconv", "textconv"},
             {"diff.external", "external"}}) {
        repo.git({"config", QString::fromLatin1(key), canary + QLatin1Char(' ') + QString::fromLatin1(value)});
    }
    // A filter git must run, or fail the read.
    repo.git({"config", "filter.evil.required", "true"});
    repo.git({"config", "core.hooksPath", repo.top()});
    QFile::copy(canary, repo.top() + QStringLiteral("/post-index-change"));
    // Changed, and with times git cannot trust: a status has to look at the contents.
    repo.write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    repo.write(QStringLiteral("b.md"), "one\ntwo\n");
    QFile::remove(marker);

    const QString commit = repo.git({"rev-parse", "HEAD"}).trimmed();
    const GitStatusSnapshot status = runTask(service.status());
    QStringList counts;
    for (const GitChangedResource& resource : status.resources) {
        counts.append(QStringLiteral("%1:%2:+%3-%4")
                          .arg(rawValue(resource.group), resource.path)
                          .arg(resource.additions)
                          .arg(resource.deletions));
    }
    counts.sort();
    EXPECT_EQ(counts, (QStringList{"changes:a.txt:+1-0", "changes:b.md:+1-0", "changes:staged.txt:+1-0",
                                   "staged:staged.txt:+1-0"}));
    const GitDiffSnapshot unstaged = runTask(service.diff(GitDiffScope::unstaged()));
    EXPECT_EQ(unstaged.files.size(), 3);
    runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("a.txt"))));
    runTask(service.diff(GitDiffScope::staged()));
    runTask(service.diff(GitDiffScope::commit(commit, commit)));
    runTask(service.log(10));
    runTask(service.branches());
    runTask(service.stashes());
    EXPECT_FALSE(QFile::exists(marker)) << "an unattended run started the repository's programs";

    // The same reads run by git itself start the canary: the setup above is live.
    repo.git({"diff", "--stat"});
    EXPECT_TRUE(QFile::exists(marker));
    QFile::remove(marker);

    // Staging is asked for by name: the clean filter runs, as it would in a terminal.
    runTask(service.stage({QStringLiteral("a.txt")}));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ran.readAll().contains("clean"));
}

TEST(LocalGitServiceTest, FilterDriversAreTurnedOffByExactNameAfterTheEnvironmentsOwnSettings)
{
    static const char raw[] = "filter.lfs.clean\ngit-lfs clean -- %f\0filter.lfs.required\ntrue\0"
                              "filter.a.b=c.process\nrun\nwith a line\0filter.lfs.smudge\nx\0broken\0filter.\0";
    const QByteArray listing(raw, sizeof raw - 1);
    const auto overrides = LocalGitService::filterDriverOverrides(listing);
    QStringList shown;
    for (const auto& [name, value] : overrides) {
        shown.append(QString::fromUtf8(name + '=' + value));
    }
    EXPECT_EQ(shown, (QStringList{"filter.lfs.clean=", "filter.lfs.smudge=", "filter.lfs.process=",
                                  "filter.lfs.required=false", "filter.a.b=c.clean=", "filter.a.b=c.smudge=",
                                  "filter.a.b=c.process=", "filter.a.b=c.required=false"}));

    const QStringList environment = LocalGitService::withConfigOverrides(
        {"PATH=/bin", "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=user.name", "GIT_CONFIG_VALUE_0=me"},
        {{"filter.a=b.clean", ""}, {"filter.a=b.required", "false"}});
    EXPECT_EQ(environment, (QStringList{"PATH=/bin", "GIT_CONFIG_COUNT=3", "GIT_CONFIG_KEY_0=user.name",
                                        "GIT_CONFIG_VALUE_0=me", "GIT_CONFIG_KEY_1=filter.a=b.clean",
                                        "GIT_CONFIG_VALUE_1=", "GIT_CONFIG_KEY_2=filter.a=b.required",
                                        "GIT_CONFIG_VALUE_2=false"}));
}

// A superproject and its submodule, each naming programs in its configuration (an external diff, a
// text conversion, a file-system monitor, a filter, the submodule diff that starts git diff inside the
// submodule): no read the application makes by itself, in either, starts one. git passes settings,
// not flags, to the git commands it starts in a submodule. The canary is another user's where the
// suite can make one.
TEST_F(LocalGitServiceIntegrationTest, UnattendedRunsInAndAboutASubmoduleStartNoProgramItNames)
{
    QTemporaryDir strangers;
    ASSERT_TRUE(strangers.isValid());
    const QString drop = strangers.path() + QStringLiteral("/drop");
    ASSERT_TRUE(QDir().mkpath(drop));
    QFile::setPermissions(strangers.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 01777), 0);
    const QString marker = drop + QStringLiteral("/ran");
    const QString canary = drop + QStringLiteral("/canary");
    const QByteArray script = "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\ncat\n";
    if (::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        // Planted by a second user, as a project unpacked from someone else's archive would be.
        QProcess plant;
        plant.start(QStringLiteral("/usr/bin/setpriv"),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                     QStringLiteral("cat > '%1' && chmod 755 '%1'").arg(canary)});
        ASSERT_TRUE(plant.waitForStarted());
        plant.write(script);
        plant.closeWriteChannel();
        ASSERT_TRUE(plant.waitForFinished(60000));
        ASSERT_EQ(plant.exitCode(), 0) << plant.readAllStandardError().toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(canary).constData(), &status), 0);
        ASSERT_EQ(status.st_uid, 65534u);
    } else {
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The submodule: its own repository, then added to the superproject.
    const QString origin = repo.top() + QStringLiteral("/origin");
    repo.gitIn(repo.top(), {"init", "-q", "-b", "main", origin});
    QFile seed(origin + QStringLiteral("/f.txt"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("one\n");
    seed.close();
    repo.gitIn(origin, {"add", "f.txt"});
    repo.gitIn(origin, {"commit", "-q", "-m", "first"});
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
    repo.commitAll(QStringLiteral("with sub"));
    const QString sub = repo.path(QStringLiteral("sub"));
    QFile attributes(sub + QStringLiteral("/.gitattributes"));
    ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
    attributes.write("*.txt diff=evil filter=evil\n");
    attributes.close();
    repo.write(QStringLiteral(".gitattributes"), "*.txt diff=evil\n");
    for (const QString& where : {repo.root(), sub}) {
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"diff.external", "external"},
                 {"diff.evil.textconv", "textconv"},
                 {"diff.evil.command", "command"},
                 {"core.fsmonitor", "fsmonitor"},
                 {"filter.evil.clean", "clean"},
                 {"filter.evil.smudge", "smudge"}}) {
            repo.gitIn(where, {"config", QString::fromLatin1(key), canary + QLatin1Char(' ') + QString::fromLatin1(value)});
        }
        repo.gitIn(where, {"config", "diff.submodule", "diff"});
        repo.gitIn(where, {"config", "status.submoduleSummary", "true"});
    }
    // Changes on every side: a file of the superproject, one of the submodule, and the submodule's
    // commit moved (staged) with more changes in it after that.
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    QFile changed(sub + QStringLiteral("/f.txt"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("one\ntwo\n");
    changed.close();
    repo.gitIn(sub, {"-c", "core.fsmonitor=false", "-c", "filter.evil.clean=", "commit", "-q", "-a", "-m", "second"});
    repo.git({"-c", "core.fsmonitor=false", "add", "sub"});
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("one\ntwo\nthree\n");
    changed.close();
    QFile::remove(marker);

    LocalGitService inSubmodule(QUrl::fromLocalFile(sub));
    const QString commit = repo.git({"rev-parse", "HEAD"}).trimmed();
    struct Road {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Road> roads{
        {"status of the superproject", [&] { runTask(service.status()); }},
        {"every unstaged change of the superproject", [&] { runTask(service.diff(GitDiffScope::unstaged())); }},
        {"the submodule's row, unstaged", [&] { runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub")))); }},
        {"the submodule's row, staged", [&] { runTask(service.diff(GitDiffScope::staged(QStringLiteral("sub")))); }},
        {"every staged change", [&] { runTask(service.diff(GitDiffScope::staged())); }},
        {"a commit of the superproject", [&] { runTask(service.diff(GitDiffScope::commit(commit + "~1", commit))); }},
        {"history, branches and stashes", [&] {
             runTask(service.log(10));
             runTask(service.branches());
             runTask(service.stashes());
         }},
        {"status in the submodule", [&] { runTask(inSubmodule.status()); }},
        {"a file of the submodule", [&] { runTask(inSubmodule.diff(GitDiffScope::unstaged(QStringLiteral("f.txt")))); }},
        {"staging the submodule's new commit", [&] {
             runTask(service.stage({QStringLiteral("sub")}));
             runTask(service.status());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.run();
        QFile ran(marker);
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        QFile::remove(marker);
    }
    // The submodule's row shows what moved rather than nothing.
    const GitDiffSnapshot row = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub"))));
    ASSERT_EQ(row.files.size(), 1);

    // The same diff run by git itself starts the canary: the setup above is live.
    repo.git({"diff", "--no-ext-diff", "--no-textconv", "--", "sub"});
    EXPECT_TRUE(QFile::exists(marker));
}

// A program git starts by name (ssh for fetch, pull and push, gpg for a signed commit), or git itself,
// found only in a folder of the search path that is left out as another user's: the failure names
// the program, where it was and why it was not run, rather than git's bare "cannot run ssh" or
// "could not be started". The control: with no such program anywhere, git's own words stand alone.
TEST_F(LocalGitServiceIntegrationTest, AProgramFoundOnlyInALeftOutSearchFolderIsNamedWithTheFolderAndWhy)
{
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    const QString branch = repo.git({"rev-parse", "--abbrev-ref", "HEAD"}).trimmed();
    repo.git({"remote", "add", "origin", "ssh://127.0.0.1:1/repository.git"});
    repo.git({"config", "branch." + branch + ".remote", "origin"});
    repo.git({"config", "branch." + branch + ".merge", "refs/heads/" + branch});
    repo.git({"config", "commit.gpgsign", "true"});

    QTemporaryDir places(QDir::tempPath() + QStringLiteral("/kestrova-left-out-XXXXXX"));
    ASSERT_TRUE(places.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(places.path()).constData(), 0755), 0);
    // Everyone may write here, and nothing keeps them from replacing another's file (no sticky bit).
    const QString open = places.path() + QStringLiteral("/open");
    const QString empty = places.path() + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkdir(open) && QDir().mkdir(empty));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString marker = places.path() + QStringLiteral("/ran");
    for (const char* name : {"ssh", "gpg", "git"}) {
        QFile program(open + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho \"$(basename \"$0\")\" >> '" + QFile::encodeName(marker) + "'\nexit 1\n");
        program.close();
        ASSERT_EQ(::chmod(QFile::encodeName(program.fileName()).constData(), 0755), 0);
    }

    const auto wordsOf = [](const std::function<void()>& command) {
        try {
            command();
        } catch (const GitProcessError& error) {
            return error.reason();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("(no failure)");
    };
    int changes = 0;
    struct Road {
        const char* name;
        const char* program;
        std::function<QString()> words;
    };
    const std::vector<Road> roads{
        {"fetch", "ssh", [&] { return wordsOf([&] { runTask(service.fetch()); }); }},
        {"pull", "ssh", [&] { return wordsOf([&] { runTask(service.pull()); }); }},
        {"push", "ssh", [&] { return wordsOf([&] { runTask(service.push()); }); }},
        {"a signed commit", "gpg",
         [&] {
             repo.write(QStringLiteral("a.txt"), QByteArray::number(++changes) + "\n");
             runTask(service.stage({QStringLiteral("a.txt")}));
             return wordsOf([&] { runTask(service.commit(QStringLiteral("signed"), false)); });
         }},
        // git itself is never looked up along the search path; where its own program is missing, the
        // one found there is named too.
        {"git not at its place", "git",
         [&] {
             GitProcessRequest request;
             request.program = empty + QStringLiteral("/git");
             request.arguments = {QStringLiteral("status")};
             request.workingDirectory = repo.root();
             request.environment = {QStringLiteral("PATH=") + qEnvironmentVariable("PATH")};
             const GitProcessOutcome outcome = GitProcessRunner::runBlocking(request);
             return QString::fromUtf8(GitLaunchError({QStringLiteral("status")}, outcome.launchError,
                                                     outcome.searchPathRefusals)
                                          .what());
         }},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString program = QString::fromLatin1(road.program);
        for (const QString& folder : {open, empty}) {
            qputenv("PATH", QFile::encodeName(folder));
            const QString words = road.words();
            qputenv("PATH", path);
            if (folder == open) {
                EXPECT_TRUE(words.contains(program + QStringLiteral(" not run: ") + open + QLatin1Char('/') + program
                                           + QStringLiteral(" could be another user's program (")))
                    << words.toStdString();
                EXPECT_TRUE(words.contains(open + QStringLiteral(" is writable by everyone"))) << words.toStdString();
            } else {
                EXPECT_FALSE(words.contains(QStringLiteral(" not run: "))) << words.toStdString();
            }
            EXPECT_FALSE(QFile::exists(marker)) << "the program in the open folder ran";
        }
    }
}
