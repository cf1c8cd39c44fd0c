#include "ProcessInfrastructure/PathTrust.h"

#include "TestSupport/AccessLists.h"
#include "TestSupport/AccountGroups.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::AccountGroup;

namespace {

// Whether `uid`, with `group` among its groups, can make a file in `folder` (run as that user).
bool canWriteAs(uid_t uid, gid_t primary, gid_t group, const QString& folder)
{
    QProcess writer;
    writer.start(QStringLiteral("/usr/bin/setpriv"),
                 {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(primary),
                  QStringLiteral("--groups=%1").arg(group), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("echo planted > \"$1/planted\""), QStringLiteral("sh"), folder});
    return writer.waitForFinished(60000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

// Whether the stranger (uid and gid 65534, no other group) can write to `path`: add a file to a
// folder, or append to a file.
bool strangerCanWrite(const QString& path)
{
    QProcess writer;
    writer.start(QStringLiteral("/usr/bin/setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("if [ -d \"$1\" ]; then echo planted > \"$1/planted\"; else echo planted >> \"$1\"; fi"),
                  QStringLiteral("sh"), path});
    return writer.waitForFinished(60000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

} // namespace

// An access list lets someone write as a mode bit does. Each row gives one entry of a folder of
// programs (the folder, or the program in it) an access list, and each way the application judges a
// path (a file it reads or starts, a folder of the search path, one entry as found) must refuse it
// exactly when the stranger can really write there: a user named with write, or a group holding
// others. An entry whose write the mask withholds, root named, or an owning group whose own entry
// cannot write, takes nothing from the folder's owner.
TEST(PathTrustTest, AnAccessListThatLetsAnotherUserWriteIsRefusedOnEveryRoad)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        GTEST_SKIP() << "acting as another user needs root and setpriv";
    }
    QTemporaryDir probe;
    ASSERT_TRUE(probe.isValid());
    if (const std::optional<QString> why = kestrova::testing::accessListsUnsupportedBecause(probe.path())) {
        GTEST_SKIP() << why->toStdString();
    }
    struct Row {
        const char* name;
        const char* entry; // "bin" or "bin/tool"
        QString list;
        bool keepMask;
        std::optional<std::string> why; // how each refusal ends; nothing when it passes
        gid_t group = 0;
    };
    const std::string otherUser = "is writable by another user (uid 65534) through its access list";
    const std::vector<Row> rows{
        {"a program another user may write", "bin/tool", QStringLiteral("u:65534:rwx"), false, otherUser},
        {"the folder of programs another user may add to", "bin", QStringLiteral("u:65534:rwx"), false, otherUser},
        {"a program a group holding another user may write", "bin/tool", QStringLiteral("g:65534:rwx"), false,
         "is writable by a group (gid 65534) through its access list"},
        {"a program whose owning group, holding another user, may write by its entry", "bin/tool",
         QStringLiteral("g::rwx,u:0:rwx"), false, "is writable by its group (gid 65534)", 65534},
        {"root named with write", "bin/tool", QStringLiteral("u:0:rwx"), false, std::nullopt},
        {"another user named to read only", "bin", QStringLiteral("u:65534:r-x"), false, std::nullopt},
        {"another user named with write the mask withholds", "bin/tool", QStringLiteral("u:65534:rwx,m::r-x"), true,
         std::nullopt},
        {"an owning group holding another user that its entry keeps from writing", "bin/tool",
         QStringLiteral("g::r-x,u:0:rwx"), false, std::nullopt, 65534},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString folder = dir.path() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QString program = folder + QStringLiteral("/tool");
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        const QString entry = dir.path() + QLatin1Char('/') + QLatin1String(row.entry);
        const QByteArray entryBytes = QFile::encodeName(entry);
        if (row.group != 0) {
            ASSERT_EQ(::chown(entryBytes.constData(), 0, row.group), 0);
        }
        const std::optional<QString> failed = kestrova::testing::setAccessList(entry, row.list, row.keepMask);
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();

        struct stat status {};
        ASSERT_EQ(::lstat(entryBytes.constData(), &status), 0);
        std::vector<std::pair<const char*, std::optional<std::string>>> roads{
            {"the program as a path", untrustedPathBecause(QFile::encodeName(program).toStdString())},
            {"the folder on the search path", untrustedSearchFolderBecause(QFile::encodeName(folder).toStdString())},
            {"the entry as found", untrustedEntryBecause(entryBytes.constData(), status, false, false)},
        };
        if (entry == folder) {
            roads.emplace_back("a file not made yet in the folder",
                               untrustedPathBecause(QFile::encodeName(folder + QStringLiteral("/later")).toStdString()));
        }
        for (const auto& [road, why] : roads) {
            SCOPED_TRACE(road);
            if (row.why) {
                ASSERT_TRUE(why.has_value());
                EXPECT_TRUE(why->ends_with(*row.why)) << *why;
            } else {
                EXPECT_EQ(why, std::nullopt);
            }
        }
        // The outside reference: whether the stranger really can write there.
        EXPECT_EQ(strangerCanWrite(entry), row.why.has_value());
    }
}

// A folder its group may write (set-group-id, 2775, as a team's folder is made) holds what the
// application reads or starts: a file git reads as configuration or a program on the search path, a
// file not made yet there, the folder as a folder of the search path. Each is trusted exactly when no
// one but this user and root can be in the group: judged from the account and group databases, and
// checked for real: where another user can be in it, that user writes there.
TEST(PathTrustTest, AFolderItsGroupMayWriteIsTrustedOnlyWhenNoOtherUserCanBeInTheGroup)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        GTEST_SKIP() << "giving folders to a group and acting as another user need root and setpriv";
    }
    const std::vector<AccountGroup> groups = kestrova::testing::accountGroupsOfEachKind();
    ASSERT_GE(groups.size(), 2u) << "this machine has too few kinds of group to compare";
    for (const AccountGroup& group : groups) {
        SCOPED_TRACE(QStringLiteral("%1 (gid %2)").arg(group.name).arg(group.gid).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString folder = dir.path() + QStringLiteral("/team");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray folderBytes = QFile::encodeName(folder);
        ASSERT_EQ(::chown(folderBytes.constData(), 0, group.gid), 0);
        ASSERT_EQ(::chmod(folderBytes.constData(), 02775), 0);
        QFile file(folder + QStringLiteral("/config"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0755), 0);

        const std::string refused = "team is writable by its group (gid " + std::to_string(group.gid) + ")";
        struct Road {
            const char* name;
            std::optional<std::string> why;
        };
        const std::vector<Road> roads{
            {"a file in it (a configuration git reads, a program found on the search path)",
             untrustedPathBecause(QFile::encodeName(folder + QStringLiteral("/config")).toStdString())},
            {"a file not made yet in it", untrustedPathBecause(QFile::encodeName(folder + QStringLiteral("/later")).toStdString())},
            {"the folder as a folder of the search path", untrustedSearchFolderBecause(folderBytes.toStdString())},
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            if (group.othersIn) {
                ASSERT_TRUE(road.why.has_value());
                EXPECT_TRUE(road.why->ends_with(refused)) << *road.why;
            } else {
                EXPECT_EQ(road.why, std::nullopt);
            }
        }
        // The outside reference: who can really write there.
        if (group.other) {
            const struct passwd* account = ::getpwuid(*group.other);
            ASSERT_NE(account, nullptr);
            EXPECT_TRUE(canWriteAs(*group.other, account->pw_gid, group.gid, folder))
                << "the other user of this group could not write in its folder";
        } else {
            const struct passwd* nobody = ::getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            EXPECT_FALSE(canWriteAs(nobody->pw_uid, nobody->pw_gid, nobody->pw_gid, folder));
        }
    }
}

// A search path may name one folder twice, or under another name through a link (/bin for /usr/bin):
// each name is judged on its own way to the folder, whatever was found of the folder under another.
TEST(PathTrustTest, AFolderNamedTwiceInASearchPathIsJudgedOnEachWayThere)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString mine = dir.path() + QStringLiteral("/mine");
    const QString theirs = dir.path() + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    QFile program(mine + QStringLiteral("/tool"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    const QByteArray programBytes = QFile::encodeName(program.fileName());
    ASSERT_EQ(::chmod(programBytes.constData(), 0755), 0);
    // Through the other user's folder (they may put another link in its place), and through one of ours.
    const QString throughTheirs = theirs + QStringLiteral("/way");
    const QString alias = dir.path() + QStringLiteral("/alias");
    ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(throughTheirs).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(alias).constData()), 0);

    struct Row {
        const char* name;
        QStringList path;
        mode_t programMode;
        QStringList kept;
        std::vector<std::string> leftOutEndings;
    };
    const std::string throughTheirsWhy = "theirs belongs to another user (uid 65534)";
    const std::vector<Row> rows{
        {"own folder, then through the other user's", {mine, throughTheirs}, 0755, {mine}, {throughTheirsWhy}},
        {"through the other user's, then own folder", {throughTheirs, mine}, 0755, {mine}, {throughTheirsWhy}},
        {"own folder, own link to it, own folder again", {mine, alias, mine}, 0755, {mine, alias, mine}, {}},
        {"a program everyone may write, under both names", {mine, alias}, 0757, {},
         {"mine/tool is writable by everyone", "alias/tool is writable by everyone"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::chmod(programBytes.constData(), row.programMode), 0);
        std::vector<std::string> leftOut;
        const std::string kept = trustedSearchPath(QFile::encodeName(row.path.join(QLatin1Char(':'))).toStdString(), &leftOut);
        EXPECT_EQ(kept, QFile::encodeName(row.kept.join(QLatin1Char(':'))).toStdString());
        ASSERT_EQ(leftOut.size(), row.leftOutEndings.size());
        for (size_t i = 0; i < leftOut.size(); ++i) {
            EXPECT_TRUE(leftOut[i].ends_with(row.leftOutEndings[i])) << leftOut[i];
        }
    }
}

namespace {

timespec coarseNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the clock changes are stamped with has passed the last change of every entry under
// `root` (and of `root`), so that a judgment made now is one that may be kept.
bool waitUntilSettled(const QString& root)
{
    timespec newest {};
    QStringList paths {root};
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        paths.append(walk.next());
    }
    for (const QString& path : paths) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && before(newest, status.st_ctim)) {
            newest = status.st_ctim;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!before(newest, coarseNow())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

bool makeProgram(const QString& path, uid_t owner, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("#!/bin/sh\n");
    file.close();
    const QByteArray bytes = QFile::encodeName(path);
    return ::chown(bytes.constData(), owner, owner == 0 ? 0 : owner) == 0 && ::chmod(bytes.constData(), mode) == 0;
}

} // namespace

// A search path's answer is kept between starts, and every change that could let another user put a
// program there or change one makes it judged afresh: a folder made writable or given away, a
// program replaced, an access list widened with no mode bit changed, a folder a link leads into, a
// program added, the search path itself. Each row judges a settled fixture twice (the second answer
// is the kept one), changes it, and the third judgment must be fresh and leave the folder out; a
// change made at once after the fixture, before the clock could move, must be seen as well.
TEST(PathTrustTest, AKeptSearchPathAnswerIsJudgedAfreshOnEveryChangeThatCouldLetAnotherUserIn)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    // The judgment rests on every folder above the fixture too: in the tests' shared temporary
    // folder, another test's folder made beside it is a change there, and no answer would be kept.
    // The fixtures lie in a folder of this test's own, beside nothing any other test makes.
    const QString quiet = QStringLiteral("/var/lib/kestrova-path-trust-%1").arg(::getpid());
    ASSERT_TRUE(QDir().mkpath(quiet));
    ASSERT_EQ(::chmod(QFile::encodeName(quiet).constData(), 0755), 0);
    const auto removeQuiet = qScopeGuard([&] { QDir(quiet).removeRecursively(); });
    QTemporaryDir probe(quiet + QStringLiteral("/probe-XXXXXX"));
    ASSERT_TRUE(probe.isValid());
    const bool accessLists = !kestrova::testing::accessListsUnsupportedBecause(probe.path()).has_value();

    struct Fixture {
        QString bin;   // the folder of programs on the search path
        QString other; // a folder the program `linked` in bin leads into
        QString elsewhere; // a second folder of programs, everyone may write
    };
    struct Row {
        const char* name;
        bool needsAccessLists;
        bool settle; // wait for the clock before the first judgment
        std::function<bool(const Fixture&)> change;
        std::function<QString(const Fixture&)> searchPathAfter; // the search path after the change
        std::string leftOutEnding; // the reason the third judgment gives; empty: all kept
    };
    const auto bytes = [](const QString& path) { return QFile::encodeName(path); };
    const auto unchanged = [](const Fixture& f) { return f.bin; };
    const std::vector<Row> rows{
        {"nothing changed", false, true, [](const Fixture&) { return true; }, unchanged, ""},
        {"the folder made writable by everyone", false, true,
         [&](const Fixture& f) { return ::chmod(bytes(f.bin).constData(), 0757) == 0; }, unchanged,
         "bin is writable by everyone"},
        {"the folder given to another user", false, true,
         [&](const Fixture& f) { return ::chown(bytes(f.bin).constData(), 65534, 65534) == 0; }, unchanged,
         "bin belongs to another user (uid 65534)"},
        {"a program replaced by another user's", false, true,
         [&](const Fixture& f) {
             return makeProgram(f.bin + QStringLiteral("/.new"), 65534, 0755)
                 && ::rename(bytes(f.bin + QStringLiteral("/.new")).constData(),
                             bytes(f.bin + QStringLiteral("/tool")).constData())
                 == 0;
         },
         unchanged, "bin/tool belongs to another user (uid 65534)"},
        {"a program another user may write through its access list, no mode bit changed", true, true,
         [](const Fixture& f) {
             return !kestrova::testing::setAccessList(f.bin + QStringLiteral("/tool"),
                                                      QStringLiteral("u:0:rwx,u:65534:rwx"), true);
         },
         unchanged, "bin/tool is writable by another user (uid 65534) through its access list"},
        {"the same, changed at once after the fixture was made", true, false,
         [](const Fixture& f) {
             return !kestrova::testing::setAccessList(f.bin + QStringLiteral("/tool"),
                                                      QStringLiteral("u:0:rwx,u:65534:rwx"), true);
         },
         unchanged, "bin/tool is writable by another user (uid 65534) through its access list"},
        {"the folder a program's link leads into made writable by everyone", false, true,
         [&](const Fixture& f) { return ::chmod(bytes(f.other).constData(), 0757) == 0; }, unchanged,
         "other is writable by everyone"},
        {"a program added that another user may write", false, true,
         [&](const Fixture& f) { return makeProgram(f.bin + QStringLiteral("/added"), 0, 0757); }, unchanged,
         "bin/added is writable by everyone"},
        {"the search path given a folder everyone may write", false, true, [](const Fixture&) { return true; },
         [](const Fixture& f) { return f.bin + QLatin1Char(':') + f.elsewhere; }, "elsewhere is writable by everyone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsAccessLists && !accessLists) {
            continue;
        }
        QTemporaryDir dir(quiet + QStringLiteral("/row-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(bytes(dir.path()).constData(), 0755), 0);
        const Fixture fixture {dir.path() + QStringLiteral("/bin"), dir.path() + QStringLiteral("/other"),
                               dir.path() + QStringLiteral("/elsewhere")};
        for (const QString& folder : {fixture.bin, fixture.other, fixture.elsewhere}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(bytes(folder).constData(), folder == fixture.elsewhere ? 0757 : 0755), 0);
        }
        ASSERT_TRUE(makeProgram(fixture.bin + QStringLiteral("/tool"), 0, 0755));
        ASSERT_TRUE(makeProgram(fixture.other + QStringLiteral("/target"), 0, 0755));
        ASSERT_EQ(::symlink(bytes(fixture.other + QStringLiteral("/target")).constData(),
                            bytes(fixture.bin + QStringLiteral("/linked")).constData()),
                  0);
        if (row.needsAccessLists) {
            // Root named with write: the mask lets the group class write, and the mode shows it.
            ASSERT_FALSE(
                kestrova::testing::setAccessList(fixture.bin + QStringLiteral("/tool"), QStringLiteral("u:0:rwx")).has_value());
        }
        const std::string searchPath = bytes(fixture.bin).toStdString();
        if (row.settle) {
            ASSERT_TRUE(waitUntilSettled(dir.path()));
        }
        std::vector<std::string> leftOut;
        ASSERT_EQ(trustedSearchPath(searchPath, &leftOut), searchPath);
        ASSERT_TRUE(leftOut.empty());
        if (row.settle) {
            const std::uint64_t judged = searchPathJudgmentsMade();
            EXPECT_EQ(trustedSearchPath(searchPath, &leftOut), searchPath);
            EXPECT_EQ(searchPathJudgmentsMade(), judged) << "a settled answer is kept";
        }

        ASSERT_TRUE(row.change(fixture));
        leftOut.clear();
        const std::string after = bytes(row.searchPathAfter(fixture)).toStdString();
        const std::uint64_t judged = searchPathJudgmentsMade();
        const std::string kept = trustedSearchPath(after, &leftOut);
        if (row.leftOutEnding.empty()) {
            EXPECT_EQ(kept, after);
            EXPECT_TRUE(leftOut.empty());
            EXPECT_EQ(searchPathJudgmentsMade(), judged);
        } else {
            EXPECT_EQ(searchPathJudgmentsMade(), judged + 1);
            ASSERT_EQ(leftOut.size(), 1u);
            EXPECT_TRUE(leftOut[0].ends_with(row.leftOutEnding)) << leftOut[0];
            const std::string keptFolders = row.leftOutEnding.starts_with("elsewhere") ? searchPath : std::string();
            EXPECT_EQ(kept, keptFolders);
        }
    }
}
