#include "TerminalInfrastructure/FileWriteWatch.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct Counts {
    int written = 0;
    int ended = 0;
};

void count(FileWriteWatch& watch, Counts& counts)
{
    QObject::connect(&watch, &FileWriteWatch::written, [&counts] { ++counts.written; });
    QObject::connect(&watch, &FileWriteWatch::ended, [&counts] { ++counts.ended; });
}

} // namespace

// What the kernel tells of the folder reaches the watch only for the watched file, and only once a
// write is complete: closed, or moved into place. A watch of entries as well is told of one made,
// removed or moved away at the name, too; a watch of entries alone of those and a file moved into
// place, and of no write. The three watch one folder, the narrowest made last: each is still told of
// all it asked for.
TEST(FileWriteWatchTest, TellsOfTheFilesFinishedWritesAndOfNothingElse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("pane.pwd");
    struct Case {
        const char* what;
        std::function<void()> act;
        bool written;
        // Told to a watch of entries too (it is told of every write as well).
        bool entry;
        // Told to a watch of entries alone.
        bool entryAlone;
    };
    const std::vector<Case> cases = {
        {"the file made and written", [&] { writeBytes(path, "/home\n"); }, true, false, true},
        {"the file written again", [&] { writeBytes(path, "/tmp\n"); }, true, false, false},
        {"another file of the folder written", [&] { writeBytes(folder.filePath("other.pwd"), "/x\n"); }, false, false,
         false},
        {"a file whose name begins with the watched one's", [&] { writeBytes(path + "x", "/x\n"); }, false, false, false},
        {"another file moved into its place",
         [&] {
             writeBytes(folder.filePath("new"), "/srv\n");
             ASSERT_EQ(::rename(QFile::encodeName(folder.filePath("new")).constData(), QFile::encodeName(path).constData()), 0);
         },
         true, false, true},
        {"the file read", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             file.readAll();
         }, false, false, false},
        {"the file removed", [&] { QFile::remove(path); }, false, true, true},
        {"a link made at its name", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), path)); }, false, true, true},
        {"moved away", [&] { ASSERT_TRUE(QFile::rename(path, folder.filePath("away"))); }, false, true, true},
        {"another entry of the folder made", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), path + "x2")); }, false,
         false, false},
    };
    FileWriteWatch watch(QFile::encodeName(path));
    FileWriteWatch entries(QFile::encodeName(path), nullptr, FileWriteWatch::Changes::writesAndEntries);
    FileWriteWatch entriesAlone(QFile::encodeName(path), nullptr, FileWriteWatch::Changes::entries);
    ASSERT_TRUE(watch.isWatching());
    ASSERT_TRUE(entries.isWatching());
    ASSERT_TRUE(entriesAlone.isWatching());
    Counts counts;
    Counts entryCounts;
    Counts aloneCounts;
    count(watch, counts);
    count(entries, entryCounts);
    count(entriesAlone, aloneCounts);
    for (const Case& c : cases) {
        counts = {};
        entryCounts = {};
        aloneCounts = {};
        c.act();
        const bool toEntries = c.written || c.entry;
        if (toEntries || c.entryAlone) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    return counts.written >= (c.written ? 1 : 0) && entryCounts.written >= (toEntries ? 1 : 0)
                        && aloneCounts.written >= (c.entryAlone ? 1 : 0);
                },
                5s))
                << c.what;
        }
        // Whatever else the kernel had to tell has come by now (it is told in order).
        writeBytes(folder.filePath("marker"), "");
        Counts markerCounts;
        FileWriteWatch marker(QFile::encodeName(folder.filePath("marker")));
        count(marker, markerCounts);
        writeBytes(folder.filePath("marker"), "");
        EXPECT_TRUE(waitUntil([&] { return markerCounts.written > 0; }, 5s)) << c.what;
        EXPECT_EQ(counts.written, c.written ? 1 : 0) << c.what;
        // (A file made and then written may be told of once for each.)
        EXPECT_EQ(entryCounts.written > 0, toEntries) << c.what;
        EXPECT_EQ(aloneCounts.written > 0, c.entryAlone) << c.what;
        EXPECT_EQ(counts.ended, 0) << c.what;
        EXPECT_EQ(entryCounts.ended, 0) << c.what;
        EXPECT_EQ(aloneCounts.ended, 0) << c.what;
    }
}

TEST(FileWriteWatchTest, AWriteStillOpenIsToldOfWhenTheWriterClosesTheFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("pane.pwd");
    FileWriteWatch watch(QFile::encodeName(path));
    Counts counts;
    count(watch, counts);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "/ho", 3), 3);
    processEvents(100ms);
    EXPECT_EQ(counts.written, 0) << "half a line is no news";
    ASSERT_EQ(::write(fd, "me\n", 3), 3);
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return counts.written == 1; }, 5s));
}

TEST(FileWriteWatchTest, EndsWhenItsFolderGoesAndDoesNotWatchWhatCannotBeWatched)
{
    QTemporaryDir root;
    const QString folder = root.filePath("cwd");
    ASSERT_TRUE(QDir().mkpath(folder));
    FileWriteWatch watch(QFile::encodeName(folder + "/pane.pwd"));
    ASSERT_TRUE(watch.isWatching());
    Counts counts;
    count(watch, counts);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(waitUntil([&] { return counts.ended == 1; }, 5s));
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(counts.written, 0);

    for (const QByteArray& path : {QByteArray("relative.pwd"), QFile::encodeName(root.filePath("missing/pane.pwd")),
                                   QFile::encodeName(root.path() + "/")}) {
        EXPECT_FALSE(FileWriteWatch(path).isWatching()) << path.constData();
    }
}

namespace {

// How many inotify instances the kernel lets one user have, over all the user's programs.
int instanceLimit()
{
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_instances"));
    bool ok = false;
    const int value = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
    return ok && value > 0 ? value : 128;
}

} // namespace

// A window may hold more panes than the kernel allows one user inotify instances: every watch
// still watches, in one folder or in several, and each is told of its own file alone.
TEST(FileWriteWatchTest, MoreWatchesThanTheKernelHasInstancesEachHearOfTheirOwnFile)
{
    QTemporaryDir root;
    const QString folders[] = {root.filePath("a"), root.filePath("b")};
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const int count = instanceLimit() + 16;
    std::vector<QString> paths;
    std::vector<std::unique_ptr<FileWriteWatch>> watches;
    std::vector<Counts> counts(count);
    for (int i = 0; i < count; ++i) {
        paths.push_back(folders[i % 2] + QStringLiteral("/pane-%1.pwd").arg(i));
        watches.push_back(std::make_unique<FileWriteWatch>(QFile::encodeName(paths.back())));
        ASSERT_TRUE(watches.back()->isWatching()) << "watch " << i << " of " << count;
        ::count(*watches.back(), counts[i]);
    }
    for (const int written : {0, 1, count / 2, count - 1}) {
        std::fill(counts.begin(), counts.end(), Counts{});
        writeBytes(paths[written], "/srv\n");
        EXPECT_TRUE(waitUntil([&] { return counts[written].written > 0; }, 5s)) << "watch " << written;
        processEvents(50ms);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(counts[i].written, i == written ? 1 : 0) << "watch " << i << ", file " << written << " written";
        }
    }

    // Watches of one file, and the ones left in a folder once others are gone, are each told.
    watches[2].reset();
    watches[4].reset();
    FileWriteWatch twin(QFile::encodeName(paths[6]));
    Counts twinCounts;
    ::count(twin, twinCounts);
    std::fill(counts.begin(), counts.end(), Counts{});
    writeBytes(paths[6], "/home\n");
    EXPECT_TRUE(waitUntil([&] { return counts[6].written == 1 && twinCounts.written == 1; }, 5s));

    // Removing one folder ends its watches alone; the other folder's are still told.
    ASSERT_TRUE(QDir(folders[1]).removeRecursively());
    EXPECT_TRUE(waitUntil([&] { return counts[1].ended == 1 && counts[count - 1].ended == 1; }, 5s));
    for (int i = 0; i < count; ++i) {
        if (watches[i]) {
            EXPECT_EQ(watches[i]->isWatching(), i % 2 == 0) << "watch " << i;
            EXPECT_EQ(counts[i].ended, i % 2) << "watch " << i;
        }
    }
    writeBytes(paths[0], "/tmp\n");
    EXPECT_TRUE(waitUntil([&] { return counts[0].written == 1; }, 5s));
}

// A receiver may end watches, its own included, while the kernel's news is handed out.
TEST(FileWriteWatchTest, WatchesEndedWhileTheNewsIsToldAreToldNoMore)
{
    QTemporaryDir folder;
    const QString first = folder.filePath("first.pwd");
    const QString second = folder.filePath("second.pwd");
    auto firstWatch = std::make_unique<FileWriteWatch>(QFile::encodeName(first));
    auto secondWatch = std::make_unique<FileWriteWatch>(QFile::encodeName(second));
    int told = 0;
    const auto endBoth = [&] {
        ++told;
        firstWatch.reset();
        secondWatch.reset();
    };
    QObject::connect(firstWatch.get(), &FileWriteWatch::written, endBoth);
    QObject::connect(secondWatch.get(), &FileWriteWatch::written, endBoth);
    writeBytes(first, "/a\n");
    writeBytes(second, "/b\n");
    EXPECT_TRUE(waitUntil([&] { return told > 0; }, 5s));
    processEvents(50ms);
    EXPECT_EQ(told, 1);

    // Watching starts again afresh once every watch is gone.
    FileWriteWatch again(QFile::encodeName(first));
    ASSERT_TRUE(again.isWatching());
    Counts counts;
    count(again, counts);
    writeBytes(first, "/c\n");
    EXPECT_TRUE(waitUntil([&] { return counts.written == 1; }, 5s));
}
