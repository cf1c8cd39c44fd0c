#include "GitInfrastructure/GitDiscoveryProbe.h"

#include "TestSupport/GitFixtureRepository.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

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
