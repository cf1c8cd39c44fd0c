/*
 * Runs the file service against real folders holding what could mislead it: FIFOs, devices, links
 * and cycles, names that are not UTF-8, closed modes and a second file system. Each test builds
 * its entries with plain system calls or the fixture's helpers, acts through the service, then
 * looks at the disk as well as at the answer. Two tests skip themselves where the machine cannot
 * provide their conditions: enforced file modes, or a separate file system at /dev/shm.
 */
#include "ServiceFixture.h"

#include "FileSystemInfrastructure/FileOperations.h"

#include <QStorageInfo>

#include <cerrno>

#include <linux/capability.h>
#include <sys/syscall.h>

using namespace kestrova;
using kestrova::testing::thrown;

namespace {

class FileSystemSafetyIntegrationTest : public kestrova::testing::ServiceFixture { };

// While alive, the calling thread runs without the capabilities that let root ignore file modes,
// so permission checks apply as they do for any user. Not active when that is not possible.
class FileModesEnforced {
public:
    // Clears the three capabilities in the effective set only. They stay in the permitted set,
    // which is what lets the destructor raise them again. The raw system calls act on the calling
    // thread, so the object must be destroyed on the thread that made it.
    FileModesEnforced()
    {
        // Another user is taken to be bound by file modes already: active, with nothing to
        // restore.
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        // Version 3 passes the capability sets as two 32-bit halves, hence the arrays of two.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // All three numbers are below 32, so their bits lie in the first half; the second is
        // passed on unchanged.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            reduced[0].effective &= ~(1u << capability);
        }
        // `m_changed` is set only when the kernel took the reduced set, so the destructor does not
        // restore what was never altered.
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
        m_active = m_changed;
    }
    ~FileModesEnforced()
    {
        if (m_changed) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    bool active() const { return m_active; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_changed = false;
    bool m_active = false;
};

// An ID is the path and the line number, such as "real.txt:1". The order is kept, so comparing the
// list also checks the order of the results.
QStringList resultIDs(const QList<FileSystemSearchResult>& results)
{
    QStringList ids;
    for (const FileSystemSearchResult& result : results) {
        ids.append(result.id);
    }
    return ids;
}

} // namespace

TEST_F(FileSystemSafetyIntegrationTest, SearchPassesOverSpecialFilesAndLinks)
{
    ASSERT_EQ(::mkfifo(native("pipe.txt").constData(), 0644), 0);
    ASSERT_EQ(::symlink("pipe.txt", native("link-to-pipe.txt").constData()), 0);
    // Reading /dev/zero never comes to an end, so a search that followed this link would not
    // finish.
    ASSERT_EQ(::symlink("/dev/zero", native("zero.txt").constData()), 0);
    ASSERT_EQ(::symlink("missing.txt", native("dangling.txt").constData()), 0);
    makeFolder("loop");
    ASSERT_EQ(::symlink("..", native("loop/up").constData()), 0);       // a cycle through a link
    ASSERT_EQ(::symlink("self", native("self").constData()), 0);        // a link to itself
    QTemporaryDir outside;
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    ASSERT_TRUE(QFile(outside.filePath(QStringLiteral("out.txt"))).open(QIODevice::WriteOnly));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), native("outside").constData()), 0);
    write("real.txt", "needle\n");
    ASSERT_EQ(::symlink("real.txt", native("alias.txt").constData()), 0);

    // Returns at all (a FIFO opened for reading would block forever), and searches the regular
    // file and the link to it only.
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("needle"), false})),
              (QStringList{"alias.txt:1", "real.txt:1"}));
    // What the search passes over is still listed. The folder comes first and the rest follow by
    // name; "outside", a link to a folder, stands among the files.
    const QStringList listed = names(service().loadChildren(id("root")));
    EXPECT_EQ(listed, (QStringList{"loop", "alias.txt", "dangling.txt", "link-to-pipe.txt", "outside", "pipe.txt",
                                   "real.txt", "self", "zero.txt"}));
}

TEST_F(FileSystemSafetyIntegrationTest, DeleteNeverFollowsLinks)
{
    QTemporaryDir outside;
    const QByteArray target = QFile::encodeName(outside.path());
    ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("precious")));
    QFile precious(outside.filePath(QStringLiteral("precious/data.txt")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();

    ASSERT_EQ(::symlink(target.constData(), native("link").constData()), 0);
    makeFolder("folder");
    // This link is met only while the folder around it is being emptied, whereas "link" is handed
    // to the delete directly; the two cover both ways of reaching a link.
    ASSERT_EQ(::symlink((target + "/precious").constData(), native("folder/inner-link").constData()), 0);

    service().deleteItems({id("root/link"), id("root/folder")});
    EXPECT_FALSE(exists("link"));
    EXPECT_FALSE(exists("folder"));
    // Both links led here, so a delete that followed either would have taken this file.
    EXPECT_TRUE(precious.exists());
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), QByteArray("keep me"));
}

TEST_F(FileSystemSafetyIntegrationTest, OddNamesRoundTrip)
{
    // The byte E9 is a Latin-1 letter and is not valid UTF-8 when it stands alone.
    const QByteArray odd[] = {"with space.txt", "quote\"s'.txt", "new\nline.txt", "latin1-\xe9.txt", "tab\t.txt"};
    for (const QByteArray& name : odd) {
        write(name, "needle in a file with an odd name");
    }
    write("latin1-\xef\xbf\xbd.txt", "a real U+FFFD name"); // what a lossy decoding would confuse it with
    const LocalFileSystemService files = service();
    const QList<FileSystemNode> children = files.loadChildren(id("root"));
    // Five odd names and the U+FFFD one make six; only the five hold the needle, so the search
    // below finds five.
    ASSERT_EQ(children.size(), 6);
    EXPECT_EQ(files.search({QStringLiteral("needle"), false}).size(), 5);

    // Every listed node maps back to its exact bytes: rename each one, and nothing else changes.
    int index = 0;
    for (const FileSystemNode& node : children) {
        // The file really named with U+FFFD keeps its name, to show at the end that no rename hit
        // it by mistake.
        if (node.name.contains(QChar(0xFFFD))) {
            continue;
        }
        const QString newName = QStringLiteral("renamed %1.txt").arg(index++);
        files.rename({node.id, newName});
    }
    for (int i = 0; i < index; ++i) {
        EXPECT_TRUE(read("renamed " + QByteArray::number(i) + ".txt").startsWith("needle in "));
    }
    // A lossy decoding would put U+FFFD into the Latin-1 name too; the loop would then skip two
    // nodes and stop at 4.
    EXPECT_EQ(index, 5);
    EXPECT_EQ(read("latin1-\xef\xbf\xbd.txt"), QByteArray("a real U+FFFD name"));

    // The escaped name of a non-UTF-8 file turns into the same bytes again when created.
    const FileSystemNode latin = files.createFile({id("root"), QString::fromUtf8("x-") + QChar(0xDCE9)});
    // U+DCE9 is 0xDC00 + 0xE9, a lone surrogate that stands for the byte E9.
    EXPECT_TRUE(exists("x-\xe9"));
    EXPECT_EQ(files.url(latin.id)->toEncoded().right(6), QByteArray("/x-%E9"));
    files.deleteItems({latin.id});
    // Deleting by ID must remove the file with the byte E9 and leave the similar U+FFFD name
    // alone.
    EXPECT_FALSE(exists("x-\xe9"));
    EXPECT_TRUE(exists("latin1-\xef\xbf\xbd.txt"));
}

TEST_F(FileSystemSafetyIntegrationTest, PermissionFailuresAreReported)
{
    makeFolder("locked");
    makeFolder("sealed");
    write("sealed/secret.txt", "needle");
    write("open.txt", "needle");
    // Mode 0555 lets the folder be listed but takes no new entry; mode 0 on the other allows
    // neither listing nor entering. The secret file is written before its folder is closed.
    ASSERT_EQ(::chmod(native("locked").constData(), 0555), 0);
    ASSERT_EQ(::chmod(native("sealed").constData(), 0), 0);
    const LocalFileSystemService files = service();
    {
        FileModesEnforced enforced;
        // GTEST_SKIP returns from the test at once, so the sealed folder is opened again before
        // it.
        if (!enforced.active()) {
            ::chmod(native("sealed").constData(), 0755);
            GTEST_SKIP() << "running as root without the means to drop CAP_DAC_OVERRIDE; file modes are not enforced";
        }
        const auto created = thrown<FileOperationError>([&] { files.createFile({id("root/locked"), QStringLiteral("x")}); });
        ASSERT_TRUE(created);
        EXPECT_EQ(created->code(), EACCES);
        const auto listed = thrown<FileOperationError>([&] { files.loadChildren(id("root/sealed")); });
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->code(), EACCES);
        // Unlike the listing, the search does not fail on the sealed folder: it passes over it and
        // still finds the match elsewhere.
        EXPECT_EQ(resultIDs(files.search({QStringLiteral("needle"), false})), QStringList{"open.txt:1"});
    }
    EXPECT_FALSE(exists("locked/x"));
    ::chmod(native("sealed").constData(), 0755);
    ::chmod(native("locked").constData(), 0755);
}

TEST_F(FileSystemSafetyIntegrationTest, MoveAcrossFileSystemsCopiesWithoutReplacing)
{
    // Moves between this folder and one on another file system, both seen through "/" as workspace.
    QTemporaryDir other(QStringLiteral("/dev/shm/kestrova-move-XXXXXX"));
    // On one device a plain rename would do, and the copying this test is about would not be
    // needed.
    if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(m_dir.path()).device()) {
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    }
    makeFolder("tree/sub");
    write("tree/sub/a.txt", "A");
    ASSERT_EQ(::symlink("sub/a.txt", native("tree/link").constData()), 0);
    write("clash.txt", "mine");
    QFile theirs(other.filePath(QStringLiteral("clash.txt")));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("theirs");
    theirs.close();

    // With "/" as the root, an ID is "R" followed by the absolute path, so one service can name
    // both folders.
    const LocalFileSystemService system(QUrl::fromLocalFile(QStringLiteral("/")), FileSystemNodeID{QStringLiteral("R")},
                                        {}, 100, 1);
    const FileSystemNodeID here{QStringLiteral("R") + m_dir.path()};
    const FileSystemNodeID there{QStringLiteral("R") + other.path()};

    // The target folder already holds a clash.txt, so the move must fail with EEXIST and leave
    // both files with their own content.
    const auto refused = thrown<FileOperationError>(
        [&] { system.move({{FileSystemNodeID{here.rawValue + QStringLiteral("/clash.txt")}}, there}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), EEXIST);
    EXPECT_EQ(read("clash.txt"), QByteArray("mine"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
    theirs.close();

    const QList<FileSystemNodeID> moved = system.move({{FileSystemNodeID{here.rawValue + QStringLiteral("/tree")}}, there});
    EXPECT_EQ(moved, QList<FileSystemNodeID>{FileSystemNodeID{there.rawValue + QStringLiteral("/tree")}});
    EXPECT_FALSE(exists("tree"));
    QFile copied(other.filePath(QStringLiteral("tree/link")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    // Read through the moved link, which works only if sub/a.txt came along.
    EXPECT_EQ(copied.readAll(), QByteArray("A"));
    // symLinkTarget resolves a relative link against the folder it lies in. The answer is inside
    // the new tree, so the link was carried over as a link, neither turned into a file nor left
    // pointing at the old place.
    EXPECT_EQ(QFileInfo(other.filePath(QStringLiteral("tree/link"))).symLinkTarget(),
              other.filePath(QStringLiteral("tree/sub/a.txt")));
}
