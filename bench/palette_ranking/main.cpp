// The command palette's ranking of file entries (title the file name, subtitle the relative path, as
// the files mode shows them) over a large generated list of paths, against fzf filtering the same
// list (`fzf --filter=QUERY`, one line per path on its standard input) in the same run. fzf's
// start-up (an empty list) is timed too, with the ratio against its time less that start-up.
//
//   palette_ranking [--paths N] [--runs R]

#include "../BenchTiming.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

using kestrova::bench::medianMilliseconds;

// Paths of a source tree: two to six folder levels from a small vocabulary, file names of words,
// numbers and extensions; one path in fifty has a non-ASCII name.
QStringList generatePaths(int count)
{
    std::mt19937 random(7);
    const char* folders[] = {"src",    "lib",   "include", "tests",   "docs",    "Widgets", "core", "platform",
                             "render", "utils", "network", "storage", "Sources", "gen",     "third_party"};
    const char* words[] = {"main",   "widget", "view",   "model", "Controller", "parser", "buffer", "layout",
                           "render", "config", "Helper", "cache", "index",      "ReadMe", "store",  "session"};
    const char* extensions[] = {".cpp", ".h", ".md", ".json", ".py", ".txt", ".swift", ".js"};
    const char* accented[] = {"caf\u00e9", "na\u00efve", "r\u00e9sum\u00e9", "\u00fcber"};
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString path;
        const int depth = 2 + int(random() % 5);
        for (int level = 0; level < depth; ++level) {
            path += QString::fromUtf8(folders[random() % std::size(folders)]) + u'/';
        }
        QString name = QString::fromUtf8(words[random() % std::size(words)]);
        if (random() % 2 == 0) {
            name += QString::fromUtf8(words[random() % std::size(words)]);
        }
        if (random() % 50 == 0) {
            name += QString::fromUtf8(accented[random() % std::size(accented)]);
        }
        name += QString::number(random() % 400) + QString::fromUtf8(extensions[random() % std::size(extensions)]);
        paths << path + name;
    }
    return paths;
}

QList<CommandPaletteItem> fileItems(const QStringList& paths)
{
    QList<CommandPaletteItem> items;
    items.reserve(paths.size());
    for (const QString& path : paths) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        items.append(CommandPaletteItem(CommandPaletteItemID(QStringLiteral("file:") + path), name, path, std::nullopt,
                                        QStringLiteral("doc"), CommandPaletteItemKind::file,
                                        CommandPaletteAction::openFile(QStringLiteral("/workspace/") + path)));
    }
    return items;
}

// fzf's matches (its exit status is 1 when nothing matched), or -1 when it failed.
qsizetype runFzf(const QString& fzf, const QString& query, const QString& inputPath)
{
    QProcess process;
    process.setStandardInputFile(inputPath);
    process.start(fzf, {QStringLiteral("--filter=") + query});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        return -1;
    }
    return process.readAllStandardOutput().count('\n');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int count = 100000;
    int runs = 7;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--paths")) {
            count = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == QStringLiteral("--runs")) {
            runs = std::max(1, arguments[i + 1].toInt());
        }
    }

    const QStringList paths = generatePaths(count);
    const QList<CommandPaletteItem> items = fileItems(paths);
    QTemporaryDir directory;
    const QString listPath = directory.filePath(QStringLiteral("paths.txt"));
    const QString emptyPath = directory.filePath(QStringLiteral("empty.txt"));
    {
        QFile list(listPath);
        QFile empty(emptyPath);
        if (!list.open(QIODevice::WriteOnly) || !empty.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the path list\n");
            return 1;
        }
        list.write(paths.join(u'\n').toUtf8() + '\n');
    }
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    std::printf("palette_ranking: %d generated paths, median of %d runs\n", count, runs);
    if (fzf.isEmpty()) {
        std::printf("  fzf not found (apt-get install fzf); ours only\n");
    }
    const double startup = fzf.isEmpty() ? 0.0 : medianMilliseconds(runs, [&] { runFzf(fzf, QStringLiteral("a"), emptyPath); });
    if (!fzf.isEmpty()) {
        std::printf("  fzf start-up (empty list) %.1f ms\n", startup);
    }
    std::printf("  %-12s %9s %10s %9s %10s %8s %10s\n", "query", "ours ms", "matches", "fzf ms", "matches", "ratio",
                "ratio-net");

    const CommandPaletteRankingService ranking;
    for (const char* text : {"main", "wdgt", "src/render", "cfg.json", "Caf\u00e9", "zzqx", "e"}) {
        const QString queryText = QString::fromUtf8(text);
        const CommandPaletteQuery query(queryText, CommandPaletteMode::files);
        qsizetype ourMatches = ranking.rank(items, query).size();
        const double ours = medianMilliseconds(runs, [&] { ourMatches = ranking.rank(items, query).size(); });
        if (fzf.isEmpty()) {
            std::printf("  %-12s %9.1f %10lld\n", text, ours, qlonglong(ourMatches));
            continue;
        }
        qsizetype peerMatches = 0;
        const double peer = medianMilliseconds(runs, [&] { peerMatches = runFzf(fzf, queryText, listPath); });
        std::printf("  %-12s %9.1f %10lld %9.1f %10lld %8.2f %10.2f\n", text, ours, qlonglong(ourMatches), peer,
                    qlonglong(peerMatches), ours / peer, ours / std::max(peer - startup, 0.001));
    }
    return 0;
}
