#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "GitInfrastructure/LocalGitRepositoryMonitor.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::waitUntil;

namespace {

// Runs `road` on a thread of its own and answers whether it came back while no one had the FIFO open
// for writing. Afterwards the FIFO is opened for writing until the road is back, so a road that waits
// for a writer is let go and the test ends either way.
bool returnsWithoutAWriter(const QByteArray& fifo, const std::function<void()>& road)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        road();
        done = true;
    });
    const bool inTime = waitUntil([&] { return done.load(); }, 30s);
    while (!done) {
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        std::this_thread::sleep_for(20ms);
    }
    worker.join();
    return inTime;
}

} // namespace

// A project unpacked from an archive can hold a FIFO where git keeps a small file: a ".git" file
// naming a folder whose "commondir" is a FIFO, or a FIFO in place of a file of the project. Nothing
// that reads them waits for a writer, and the watcher's lock, which the main thread takes, is never
// held while one is opened.
TEST(ProjectFifoTest, NoReadOfAProjectWaitsOnAFifo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray workTree = top + "/project";
    const QByteArray gitFolder = top + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(workTree)));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(gitFolder)));
    {
        QFile dotGit(QFile::decodeName(workTree + "/.git"));
        ASSERT_TRUE(dotGit.open(QIODevice::WriteOnly));
        dotGit.write("gitdir: " + gitFolder + "\n");
    }
    const QByteArray commondir = gitFolder + "/commondir";
    ASSERT_EQ(::mkfifo(commondir.constData(), 0600), 0);
    const QByteArray file = workTree + "/notes.txt";
    ASSERT_EQ(::mkfifo(file.constData(), 0600), 0);

    struct Road {
        const char* name;
        QByteArray fifo;
        std::function<void()> run;
    };
    const std::vector<Road> roads{
        {"the git folder a .git file names", commondir,
         [&] { EXPECT_TRUE(gitNamedFolder(commondir, gitFolder, "").isEmpty()); }},
        {"the repository monitor's look at a linked work tree", commondir,
         [&] { LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(QFile::decodeName(workTree))); }},
        {"the work-tree watcher, asked from another thread meanwhile", commondir,
         [&] {
             GitWorkTreeWatcher watcher;
             const quint64 id = watcher.watch(workTree, [] {});
             // Polled without the event loop: the watcher's own thread does the work.
             for (int tries = 0; tries < 3000 && !watcher.isWalked(id); ++tries) {
                 std::this_thread::sleep_for(10ms);
             }
             EXPECT_TRUE(watcher.isWalked(id));
             watcher.unwatch(id);
         }},
        {"a file of the project opened for reading", file,
         [&] {
             EXPECT_EQ(localpathaccess::openRegularFileForReading(file), -1);
             QFile opened;
             EXPECT_FALSE(localpathaccess::openForReading(opened, LocalFilePath::fromBytes(file)));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_TRUE(returnsWithoutAWriter(road.fifo, road.run));
    }
}
