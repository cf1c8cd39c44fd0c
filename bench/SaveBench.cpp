// The editor's save of a file it opened, as an autosave makes it: the editor's file access (`write`,
// checked against what it last read or wrote, then the writer's copy, flushed and put in the file's
// place, with the look through /proc for another program holding the file open for writing), against
// the plain durable replace a program makes of the same bytes in the same folder (a new file beside
// it, written, flushed, renamed over it, the folder flushed). The two alternate in interleaved
// rounds, each round writing other bytes than the one before; medians and their ratio, for a small
// source file and a large one. The files are made in the current folder, on a disk as the user's
// files are (a /tmp kept in memory would make every flush free).
//
// The look through /proc costs with every process the user has and every file they hold open, so the
// benchmark says how many it saw; `--processes N` adds N processes of its own holding 32 files open
// each (a desktop session with many programs), for the duration of the run.
//
//   save_bench [--rounds N, default 40] [--processes N, default 0]

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// A text of about `bytes` bytes, its lines told apart by `version`.
QString sourceText(qsizetype bytes, char version)
{
    QString text;
    text.reserve(bytes + 100);
    for (int line = 0; text.size() < bytes; ++line) {
        text += QStringLiteral("    int value%1 = compute(%2, '%3'); // a line of source\n").arg(line).arg(line * 7).arg(QChar(version));
    }
    return text;
}

// The plain durable replace: a new file beside the target, written, flushed and renamed over it,
// then the folder flushed so that the rename is on disk too.
bool plainReplace(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes)
{
    const QByteArray temporary = folder + "/." + name + ".plain-save";
    const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step <= 0) {
            ::close(descriptor);
            return false;
        }
        written += step;
    }
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!flushed || ::rename(temporary.constData(), (folder + "/" + name).constData()) != 0) {
        return false;
    }
    const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        return false;
    }
    ::fsync(folderDescriptor);
    ::close(folderDescriptor);
    return true;
}

// How many processes the look through /proc can read the open files of, and how many files they hold.
std::pair<int, int> processesAndOpenFiles()
{
    int processes = 0;
    int files = 0;
    DIR* all = ::opendir("/proc");
    if (all == nullptr) {
        return {0, 0};
    }
    while (const dirent* entry = ::readdir(all)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string place = std::string("/proc/") + entry->d_name + "/fd";
        DIR* descriptors = ::opendir(place.c_str());
        if (descriptors == nullptr) {
            continue;
        }
        ++processes;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            files += descriptor->d_name[0] != '.';
        }
        ::closedir(descriptors);
    }
    ::closedir(all);
    return {processes, files};
}

// `count` idle processes of this benchmark's own, each holding 32 files of `folder` open for reading.
std::vector<pid_t> startHolders(int count, const QByteArray& folder)
{
    std::vector<pid_t> holders;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int file = 0; file < 32; ++file) {
                const QByteArray name = folder + "/held-" + QByteArray::number(file);
                ::open(name.constData(), O_RDONLY | O_CREAT, 0600);
            }
            for (;;) {
                ::pause();
            }
        }
        if (pid > 0) {
            holders.push_back(pid);
        }
    }
    return holders;
}

void stopHolders(const std::vector<pid_t>& holders)
{
    for (const pid_t pid : holders) {
        ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : holders) {
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int rounds = 40;
    int extraProcesses = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--processes") == 0) {
            extraProcesses = std::max(0, std::atoi(argv[i + 1]));
        }
    }
    QTemporaryDir directory(QDir::currentPath() + QStringLiteral("/save-bench-XXXXXX"));
    if (!directory.isValid()) {
        std::fprintf(stderr, "no folder for the files\n");
        return 1;
    }
    const QByteArray folder = QFile::encodeName(directory.path());
    QDir().mkpath(directory.path() + QStringLiteral("/held"));
    const std::vector<pid_t> holders = startHolders(extraProcesses, folder + "/held");
    // Let the holders open their files before /proc is counted.
    ::usleep(extraProcesses > 0 ? 200000 : 0);
    const auto [processes, openFiles] = processesAndOpenFiles();
    std::printf("saves of a file the editor opened against a plain durable replace, %d rounds; %d processes "
                "whose open files can be looked at (%d of them the benchmark's), %d files open; load %.1f on %ld cores\n",
                rounds, processes, extraProcesses, openFiles, [] {
                    double load = 0;
                    ::getloadavg(&load, 1);
                    return load;
                }(), ::sysconf(_SC_NPROCESSORS_ONLN));

    bool failed = false;
    for (const qsizetype size : {qsizetype(40) * 1024, qsizetype(4) * 1024 * 1024}) {
        const QString label = size >= 1024 * 1024 ? QStringLiteral("%1 MiB").arg(size / (1024 * 1024))
                                                   : QStringLiteral("%1 KiB").arg(size / 1024);
        const QString ours = directory.path() + QStringLiteral("/ours-%1.cpp").arg(size);
        const QByteArray peerName = "peer-" + QByteArray::number(size) + ".cpp";
        const QString texts[2] = {sourceText(size, 'a'), sourceText(size, 'b')};
        const QByteArray bytes[2] = {texts[0].toUtf8(), texts[1].toUtf8()};
        QFile seed(ours);
        if (!seed.open(QIODevice::WriteOnly) || seed.write(bytes[1]) != bytes[1].size()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(ours));
            return 1;
        }
        seed.close();
        plainReplace(folder, peerName, bytes[1]);

        EditorWorkbenchFileAccess files;
        const QUrl url = QUrl::fromLocalFile(ours);
        files.load(url);
        int version = 0;
        const auto save = [&] {
            const EditorWorkbenchSaveOutcome outcome = files.write(url, texts[version % 2]);
            failed = failed || outcome.kind != EditorWorkbenchSaveOutcome::Kind::saved;
        };
        const auto peer = [&] { failed = failed || !plainReplace(folder, peerName, bytes[version % 2]); };
        const auto next = [&] { ++version; };
        bench::interleavedMedians(3, {save, peer, next});
        std::vector<double> medians = bench::interleavedMedians(rounds, {save, peer, next});
        if (failed) {
            std::fprintf(stderr, "a save failed\n");
            stopHolders(holders);
            return 1;
        }
        std::printf("  %-8s editor's save %8.2f ms   plain durable replace %8.2f ms   %.2fx\n", qPrintable(label),
                    medians[0], medians[1], medians[0] / medians[1]);
        bench::summary("save of a file the editor opened, " + label.toStdString() + " (p50; " + std::to_string(processes)
                           + " processes looked at)",
                       bench::milliseconds(medians[0]), bench::milliseconds(medians[1]) + " plain durable replace",
                       medians[0] / medians[1], "<= 1.5x");
    }
    stopHolders(holders);
    return 0;
}
