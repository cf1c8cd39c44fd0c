#include "ProcessInfrastructure/PathTrust.h"

#include "TestSupport/AccountGroups.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace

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
