#include "GitInfrastructure/GitProcessRunner.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitInfrastructure/LocalGitRepositoryMonitor.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::runTask;
using kestrova::testing::ScopedGitEnvironment;

namespace {

class LocalGitWorkspaceServiceIntegrationTest : public ::testing::Test {
protected:
    GitFixtureRepository fixture; // supplies the home, configuration and author; its work tree is unused
    ScopedGitEnvironment environment{fixture};
    QString top = fixture.top() + QStringLiteral("/ws");

    QString folder(const QString& relative)
    {
        const QString path = top + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    // A repository with one commit.
    QString repository(const QString& relative)
    {
        const QString path = folder(relative);
        fixture.gitIn(path, {"init", "-q", "-b", "main"});
        QFile file(path + QStringLiteral("/file.txt"));
        file.open(QIODevice::WriteOnly);
        file.write("x\n");
        file.close();
        fixture.gitIn(path, {"add", "file.txt"});
        fixture.gitIn(path, {"commit", "-q", "-m", "first"});
        return path;
    }

    static QStringList rootPaths(const QList<QUrl>& roots)
    {
        QStringList result;
        for (const QUrl& url : roots) {
            result.append(url.toLocalFile());
        }
        return result;
    }

    static QStringList sectionPaths(const GitWorkspaceSnapshot& snapshot)
    {
        QStringList result;
        for (const GitRepositorySection& section : snapshot.sections) {
            result.append(section.snapshot.repository.workspaceURL.toLocalFile());
        }
        return result;
    }
};

} // namespace

TEST(LocalGitWorkspaceServiceTest, FoldersAreStandardisedAndDeduplicatedFirstOneFirst)
{
    const LocalGitWorkspaceService service({QUrl::fromLocalFile("/x/y"), QUrl::fromLocalFile("/x/./y"),
                                            QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/x/z/../y/")});
    EXPECT_EQ(service.workspaceURLs(), (QList<QUrl>{QUrl::fromLocalFile("/x/y"), QUrl::fromLocalFile("/a")}));
    EXPECT_EQ(GitRepositoryID::forStandardizedPath(u"/").rawValue, QStringLiteral("af63a24c860189fe"));
    EXPECT_EQ(GitRepositoryID::forStandardizedPath(u"/a").rawValue, QStringLiteral("7d66707b49cd92d"));
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, NoFoldersMeanNoSectionsAndNoGitRun)
{
    GitProcessRunner::resetPeakRunningCount();
    const LocalGitWorkspaceService service({});
    EXPECT_TRUE(runTask(service.snapshot()).sections.isEmpty());
    EXPECT_EQ(GitProcessRunner::peakRunningCount(), 0);
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, FindsRepositoriesOneLevelDownInFileBrowserOrder)
{
    for (const QString& name : QStringList{"repo10", "repo9", "Beta", "alpha", ".hidden"}) {
        repository(name);
    }
    repository(QStringLiteral("plain/too-deep"));
    for (const QString& skipped : QStringList{"node_modules", "DerivedData", ".build", ".swiftpm"}) {
        repository(skipped);
    }
    const QString linked = repository(QStringLiteral("../elsewhere"));
    ASSERT_TRUE(QFile::link(linked, top + QStringLiteral("/link")));
    QFile(top + QStringLiteral("/a-file")).open(QIODevice::WriteOnly);

    const LocalGitWorkspaceService service({QUrl::fromLocalFile(top)});
    const QStringList expected{top + "/.hidden", top + "/alpha", top + "/Beta", top + "/repo9", top + "/repo10"};
    EXPECT_EQ(rootPaths(runTask(service.repositoryRoots())), expected);
    const GitWorkspaceSnapshot snapshot = runTask(service.snapshot());
    EXPECT_EQ(sectionPaths(snapshot), expected);
    for (const GitRepositorySection& section : snapshot.sections) {
        EXPECT_EQ(section.id, GitRepositoryID::forStandardizedPath(section.snapshot.repository.workspaceURL.toLocalFile()));
        EXPECT_EQ(section.commits.size(), 1);
        EXPECT_EQ(section.branches.size(), 4);
    }

    // A service for one of them, by id; an unknown id gives none.
    const auto found = runTask(service.service(snapshot.sections[2].id));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->workspaceURL(), QUrl::fromLocalFile(top + "/Beta"));
    EXPECT_FALSE(runTask(service.service(GitRepositoryID{QStringLiteral("0")})));
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, OneRepositoryGivesOneSectionWhereverItIsEntered)
{
    const QString outer = repository(QStringLiteral("outer"));
    folder(QStringLiteral("outer/src/deep"));
    folder(QStringLiteral("outer/docs"));
    for (int i = 0; i < 25; ++i) {
        QFile file(outer + QStringLiteral("/file.txt"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(i));
        file.close();
        fixture.gitIn(outer, {"commit", "-q", "-a", "-m", QStringLiteral("commit %1").arg(i)});
    }
    fixture.gitIn(outer, {"stash", "list"});
    // The workspace folder is the repository and, again, a folder inside it.
    const LocalGitWorkspaceService service({QUrl::fromLocalFile(outer), QUrl::fromLocalFile(outer + "/src")});
    const GitWorkspaceSnapshot snapshot = runTask(service.snapshot());
    ASSERT_EQ(snapshot.sections.size(), 1);
    const GitRepositorySection& section = snapshot.sections[0];
    EXPECT_EQ(section.snapshot.repository.rootURL, QUrl::fromLocalFile(outer));
    EXPECT_EQ(section.commits.size(), 20);
    EXPECT_EQ(section.commits[0].subject, QStringLiteral("commit 24"));
    EXPECT_EQ(section.id, GitRepositoryID::forStandardizedPath(outer));
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, HundredsOfSubfoldersNeitherExhaustDescriptorsNorLoseRepositories)
{
    QStringList expected;
    for (int i = 0; i < 600; ++i) {
        const QString name = QStringLiteral("d%1").arg(i);
        if (i % 150 == 7) {
            expected.append(repository(name));
        } else {
            folder(name);
        }
    }
    // A tight descriptor limit: one git process per subfolder at once would need thousands.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    GitProcessRunner::resetPeakRunningCount();
    const LocalGitWorkspaceService service({QUrl::fromLocalFile(top)});
    const QList<QUrl> roots = runTask(service.repositoryRoots());
    const int peak = GitProcessRunner::peakRunningCount();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(rootPaths(roots), expected);
    EXPECT_LE(peak, GitProcessRunner::discoveryConcurrency());
    EXPECT_GE(peak, 1);
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, ARepositoryFolderWhoseNameIsNotUtf8IsFoundAndFollowedByItsBytes)
{
    // Made under a plain name, then renamed to one holding the byte 0xff; beside it a folder whose name
    // holds U+FFFD, the text a lossy conversion would make of the other, which is no repository.
    const QString plain = repository(QStringLiteral("made"));
    const QByteArray topBytes = QFile::encodeName(top);
    const QByteArray repositoryBytes = topBytes + "/repo\xff";
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), repositoryBytes.constData()), 0);
    folder(QStringLiteral("repo\uFFFD"));
    const int fd = ::open((repositoryBytes + "/file.txt").constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "changed\n", 8), 8);
    ::close(fd);

    const LocalGitWorkspaceService service({QUrl::fromLocalFile(top)});
    const QList<QUrl> roots = runTask(service.repositoryRoots());
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(LocalFilePath::fromFileURL(roots[0])->bytes(), repositoryBytes);
    const GitWorkspaceSnapshot snapshot = runTask(service.snapshot());
    ASSERT_EQ(snapshot.sections.size(), 1);
    const GitRepositorySection& section = snapshot.sections[0];
    EXPECT_EQ(LocalFilePath::fromFileURL(section.snapshot.repository.workspaceURL)->bytes(), repositoryBytes);
    ASSERT_EQ(section.snapshot.changes().size(), 1);
    EXPECT_EQ(section.snapshot.changes()[0].path, QStringLiteral("file.txt"));

    // Its monitor reads the repository's own metadata, not that of a look-alike name.
    const auto before = LocalGitRepositoryMonitor::signature(roots[0]);
    EXPECT_TRUE(before.exists);
    EXPECT_TRUE(before.headDate && before.indexDate && before.refsDate);
    EXPECT_FALSE(LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(top + QStringLiteral("/repo\uFFFD"))).exists);

    // The layout sees the ".git" of that folder and of no other.
    const GitDiscoveryLayout layout = runTask(service.discoveryLayout());
    EXPECT_EQ(layout.candidates.size(), 3);
    EXPECT_EQ(std::count_if(layout.candidates.cbegin(), layout.candidates.cend(),
                            [](const GitDiscoveryLayout::Candidate& candidate) { return candidate.holdsGit; }),
              1);
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, KnownRepositoriesLoadWithoutLookingAgainUntilTheLayoutChanges)
{
    const QString alpha = repository(QStringLiteral("alpha"));
    const QString beta = repository(QStringLiteral("beta"));
    const QString plain = folder(QStringLiteral("plain"));
    // A ".git" that makes no repository: looked at once, not on every refresh.
    const QString broken = folder(QStringLiteral("broken"));
    QFile gitFile(broken + QStringLiteral("/.git"));
    ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
    gitFile.write("gitdir: /nowhere\n");
    gitFile.close();
    const LocalGitWorkspaceService service({QUrl::fromLocalFile(top)});

    // Only the repositories given are loaded; a folder that is none gives no section.
    const GitWorkspaceSnapshot snapshot = runTask(service.snapshot({QUrl::fromLocalFile(beta), QUrl::fromLocalFile(plain)}));
    EXPECT_EQ(sectionPaths(snapshot), QStringList{beta});

    // Work inside the repositories leaves discovery's answer alone; what could bring or take a
    // repository does not.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool findsTheSame;
    };
    const QList<Case> cases{
        {"nothing", [] { }, true},
        {"a commit and a new folder inside a repository",
         [&] {
             QFile file(alpha + QStringLiteral("/more.txt"));
             file.open(QIODevice::WriteOnly);
             file.write("more\n");
             file.close();
             fixture.gitIn(alpha, {"add", "more.txt"});
             fixture.gitIn(alpha, {"commit", "-q", "-m", "more"});
             folder(QStringLiteral("alpha/nested/deeper"));
         },
         true},
        {"a new subfolder", [&] { folder(QStringLiteral("fresh")); }, false},
        {"git init in a subfolder", [&] { fixture.gitIn(plain, {"init", "-q"}); }, false},
        {"a repository's .git removed", [&] { ASSERT_TRUE(QDir(beta + QStringLiteral("/.git")).removeRecursively()); }, false},
        {"the .git that is no repository rewritten",
         [&] {
             QFile rewritten(broken + QStringLiteral("/.git"));
             ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Append));
             rewritten.write("\n");
         },
         false},
    };
    for (const Case& c : cases) {
        const GitDiscoveryLayout before = runTask(service.discoveryLayout());
        const QList<QUrl> repositories = runTask(service.repositoryRoots());
        // File times can be coarse: a change in the same tick would look like none.
        QThread::msleep(20);
        c.change();
        EXPECT_EQ(before.findsTheSame(runTask(service.discoveryLayout()), repositories), c.findsTheSame) << c.what;
    }
    // A repository that is gone loads as nothing, the others as before.
    EXPECT_EQ(sectionPaths(runTask(service.snapshot({QUrl::fromLocalFile(alpha), QUrl::fromLocalFile(beta)}))),
              QStringList{alpha});
}
