// Indexes one generated tree of source files with LocalWorkspaceFileIndexer (walk, filters and the
// regular-expression symbol scan) and runs ctags -R over the same tree, then prints both times and
// the ratio.
//
//   workspace_index [--files N] [--runs R]
//
// Both sides walk the whole tree, leave out the excluded dependency folder and find declarations in
// every source file. ctags runs on one thread; ours is timed with one scan at a time (the fair
// comparison) and with the application's four. The file limit is lifted so that every file counts.
// "warm" is a run of an indexer whose symbol cache already holds every file of the tree (its cache is
// sized for the tree, since the application's 5,000 files would hold only part of it): the walk and
// the snapshot without a single scan. Rounds interleave the rows and ctags; medians.

#include "../BenchTiming.h"
#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace kestrova;

namespace {

struct Language {
    const char* extension;
    std::vector<const char*> declarations; // "%s" is the name
};

const std::vector<Language>& languages()
{
    static const std::vector<Language> table = {
        {"ts", {"export class %s {", "export function %s() {", "const %s = 1;", "export interface %s {"}},
        {"js", {"class %s {", "function %s() {", "let %s = 2;"}},
        {"py", {"class %s:", "def %s(self):", "    async def %s():"}},
        {"java", {"public class %s {", "public interface %s {", "enum %s {"}},
        {"cpp", {"class %s {", "struct %s {", "enum class %s : int {"}},
        {"c", {"struct %s {", "enum %s {"}},
        {"h", {"struct %s;", "enum %s {"}},
        {"md", {"# %s"}},
        {"json", {"{\"%s\": 1}"}},
        {"txt", {"class %s"}},
    };
    return table;
}

qint64 generate(const QString& root, int fileCount)
{
    const char* filler[] = {"    return value + other;", "    if (count > 0) {", "    }", "// a comment about it",
                            "    value = compute(first, second);", "", "    for (int i = 0; i < n; ++i) {"};
    std::mt19937 random(7);
    qint64 bytes = 0;
    const int perFolder = 40;
    for (int index = 0; index < fileCount; ++index) {
        const int folder = index / perFolder;
        // Every 25th folder is a dependency folder both sides leave out.
        const QString dir = root
            + QStringLiteral("/m%1/%2%3")
                  .arg(folder / 25, 3, 10, QLatin1Char('0'))
                  .arg(folder % 25 == 24 ? QStringLiteral("node_modules/p") : QStringLiteral("src"))
                  .arg(folder % 25, 2, 10, QLatin1Char('0'));
        if (index % perFolder == 0) {
            QDir().mkpath(dir);
        }
        const Language& language = languages()[index % languages().size()];
        QByteArray content;
        const int blocks = 4 + int(random() % 8);
        for (int block = 0; block < blocks; ++block) {
            const char* declaration = language.declarations[random() % language.declarations.size()];
            const QByteArray name = "Name" + QByteArray::number(index) + "_" + QByteArray::number(block);
            content += QByteArray(declaration).replace("%s", name) + '\n';
            const int lines = 3 + int(random() % 12);
            for (int line = 0; line < lines; ++line) {
                content += filler[random() % std::size(filler)];
                content += '\n';
            }
        }
        QFile file(dir + QStringLiteral("/f%1.%2").arg(index).arg(QLatin1String(language.extension)));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        file.write(content);
        bytes += content.size();
    }
    return bytes;
}

double medianMs(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The snapshot's construction as an indexing run does it: the run moves in lists nothing else holds,
// so each round gets its own copies of `files` and `symbols`, made (and the snapshot freed) outside
// the timing.
double medianSnapshotMs(int runs, const WorkspaceDescriptor& workspace, const QList<WorkspaceIndexedFile>& files,
                        const QList<WorkspaceIndexedSymbol>& symbols)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QList<WorkspaceIndexedFile> ownFiles(files.cbegin(), files.cend());
        QList<WorkspaceIndexedSymbol> ownSymbols(symbols.cbegin(), symbols.cend());
        QElapsedTimer timer;
        timer.start();
        const WorkspaceIndexSnapshot made(workspace, std::move(ownFiles), std::move(ownSymbols), 0);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int fileCount = 20000;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--files")) {
            fileCount = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = std::max(1, args[i + 1].toInt());
        }
    }

    QTemporaryDir dir;
    QElapsedTimer generating;
    generating.start();
    const qint64 bytes = generate(dir.path(), fileCount);
    std::printf("workspace_index: %d files, %.1f MB, generated in %.1f s, median of %d runs\n", fileCount,
                double(bytes) / 1e6, double(generating.elapsed()) / 1000.0, runs);

    const WorkspaceDescriptor workspace(WorkspaceID(dir.path()), QStringLiteral("bench"), dir.path());
    const auto configuration = [](qint64 scans) {
        return WorkspaceIndexingConfiguration(WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames(),
                                              WorkspaceIndexingConfiguration::defaultIncludedFileExtensions(),
                                              512000, 1'000'000, scans);
    };

    WorkspaceIndexSnapshot snapshot;
    LocalWorkspaceFileIndexer warmIndexer;
    warmIndexer.symbolCache = std::make_shared<WorkspaceSymbolScanCache>(qint64(fileCount) * 2);
    warmIndexer.indexBlocking(workspace, configuration(4));

    const QString ctags = QStandardPaths::findExecutable(QStringLiteral("ctags"));
    const QString tags = dir.path() + QStringLiteral(".tags");
    const auto runCtags = [&] {
        if (ctags.isEmpty()) {
            return;
        }
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(ctags, {QStringLiteral("-R"), QStringLiteral("--exclude=node_modules"), QStringLiteral("-f"), tags,
                              dir.path()});
        process.waitForFinished(-1);
    };
    const std::vector<double> times = kestrova::bench::interleavedMedians(
        runs, {[&] { snapshot = LocalWorkspaceFileIndexer().indexBlocking(workspace, configuration(1)); },
               [&] { snapshot = LocalWorkspaceFileIndexer().indexBlocking(workspace, configuration(4)); },
               [&] { snapshot = warmIndexer.indexBlocking(workspace, configuration(4)); }, runCtags});
    const double serial = times[0];
    const double parallel = times[1];
    const double warm = times[2];
    const double theirs = times[3];
    std::printf("ours: %lld files listed, %lld symbols, %lld excluded folders\n",
                static_cast<long long>(snapshot.fileCount()), static_cast<long long>(snapshot.symbols.size()),
                static_cast<long long>(snapshot.excludedDirectoryCount));

    // Where the time goes: the walk alone, and the snapshot's sorts (files and symbols put in order).
    const double walk = medianMs(runs, [&] { LocalWorkspaceFileIndexer::enumerateFiles(workspace, configuration(4)); });
    QList<WorkspaceIndexedFile> reversedFiles(snapshot.files.crbegin(), snapshot.files.crend());
    QList<WorkspaceIndexedSymbol> reversedSymbols(snapshot.symbols.crbegin(), snapshot.symbols.crend());
    const double reversedSorting = medianSnapshotMs(runs, workspace, reversedFiles, reversedSymbols);
    // What a run hands the snapshot: files in walk order, each file's symbols in line order.
    const WorkspaceFileEnumeration walked = LocalWorkspaceFileIndexer::enumerateFiles(workspace, configuration(4));
    QHash<QString, QList<WorkspaceIndexedSymbol>> symbolsByFile;
    for (const WorkspaceIndexedSymbol& symbol : snapshot.symbols) {
        symbolsByFile[symbol.location.relativePath].append(symbol);
    }
    QList<WorkspaceIndexedSymbol> walkSymbols;
    for (const WorkspaceIndexedFile& file : walked.files) {
        QList<WorkspaceIndexedSymbol> inFile = symbolsByFile.value(file.relativePath);
        std::sort(inFile.begin(), inFile.end(), [](const WorkspaceIndexedSymbol& a, const WorkspaceIndexedSymbol& b) {
            return a.location.line < b.location.line;
        });
        walkSymbols.append(inFile);
    }
    const double sorting = medianSnapshotMs(runs, workspace, walked.files, walkSymbols);
    // The generated names grow with the file number, so the walk hands them over nearly in order; in
    // real code a file's names are in no order: the same symbols shuffled.
    QList<WorkspaceIndexedSymbol> shuffledSymbols = walkSymbols;
    std::shuffle(shuffledSymbols.begin(), shuffledSymbols.end(), std::mt19937(11));
    const double shuffledSorting = medianSnapshotMs(runs, workspace, walked.files, shuffledSymbols);
    std::printf("ours: walk alone %.1f ms, snapshot sorts %.1f ms in walk order (%.0f%% of the 1-scan run), "
                "%.1f ms reversed, %.1f ms with shuffled symbols (%.0f%%)\n",
                walk, sorting, 100.0 * sorting / serial, reversedSorting, shuffledSorting,
                100.0 * shuffledSorting / serial);
    kestrova::bench::summary("index sorts share of a run", std::to_string(int(100.0 * sorting / serial + 0.5)) + " %",
                             "-", 0.0, "< 10 %", 100.0 * sorting / serial < 10.0 ? "met" : "MISSED");
    kestrova::bench::summary("index sorts share, shuffled names",
                             std::to_string(int(100.0 * shuffledSorting / serial + 0.5)) + " %", "-", 0.0, "< 10 %",
                             100.0 * shuffledSorting / serial < 10.0 ? "met" : "MISSED");

    if (ctags.isEmpty()) {
        std::printf("ctags (universal-ctags) not installed: ours %.1f ms serial, %.1f ms 4 scans, %.1f ms warm\n", serial,
                    parallel, warm);
        return 0;
    }
    qint64 tagLines = 0;
    QFile tagFile(tags);
    if (tagFile.open(QIODevice::ReadOnly)) {
        while (!tagFile.atEnd()) {
            if (!tagFile.readLine().startsWith("!_")) {
                ++tagLines;
            }
        }
    }
    QFile::remove(tags);
    std::printf("ctags -R: %lld tags\n", static_cast<long long>(tagLines));
    std::printf("index    ctags -R %9.1f ms   ours, 1 scan  %9.1f ms   ratio ours/peer %.2f\n", theirs, serial, serial / theirs);
    std::printf("index    ctags -R %9.1f ms   ours, 4 scans %9.1f ms   ratio ours/peer %.2f\n", theirs, parallel,
                parallel / theirs);
    std::printf("index    ctags -R %9.1f ms   ours, warm    %9.1f ms   ratio ours/peer %.2f\n", theirs, warm, warm / theirs);
    kestrova::bench::summary("index " + std::to_string(fileCount) + " files, 1 scan", kestrova::bench::milliseconds(serial),
                             "ctags -R " + kestrova::bench::milliseconds(theirs), serial / theirs, "<= 0.33x ctags");
    return 0;
}
