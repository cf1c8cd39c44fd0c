#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/LocalGitService.h"
#include "ProcessInfrastructure/ChildExecutionLimit.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::local_git_service_tests;
using kestrova::testing::runTask;

namespace {

// Whether a process other than this one has `fifo` open and runs git `status` or `diff`.
bool openedByStatusOrDiff(const QByteArray& fifo)
{
    bool found = false;
    DIR* processes = ::opendir("/proc");
    if (!processes) {
        return false;
    }
    while (dirent* process = ::readdir(processes)) {
        const QByteArray pid(process->d_name);
        bool number = false;
        if (pid.toInt(&number) == ::getpid() || !number) {
            continue;
        }
        const QByteArray folder = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(folder.constData());
        if (!descriptors) {
            continue;
        }
        bool holds = false;
        while (dirent* descriptor = ::readdir(descriptors)) {
            char target[4096];
            const QByteArray link = folder + '/' + descriptor->d_name;
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            holds = holds || (length > 0 && QByteArray(target, length) == fifo);
        }
        ::closedir(descriptors);
        QFile cmdline(QString::fromLatin1("/proc/" + pid + "/cmdline"));
        if (holds && cmdline.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            found = found || arguments.contains("status") || arguments.contains("diff");
        }
    }
    ::closedir(processes);
    return found;
}

// A configuration file, included by a repository's configuration, that names `section` to git's
// status and diff runs and nothing to the others: the filters a run's listing read are not those the
// run itself reads, as when the configuration changes between the two.
class ConfigurationChangedAfterListing {
public:
    ConfigurationChangedAfterListing(QByteArray fifo, QByteArray section)
        : m_fifo(std::move(fifo))
        , m_section(std::move(section))
    {
        EXPECT_EQ(::mkfifo(m_fifo.constData(), 0600), 0);
        m_feeder = std::thread([this] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (!m_stopping) {
                // Opens only once a reader has it open.
                const int writer = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                if (openedByStatusOrDiff(m_fifo)) {
                    [[maybe_unused]] const ssize_t written = ::write(writer, m_section.constData(), m_section.size());
                    ++m_served;
                }
                ::close(writer);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ConfigurationChangedAfterListing()
    {
        m_stopping = true;
        m_feeder.join();
    }
    int served() const { return m_served; }

private:
    QByteArray m_fifo;
    QByteArray m_section;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_served{0};
    std::thread m_feeder;
};

} // namespace

// A submodule's filter for a changed file that its configuration names after the listing of the
// filters read it (here: to the status and diff runs alone) is run on no road into the submodule:
// the superproject's status (whose git starts git status in the submodule) and its line counts, a
// diff of the superproject, and the submodule's own status. git started by hand runs it.
TEST_F(LocalGitServiceIntegrationTest, AFilterNamedAfterTheListingRunsOnNoRoadIntoTheSubmodule)
{
    if (!childexecutionlimit::available()) {
        GTEST_SKIP() << "the kernel enforces no execution limits here (no Landlock)";
    }
    const QString marker = repo.top() + QStringLiteral("/ran");
    const QString canary = repo.top() + QStringLiteral("/canary");
    QFile script(canary);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$*\" >> '" + marker.toUtf8() + "'\ncat\n");
    script.close();
    QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString origin = repo.top() + QStringLiteral("/origin");
    repo.gitIn(repo.top(), {"init", "-q", "-b", "main", origin});
    QFile seed(origin + QStringLiteral("/f.txt"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("one\n");
    seed.close();
    QFile attributes(origin + QStringLiteral("/.gitattributes"));
    ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
    attributes.write("* filter=late\n");
    attributes.close();
    repo.gitIn(origin, {"add", "-A"});
    repo.gitIn(origin, {"commit", "-q", "-m", "first"});
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
    repo.commitAll(QStringLiteral("with sub"));
    const QString sub = repo.path(QStringLiteral("sub"));
    const QByteArray fifo = QFile::encodeName(repo.top() + QStringLiteral("/late.config"));
    repo.gitIn(sub, {"config", "include.path", QFile::decodeName(fifo)});
    QFile changed(sub + QStringLiteral("/f.txt"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("two\n");
    changed.close();

    ConfigurationChangedAfterListing late(fifo, "[filter \"late\"]\n\tclean = " + canary.toUtf8() + "\n");
    LocalGitService inSubmodule(QUrl::fromLocalFile(sub));
    struct Road {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Road> roads{
        {"status of the superproject, with its line counts", [&] { runTask(service.status()); }},
        {"every unstaged change of the superproject", [&] { runTask(service.diff(GitDiffScope::unstaged())); }},
        {"the submodule's row", [&] { runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("sub")))); }},
        {"status in the submodule", [&] { runTask(inSubmodule.status()); }},
        {"a file of the submodule", [&] { runTask(inSubmodule.diff(GitDiffScope::unstaged(QStringLiteral("f.txt")))); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const int served = late.served();
        road.run();
        EXPECT_GT(late.served(), served) << "no run read the filter";
        QFile ran(marker);
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        QFile::remove(marker);
    }

    // git's own status, started as the user would, reads the same configuration and runs the filter.
    repo.git({"status", "--porcelain"});
    EXPECT_TRUE(QFile::exists(marker));
}
