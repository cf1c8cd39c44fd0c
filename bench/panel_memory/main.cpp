// Memory of the workspace panel after large places: the panel model (Files tab and source-control
// state, as the window has them) is pointed at a small folder, then in turn at a folder of many files,
// a repository of many commits, one of many refs and one of many untracked files, then at the small
// folder again. The resident size is read before, at the largest while visiting, and after (once the
// last scan of the small folder is shown and the panel has given freed memory back); the heap in use
// (malloc's count) beside it. Against git's own peak resident size for the same reads (status, log
// and for-each-ref of each repository, measured as children): the least the same work holds at once.
// `--stay S` keeps the panel on the small folder S seconds more, as a user who left the large places
// would, and reads the resident size again then: what the process still holds a while after leaving
// (target: within 20 MiB of the start).
//
//   panel_memory [--files N] [--commits N] [--refs N] [--untracked N] [--stay S]

#include "Kestrova/KestrovaAppMemory.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"

#include "../BenchGit.h"
#include "../BenchMemory.h"
#include "../BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kestrova;

namespace {

bool run(const QString& directory, const QStringList& arguments, const QByteArray& input = {})
{
    return bench::runGit(directory, arguments, input);
}

using bench::residentMiB;

double heapMiB()
{
    return bench::heapInUseMiB();
}

void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x\n");
}

bool makeRepository(const QString& path)
{
    QDir().mkpath(path);
    return run(path, {"init", "-q", "-b", "main"}) && run(path, {"config", "user.name", "Bench"})
        && run(path, {"config", "user.email", "bench@example.invalid"});
}

// A history of `count` commits, each changing one file, made by fast-import.
bool makeHistory(const QString& path, int count)
{
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        const QByteArray content = QByteArray::number(i) + '\n';
        stream += "commit refs/heads/main\ncommitter Bench <bench@example.invalid> " + QByteArray::number(1700000000 + i)
            + " +0000\ndata 8\ncommit " + QByteArray::number(i % 10) + "\n";
        stream += "M 644 inline file.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    return run(path, {"fast-import", "--quiet"}, stream) && run(path, {"reset", "-q", "--hard"});
}

} // namespace

int main(int argc, char** argv)
{
    // As the application sets its allocator up before anything else.
    KestrovaAppMemory::handLargeBlocksBack();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int files = 200000;
    int commits = 150000;
    int refs = 200000;
    int untracked = 50000;
    int stay = 0;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == "--files") files = value;
        else if (arguments[i] == "--commits") commits = value;
        else if (arguments[i] == "--refs") refs = value;
        else if (arguments[i] == "--untracked") untracked = value;
        else if (arguments[i] == "--stay") stay = value;
    }

    QTemporaryDir dir;
    const QString top = dir.path();
    const QString small = top + QStringLiteral("/small");
    QDir().mkpath(small);
    touch(small + QStringLiteral("/one.txt"));
    std::fprintf(stderr, "making the places (%d files, %d commits, %d refs, %d untracked)...\n", files, commits, refs,
                 untracked);
    const QString many = top + QStringLiteral("/many-files");
    for (int folder = 0; folder < std::max(1, files / 1000); ++folder) {
        const QString path = many + QStringLiteral("/d%1").arg(folder);
        QDir().mkpath(path);
        for (int file = 0; file < std::min(files, 1000); ++file) {
            touch(path + QStringLiteral("/f%1.txt").arg(file));
        }
    }
    const QString history = top + QStringLiteral("/history");
    const QString refsRepo = top + QStringLiteral("/refs");
    const QString untrackedRepo = top + QStringLiteral("/untracked");
    if (!makeRepository(history) || !makeHistory(history, commits) || !makeRepository(refsRepo)
        || !makeHistory(refsRepo, 1) || !makeRepository(untrackedRepo) || !makeHistory(untrackedRepo, 1)) {
        return 1;
    }
    {
        QProcess head;
        head.setWorkingDirectory(refsRepo);
        head.start(QStringLiteral("/usr/bin/git"), {"rev-parse", "HEAD"});
        head.waitForFinished(-1);
        const QByteArray commit = head.readAllStandardOutput().trimmed();
        QFile packed(refsRepo + QStringLiteral("/.git/packed-refs"));
        packed.open(QIODevice::WriteOnly);
        for (int i = 0; i < refs; ++i) {
            packed.write(commit + " refs/heads/b" + QByteArray::number(i) + '\n');
        }
    }
    for (int i = 0; i < untracked; ++i) {
        touch(untrackedRepo + QStringLiteral("/u%1.txt").arg(i));
    }

    auto bus = KestrovaCommandBus::create();
    KestrovaWorkspacePanelModel model(bus);
    quint64 loaded = 0;
    QObject::connect(&model, &KestrovaWorkspacePanelModel::gitSnapshotLoaded, [&](const QString&, bool) { ++loaded; });
    double peak = 0;
    const auto visit = [&](const QString& folder) {
        const quint64 before = loaded;
        KestrovaWorkspaceArea area;
        area.rootURL = QUrl::fromLocalFile(folder);
        model.updateRoots(area);
        QElapsedTimer waited;
        waited.start();
        while (loaded == before && waited.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentMiB());
        }
        // As a user would stay a moment: periodic scans and the memory release run.
        while (waited.elapsed() < 4000 || loaded == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentMiB());
        }
    };

    visit(small);
    const double before = residentMiB();
    const double heapBefore = heapMiB();
    peak = before;
    for (const QString& place : {many, history, refsRepo, untrackedRepo}) {
        visit(place);
        std::printf("  in %-12s resident %7.1f MiB  heap %7.1f MiB\n", qPrintable(QFileInfo(place).fileName()),
                    residentMiB(), heapMiB());
    }
    visit(small);
    const double after = residentMiB();
    const double heapAfter = heapMiB();
    double afterStay = after;
    if (stay > 0) {
        QElapsedTimer stayed;
        stayed.start();
        while (stayed.elapsed() < stay * 1000LL) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
        afterStay = residentMiB();
    }

    // git's own peak for the same reads, as children of this process.
    for (const QString& repository : {history, refsRepo, untrackedRepo}) {
        run(repository, {"status", "--porcelain=v2", "--branch"});
        run(repository, {"log", "--max-count=20"});
        run(repository, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes", "refs/tags"});
    }
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    const double gitPeak = double(children.ru_maxrss) / 1024.0;

    std::printf("panel memory: resident before %.1f MiB, peak while visiting %.1f MiB, after %.1f MiB "
                "(retained %+.1f MiB; heap %.1f -> %.1f MiB; %d releases)\n",
                before, peak, after, after - before, heapBefore, heapAfter, model.memoryReleases());
    if (stay > 0) {
        const double retained = afterStay - before;
        std::printf("panel memory %d s after leaving: resident %.1f MiB (retained %+.1f MiB; heap %.1f MiB; target "
                    "within 20 MiB: %s)\n",
                    stay, afterStay, retained, heapMiB(), retained <= 20.0 ? "met" : "MISSED");
        char kept[48];
        char peer[64];
        std::snprintf(kept, sizeof kept, "%+.1f MiB", retained);
        std::snprintf(peer, sizeof peer, "git's peak %.1f MiB", gitPeak);
        kestrova::bench::summary("panel memory kept " + std::to_string(stay) + " s after leaving many files and commits",
                                 kept, peer, 0.0, "<= +20 MiB", retained <= 20.0 ? "met" : "MISSED");
    } else {
        char kept[48];
        std::snprintf(kept, sizeof kept, "%+.1f MiB", after - before);
        kestrova::bench::summary("panel memory kept after leaving many files and commits", kept, "-", 0.0,
                                 "<= +20 MiB", after - before <= 20.0 ? "met" : "MISSED");
    }
    std::printf("git's own peak resident for the same reads: %.1f MiB; panel's peak growth / git's peak = %.2f\n",
                gitPeak, gitPeak > 0 ? (peak - before) / gitPeak : 0.0);
    return 0;
}
