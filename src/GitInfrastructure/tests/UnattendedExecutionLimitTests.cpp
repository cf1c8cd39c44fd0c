#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitFilterOverrides.h"
#include "GitInfrastructure/LocalGitService.h"
#include "ProcessInfrastructure/ChildExecutionLimit.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using namespace kestrova::local_git_service_tests;
using kestrova::testing::runTask;

// A submodule's filter for a changed file that its configuration names after the listing of the
// filters read it (here: written into the submodule's include as soon as each listing is done, as the
// user could at that moment) is run on no road into the submodule: the superproject's status (whose
// git starts git status in the submodule) and its line counts, a diff of the superproject, and the
// submodule's own status. git started by hand runs it.
TEST_F(LocalGitServiceIntegrationTest, AFilterNamedAfterTheListingRunsOnNoRoadIntoTheSubmodule)
{
    if (!childexecutionlimit::available()) {
        GTEST_SKIP() << "the kernel enforces no execution limits here (no Landlock)";
    }
    const QString marker = repo.top() + QStringLiteral("/ran");
    const QString canary = repo.top() + QStringLiteral("/canary");
    QFile script(canary);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\ncat\n");
    script.close();
    QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString origin = repo.top() + QStringLiteral("/origin");
    repo.gitIn(repo.top(), {"init", "-q", "-b", "main", origin});
    QFile seed(origin + QStringLiteral("/f.txt"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("one\n");
    seed.close();
    QFile attributes(origin + QStringLiteral("/.gitattributes"));
    ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
    attributes.write("* filter=late\n");
    attributes.close();
    repo.gitIn(origin, {"add", "-A"});
    repo.gitIn(origin, {"commit", "-q", "-m", "first"});
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
    repo.commitAll(QStringLiteral("with sub"));
    const QString sub = repo.path(QStringLiteral("sub"));
    const QString late = repo.top() + QStringLiteral("/late.config");
    const auto writeLate = [&](const QByteArray& content) {
        QFile file(late);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    writeLate(QByteArray());
    repo.gitIn(sub, {"config", "include.path", late});
    QFile changed(sub + QStringLiteral("/f.txt"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("two\n");
    changed.close();

    const QByteArray filterOn = "[filter \"late\"]\n\tclean = " + canary.toUtf8() + "\n";
    int listings = 0;
    const AfterFilterListing turningOn([&](const QString&) {
        ++listings;
        writeLate(filterOn);
    });
    LocalGitService inSubmodule(QUrl::fromLocalFile(sub));
    struct Road {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Road> roads{
        {"status of the superproject, with its line counts", [&] { runTask(service.status()); }},
        {"every unstaged change of the superproject", [&] { runTask(service.diff(GitDiffScope::unstaged())); }},
        {"the submodule's row", [&] { runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub")))); }},
        {"status in the submodule", [&] { runTask(inSubmodule.status()); }},
        {"a file of the submodule", [&] { runTask(inSubmodule.diff(GitDiffScope::unstaged(QStringLiteral("f.txt")))); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each listing reads the include saying nothing; each run after it reads the filter.
        writeLate(QByteArray());
        const int before = listings;
        road.run();
        EXPECT_GT(listings, before) << "no listing came before the run";
        QFile ran(marker);
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        QFile::remove(marker);
    }

    // git's own status, started as the user would, reads the same configuration and runs the filter.
    repo.git({"status", "--porcelain"});
    EXPECT_TRUE(QFile::exists(marker));
}
