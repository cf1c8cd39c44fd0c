// The command palette's ranking of file entries (title the file name, subtitle the relative path, as
// the files mode shows them) over a large generated list of paths, against fzf filtering the same
// list (`fzf --filter=QUERY -i --literal`, one line per path on its standard input) in the same run.
//
// fzf runs case-insensitive and without folding accents, as the palette matches, so that both sides
// match the same set; each query row says whether the two sets of paths are equal. fzf's start-up (an
// empty list) is timed too, with the ratio against its time less that start-up. Rounds interleave
// ours and fzf; medians.
//
// Then typing: each query typed letter by letter from the empty text (every entry) on, one-letter
// queries included, every keystroke ranked by the ranker the palette keeps for its loaded entries (it
// narrows the previous matches while the text grows, scores in parallel), against the stateless
// ranking of the same text and fzf filtering the whole list again for it. fzf --filter is a new
// process per keystroke: its figures include its start-up and the reading of the list, so a row for
// it less its median start-up is printed beside them; each keystroke is checked for the same set of
// paths.
//
// Then the same typing through the palette itself: the store (loaded from a provider of the same
// entries, its typing pause set to nothing, so that the ranking and painting alone are timed) and its
// view on an offscreen window, each keystroke timed from the query's change until its results are the
// store's state and the list has laid out and painted its rows.
//
// Every round runs all three (the palette's ranker, fzf, the store and view) one after the other,
// every round alike; p50/p90/p99 over every keystroke of every round, the ratios of the same
// statistic on both sides. What a user sees, the palette's key to its results on screen with its
// typing pause against fzf's interactive finder in xterm, is bench/on_screen/keystroke.
//
// The SUMMARY lines compare the store and view's CPU time per keystroke (every thread) with a plain
// finder's work for the same keystroke in this process, on one thread: each path tested for the
// query's characters in order, ignoring case, a growing query testing only the previous key's
// matches (as an interactive finder narrows), nothing scored, sorted or drawn. fzf --filter, which
// starts and reads the list for every key, is no peer for a palette that keeps its entries loaded
// (its interactive finder is, in bench/on_screen/keystroke).
//
// Processes it runs: this one, and `fzf --filter=QUERY -i --literal` once per query and keystroke.
//
//   palette_ranking [--paths N] [--runs R]

#include "../BenchTiming.h"
#include "CommandPalette/CommandPaletteItemProvider.h"
#include "CommandPalette/CommandPaletteStore.h"
#include "CommandPalette/CommandPaletteView.h"
#include "CommandPaletteDomain/CommandPaletteRanker.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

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

// The indexes among `candidates` (all of `paths` when none) of the paths that hold the characters of
// `query` in order, ignoring case: a plain finder's matching, no index, no scores. A query that grows
// by a letter narrows the previous key's matches, as an interactive finder does.
std::vector<qsizetype> subsequenceMatches(const QStringList& paths, const std::vector<qsizetype>* candidates,
                                          const QString& query)
{
    const QString folded = query.toCaseFolded();
    std::vector<qsizetype> matches;
    const auto test = [&](qsizetype index) {
        const QString& path = paths[index];
        qsizetype at = 0;
        for (qsizetype i = 0; i < path.size() && at < folded.size(); ++i) {
            const QChar c = path[i];
            if (c == folded[at] || c.toCaseFolded() == folded[at]) {
                ++at;
            }
        }
        if (at == folded.size()) {
            matches.push_back(index);
        }
    };
    if (candidates != nullptr) {
        for (const qsizetype index : *candidates) {
            test(index);
        }
    } else {
        for (qsizetype index = 0; index < paths.size(); ++index) {
            test(index);
        }
    }
    return matches;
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

template <typename Rows>
QSet<QString> pathsOf(const Rows& items)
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

// CPU time used so far by this process (RUSAGE_SELF, every thread) or by its waited-for children
// (RUSAGE_CHILDREN), in milliseconds.
double cpuMilliseconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The work's CPU time (of `who`) in milliseconds, added to `cpu`; its wall time returned.
double timed(int who, std::vector<double>& cpu, const std::function<void()>& work)
{
    const double before = cpuMilliseconds(who);
    const double wall = kestrova::bench::elapsedMilliseconds(work);
    cpu.push_back(cpuMilliseconds(who) - before);
    return wall;
}

// Runs the event loop until `done` holds, asleep while no event comes (the palette's work finishes
// with an event on this thread). The timer only bounds a sleep on a condition that no event marks.
void waitUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(2);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

// Every keystroke of `typed`, one round: the store's state answering the text, the view's rows laid
// out and painted.
void typeThroughPalette(const QList<CommandPaletteItem>& items, const char* const* typed, size_t typedCount,
                        std::vector<double>& times, std::vector<double>& cpu, std::vector<qsizetype>& lengths)
{
    CommandPaletteStore store(CommandPaletteState(), {std::make_shared<StaticCommandPaletteItemProvider>(items)});
    store.setTypingPause(std::chrono::milliseconds(0));
    CommandPaletteView view(&store);
    view.resize(CommandPaletteView::width, 420);
    view.show();
    store.present(CommandPaletteMode::files);
    waitUntil([&] { return !store.isRefreshing() && store.state().items.size() == items.size(); });
    // The title order is worked out in the background after loading, as in the palette.
    waitUntil([&] { return store.isTitleOrderReady(); });
    const auto showRows = [&] {
        view.resultList()->layOutRows();
        view.resultList()->viewport()->repaint();
    };
    showRows();
    for (size_t word = 0; word < typedCount; ++word) {
        const QString full = QString::fromUtf8(typed[word]);
        for (qsizetype length = 0; length <= full.size(); ++length) {
            const QString text = full.left(length);
            lengths.push_back(length);
            times.push_back(timed(RUSAGE_SELF, cpu, [&] {
                store.setQuery(text);
                waitUntil([&] { return !store.isRanking() && !store.isRefreshing(); });
                showRows();
            }));
        }
    }
    store.dismiss();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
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
    std::vector<double> narrowedCpu;
    std::vector<double> peerCpu;
    std::vector<qsizetype> peerLengths;
    std::vector<double> plainTimes;
    std::vector<qsizetype> plainLengths;
    qsizetype plainMatches = 0;
    int sameSets = 0;
    // Through the palette; the empty query (every entry shown) starts each word.
    std::vector<double> palette;
    std::vector<double> paletteCpu;
    std::vector<qsizetype> paletteLengths;
    for (int round = 0; round < runs; ++round) {
        CommandPaletteRanker ranker(items);
        ranker.prepare();
        for (const char* word : typed) {
            const QString full = QString::fromUtf8(word);
            std::vector<qsizetype> previous;
            for (qsizetype length = 0; length <= full.size(); ++length) {
                const CommandPaletteQuery query(full.left(length), CommandPaletteMode::files);
                decltype(ranker.rank(query)) ours;
                narrowed.push_back(timed(RUSAGE_SELF, narrowedCpu, [&] { ours = ranker.rank(query); }));
                stateless.push_back(kestrova::bench::elapsedMilliseconds([&] { ranking.rank(items, query); }));
                plainTimes.push_back(kestrova::bench::elapsedMilliseconds(
                    [&] { previous = subsequenceMatches(paths, length > 1 ? &previous : nullptr, query.text); }));
                plainMatches += qsizetype(previous.size());
                plainLengths.push_back(length);
                if (!fzf.isEmpty()) {
                    std::optional<QByteArrayList> theirs;
                    peer.push_back(timed(RUSAGE_CHILDREN, peerCpu, [&] { theirs = runFzf(fzf, query.text, listPath); }));
                    peerLengths.push_back(length);
                    QSet<QString> theirPaths;
                    for (const QByteArray& line : theirs.value_or(QByteArrayList())) {
                        theirPaths.insert(QString::fromUtf8(line));
                    }
                    sameSets += pathsOf(ours) == theirPaths ? 1 : 0;
                }
            }
        }
        typeThroughPalette(items, typed, std::size(typed), palette, paletteCpu, paletteLengths);
    }
    // The keystrokes of one class: the first letter of a word (every entry scored, nearly every one
    // matching), or the letters typed on after it.
    const auto ofLength = [](const std::vector<double>& values, const std::vector<qsizetype>& lengths, bool oneLetter) {
        std::vector<double> chosen;
        for (size_t i = 0; i < values.size() && i < lengths.size(); ++i) {
            if ((lengths[i] == 1) == oneLetter && lengths[i] > 0) {
                chosen.push_back(values[i]);
            }
        }
        return chosen;
    };

    // Wall time per keystroke, and the CPU time it took (every thread of ours; fzf's as a child).
    const auto row = [](const char* name, const std::vector<double>& wall, const std::vector<double>& cpu) {
        std::printf("  %-32s %8.1f %8.1f %8.1f %8.1f", name, percentile(wall, 0.5), percentile(wall, 0.9),
                    percentile(wall, 0.99), percentile(wall, 1.0));
        if (!cpu.empty()) {
            std::printf(" %8.1f %8.1f", percentile(cpu, 0.5), percentile(cpu, 0.99));
        }
        std::printf("\n");
    };
    std::printf("  per keystroke (%zu, fzf %zu)           p50 ms   p90 ms   p99 ms   max ms  cpu p50  cpu p99\n", narrowed.size(),
                peer.size());
    row("ours, the palette's ranker", narrowed, narrowedCpu);
    row("ours, stateless ranking", stateless, {});
    row("plain narrowing subsequence scan", plainTimes, {});
    row("ours, store and view", palette, paletteCpu);
    row("  one-letter queries", ofLength(palette, paletteLengths, true), ofLength(paletteCpu, paletteLengths, true));
    row("  longer queries", ofLength(palette, paletteLengths, false), ofLength(paletteCpu, paletteLengths, false));
    if (!peer.empty()) {
        row("fzf --filter, whole list", peer, peerCpu);
        std::vector<double> peerNet;
        for (const double time : peer) {
            peerNet.push_back(std::max(time - startup, 0.0));
        }
        row("  less its start-up", peerNet, {});
        row("  one-letter queries", ofLength(peer, peerLengths, true), ofLength(peerCpu, peerLengths, true));
        row("  longer queries", ofLength(peer, peerLengths, false), ofLength(peerCpu, peerLengths, false));
        std::printf("  same set on %d of %zu keystrokes\n", sameSets, peer.size());
        std::printf("  ratio store and view / fzf        p50 %.2f   p90 %.2f   p99 %.2f   cpu p50 %.2f   cpu p99 %.2f\n",
                    percentile(palette, 0.5) / percentile(peer, 0.5), percentile(palette, 0.9) / percentile(peer, 0.9),
                    percentile(palette, 0.99) / percentile(peer, 0.99),
                    percentile(paletteCpu, 0.5) / percentile(peerCpu, 0.5),
                    percentile(paletteCpu, 0.99) / percentile(peerCpu, 0.99));
    }
    kestrova::bench::summary("palette keystroke CPU p99 (store and view, pause off; wall p99 " +
                                 kestrova::bench::milliseconds(percentile(palette, 0.99)) + "), " + std::to_string(count) + " paths",
                             kestrova::bench::milliseconds(percentile(paletteCpu, 0.99)),
                             "plain narrowing subsequence scan " + kestrova::bench::milliseconds(percentile(plainTimes, 0.99)),
                             percentile(paletteCpu, 0.99) / percentile(plainTimes, 0.99), "wall p99 < 16 ms",
                             percentile(palette, 0.99) < 16.0 ? "met" : "MISSED");
    const std::vector<double> oneLetterCpu = ofLength(paletteCpu, paletteLengths, true);
    const std::vector<double> plainOneLetter = ofLength(plainTimes, plainLengths, true);
    std::printf("palette one-letter keystroke CPU p99, %d paths: %s against a plain subsequence scan's %s (%.2fx)\n",
                int(count), kestrova::bench::milliseconds(percentile(oneLetterCpu, 0.99)).c_str(),
                kestrova::bench::milliseconds(percentile(plainOneLetter, 0.99)).c_str(),
                percentile(oneLetterCpu, 0.99) / percentile(plainOneLetter, 0.99));
    if (plainMatches == -1) {
        std::printf("\n"); // keeps the plain scan's work observable
    }
    return 0;
}
