// The start of a git run, as the source-control panel starts them: a command the user asks for (its
// search path first kept to the folders no other user could change: judged once, then the kept answer
// given while each folder and program it saw is examined again and found unchanged) and one of
// the panel's own reads (git alone, where the kernel can hold it to that; otherwise judged the same
// way), each through the process runner, against the same git started plainly (posix_spawn with this
// process's environment, waited for), interleaved. The git run is a short one (`git rev-parse
// --verify -q HEAD` in a small repository), so the start is most of it. The judgment of the search
// path alone (the kept answer, examined again) is timed beside them.
//
// A search path with more folders, or folders of more programs, costs more: the benchmark says what
// it judged. GIT_COMMAND_START_PATH replaces the search path of every side.
//
//   git_command_start_bench [rounds, default 40]

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitService.h"
#include "ProcessInfrastructure/ChildExecutionLimit.h"
#include "ProcessInfrastructure/PathTrust.h"

#include "BenchGit.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kestrova;

namespace {

// The folders of `path` and how many entries they hold.
std::pair<int, int> foldersAndEntries(const QByteArray& path)
{
    int folders = 0;
    int entries = 0;
    for (const QByteArray& folder : path.split(':')) {
        DIR* listing = folder.isEmpty() ? nullptr : ::opendir(folder.constData());
        if (listing == nullptr) {
            continue;
        }
        ++folders;
        while (const dirent* entry = ::readdir(listing)) {
            entries += entry->d_name[0] != '.';
        }
        ::closedir(listing);
    }
    return {folders, entries};
}

bool plainSpawn(const QByteArray& directory, const std::vector<char*>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    if (const QByteArray path = qgetenv("GIT_COMMAND_START_PATH"); !path.isEmpty()) {
        qputenv("PATH", path);
    }
    QTemporaryDir home;
    QTemporaryDir repository;
    if (!home.isValid() || !repository.isValid()) {
        return 1;
    }
    QFile config(home.path() + QStringLiteral("/gitconfig"));
    config.open(QIODevice::WriteOnly);
    config.close();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", config.fileName().toLocal8Bit());
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.test");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.test");
    const QString root = repository.path();
    QFile readme(root + QStringLiteral("/README"));
    readme.open(QIODevice::WriteOnly);
    readme.write("a file\n");
    readme.close();
    if (!bench::runGit(root, {"init", "-q", "-b", "main"}) || !bench::runGit(root, {"add", "README"})
        || !bench::runGit(root, {"commit", "-q", "-m", "first"})) {
        return 1;
    }

    const QByteArray searchPath = qgetenv("PATH");
    const auto [folders, entries] = foldersAndEntries(searchPath);
    double load = 0;
    ::getloadavg(&load, 1);
    std::printf("a short git run started by the process runner against a plain posix_spawn, %d rounds; search path of "
                "%d folders, %d entries; git alone held by the kernel: %s; load %.1f on %ld cores\n",
                rounds, folders, entries, childexecutionlimit::available() ? "yes" : "no (read runs are judged too)",
                load, ::sysconf(_SC_NPROCESSORS_ONLN));

    const QStringList arguments = {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                   QStringLiteral("HEAD")};
    GitProcessRequest command;
    command.arguments = arguments;
    command.workingDirectory = root;
    command.environment = LocalGitService::runEnvironment(LocalGitService::Access::writes);
    command.endGroupAtExit = false;
    GitProcessRequest read = command;
    read.environment = LocalGitService::runEnvironment(LocalGitService::Access::readOnly);
    read.executesGitAlone = true;
    read.endGroupAtExit = true;

    std::vector<QByteArray> plainArguments = {"/usr/bin/git", "rev-parse", "--verify", "-q", "HEAD"};
    std::vector<char*> plainPointers;
    for (QByteArray& argument : plainArguments) {
        plainPointers.push_back(argument.data());
    }
    plainPointers.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(root);

    bool failed = false;
    const auto userCommand = [&] { failed = failed || !GitProcessRunner::runBlocking(command).succeeded(); };
    const auto panelRead = [&] { failed = failed || !GitProcessRunner::runBlocking(read).succeeded(); };
    const auto plain = [&] { failed = failed || !plainSpawn(directory, plainPointers); };
    std::string kept;
    const auto judgment = [&] { kept = trustedSearchPath(searchPath.toStdString()); };
    bench::interleavedMedians(3, {userCommand, panelRead, plain, judgment});
    const std::vector<double> medians = bench::interleavedMedians(rounds, {userCommand, panelRead, plain, judgment});
    if (failed) {
        std::fprintf(stderr, "a git run failed\n");
        return 1;
    }
    std::printf("  %-46s %8.2f ms\n", "a command the user asks for (judged path)", medians[0]);
    std::printf("  %-46s %8.2f ms\n", "a read of the panel's own", medians[1]);
    std::printf("  %-46s %8.2f ms\n", "the same git started plainly", medians[2]);
    std::printf("  %-46s %8.2f ms   (%zu of the search path's bytes kept)\n", "the search path's kept judgment, examined", medians[3],
                kept.size());
    const std::string pathNote = std::to_string(folders) + " path folders, " + std::to_string(entries) + " entries";
    bench::summary("git command the user asks for, start to exit (p50; " + pathNote + ")", bench::milliseconds(medians[0]),
                   bench::milliseconds(medians[2]) + " plain posix_spawn; kept judgment examined "
                       + bench::milliseconds(medians[3]),
                   medians[0] / medians[2], "<= 1.5x");
    bench::summary("git read of the panel's own, start to exit (p50)", bench::milliseconds(medians[1]),
                   bench::milliseconds(medians[2]) + " plain posix_spawn", medians[1] / medians[2], "<= 1.5x");
    return 0;
}
