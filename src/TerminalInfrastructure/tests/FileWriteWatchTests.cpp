#include "TerminalInfrastructure/FileWriteWatch.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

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
// write is complete: closed, or moved into place.
TEST(FileWriteWatchTest, TellsOfTheFilesFinishedWritesAndOfNothingElse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("pane.pwd");
    struct Case {
        const char* what;
        std::function<void()> act;
        bool written;
    };
    const std::vector<Case> cases = {
        {"the file made and written", [&] { writeBytes(path, "/home\n"); }, true},
        {"the file written again", [&] { writeBytes(path, "/tmp\n"); }, true},
        {"another file of the folder written", [&] { writeBytes(folder.filePath("other.pwd"), "/x\n"); }, false},
        {"a file whose name begins with the watched one's", [&] { writeBytes(path + "x", "/x\n"); }, false},
        {"another file moved into its place",
         [&] {
             writeBytes(folder.filePath("new"), "/srv\n");
             ASSERT_EQ(::rename(QFile::encodeName(folder.filePath("new")).constData(), QFile::encodeName(path).constData()), 0);
         },
         true},
        {"the file read", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             file.readAll();
         }, false},
        {"the file removed", [&] { QFile::remove(path); }, false},
    };
    FileWriteWatch watch(QFile::encodeName(path));
    ASSERT_TRUE(watch.isWatching());
    Counts counts;
    count(watch, counts);
    for (const Case& c : cases) {
        counts = {};
        c.act();
        if (c.written) {
            EXPECT_TRUE(waitUntil([&] { return counts.written > 0; }, 5s)) << c.what;
        } else {
            processEvents(100ms);
        }
        EXPECT_EQ(counts.written, c.written ? 1 : 0) << c.what;
        EXPECT_EQ(counts.ended, 0) << c.what;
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
