// What the workspace panel costs with a large repository shown in an active window, as the window has
// it (Files tab and source-control state): a repository of many top-level folders, a long history and
// one huge tracked file, made in a temporary folder.
//   1. idle: nothing changes. The process's CPU (user and system, from /proc/self/stat) per second,
//      the git processes started and the folders listed for discovery. Target: at most 2 ms of CPU a
//      second; the physical floor is 0 (nothing changed, nothing to do).
//   2. a small file changed every second: per change, the git processes started and their CPU with
//      ours (children's rusage), against one `git status` of the same tree run as a child, the least
//      the panel's work per change costs.
//   3. the huge file changed every second: the same, per change.
//
//   git_panel_idle [--folders N] [--commits N] [--huge-mib N] [--seconds S]
//   (GIT_PANEL_IDLE_FIXTURES=FOLDER keeps the repository there and copies it for each run)

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitWorkspaceService.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "BenchGit.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

using namespace kestrova;

namespace {

// CPU of this process and of its waited-for children so far, in ms.
struct Cpu {
    double self = 0;
    double children = 0;
};

Cpu cpuNow()
{
    rusage own {};
    rusage children {};
    getrusage(RUSAGE_SELF, &own);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const rusage& usage) {
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    return {ms(own), ms(children)};
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Runs the event loop for `seconds`, asleep while nothing happens (a loop of processEvents() calls
// would spin, and its own CPU would count as the panel's).
void spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The repository: `folders` top-level folders of one file each, `commits` commits of history and a
// huge tracked file of `hugeMiB`, all committed.
void makeRepository(const QString& repo, int folders, int commits, int hugeMiB)
{
    std::fprintf(stderr, "making the repository (%d folders, %d commits, a %d MiB file)...\n", folders, commits, hugeMiB);
    QDir().mkpath(repo);
    bench::runGit(repo, {"init", "-q", "-b", "main"});
    bench::runGit(repo, {"config", "user.name", "Bench"});
    bench::runGit(repo, {"config", "user.email", "bench@example.invalid"});
    QByteArray stream;
    for (int i = 1; i <= commits; ++i) {
        const QByteArray content = QByteArray::number(i) + '\n';
        stream += "commit refs/heads/main\ncommitter Bench <bench@example.invalid> " + QByteArray::number(1700000000 + i)
            + " +0000\ndata 8\ncommit " + QByteArray::number(i % 10) + "\n";
        stream += "M 644 inline history.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    bench::runGit(repo, {"fast-import", "--quiet"}, stream);
    bench::runGit(repo, {"reset", "-q", "--hard"});
    for (int folder = 0; folder < folders; ++folder) {
        QDir().mkpath(repo + QStringLiteral("/d%1").arg(folder));
        writeFile(repo + QStringLiteral("/d%1/f.txt").arg(folder), "f\n");
    }
    QByteArray huge;
    const QByteArray line = "a line of the huge file, long enough to make it large quickly; ";
    while (huge.size() < qsizetype(hugeMiB) * 1024 * 1024) {
        huge += line + QByteArray::number(huge.size()) + '\n';
    }
    writeFile(repo + QStringLiteral("/huge.txt"), huge);
    bench::runGit(repo, {"add", "-A"});
    bench::runGit(repo, {"commit", "-q", "-m", "tree"});
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int folders = 2000;
    int commits = 150000;
    int hugeMiB = 27;
    double seconds = 20;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const double value = arguments[i + 1].toDouble();
        if (arguments[i] == "--folders") folders = int(value);
        else if (arguments[i] == "--commits") commits = int(value);
        else if (arguments[i] == "--huge-mib") hugeMiB = int(value);
        else if (arguments[i] == "--seconds") seconds = value;
    }

    QTemporaryDir dir;
    const QString repo = dir.path() + QStringLiteral("/repo");
    // Making the history takes minutes on a busy machine: with GIT_PANEL_IDLE_FIXTURES set (scripts/bench
    // sets it), the repository of each size is made there once and copied for every run.
    const QString kept = qEnvironmentVariable("GIT_PANEL_IDLE_FIXTURES");
    if (kept.isEmpty()) {
        makeRepository(repo, folders, commits, hugeMiB);
    } else {
        const QString source = kept + QStringLiteral("/repo-%1-%2-%3").arg(folders).arg(commits).arg(hugeMiB);
        if (!QFile::exists(source + QStringLiteral(".made"))) {
            QDir(source).removeRecursively();
            makeRepository(source, folders, commits, hugeMiB);
            writeFile(source + QStringLiteral(".made"), {});
        }
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), source, repo});
        if (!copy.waitForFinished(-1) || copy.exitCode() != 0) {
            std::fprintf(stderr, "could not copy %s\n", qPrintable(source));
            return 1;
        }
        // The copy's files are new to git's index (other inodes and change times): it is brought up to
        // date once here, as it is in a repository just made, or every status would read every file.
        bench::runGit(repo, {"update-index", "-q", "--refresh"});
    }

    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    quint64 loaded = 0;
    QObject::connect(&model, &KestrovaWorkspacePanelModel::gitSnapshotLoaded, [&](const QString&, bool) { ++loaded; });
    KestrovaWorkspaceArea area;
    area.rootURL = QUrl::fromLocalFile(repo);
    model.updateRoots(area);
    QElapsedTimer waited;
    waited.start();
    while (loaded == 0 && waited.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The watch walk and the scan it asks for.
    spin(8);

    char load[64] = "";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof load, file)) {
            load[0] = 0;
        }
        std::fclose(file);
    }
    std::printf("load average at the start: %s", load);

    // 1. Idle.
    const Cpu idleStart = cpuNow();
    const quint64 runsStart = GitProcessRunner::startedCount();
    const quint64 listingsStart = LocalGitWorkspaceService::folderListings();
    spin(seconds);
    const Cpu idleEnd = cpuNow();
    const double idleMsPerS = (idleEnd.self - idleStart.self) / seconds;
    std::printf("idle %d folders: %.2f ms CPU/s, %llu git runs, %llu folders listed over %.0f s\n", folders, idleMsPerS,
                static_cast<unsigned long long>(GitProcessRunner::startedCount() - runsStart),
                static_cast<unsigned long long>(LocalGitWorkspaceService::folderListings() - listingsStart), seconds);
    bench::summary("git panel idle (" + std::to_string(folders) + " folders)", bench::milliseconds(idleMsPerS) + "/s",
                   "0 ms/s (nothing changes)", 0, "<= 2 ms/s", idleMsPerS <= 2.0 ? "met" : "MISSED");

    // The least a change costs: one git status of the tree, as a child.
    const Cpu statusStart = cpuNow();
    const double statusWall = bench::medianMilliseconds(5, [&] { bench::runGit(repo, {"status", "--porcelain=v2"}); });
    const double statusCpu = (cpuNow().children - statusStart.children) / 5;

    // 2 and 3. A change every second.
    const auto changes = [&](const char* what, const std::function<void(int)>& change) {
        const Cpu start = cpuNow();
        const quint64 runs = GitProcessRunner::startedCount();
        const int count = int(seconds);
        for (int i = 0; i < count; ++i) {
            change(i);
            spin(1);
        }
        spin(3);
        const Cpu end = cpuNow();
        const double perChange = (end.self - start.self + end.children - start.children) / count;
        std::printf("%s every second: %.1f git runs and %.1f ms CPU (ours and git's) per change; one git status "
                    "%.1f ms CPU, %.1f ms\n",
                    what, double(GitProcessRunner::startedCount() - runs) / count, perChange, statusCpu, statusWall);
        bench::summary(std::string("git panel per change (") + what + ")", bench::milliseconds(perChange) + " CPU",
                       bench::milliseconds(statusCpu) + " CPU one git status", perChange / statusCpu, "<= 2x");
    };
    changes("small file", [&](int i) { writeFile(repo + QStringLiteral("/d1/f.txt"), QByteArray::number(i) + "\n"); });
    QByteArray huge;
    if (QFile file(repo + QStringLiteral("/huge.txt")); file.open(QIODevice::ReadOnly)) {
        huge = file.readAll();
    }
    changes("huge file", [&](int i) {
        QByteArray edited = huge;
        edited.replace(0, 8, QByteArray::number(10000000 + i));
        writeFile(repo + QStringLiteral("/huge.txt"), edited);
    });
    return 0;
}
