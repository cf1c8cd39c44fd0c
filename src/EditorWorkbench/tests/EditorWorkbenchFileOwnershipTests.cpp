// What a save keeps of the file besides its bytes: owner, group and mode, whatever group the folder
// gives to what is made in it, and the access list and tags the file carries. Checked from outside
// with stat in a shell, and with the system's own attribute calls (and getfacl where installed).

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kestrova;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

// "uid gid mode" as stat in a shell prints them.
std::string statOutside(const QString& path)
{
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%u %g %a"), path});
    if (!stat.waitForFinished(60'000) || stat.exitCode() != 0) {
        return "<stat failed>";
    }
    return stat.readAllStandardOutput().trimmed().toStdString();
}

std::string entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
}

// Loads the file and saves `text` over it as the user "nobody" (nobody's group only): 'y' when saved,
// 'n' when not, 'l' when the load failed, 'x' when the child could not become nobody.
KESTROVA_TEST_CHILD(savesOwnedFileAsNobody)(const QStringList& arguments, int report)
{
    return workbenchtest::asnobody::answer(report, [&] {
        const QUrl url = QUrl::fromLocalFile(arguments.value(0));
        EditorWorkbenchFileAccess files;
        if (files.load(url).error) {
            return 'l';
        }
        return files.write(url, arguments.value(1)).kind == Kind::saved ? 'y' : 'n';
    });
}

// An access list in the system's attribute form: version 2, then (tag, permissions, id) entries in
// the order of their tags.
QByteArray accessList(std::initializer_list<std::tuple<quint16, quint16, quint32>> entries)
{
    QByteArray bytes;
    const auto append = [&bytes](auto value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    append(quint32(2));
    for (const auto& [tag, permissions, id] : entries) {
        append(tag);
        append(permissions);
        append(id);
    }
    return bytes;
}
constexpr quint16 kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
constexpr quint32 kNoId = quint32(-1);

std::optional<QByteArray> attribute(const QString& path, const char* name)
{
    const QByteArray file = QFile::encodeName(path);
    char value[4096];
    const ssize_t size = ::getxattr(file.constData(), name, value, sizeof value);
    if (size < 0) {
        return std::nullopt;
    }
    return QByteArray(value, qsizetype(size));
}

std::string attributeNames(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    char names[4096];
    const ssize_t size = ::listxattr(file.constData(), names, sizeof names);
    QStringList found;
    for (const QByteArray& name : QByteArray(names, qsizetype(std::max<ssize_t>(size, 0))).split('\0')) {
        if (!name.isEmpty()) {
            found.append(QString::fromUtf8(name));
        }
    }
    found.sort();
    return found.join(QLatin1Char(' ')).toStdString();
}

// getfacl's word on the file, where it is installed.
std::optional<std::string> getfacl(const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("getfacl"));
    if (program.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, {QStringLiteral("-c"), QStringLiteral("-p"), path});
    process.waitForFinished(60'000);
    return process.readAllStandardOutput().toStdString();
}

} // namespace

// A save, through a copy or in place, leaves the file's owner, group and mode as they were: in a folder
// with the set-group-id bit (whose group a copy made there takes) as in a plain one, for a file of the
// writer's own group, of another group, and of another user.
TEST(FileOwnershipTest, ASavedFileKeepsItsOwnerGroupAndModeWhateverGroupItsFolderGives)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find({root.path()});
    if (!nobody) {
        GTEST_SKIP() << "needs root to give files and folders other owners and groups";
    }
    const group* users = ::getgrnam("users");
    ASSERT_NE(users, nullptr);

    struct Folder {
        const char* why;
        const char* name;
        bool setGroup;
    };
    const Folder folders[] = {
        {"a group folder with the set-group-id bit", "gdir", true},
        {"a plain folder", "plain", false},
    };
    struct File {
        const char* why;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool asNobody;
    };
    const File files[] = {
        {"root's file of root's own group", 0, 0, 0640, false},
        {"root's file of another group", 0, nobody->gid, 0640, false},
        {"another user's file, saved as root", nobody->uid, nobody->gid, 0644, false},
        {"nobody's file of nobody's own group, saved as nobody", nobody->uid, nobody->gid, 0640, true},
    };
    for (const Folder& folder : folders) {
        const QString folderPath = root.filePath(QString::fromLatin1(folder.name));
        const QByteArray folderName = QFile::encodeName(folderPath);
        ASSERT_EQ(::mkdir(folderName.constData(), 0777), 0);
        ASSERT_EQ(::chown(folderName.constData(), 0, folder.setGroup ? users->gr_gid : 0), 0);
        ASSERT_EQ(::chmod(folderName.constData(), folder.setGroup ? 02777 : 0777), 0);
        for (const File& file : files) {
            SCOPED_TRACE(std::string(folder.why) + ", " + file.why);
            const QString path = folderPath + QStringLiteral("/notes.md");
            const QByteArray name = QFile::encodeName(path);
            {
                QFile created(path);
                ASSERT_TRUE(created.open(QIODevice::WriteOnly | QIODevice::Truncate));
                created.write("before\n");
            }
            ASSERT_EQ(::chown(name.constData(), file.owner, file.group), 0);
            ASSERT_EQ(::chmod(name.constData(), file.mode), 0);
            const std::string expected = QStringLiteral("%1 %2 %3").arg(file.owner).arg(file.group).arg(file.mode, 0, 8).toStdString();
            ASSERT_EQ(statOutside(path), expected);

            const QString text = QStringLiteral("after, %1\n").arg(QString::fromLatin1(file.why));
            if (file.asNobody) {
                EXPECT_EQ(workbenchtest::answerInChild("savesOwnedFileAsNobody", {path, text}), 'y');
            } else {
                EditorWorkbenchFileAccess access;
                const QUrl url = QUrl::fromLocalFile(path);
                ASSERT_FALSE(access.load(url).error);
                const EditorWorkbenchSaveOutcome outcome = access.write(url, text);
                EXPECT_EQ(outcome.kind, Kind::saved) << outcome.message.toStdString();
            }
            EXPECT_EQ(workbenchtest::readFile(path).value_or("<missing>"), text.toUtf8());
            EXPECT_EQ(statOutside(path), expected);
            EXPECT_EQ(entriesOf(folderPath), "notes.md");
            ASSERT_TRUE(QFile::remove(path));
        }
    }
}

// The file's access list (a named user's permissions and the mask), its tags, and the absence of an
// access list where the folder has a default one a new file would take: all as they were after a save.
TEST(FileOwnershipTest, ASavedFileKeepsItsAccessListAndTagsAndTakesNoneFromItsFolder)
{
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray folderName = QFile::encodeName(folder.path());
    // Whether this file system holds tags and access lists at all.
    {
        const QString probe = workbenchtest::writeFile(folder, QStringLiteral("probe"), "p");
        const QByteArray probeName = QFile::encodeName(probe);
        if (::setxattr(probeName.constData(), "user.probe", "1", 1, 0) != 0) {
            GTEST_SKIP() << "the temporary folder's file system holds no user attributes: " << std::strerror(errno);
        }
        const QByteArray list = accessList({{kUserObject, 6, kNoId}, {kGroupObject, 4, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}});
        if (::setxattr(probeName.constData(), "system.posix_acl_access", list.constData(), size_t(list.size()), 0) != 0) {
            GTEST_SKIP() << "the temporary folder's file system holds no access lists: " << std::strerror(errno);
        }
        ASSERT_TRUE(QFile::remove(probe));
    }
    const QByteArray namedUser = accessList({{kUserObject, 6, kNoId},
                                             {kUser, 6, quint32(nobody->pw_uid)},
                                             {kGroupObject, 4, kNoId},
                                             {kMask, 6, kNoId},
                                             {kOther, 0, kNoId}});
    const QByteArray folderDefault = accessList({{kUserObject, 7, kNoId},
                                                 {kUser, 7, quint32(nobody->pw_uid)},
                                                 {kGroupObject, 5, kNoId},
                                                 {kMask, 7, kNoId},
                                                 {kOther, 5, kNoId}});
    struct Case {
        const char* why;
        bool list;
        bool tag;
        bool folderDefault;
    };
    const Case cases[] = {
        {"an access list naming another user, and a tag", true, true, false},
        {"a tag only", false, true, false},
        {"no access list, in a folder whose default list a new file takes", false, false, true},
        {"an access list in a folder with another default list", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ::removexattr(folderName.constData(), "system.posix_acl_default");
        const QString path = workbenchtest::writeFile(folder, QStringLiteral("k.md"), "before\n");
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chmod(name.constData(), 0640), 0);
        if (c.list) {
            ASSERT_EQ(::setxattr(name.constData(), "system.posix_acl_access", namedUser.constData(), size_t(namedUser.size()), 0), 0);
        }
        if (c.tag) {
            ASSERT_EQ(::setxattr(name.constData(), "user.tag", "draft", 5, 0), 0);
        }
        if (c.folderDefault) {
            ASSERT_EQ(::setxattr(folderName.constData(), "system.posix_acl_default", folderDefault.constData(),
                                 size_t(folderDefault.size()), 0),
                      0);
        }
        const std::string modeBefore = statOutside(path);
        const std::string namesBefore = attributeNames(path);
        const std::optional<QByteArray> listBefore = attribute(path, "system.posix_acl_access");
        const std::optional<std::string> getfaclBefore = getfacl(path);
        ASSERT_EQ(listBefore.has_value(), c.list);

        EditorWorkbenchFileAccess access;
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_FALSE(access.load(url).error);
        const EditorWorkbenchSaveOutcome outcome = access.write(url, QStringLiteral("after\n"));
        ASSERT_EQ(outcome.kind, Kind::saved) << outcome.message.toStdString();

        EXPECT_EQ(workbenchtest::readFile(path).value_or("<missing>"), QByteArray("after\n"));
        EXPECT_EQ(statOutside(path), modeBefore);
        EXPECT_EQ(attributeNames(path), namesBefore);
        EXPECT_EQ(attribute(path, "system.posix_acl_access"), listBefore);
        EXPECT_EQ(attribute(path, "user.tag"), c.tag ? std::optional<QByteArray>("draft") : std::nullopt);
        EXPECT_EQ(getfacl(path), getfaclBefore);
        EXPECT_EQ(entriesOf(folder.path()), "k.md");
        ASSERT_TRUE(QFile::remove(path));
    }
    ::removexattr(folderName.constData(), "system.posix_acl_default");
}

namespace {

// Every attribute of a file and its value, and the file's inode, as `getfattr` and `stat` in a shell
// (as root, who sees every namespace) give them.
std::string attributesOutside(const QString& path)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("getfattr -d -m - --absolute-names \"$1\" | tail -n +2"),
                                            QStringLiteral("sh"), path});
    if (!shell.waitForFinished(60'000) || shell.exitCode() != 0) {
        return "<getfattr failed>";
    }
    return shell.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

// A user's save of their own file keeps every attribute they can see on it: one they may not give a
// copy (a `security.` tag root set) is kept by rewriting the file in place, so the file keeps its
// inode; the tags a copy can take go with the copy.
TEST(FileOwnershipTest, ASaveKeepsEveryAttributeTheUserCanSeeEvenOnesACopyCannotTake)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find({root.path()});
    if (!nobody) {
        GTEST_SKIP() << "needs root, to set the tags and save as another user";
    }
    const QString folder = root.filePath(QStringLiteral("nobodys"));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody->uid, nobody->gid), 0);
    const struct {
        const char* attribute;
        bool inPlace; // the file keeps its inode
    } cases[] = {
        {"security.kestrova", true},
        {"user.tag", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        const QString path = folder + QStringLiteral("/notes.md");
        const QByteArray name = QFile::encodeName(path);
        QFile::remove(path);
        {
            QFile created(path);
            ASSERT_TRUE(created.open(QIODevice::WriteOnly));
            created.write("before\n");
        }
        ASSERT_EQ(::chown(name.constData(), nobody->uid, nobody->gid), 0);
        if (::setxattr(name.constData(), c.attribute, "kept", 4, 0) != 0) {
            GTEST_SKIP() << "this file system holds no " << c.attribute << ": " << std::strerror(errno);
        }
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        const std::string attributes = attributesOutside(path);
        ASSERT_NE(attributes.find(c.attribute), std::string::npos) << attributes;

        EXPECT_EQ(workbenchtest::answerInChild("savesOwnedFileAsNobody", {path, QStringLiteral("after\n")}), 'y');
        EXPECT_EQ(workbenchtest::readFile(path).value_or("<missing>"), QByteArray("after\n"));
        EXPECT_EQ(attributesOutside(path), attributes);
        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(entriesOf(folder), "notes.md");
    }
}
