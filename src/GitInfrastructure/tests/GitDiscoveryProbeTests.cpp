#include "GitInfrastructure/GitDiscoveryProbe.h"
#include "GitInfrastructure/GitRepositoryTrust.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::ScopedGitEnvironment;

namespace {

// The git folder a ".git" entry (or a git folder itself) stands for: a ".git" file names it.
QString gitFolderOf(const QByteArray& entry)
{
    QFile file(QFile::decodeName(entry));
    if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly)) {
        QString named = QString::fromUtf8(file.readLine()).trimmed().mid(QStringLiteral("gitdir: ").size());
        if (!named.startsWith(QLatin1Char('/'))) {
            named = QFileInfo(QFile::decodeName(entry)).path() + QLatin1Char('/') + named;
        }
        return QDir(named).canonicalPath();
    }
    return QDir(QFile::decodeName(entry)).canonicalPath();
}

// What git in a shell finds from `folder`, or nothing.
QString gitFolderFromShell(const GitFixtureRepository& fixture, const QString& folder)
{
    QProcess process;
    process.setProcessEnvironment(fixture.environment());
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QString();
    }
    return QDir(QString::fromUtf8(process.readAllStandardOutput()).trimmed()).canonicalPath();
}

} // namespace

// Probes take turns by the git folder git's own discovery reaches first from the probed folder; for
// each kind of folder the one found without running git is the one git in a shell finds.
TEST(GitDiscoveryProbeTest, TheNearestGitEntryIsTheGitFolderGitFinds)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    const QString top = fixture.top() + QStringLiteral("/ws");
    const auto make = [&](const QString& relative) {
        const QString path = top + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };
    const auto repository = [&](const QString& relative) {
        const QString path = make(relative);
        fixture.gitIn(path, {"init", "-q", "-b", "main"});
        QFile file(path + QStringLiteral("/file.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x\n");
        file.close();
        fixture.gitIn(path, {"add", "file.txt"});
        fixture.gitIn(path, {"commit", "-q", "-m", "first"});
        return path;
    };
    const QString outer = repository(QStringLiteral("outer"));
    make(QStringLiteral("outer/deep/deeper"));
    const QString nested = repository(QStringLiteral("outer/nested"));
    const QString library = repository(QStringLiteral("library"));
    fixture.gitIn(outer, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "sub"});
    fixture.gitIn(outer, {"worktree", "add", "-q", "-b", "side", top + QStringLiteral("/side")});
    const QString bare = make(QStringLiteral("bare.git"));
    fixture.gitIn(bare, {"init", "-q", "--bare"});
    const QString plain = make(QStringLiteral("plain/inside"));

    const std::vector<std::pair<const char*, QString>> folders{
        {"a repository's folder", outer},
        {"a folder deep in it", outer + QStringLiteral("/deep/deeper")},
        {"a repository nested in it", nested},
        {"a submodule", outer + QStringLiteral("/sub")},
        {"a linked work tree", top + QStringLiteral("/side")},
        {"a folder in the git folder", outer + QStringLiteral("/.git/refs")},
        {"a bare repository", bare},
        {"a folder in no repository", plain},
    };
    ASSERT_TRUE(gitFolderFromShell(fixture, fixture.top()).isEmpty()) << "the temporary folder lies in a repository";
    for (const auto& [name, folder] : folders) {
        SCOPED_TRACE(name);
        const QByteArray entry = nearestGitEntry(QFile::encodeName(folder));
        const QString expected = gitFolderFromShell(fixture, folder);
        EXPECT_EQ(entry.isEmpty() ? QString() : gitFolderOf(entry), expected) << entry.toStdString();
    }
}

// Probes take turns by the repository git opens, whatever folder leads to it: for each road there the
// repository found without running git is the common git folder git in a shell reports. A FIFO in
// place of a ".git" file or a "commondir" is never read (git in a shell would wait on it for good):
// the answer comes at once, as the entry itself or the git folder named so far.
TEST(GitDiscoveryProbeTest, TheRepositoryGitOpensIsTheCommonGitFolderGitReports)
{
    GitFixtureRepository fixture;
    ScopedGitEnvironment environment(fixture);
    const QString top = fixture.top() + QStringLiteral("/ws");
    const auto make = [&](const QString& relative) {
        const QString path = top + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const auto repository = [&](const QString& relative) {
        const QString path = make(relative);
        fixture.gitIn(path, {"init", "-q", "-b", "main"});
        write(path + QStringLiteral("/file.txt"), "x\n");
        fixture.gitIn(path, {"add", "file.txt"});
        fixture.gitIn(path, {"commit", "-q", "-m", "first"});
        return path;
    };
    const QString main = repository(QStringLiteral("main"));
    const QString library = repository(QStringLiteral("library"));
    fixture.gitIn(main, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "sub"});
    fixture.gitIn(main, {"worktree", "add", "-q", "-b", "side", top + QStringLiteral("/side")});
    make(QStringLiteral("side/deeper"));
    const QString absolute = make(QStringLiteral("absolute"));
    write(absolute + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(main) + "/.git\n");
    const QString relative = make(QStringLiteral("relative"));
    write(relative + QStringLiteral("/.git"), "gitdir: ../main/.git\r\n");
    const QString toLinked = make(QStringLiteral("to-linked"));
    write(toLinked + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(main) + "/.git/worktrees/side\n");
    const QString toModule = make(QStringLiteral("to-module"));
    write(toModule + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(main) + "/.git/modules/sub\n");
    const QString linked = QDir(top + QStringLiteral("/side")).canonicalPath();

    struct Road {
        const char* name;
        QString folder;
        QString repository; // canonical
    };
    const QString mainGit = QDir(main + QStringLiteral("/.git")).canonicalPath();
    const std::vector<Road> roads{
        {"the repository's folder", main, mainGit},
        {"a .git file with an absolute gitdir", absolute, mainGit},
        {"a .git file with a relative gitdir", relative, mainGit},
        {"a linked work tree", linked, mainGit},
        {"a folder in a linked work tree", linked + QStringLiteral("/deeper"), mainGit},
        {"a .git file naming a linked work tree's git folder", toLinked, mainGit},
        {"a submodule", main + QStringLiteral("/sub"), QDir(main + QStringLiteral("/.git/modules/sub")).canonicalPath()},
        {"a .git file naming a submodule's git folder", toModule,
         QDir(main + QStringLiteral("/.git/modules/sub")).canonicalPath()},
        {"the submodule's library itself", library, QDir(library + QStringLiteral("/.git")).canonicalPath()},
        {"a folder in no repository", make(QStringLiteral("plain")), QString()},
    };
    ASSERT_TRUE(gitFolderFromShell(fixture, fixture.top()).isEmpty()) << "the temporary folder lies in a repository";
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString opened = QFile::decodeName(repositoryGitOpens(QFile::encodeName(road.folder)));
        EXPECT_EQ(opened, road.repository);
        // The outside reference: the common git folder git reports from there.
        QProcess process;
        process.setProcessEnvironment(fixture.environment());
        process.setWorkingDirectory(road.folder);
        process.start(QStringLiteral("/usr/bin/git"),
                      {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir")});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString reported = process.exitCode() == 0
            ? QDir(QString::fromUtf8(process.readAllStandardOutput()).trimmed()).canonicalPath()
            : QString();
        EXPECT_EQ(opened, reported);
    }

    // What git would wait on: a FIFO as the ".git" file, or as a linked work tree's "commondir".
    const QString fifoEntry = make(QStringLiteral("fifo-entry"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoEntry + QStringLiteral("/.git")).constData(), 0644), 0);
    EXPECT_EQ(QFile::decodeName(repositoryGitOpens(QFile::encodeName(fifoEntry))), fifoEntry + QStringLiteral("/.git"));
    const QString linkedGit = QDir(main + QStringLiteral("/.git/worktrees/side")).canonicalPath();
    ASSERT_TRUE(QFile::remove(linkedGit + QStringLiteral("/commondir")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(linkedGit + QStringLiteral("/commondir")).constData(), 0644), 0);
    EXPECT_EQ(QFile::decodeName(repositoryGitOpens(QFile::encodeName(linked))), linkedGit);
    // The trust judgment reads the same "commondir" and does not wait on it either: the git folder
    // stands as its own common folder.
    const GitRepositoryFolders folders = repositoryFoldersOf(QFile::encodeName(linked + QStringLiteral("/.git")));
    EXPECT_EQ(QFile::decodeName(folders.gitFolder), linkedGit);
    EXPECT_EQ(QFile::decodeName(folders.commonFolder), linkedGit);
    EXPECT_EQ(untrustedRepositoryBecause(QFile::encodeName(linked)), std::nullopt);
}

// A folder git could not even be started in (gone since it was named, or no folder at all) is said
// as that, with the system's reason: git gave no exit status, and none is named.
TEST(GitDiscoveryProbeTest, AProbeGitCouldNotBeStartedInSaysSoWithTheSystemsReason)
{
    GitFixtureRepository fixture;
    const ScopedGitEnvironment environment(fixture);
    const QString removed = fixture.top() + QStringLiteral("/removed");
    ASSERT_TRUE(QDir().mkpath(removed));
    ASSERT_TRUE(QDir(removed).removeRecursively());
    const QString file = fixture.top() + QStringLiteral("/file");
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* name;
        QString folder;
        QString reason;
    } rows[] = {
        {"a folder removed", removed, QStringLiteral("git could not be started: No such file or directory")},
        {"a file in a folder's place", file, QStringLiteral("git could not be started: Not a directory")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const GitProbeAnswer answer = kestrova::testing::runTask(probeRepository(QUrl::fromLocalFile(row.folder), {}));
        EXPECT_FALSE(answer.top.has_value());
        EXPECT_FALSE(answer.unanswered.has_value());
        ASSERT_TRUE(answer.failed.has_value());
        EXPECT_EQ(answer.failed->folder, QUrl::fromLocalFile(row.folder));
        EXPECT_EQ(answer.failed->arguments, gitProbeCommand());
        EXPECT_EQ(answer.failed->reason, row.reason);
    }
}
