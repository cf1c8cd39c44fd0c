#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/GitFilterOverrides.h"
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
#include <cstdlib>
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

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A filter program that notes each run (its arguments) in `marker` and passes its input on.
    QString filterCanary(const QString& marker) const
    {
        const QString canary = fixture.top() + QStringLiteral("/canary");
        QFile script(canary);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\ncat\n");
        script.close();
        QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return canary;
    }

    // The repository a submodule is added from: one commit whose .txt files pass through filter x.
    QString filteredSource()
    {
        const QString source = folder(QStringLiteral("source"));
        fixture.gitIn(source, {"init", "-q", "-b", "main"});
        writeFile(source + QStringLiteral("/.gitattributes"), "*.txt filter=x\n");
        writeFile(source + QStringLiteral("/a.txt"), "one\n");
        fixture.gitIn(source, {"add", "-A"});
        fixture.gitIn(source, {"commit", "-q", "-m", "sub"});
        return source;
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
            // A ".git" naming no folder: probed like a repository, and git finds none there.
            QFile gitFile(folder(name) + QStringLiteral("/.git"));
            ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
            gitFile.write("gitdir: /nowhere\n");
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

// A subfolder without a ".git" is in its folder's repository or in none: discovery runs no git in
// it, so a work tree of thousands of folders costs one probe, and a repository inside is still found.
TEST_F(LocalGitWorkspaceServiceIntegrationTest, OnlyFoldersHoldingAGitEntryAreProbed)
{
    const QString outer = repository(QStringLiteral("outer"));
    for (int i = 0; i < 40; ++i) {
        QDir().mkpath(outer + QStringLiteral("/plain%1/deeper").arg(i));
    }
    const QString inner = repository(QStringLiteral("outer/inner"));
    const quint64 before = GitProcessRunner::startedCount();
    const LocalGitWorkspaceService service({QUrl::fromLocalFile(outer)});
    const QList<QUrl> roots = runTask(service.repositoryRoots());
    EXPECT_EQ(rootPaths(roots), (QStringList{outer, inner}));
    EXPECT_EQ(GitProcessRunner::startedCount() - before, 2u) << "plain subfolders were probed";

    // From a plain subfolder of the repository, its repository is found all the same.
    const LocalGitWorkspaceService fromInside({QUrl::fromLocalFile(outer + QStringLiteral("/plain3"))});
    EXPECT_EQ(rootPaths(runTask(fromInside.repositoryRoots())), QStringList{outer});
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

// git status and git diff enter every populated submodule with a status of their own, and there the
// submodule's own configuration names the filters. The automatic reads start none of them, at any
// depth, and still show the submodule's changed content.
// The submodules are known from the index, kept between reads while it stays the same: one added
// after a read (the index written anew) has its filter turned off on the next read all the same.
TEST_F(LocalGitWorkspaceServiceIntegrationTest, ASubmoduleAddedAfterAReadHasItsFilterTurnedOffToo)
{
    const QString marker = fixture.top() + QStringLiteral("/ran");
    const QString canary = filterCanary(marker);
    const QString super = repository(QStringLiteral("super"));
    writeFile(super + QStringLiteral("/top.txt"), "top\n");
    fixture.gitIn(super, {"add", "-A"});
    fixture.gitIn(super, {"commit", "-q", "-m", "start"});
    LocalGitService superService(QUrl::fromLocalFile(super));
    EXPECT_TRUE(runTask(superService.status()).resources.isEmpty());

    const QString source = filteredSource();
    fixture.gitIn(super, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source, "sub"});
    fixture.gitIn(super, {"commit", "-q", "-m", "with sub"});
    const QString sub = super + QStringLiteral("/sub");
    fixture.gitIn(sub, {"config", "filter.x.clean", canary + QStringLiteral(" x")});
    fixture.gitIn(sub, {"config", "filter.x.required", "true"});
    writeFile(sub + QStringLiteral("/a.txt"), "two\n");
    QFile::remove(marker);

    QStringList shown;
    for (const GitChangedResource& resource : runTask(superService.status()).resources) {
        shown.append(resource.path);
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("sub"))) << shown.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "a read after the submodule came started its filter";

    // git's own status starts it: the setup is live.
    fixture.gitIn(super, {"status"});
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(LocalGitWorkspaceServiceIntegrationTest, AutomaticReadsStartNoFilterASubmoduleNames)
{
    const QString marker = fixture.top() + QStringLiteral("/ran");
    const QString canary = filterCanary(marker);

    // A submodule cloned into place (its git folder under the superproject's), holding an embedded
    // repository of its own.
    const QString source = filteredSource();
    const QString super = repository(QStringLiteral("super"));
    fixture.gitIn(super, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source, "sub"});
    fixture.gitIn(super, {"commit", "-q", "-m", "with sub"});
    const QString sub = super + QStringLiteral("/sub");
    const QString inner = folder(QStringLiteral("super/sub/inner"));
    fixture.gitIn(inner, {"init", "-q", "-b", "main"});
    writeFile(inner + QStringLiteral("/.gitattributes"), "*.txt filter=y\n");
    writeFile(inner + QStringLiteral("/b.txt"), "one\n");
    fixture.gitIn(inner, {"add", "-A"});
    fixture.gitIn(inner, {"commit", "-q", "-m", "inner"});
    fixture.gitIn(sub, {"add", "inner"});
    fixture.gitIn(sub, {"commit", "-q", "-m", "inner"});
    fixture.gitIn(super, {"commit", "-q", "-am", "bump"});
    // Each filter is named by its own repository's configuration alone, and git must run it or fail.
    for (const auto& [repository, driver] : {std::pair{sub, QStringLiteral("x")}, std::pair{inner, QStringLiteral("y")}}) {
        fixture.gitIn(repository, {"config", QStringLiteral("filter.%1.clean").arg(driver), canary + QLatin1Char(' ') + driver});
        fixture.gitIn(repository, {"config", QStringLiteral("filter.%1.required").arg(driver), "true"});
    }
    // Same sizes, written in the index's second: git has to read the contents.
    writeFile(sub + QStringLiteral("/a.txt"), "two\n");
    writeFile(inner + QStringLiteral("/b.txt"), "two\n");
    QFile::remove(marker);

    const LocalGitWorkspaceService workspace({QUrl::fromLocalFile(top)});
    const GitWorkspaceSnapshot snapshot = runTask(workspace.snapshot());
    QStringList shown;
    for (const GitRepositorySection& section : snapshot.sections) {
        for (const GitChangedResource& resource : section.snapshot.resources) {
            shown.append(QDir(top).relativeFilePath(section.snapshot.repository.workspaceURL.toLocalFile())
                         + QLatin1Char(':') + resource.path);
        }
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("super:sub"))) << shown.join(u' ').toStdString();
    LocalGitService superService(QUrl::fromLocalFile(super));
    runTask(superService.diff(GitDiffScope::unstaged()));
    runTask(superService.diff(GitDiffScope::unstaged(QStringLiteral("sub"))));
    runTask(superService.diff(GitDiffScope::staged()));
    for (const QString& folder : {sub, inner, sub + QStringLiteral("/inner/..")}) {
        LocalGitService service(QUrl::fromLocalFile(folder));
        EXPECT_FALSE(runTask(service.status()).resources.isEmpty()) << folder.toStdString();
        runTask(service.diff(GitDiffScope::unstaged()));
    }
    EXPECT_FALSE(QFile::exists(marker)) << "an automatic read started a submodule's filter";

    // The same status run by git itself starts both: the setup is live.
    fixture.gitIn(super, {"status"});
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    const QByteArray runs = ran.readAll();
    EXPECT_TRUE(runs.contains("x") && runs.contains("y")) << runs.toStdString();
}

// Every kind of read the service makes unattended, its own operations and a git command it is handed
// to run as a read, in a superproject and in its submodule: none starts a filter the superproject's
// or the submodule's own configuration names, whichever read lists the filters first.
TEST_F(LocalGitWorkspaceServiceIntegrationTest, NoKindOfReadStartsAFilterOfTheRepositoryOrItsSubmodule)
{
    const QString marker = fixture.top() + QStringLiteral("/ran");
    const QString canary = filterCanary(marker);
    const QString source = filteredSource();
    const QString super = repository(QStringLiteral("super"));
    fixture.gitIn(super, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source, "sub"});
    writeFile(super + QStringLiteral("/.gitattributes"), "*.md filter=z\n");
    writeFile(super + QStringLiteral("/b.md"), "one\n");
    fixture.gitIn(super, {"add", "-A"});
    fixture.gitIn(super, {"commit", "-q", "-m", "with sub"});
    const QString sub = super + QStringLiteral("/sub");
    for (const auto& [repository, driver] : {std::pair{super, QStringLiteral("z")}, std::pair{sub, QStringLiteral("x")}}) {
        fixture.gitIn(repository, {"config", QStringLiteral("filter.%1.clean").arg(driver), canary + QLatin1Char(' ') + driver});
        fixture.gitIn(repository, {"config", QStringLiteral("filter.%1.required").arg(driver), "true"});
    }
    // Same sizes: git has to read the contents.
    writeFile(sub + QStringLiteral("/a.txt"), "two\n");
    writeFile(super + QStringLiteral("/b.md"), "two\n");
    const auto asRead = [](const QStringList& arguments) {
        return [arguments](LocalGitService& service) { runTask(service.runGit(arguments, LocalGitService::Access::readOnly)); };
    };
    struct Read {
        const char* name;
        std::function<void(LocalGitService&)> read;
    };
    const std::vector<Read> reads{
        {"status", [](LocalGitService& service) { runTask(service.status()); }},
        {"the unstaged diff", [](LocalGitService& service) { runTask(service.diff(GitDiffScope::unstaged())); }},
        {"the staged diff", [](LocalGitService& service) { runTask(service.diff(GitDiffScope::staged())); }},
        {"a file's diff", [](LocalGitService& service) { runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("a.txt")))); }},
        {"git status handed to it", asRead({QStringLiteral("status"), QStringLiteral("--porcelain")})},
        {"git diff handed to it", asRead({QStringLiteral("diff"), QStringLiteral("--stat")})},
        {"git diff against HEAD handed to it", asRead({QStringLiteral("diff"), QStringLiteral("--numstat"), QStringLiteral("HEAD")})},
        {"git ls-files of the changed files handed to it", asRead({QStringLiteral("ls-files"), QStringLiteral("-m")})},
        {"git diff-files handed to it", asRead({QStringLiteral("diff-files")})},
        {"the same after an option", asRead({QStringLiteral("--no-optional-locks"), QStringLiteral("status")})},
    };
    for (const Read& read : reads) {
        for (const QString& folder : {super, sub}) {
            SCOPED_TRACE(std::string(read.name) + " in " + folder.toStdString());
            QFile::remove(marker);
            LocalGitService service(QUrl::fromLocalFile(folder));
            try {
                read.read(service);
            } catch (const GitError&) {
                // What the read says is not the point; what it started is.
            }
            QFile ran(marker);
            EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        }
    }

    // The same reads by git in a shell start both filters: the setup is live.
    QFile::remove(marker);
    fixture.gitIn(super, {"status"});
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    const QByteArray runs = ran.readAll();
    EXPECT_TRUE(runs.contains("x") && runs.contains("z")) << runs.toStdString();
}

TEST(GitFilterOverridesTest, GitlinksAreReadFromTheStageListingOncePerPath)
{
    static const char raw[] = "100644 aaaa 0\tfile\0" "160000 bbbb 0\tsub\0" "160000 cccc 1\ttwo words/x\0"
                              "160000 dddd 2\ttwo words/x\0" "120000 eeee 0\tlink\0" "160000 ffff 0\tline\nfeed\0"
                              "broken\0";
    EXPECT_EQ(gitlinkPaths(QByteArray(raw, sizeof raw - 1)),
              (QList<QByteArray>{"sub", "two words/x", "line\nfeed"}));
}

// git refuses a repository another user owns: discovery names it apart, and nothing it configures
// runs (its file-system monitor would run at the first status).
TEST_F(LocalGitWorkspaceServiceIntegrationTest, ARepositoryOfAnotherUserIsNamedAsRefusedAndNothingRunsInIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a repository to another user needs root";
    }
    environment.set("SUDO_UID", QByteArray());
    qunsetenv("SUDO_UID");
    const QString mine = repository(QStringLiteral("mine"));
    const QString theirs = repository(QStringLiteral("theirs"));
    const QString marker = fixture.top() + QStringLiteral("/ran");
    const QString canary = fixture.top() + QStringLiteral("/canary");
    {
        QFile script(canary);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\n");
    }
    QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.gitIn(theirs, {"config", "core.fsmonitor", canary});
    fixture.gitIn(theirs, {"config", "core.hooksPath", fixture.top()});
    QFile::copy(canary, fixture.top() + QStringLiteral("/post-index-change"));
    QFile::remove(marker);
    const QString chown = QStringLiteral("chown -R 4242:4242 '%1'").arg(theirs);
    ASSERT_EQ(std::system(chown.toLocal8Bit().constData()), 0);

    const LocalGitWorkspaceService workspace({QUrl::fromLocalFile(top), QUrl::fromLocalFile(theirs)});
    const GitWorkspaceSnapshot snapshot = runTask(workspace.snapshot());
    EXPECT_EQ(sectionPaths(snapshot), QStringList{mine});
    EXPECT_EQ(rootPaths(snapshot.refusedRepositories), QStringList{theirs});
    const GitRepositoryRoots found = runTask(workspace.discoverRepositories());
    EXPECT_EQ(rootPaths(found.roots), QStringList{mine});
    EXPECT_EQ(rootPaths(found.refused), QStringList{theirs});
    EXPECT_FALSE(QFile::exists(marker)) << "a program the refused repository names ran";
}
