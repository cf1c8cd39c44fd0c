// The command palette's ranking of file entries (title the file name, subtitle the relative path, as
// the files mode shows them) over a large generated list of paths, against fzf filtering the same
// list (`fzf --filter=QUERY -i --literal`, one line per path on its standard input) in the same run.
//
// fzf runs case-insensitive and without folding accents, as the palette matches, so that both sides
// match the same set; each query row says whether the two sets of paths are equal. fzf's start-up (an
// empty list) is timed too, with the ratio against its time less that start-up. Rounds interleave
// ours and fzf; medians.
//
// Then typing: each query typed letter by letter (one-letter queries included), every keystroke
// ranked by the ranker the palette keeps for its loaded entries (it narrows the previous matches while
// the text grows, scores in parallel), against the stateless ranking of the same text and fzf
// filtering the whole list again for it. p50/p99/max over every keystroke of every round.
//
//   palette_ranking [--paths N] [--runs R]

#include "../BenchTiming.h"
#include "CommandPaletteDomain/CommandPaletteRanker.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using namespace kestrova;

namespace {

using kestrova::bench::interleavedMedians;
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

// fzf's matching lines (its exit status is 1 when nothing matched); none when it failed.
std::optional<QByteArrayList> runFzf(const QString& fzf, const QString& query, const QString& inputPath)
{
    QProcess process;
    process.setStandardInputFile(inputPath);
    process.start(fzf, {QStringLiteral("--filter=") + query, QStringLiteral("-i"), QStringLiteral("--literal")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        return std::nullopt;
    }
    QByteArrayList lines = process.readAllStandardOutput().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QSet<QString> pathsOf(const QList<CommandPaletteItem>& items)
{
    QSet<QString> paths;
    for (const CommandPaletteItem& item : items) {
        paths.insert(item.subtitle.value_or(QString()));
    }
    return paths;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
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
    std::printf("palette_ranking: %d generated paths, medians of %d interleaved rounds\n", count, runs);
    if (fzf.isEmpty()) {
        std::printf("  fzf not found (apt-get install fzf); ours only\n");
    }
    const double startup = fzf.isEmpty() ? 0.0 : medianMilliseconds(runs, [&] { runFzf(fzf, QStringLiteral("a"), emptyPath); });
    if (!fzf.isEmpty()) {
        std::printf("  fzf start-up (empty list) %.1f ms\n", startup);
    }
    std::printf("  %-12s %9s %9s %8s %9s %8s %8s %10s\n", "query", "ours ms", "matches", "fzf ms", "matches", "same set",
                "ratio", "ratio-net");

    const CommandPaletteRankingService ranking;
    const char* queries[] = {"main", "wdgt", "src/render", "cfg.json", "Caf\u00e9", "zzqx", "e"};
    for (const char* text : queries) {
        const QString queryText = QString::fromUtf8(text);
        const CommandPaletteQuery query(queryText, CommandPaletteMode::files);
        const QList<CommandPaletteItem> ours = ranking.rank(items, query);
        if (fzf.isEmpty()) {
            std::printf("  %-12s %9.1f %9lld\n", text, medianMilliseconds(runs, [&] { ranking.rank(items, query); }),
                        qlonglong(ours.size()));
            continue;
        }
        const std::optional<QByteArrayList> theirs = runFzf(fzf, queryText, listPath);
        QSet<QString> theirPaths;
        for (const QByteArray& line : theirs.value_or(QByteArrayList())) {
            theirPaths.insert(QString::fromUtf8(line));
        }
        const std::vector<double> times = interleavedMedians(
            runs, {[&] { ranking.rank(items, query); }, [&] { runFzf(fzf, queryText, listPath); }});
        std::printf("  %-12s %9.1f %9lld %8.1f %9lld %8s %8.2f %10.2f\n", text, times[0], qlonglong(ours.size()), times[1],
                    qlonglong(theirs ? theirs->size() : -1), pathsOf(ours) == theirPaths ? "yes" : "NO", times[0] / times[1],
                    times[0] / std::max(times[1] - startup, 0.001));
    }

    // Typing, keystroke by keystroke. Each round starts from a fresh ranker (prepared, as the palette
    // prepares it while the first list is shown) and types every query in turn.
    const char* typed[] = {"main", "widget", "src/render", "config.json", "caf\u00e9", "e", "zzqx", "s"};
    std::vector<double> narrowed;
    std::vector<double> stateless;
    std::vector<double> peer;
    for (int round = 0; round < runs; ++round) {
        CommandPaletteRanker ranker(items);
        ranker.prepare();
        for (const char* word : typed) {
            const QString full = QString::fromUtf8(word);
            for (qsizetype length = 1; length <= full.size(); ++length) {
                const CommandPaletteQuery query(full.left(length), CommandPaletteMode::files);
                narrowed.push_back(kestrova::bench::elapsedMilliseconds([&] { ranker.rank(query); }));
                stateless.push_back(kestrova::bench::elapsedMilliseconds([&] { ranking.rank(items, query); }));
                if (!fzf.isEmpty() && round == 0) {
                    peer.push_back(kestrova::bench::elapsedMilliseconds([&] { runFzf(fzf, query.text, listPath); }));
                }
            }
        }
    }
    std::printf("  per keystroke (%zu keystrokes)    p50 ms   p99 ms   max ms\n", narrowed.size());
    std::printf("  ours, the palette's ranker      %8.1f %8.1f %8.1f\n", percentile(narrowed, 0.5),
                percentile(narrowed, 0.99), percentile(narrowed, 1.0));
    std::printf("  ours, stateless ranking         %8.1f %8.1f %8.1f\n", percentile(stateless, 0.5),
                percentile(stateless, 0.99), percentile(stateless, 1.0));
    if (!peer.empty()) {
        std::printf("  fzf --filter, whole list        %8.1f %8.1f %8.1f\n", percentile(peer, 0.5), percentile(peer, 0.99),
                    percentile(peer, 1.0));
        kestrova::bench::summary("palette keystroke p99, " + std::to_string(count) + " paths",
                                 kestrova::bench::milliseconds(percentile(narrowed, 0.99)),
                                 "fzf --filter " + kestrova::bench::milliseconds(percentile(peer, 0.99)),
                                 percentile(narrowed, 0.99) / percentile(peer, 0.99), "p99 < 16 ms");
    }
    return 0;
}
