// How soon the workspace panel is current after another program changes 1,000 files of a watched tree:
// a child process creates 1,000 files across 20 open folders of a repository, and the time is taken
// from its end until the Files tab lists every new file and the source-control state lists every one
// as untracked. Against the cost of one `git status --porcelain=v2` of the same tree (the least any
// refresh of the source-control state has to spend), median of several runs, and the number of
// repository scans the burst cost. Then how soon a commit made by another process shows.
//
//   follow_bench [rounds, default 7]

#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "BenchTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 50;

bool run(const QString& directory, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool git(const QString& directory, const QStringList& arguments)
{
    return run(directory, QStringLiteral("/usr/bin/git"), arguments);
}

bool waitFor(const std::function<bool()>& done, qint64 limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;

    QTemporaryDir dir;
    const QString repo = dir.path() + QStringLiteral("/repo");
    QDir().mkpath(repo);
    if (!git(repo, {"init", "-q", "-b", "main"}) || !git(repo, {"config", "user.name", "Bench"})
        || !git(repo, {"config", "user.email", "bench@example.invalid"})) {
        return 1;
    }
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString path = QStringLiteral("%1/dir%2").arg(repo).arg(folder);
        QDir().mkpath(path);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            QFile out(QStringLiteral("%1/base%2.txt").arg(path).arg(file));
            out.open(QIODevice::WriteOnly);
            out.write("tracked\n");
        }
    }
    if (!git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", "base"})) {
        return 1;
    }

    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    KestrovaWorkspaceArea area;
    area.rootURL = QUrl::fromLocalFile(repo);
    model.updateRoots(area);
    if (!waitFor([&] { return model.gitStore()->state().workspaceSnapshot.has_value(); }, 30000)) {
        std::fprintf(stderr, "no first scan\n");
        return 1;
    }
    // Every folder open, as a user looking at the tree would have it.
    const WorkspacePanelItemID root = model.fileSystemAdapter().rootIDs().first();
    std::vector<WorkspacePanelItemID> folders;
    model.fileTreeStore()->toggleExpansion(root);
    model.fileTreeStore()->applyChildren(root, model.fileSystemAdapter().loadChildren(root));
    for (int folder = 0; folder < kFolders; ++folder) {
        const WorkspacePanelItemID id{root.rawValue + QStringLiteral("/dir%1").arg(folder)};
        folders.push_back(id);
        model.fileTreeStore()->toggleExpansion(id);
        model.fileTreeStore()->applyChildren(id, model.fileSystemAdapter().loadChildren(id));
    }
    waitFor([&] { return model.folderWatcher().watchedFolders().size() == kFolders + 1; }, 10000);

    const auto shownFiles = [&] {
        qsizetype count = 0;
        const WorkspacePanelState& state = model.fileTreeStore()->state();
        for (const WorkspacePanelItem& top : state.rootItems) {
            for (const WorkspacePanelItem& folder : top.children) {
                count += folder.children.size();
            }
        }
        return count;
    };
    const auto untracked = [&] {
        const auto& snapshot = model.gitStore()->state().workspaceSnapshot;
        qsizetype count = 0;
        if (snapshot) {
            for (const GitRepositorySection& section : snapshot->sections) {
                count += section.snapshot.untracked().size();
            }
        }
        return count;
    };

    std::vector<double> treeTimes;
    std::vector<double> gitTimes;
    std::vector<double> scanCounts;
    const qsizetype baseFiles = kFolders * kFilesPerFolder;
    for (int round = 0; round < rounds; ++round) {
        const quint64 scansBefore = model.gitScansStarted();
        const QString script = QStringLiteral("for d in dir*; do i=0; while [ $i -lt %1 ]; do : > \"$d/new$i.txt\"; "
                                              "i=$((i+1)); done; done")
                                   .arg(kFilesPerFolder);
        if (!run(repo, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script})) {
            return 1;
        }
        QElapsedTimer since;
        since.start();
        double tree = -1;
        double git = -1;
        const bool current = waitFor(
            [&] {
                if (tree < 0 && shownFiles() == 2 * baseFiles) {
                    tree = double(since.nsecsElapsed()) / 1e6;
                }
                if (git < 0 && untracked() == baseFiles) {
                    git = double(since.nsecsElapsed()) / 1e6;
                }
                return tree >= 0 && git >= 0;
            },
            60000);
        if (!current) {
            std::fprintf(stderr, "round %d: not current after 60 s (tree %lld files, %lld untracked)\n", round,
                         static_cast<long long>(shownFiles()), static_cast<long long>(untracked()));
            return 1;
        }
        treeTimes.push_back(tree);
        gitTimes.push_back(git);
        scanCounts.push_back(double(model.gitScansStarted() - scansBefore));
        // Back to the base tree, out of the timing.
        run(repo, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("rm -f dir*/new*.txt")});
        waitFor([&] { return shownFiles() == baseFiles && untracked() == 0; }, 60000);
    }

    // A commit made in a pane: `git add` and `git commit` by another process, until the panel lists it
    // as the newest commit.
    const auto newestSubject = [&] {
        const auto& snapshot = model.gitStore()->state().workspaceSnapshot;
        return snapshot && !snapshot->sections.isEmpty() && !snapshot->sections.first().commits.isEmpty()
            ? snapshot->sections.first().commits.first().subject
            : QString();
    };
    std::vector<double> commitTimes;
    for (int round = 0; round < rounds; ++round) {
        QFile out(QStringLiteral("%1/dir0/base0.txt").arg(repo));
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::number(round) + '\n');
        out.close();
        const QString subject = QStringLiteral("round %1").arg(round);
        if (!git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", subject})) {
            return 1;
        }
        QElapsedTimer since;
        since.start();
        if (!waitFor([&] { return newestSubject() == subject; }, 60000)) {
            std::fprintf(stderr, "commit round %d: not shown after 60 s\n", round);
            return 1;
        }
        commitTimes.push_back(double(since.nsecsElapsed()) / 1e6);
        // The next commit comes at another point of the polling interval.
        waitFor([] { return false; }, 137 * (round + 1) % 1000);
    }

    // The peer: one porcelain status of the changed tree, the work any refresh has to do.
    run(repo, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("for d in dir*; do i=0; while [ $i -lt 50 ]; do : > \"$d/new$i.txt\"; i=$((i+1)); done; done")});
    const double status = bench::medianMilliseconds(rounds * 3, [&] {
        git(repo, {"status", "--porcelain=v2", "--branch"});
    });

    const double treeMedian = median(treeTimes);
    const double gitMedian = median(gitTimes);
    std::printf("1,000 files created by another process under 20 open folders of a repository (%d rounds)\n", rounds);
    std::printf("  Files tab current after      median %8.1f ms\n", treeMedian);
    std::printf("  Source Control current after median %8.1f ms  (%.0f scans per burst, median)\n", gitMedian,
                median(scanCounts));
    std::printf("  a commit by another process shown after median %8.1f ms (max %.1f ms)\n", median(commitTimes),
                *std::max_element(commitTimes.begin(), commitTimes.end()));
    std::printf("  peer: one git status         median %8.1f ms\n", status);
    std::printf("  ratio: source control current / one git status = %.1f\n", status > 0 ? gitMedian / status : 0.0);
    // A refresh is one git status and the listing around it: the panel is current within a few of them.
    // The panel gathers a burst of changes for its follow pause before it scans, so no refresh of a
    // burst comes sooner than that pause and one status: that is the floor where it lies above 3x.
    const double pause = double(KestrovaWorkspacePanelModel::kGitFollowDelay.count());
    const double floor = status > 0 ? (pause + status) / status : 0.0;
    std::printf("  floor: the %.0f ms follow pause and one git status = %.1fx one git status\n", pause, floor);
    char target[64];
    std::snprintf(target, sizeof target, "<= %.2fx", std::max(3.0, floor));
    bench::summary("source control current after 1,000 files made by another program", bench::milliseconds(gitMedian),
                   "one git status " + bench::milliseconds(status), status > 0 ? gitMedian / status : 0.0,
                   std::string(target) + (floor > 3.0 ? " (pause + one status)" : ""));
    return 0;
}
