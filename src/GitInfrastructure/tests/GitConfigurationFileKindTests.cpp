#include "LocalGitServiceFixture.h"

#include "GitInfrastructure/GitConfigurationTrust.h"
#include "GitInfrastructure/GitError.h"
#include "GitInfrastructure/LocalGitService.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <atomic>
#include <csignal>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// git reads its configuration again at every run. A file that answers each open anew (a FIFO, a
// device) can name a filter to the run that the listing of the filters just before it did not see,
// whoever owns it: such a configuration is not read.

using namespace kestrova;
using kestrova::testing::runTask;
using namespace kestrova::local_git_service_tests;

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

void makeExecutable(const QString& path)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0) << path.toStdString();
}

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

// A FIFO of this user's own that names `section` to git's status and diff runs, and nothing to the
// others: the listing of the filters before a run reads something else than the run itself.
class ServedFifo {
public:
    ServedFifo(QByteArray fifo, QByteArray section)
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
                }
                ::close(writer);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ServedFifo(const ServedFifo&) = delete;
    ServedFifo& operator=(const ServedFifo&) = delete;
    ~ServedFifo()
    {
        m_stopping = true;
        m_feeder.join();
    }

private:
    QByteArray m_fifo;
    QByteArray m_section;
    std::atomic<bool> m_stopping{false};
    std::thread m_feeder;
};

} // namespace

// A FIFO of this user's own that names a filter to status and diff runs alone (so the listing of the
// filters before them does not see it), reached from the repository's configuration, a submodule's,
// or the user's global one: no read the application makes by itself
// (status, a diff, a git read handed to the service, the workspace's load) reads the repository, each
// names the FIFO where it lies, and the filter never runs. The null device reached the same ways
// leaves the repository read. The controls: git in a shell runs the filter through each FIFO, and reads
// each repository with the null device.
TEST_F(LocalGitServiceIntegrationTest, AConfigurationFileThatIsNotARegularFileLeavesTheRepositoryUnreadOnEveryRoad)
{
    const QString globalConfiguration = QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL"));
    ASSERT_FALSE(globalConfiguration.isEmpty());
    struct Place {
        const char* name;
        // Has `path` read as configuration by git in `repository`.
        std::function<void(const QString& repository, const QString& path)> include;
    };
    const std::vector<Place> places{
        {"an include of the repository's configuration",
         [&](const QString& r, const QString& p) { repo.gitIn(r, {"config", "include.path", p}); }},
        {"an include of a submodule's configuration",
         [&](const QString& r, const QString& p) { repo.gitIn(r + QStringLiteral("/sub"), {"config", "include.path", p}); }},
        {"an include of the user's global configuration",
         [&](const QString&, const QString& p) { writeFile(globalConfiguration, "[include]\n\tpath = " + QFile::encodeName(p) + "\n"); }},
    };
    struct Road {
        const char* name;
        // Reads the repository in `folder`; why it was not read, or nothing when it was.
        std::function<std::optional<QString>(const QString& folder)> read;
    };
    const auto refusal = [](auto task) -> std::optional<QString> {
        try {
            runTask(std::move(task));
        } catch (const GitUntrustedConfigurationError& error) {
            return error.reason();
        }
        return std::nullopt;
    };
    const std::vector<Road> roads{
        {"status", [&](const QString& f) { return refusal(LocalGitService(QUrl::fromLocalFile(f)).status()); }},
        {"every unstaged change",
         [&](const QString& f) { return refusal(LocalGitService(QUrl::fromLocalFile(f)).diff(GitDiffScope::unstaged())); }},
        {"git status handed to the service as a read",
         [&](const QString& f) {
             return refusal(LocalGitService(QUrl::fromLocalFile(f))
                                .runGit({QStringLiteral("status"), QStringLiteral("--porcelain")}, LocalGitService::Access::readOnly));
         }},
        {"the workspace's discovery and load",
         [&](const QString& f) -> std::optional<QString> {
             // Discovery finds the submodule too, as a repository of its own.
             const GitWorkspaceSnapshot snapshot = runTask(LocalGitWorkspaceService({QUrl::fromLocalFile(f)}).snapshot());
             const bool shown = std::any_of(snapshot.sections.cbegin(), snapshot.sections.cend(), [&](const GitRepositorySection& s) {
                 return s.id == GitRepositoryID::forStandardizedPath(LocalGitWorkspaceService::standardizedPath(QUrl::fromLocalFile(f)));
             });
             for (const GitUntrustedRepository& untrusted : snapshot.untrustedRepositories) {
                 if (LocalGitWorkspaceService::standardizedPath(untrusted.folder)
                     == LocalGitWorkspaceService::standardizedPath(QUrl::fromLocalFile(f))) {
                     EXPECT_FALSE(shown);
                     return untrusted.reason;
                 }
             }
             EXPECT_TRUE(shown);
             return std::nullopt;
         }},
    };

    const QString marker = repo.top() + QStringLiteral("/ran");
    const QString canary = repo.top() + QStringLiteral("/canary");
    writeFile(canary, "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ncat\n");
    makeExecutable(canary);
    const QByteArray filterOn = "[filter \"canary\"]\n\tclean = " + QFile::encodeName(canary) + "\n";
    // A changed file under the filter, of the size git recorded, so that git must read it through
    // the filter; in the submodule too.
    const auto makeRepository = [&](const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        repo.gitIn(path, {"init", "-q", "-b", "main"});
        writeFile(path + QStringLiteral("/.gitattributes"), "*.txt filter=canary\n");
        writeFile(path + QStringLiteral("/a.txt"), "one\n");
        repo.gitIn(path, {"add", "-A"});
        repo.gitIn(path, {"commit", "-q", "-m", "first"});
    };
    const QString origin = repo.top() + QStringLiteral("/origin");
    makeRepository(origin);

    int made = 0;
    for (const Place& place : places) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(place.name) + (fifo ? ", a FIFO" : ", the null device"));
            const QString folder = repo.top() + QStringLiteral("/kinds/%1").arg(++made);
            const QString repository = folder + QStringLiteral("/repository");
            makeRepository(repository);
            repo.gitIn(repository, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
            repo.gitIn(repository, {"commit", "-q", "-m", "sub"});
            writeFile(repository + QStringLiteral("/a.txt"), "two\n");
            writeFile(repository + QStringLiteral("/sub/a.txt"), "two\n");
            auto restoreGlobal = qScopeGuard([&] { QFile::remove(globalConfiguration); });

            // By its real path, as the processes that hold it open show it.
            const QString path = fifo ? QFileInfo(folder).canonicalFilePath() + QStringLiteral("/settings.cfg")
                                      : QStringLiteral("/dev/null");
            std::optional<ServedFifo> served;
            if (fifo) {
                served.emplace(QFile::encodeName(path), filterOn);
            }
            place.include(repository, path);
            for (const Road& road : roads) {
                SCOPED_TRACE(road.name);
                const std::optional<QString> why = road.read(repository);
                if (fifo) {
                    EXPECT_EQ(why.value_or(QStringLiteral("read")), QFileInfo(path).canonicalFilePath() + QStringLiteral(" is not a regular file"));
                } else {
                    EXPECT_EQ(why, std::nullopt) << why.value_or(QString()).toStdString();
                }
                EXPECT_FALSE(QFile::exists(marker)) << "the filter ran";
            }

            // The reference: git in a shell reads the same configuration, through the filter the FIFO
            // names, and reads the repository with the null device.
            QProcess shell;
            shell.setWorkingDirectory(repository);
            shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("git status --porcelain")});
            ASSERT_TRUE(shell.waitForFinished(60000));
            EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
            EXPECT_EQ(QFile::exists(marker), fifo);
            QFile::remove(marker);
        }
    }
}

// The judgment looks at each file git's configuration comes from or an include names, and opens
// none: a FIFO no one writes is named at once (an open would wait for a writer). Whatever is not a
// regular file is named where it lies; nothing there, a regular file, and /dev/null pass.
TEST(GitConfigurationTrustTest, WhatIsNotARegularFileIsNamedWithoutBeingOpened)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString top = temporary.path();
    ASSERT_EQ(::chmod(QFile::encodeName(top).constData(), 0700), 0);
    const QByteArray configuration = QFile::encodeName(top + QStringLiteral("/config"));
    writeFile(QString::fromLocal8Bit(configuration), "[include]\n");

    struct Kind {
        const char* name;
        // Makes the entry at `path`; returns what the answer names, or nothing when it should pass.
        std::function<std::optional<QString>(const QString& path)> make;
    };
    std::vector<int> open;
    auto closeAll = qScopeGuard([&] {
        for (const int descriptor : open) {
            ::close(descriptor);
        }
    });
    const std::vector<Kind> kinds{
        {"a regular file",
         [](const QString& p) -> std::optional<QString> {
             writeFile(p, "[core]\n");
             return std::nullopt;
         }},
        {"nothing there", [](const QString&) -> std::optional<QString> { return std::nullopt; }},
        {"a FIFO no one writes",
         [](const QString& p) -> std::optional<QString> {
             EXPECT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
             return p;
         }},
        {"a link to a FIFO",
         [&](const QString& p) -> std::optional<QString> {
             const QString fifo = p + QStringLiteral(".fifo");
             EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
             EXPECT_TRUE(QFile::link(fifo, p));
             return fifo;
         }},
        {"a socket",
         [&](const QString& p) -> std::optional<QString> {
             const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             open.push_back(listener);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(p);
             EXPECT_LT(size_t(name.size()), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             return p;
         }},
        {"a folder",
         [](const QString& p) -> std::optional<QString> {
             EXPECT_TRUE(QDir().mkpath(p));
             return p;
         }},
    };
    struct Naming {
        const char* name;
        QByteArray (*listing)(const QByteArray& configuration, const QByteArray& path);
    };
    const std::vector<Naming> namings{
        {"the file an entry came from",
         [](const QByteArray&, const QByteArray& p) { return "file:" + p + QByteArray("\0core.bare\nfalse\0", 17); }},
        {"an include",
         [](const QByteArray& c, const QByteArray& p) { return "file:" + c + QByteArray("\0include.path\n", 14) + p + '\0'; }},
    };
    int made = 0;
    for (const Naming& naming : namings) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", named as " + naming.name);
            const QString path = top + QStringLiteral("/%1").arg(++made);
            const std::optional<QString> named = kind.make(path);
            const QByteArray listing = naming.listing(configuration, QFile::encodeName(path));
            auto judging = std::async(std::launch::async,
                                      [&] { return untrustedConfigurationBecause(listing, top, std::nullopt); });
            if (judging.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "the judgment waits on what it judges";
                // Lets an open that waits for a writer go on.
                const QByteArray fifo = QFile::encodeName(named.value_or(path));
                ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            }
            const std::optional<QString> why = judging.get();
            if (named) {
                EXPECT_EQ(why, QFileInfo(*named).canonicalFilePath() + QStringLiteral(" is not a regular file"));
            } else {
                EXPECT_EQ(why, std::nullopt) << why.value_or(QString()).toStdString();
            }
        }
    }

    // The null device passes by that name, as a file and as an include.
    for (const Naming& naming : namings) {
        SCOPED_TRACE(naming.name);
        EXPECT_EQ(untrustedConfigurationBecause(naming.listing(configuration, "/dev/null"), top, std::nullopt), std::nullopt);
    }
    // A device node of this user's own that no one else may write is still a device: named.
    const QString device = top + QStringLiteral("/zero");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
        EXPECT_EQ(untrustedConfigurationBecause(namings[1].listing(configuration, QFile::encodeName(device)), top, std::nullopt),
                  QFileInfo(device).canonicalFilePath() + QStringLiteral(" is not a regular file"));
    }
}
