#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/LocalGitStatusReading.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kestrova;
using kestrova::testing::GitFixtureRepository;
using kestrova::testing::runTask;
using kestrova::testing::ScopedGitEnvironment;

namespace {

// Numbered lines past the largest counted size, each starting with `first`: two versions made with
// different letters are the same size and differ on every line, so a diff of them counts every line
// unless it never reads them.
QByteArray hugeText(char first)
{
    QByteArray text;
    for (int line = 0; text.size() <= localgit::kLargestCountedFileBytes; ++line) {
        text += first + QByteArray::number(line).rightJustified(8, '0') + QByteArray(90, 'x') + '\n';
    }
    return text;
}

std::optional<GitChangedResource> rowOf(const GitStatusSnapshot& snapshot, GitResourceGroup group, const QString& path)
{
    for (const GitChangedResource& resource : snapshot.resources) {
        if (resource.group == group && resource.path == path) {
            return resource;
        }
    }
    return std::nullopt;
}

} // namespace

// A file larger than the largest counted size, whichever side holds it, shows as changed without line
// counts (git never counts it: two same-size versions read whole would count every line), while the
// small files changed beside it keep theirs, whether they come from the diff of HEAD or from the diff
// of one side.
TEST(LocalGitStatusLineCountTest, AHugeFileGetsNoCountsAndTheFilesBesideItKeepTheirs)
{
    struct Case {
        const char* what;
        QByteArray name;
        bool committed; // else the huge file is staged in a repository without commits
        std::function<void(GitFixtureRepository&, const QString&)> change;
        QList<GitResourceGroup> hugeRows;
    };
    const auto edit = [](GitFixtureRepository& repo, const QString& name) { repo.write(name, hugeText('B')); };
    const auto stage = [](GitFixtureRepository& repo, const QString& name) {
        repo.write(name, hugeText('B'));
        repo.git({"add", "--", name});
    };
    const auto both = [](GitFixtureRepository& repo, const QString& name) {
        repo.write(name, hugeText('B'));
        repo.git({"add", "--", name});
        repo.write(name, hugeText('C'));
    };
    const auto cutDown = [](GitFixtureRepository& repo, const QString& name) { repo.write(name, "short\n"); };
    using enum GitResourceGroup;
    const QList<Case> cases{
        {"edited in the work tree", "huge.txt", true, edit, {changes}},
        {"edited and staged", "huge.txt", true, stage, {staged}},
        {"staged, then edited again", "huge.txt", true, both, {staged, changes}},
        {"a line feed in its name", "huge\nfile.txt", true, edit, {changes}},
        {"a leading dash in its name", "-huge.txt", true, both, {staged, changes}},
        {"huge in HEAD alone, cut down in the work tree", "huge.txt", true, cutDown, {changes}},
        {"staged before the first commit, then edited", "-huge\n.txt", false, edit, {staged, changes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GitFixtureRepository repo;
        ScopedGitEnvironment environment(repo);
        LocalGitService service(QUrl::fromLocalFile(repo.root()));
        const QString name = QString::fromUtf8(c.name);
        repo.write(c.name, hugeText('A'));
        repo.write(QStringLiteral("small.txt"), "a\n");
        repo.write(QStringLiteral("plain.txt"), "a\n");
        if (c.committed) {
            repo.commitAll(QStringLiteral("first"));
        } else {
            repo.git({"add", "-A"});
        }
        c.change(repo, name);
        // Changed on both sides, so counted per side; and changed in the work tree alone.
        repo.write(QStringLiteral("small.txt"), "a\nb\n");
        repo.git({"add", "--", "small.txt"});
        repo.write(QStringLiteral("small.txt"), "a\nb\nc\nd\n");
        repo.write(QStringLiteral("plain.txt"), "a\nb\nc\n");

        const GitStatusSnapshot snapshot = runTask(service.status());
        for (const GitResourceGroup group : c.hugeRows) {
            const auto huge = rowOf(snapshot, group, name);
            ASSERT_TRUE(huge) << rawValue(group).toStdString();
            EXPECT_EQ(huge->additions, 0) << rawValue(group).toStdString();
            EXPECT_EQ(huge->deletions, 0) << rawValue(group).toStdString();
        }
        const auto stagedSmall = rowOf(snapshot, staged, QStringLiteral("small.txt"));
        const auto changedSmall = rowOf(snapshot, changes, QStringLiteral("small.txt"));
        const auto plain = rowOf(snapshot, changes, QStringLiteral("plain.txt"));
        ASSERT_TRUE(stagedSmall && changedSmall && plain);
        EXPECT_EQ(stagedSmall->additions, c.committed ? 1 : 2);
        EXPECT_EQ(changedSmall->additions, 2);
        EXPECT_EQ(changedSmall->deletions, 0);
        EXPECT_EQ(plain->additions, 2);
        EXPECT_EQ(plain->deletions, 0);
    }
}

// Files whose dates changed and contents did not (a checkout, a build touching them): reading the
// status with its line counts writes nothing in the git folder, where counting by git's own diff of the
// work tree rewrites the index (which the repository's monitor would take for someone's change and
// scan again). Rows: counts from the diff of HEAD alone, and per side for a file staged and edited
// again. The control, git's diff in a shell with optional locks off, does rewrite the index.
TEST(LocalGitStatusLineCountTest, CountingTheLinesWritesNothingInTheGitFolder)
{
    const struct {
        const char* what;
        bool stagedAndEditedAgain;
    } rows[] = {
        {"counts from the diff of HEAD", false},
        {"counts per side", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GitFixtureRepository repo;
        ScopedGitEnvironment environment(repo);
        for (const char* name : {"one.txt", "two.txt", "three.txt", "edited.txt"}) {
            repo.write(QString::fromLatin1(name), "a\n");
        }
        repo.commitAll(QStringLiteral("first"));
        if (row.stagedAndEditedAgain) {
            repo.write(QStringLiteral("edited.txt"), "a\nb\n");
            repo.git({"add", "--", "edited.txt"});
        }
        repo.write(QStringLiteral("edited.txt"), row.stagedAndEditedAgain ? "a\nb\nc\n" : "a\nb\nc\nd\n");
        // Dates later than the index's, contents as committed.
        const QByteArray index = QFile::encodeName(repo.path(QStringLiteral(".git/index")));
        struct stat before {};
        ASSERT_EQ(::stat(index.constData(), &before), 0);
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            const timespec later[2] = {{before.st_mtim.tv_sec + 5, 0}, {before.st_mtim.tv_sec + 5, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(repo.path(QString::fromLatin1(name))).constData(), later, 0), 0);
        }

        LocalGitService service(QUrl::fromLocalFile(repo.root()));
        const GitStatusSnapshot snapshot = runTask(service.status());
        struct stat after {};
        ASSERT_EQ(::stat(index.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the index was written";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        const auto edited = rowOf(snapshot, GitResourceGroup::changes, QStringLiteral("edited.txt"));
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->additions, row.stagedAndEditedAgain ? 1 : 3);
        EXPECT_FALSE(rowOf(snapshot, GitResourceGroup::changes, QStringLiteral("one.txt")));

        QProcess shell;
        shell.setWorkingDirectory(repo.root());
        QProcessEnvironment shellEnvironment = repo.environment();
        shellEnvironment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
        shell.setProcessEnvironment(shellEnvironment);
        shell.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("diff"), QStringLiteral("--numstat")});
        ASSERT_TRUE(shell.waitForFinished(60000));
        struct stat control {};
        ASSERT_EQ(::stat(index.constData(), &control), 0);
        EXPECT_TRUE(control.st_ino != before.st_ino || control.st_mtim.tv_nsec != before.st_mtim.tv_nsec
                    || control.st_mtim.tv_sec != before.st_mtim.tv_sec)
            << "git's own diff left the index alone: nothing is tested";
    }
}
