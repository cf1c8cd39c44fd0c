// The watcher over real files whose names are not UTF-8 or hold a newline or a leading dash,
// changed by another process.

#include "ServiceFixture.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrova;

namespace {

class LocalPathWatcherIntegrationTest : public kestrova::testing::ServiceFixture {
protected:
    // The path as the application holds it: text with escaped bytes.
    QString text(const QByteArray& relative) const { return fileNameEncoding::decode(native(relative)); }

    // The file's bytes, read by its exact name.
    QByteArray exactRead(const QByteArray& relative) const
    {
        QFile file;
        const int fd = ::open(native(relative).constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? file.readAll()
                                                                                              : QByteArray("<missing>");
    }

    // Runs `script` in another process with $1 the workspace folder and $2 the relative name, which
    // reaches the shell as octal escapes so that every byte arrives exactly.
    void shell(const char* script, const QByteArray& relative) const
    {
        QString escaped;
        for (const char byte : relative) {
            escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        }
        const QString prefix = QStringLiteral("name=\"$1/$(printf \"$2\")\"; ");
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), prefix + QString::fromUtf8(script), QStringLiteral("sh"),
                                     m_dir.path(), escaped}),
                  0);
    }
};

const QByteArray kReplacementName = "bad\xEF\xBF\xBD.txt"; // "bad\uFFFD.txt", a different file

} // namespace

TEST_F(LocalPathWatcherIntegrationTest, AFileIsFollowedByItsExactBytes)
{
    for (const QByteArray& name : {QByteArray("bad\xff.txt"), QByteArray("line\nbreak.txt"), QByteArray("-dash.txt")}) {
        SCOPED_TRACE(name.toPercentEncoding().constData());
        write(name, "one\n");
        write(kReplacementName, "other\n");
        LocalPathWatcher watcher;
        ASSERT_TRUE(watcher.addPath(text(name)));
        EXPECT_EQ(watcher.files(), QStringList{text(name)});
        QStringList changed;
        QObject::connect(&watcher, &LocalPathWatcher::fileChanged, [&](const QString& path) { changed.append(path); });

        // A file of a look-alike name changes: nothing to tell.
        shell("printf 'more\\n' >> \"$1/bad$(printf '\\357\\277\\275').txt\"", name);
        kestrova::testing::processEvents(std::chrono::milliseconds(100));
        EXPECT_EQ(changed.count(), 0);

        shell("printf 'two\\n' >> \"$name\"", name);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(name));
        EXPECT_EQ(exactRead(name), QByteArray("one\ntwo\n"));

        // Removed: told once more, then no longer followed.
        changed.clear();
        shell("rm -- \"$name\"", name);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(name));
        EXPECT_TRUE(watcher.files().isEmpty());
        EXPECT_FALSE(watcher.addPath(text(name))) << "a missing file is not watched";
    }
}

TEST_F(LocalPathWatcherIntegrationTest, AFolderTellsOfEntriesMadeAndRemovedAndOfItsOwnRemoval)
{
    const QByteArray folder = "dir\xff";
    ASSERT_EQ(::mkdir(native(folder).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(native("dir\xEF\xBF\xBD").constData(), 0755), 0);
    LocalPathWatcher watcher;
    ASSERT_TRUE(watcher.addPath(text(folder)));
    EXPECT_FALSE(watcher.addPath(text(folder))) << "watched already";
    EXPECT_EQ(watcher.directories(), QStringList{text(folder)});
    QStringList changed;
    QObject::connect(&watcher, &LocalPathWatcher::directoryChanged, [&](const QString& path) { changed.append(path); });

    shell("touch -- \"$1/dir$(printf '\\357\\277\\275')/elsewhere\"", folder);
    kestrova::testing::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(changed.count(), 0);

    for (const char* script : {"touch -- \"$name/new$(printf '\\377')\"", "mv -- \"$name/new$(printf '\\377')\" \"$name/-moved\"",
                               "rm -- \"$name/-moved\""}) {
        SCOPED_TRACE(script);
        changed.clear();
        shell(script, folder);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(folder));
    }

    changed.clear();
    shell("rmdir -- \"$name\"", folder);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(watcher.directories().isEmpty());
    EXPECT_FALSE(watcher.removePath(text(folder)));
}

namespace {

// The inotify instances this process holds.
int inotifyInstances()
{
    int count = 0;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& descriptor : descriptors) {
        char target[64] = {};
        const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + descriptor.toUtf8();
        const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
        count += length > 0 && QByteArray(target, length) == "anon_inode:inotify" ? 1 : 0;
    }
    return count;
}

} // namespace

// Watchers share one instance of the kernel's (a user has few across all their programs): one file
// watched by several is still told to each while any of them watches it, and to none that let it go.
TEST_F(LocalPathWatcherIntegrationTest, WatchersShareOneInstanceAndEachHoldsItsOwnPaths)
{
    write("shared.txt", "one\n");
    const int before = inotifyInstances();
    std::vector<std::unique_ptr<LocalPathWatcher>> watchers;
    std::vector<int> told(10, 0);
    for (int index = 0; index < 10; ++index) {
        watchers.push_back(std::make_unique<LocalPathWatcher>());
        ASSERT_TRUE(watchers.back()->addPath(text("shared.txt")));
        EXPECT_FALSE(watchers.back()->isPolled(text("shared.txt")));
        QObject::connect(watchers.back().get(), &LocalPathWatcher::fileChanged, [&told, index] { ++told[size_t(index)]; });
    }
    EXPECT_LE(inotifyInstances() - before, 1);

    // Half let it go, one of them is gone altogether: the others are still told.
    for (int index = 0; index < 5; ++index) {
        EXPECT_TRUE(watchers[size_t(index)]->removePath(text("shared.txt")));
    }
    watchers[9].reset();
    shell("printf 'two\\n' >> \"$name\"", "shared.txt");
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return told[5] > 0 && told[8] > 0; }));
    kestrova::testing::processEvents(std::chrono::milliseconds(100));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(told[size_t(index)], 0) << index;
    }
    for (int index = 5; index < 9; ++index) {
        EXPECT_GT(told[size_t(index)], 0) << index;
    }

    // Removed: each watcher still holding it is told once more and follows it no longer.
    shell("rm -- \"$name\"", "shared.txt");
    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
        return std::all_of(watchers.begin() + 5, watchers.begin() + 9, [](const auto& watcher) { return watcher->files().isEmpty(); });
    }));
    watchers.clear();
    EXPECT_EQ(inotifyInstances(), before);
}

// Other programs busy in a watched folder can fill the kernel's queue of events before they are read:
// the kernel then drops the rest, a change to an open file among them, and says only that it did.
// Every watched path is told then, so that its watcher looks again.
TEST_F(LocalPathWatcherIntegrationTest, AChangeLostToAFullQueueIsStillTold)
{
    write("open.txt", "one\n");
    ASSERT_EQ(::mkdir(native("busy").constData(), 0755), 0);
    LocalPathWatcher watcher;
    ASSERT_TRUE(watcher.addPath(text("open.txt")));
    ASSERT_TRUE(watcher.addPath(text("busy")));
    QStringList changed;
    QObject::connect(&watcher, &LocalPathWatcher::fileChanged, [&](const QString& path) { changed.append(path); });

    // Read nothing meanwhile: more events than the kernel queues (16,384 by default; each made and
    // removed entry is two), then the change that is lost with the rest.
    int queued = 16384;
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (limit.open(QIODevice::ReadOnly)) {
        queued = std::max(queued, limit.readAll().trimmed().toInt());
    }
    const QByteArray entry = native("busy/entry");
    for (int made = 0; made <= queued / 2 + 64; ++made) {
        const int fd = ::open(entry.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::unlink(entry.constData()), 0);
    }
    shell("printf 'two\\n' >> \"$name\"", "open.txt");

    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.contains(text("open.txt")); }));
    EXPECT_EQ(watcher.files(), QStringList{text("open.txt")}) << "still followed";
}
