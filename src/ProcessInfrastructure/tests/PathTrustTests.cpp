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
