// Lists and searches one generated tree with LocalFileSystemService and with real peer programs
// (ripgrep, find, fd), and prints each peer's time beside ours with the ratio. Every peer runs with
// the thread count ours uses: the search reads files on as many threads as ripgrep gets with -j, the
// listing runs on one thread like find and fd -j1. Rounds interleave ours and the peer; medians.
//
//   file_search [--files N] [--runs R]
//
// The search compares what both sides search: files with the service's searchable extensions,
// case-insensitive fixed text, with the service's file and result limits lifted.

#include "../BenchTiming.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace kestrova;

namespace {

constexpr const char* kNeedle = "Kestrova_Needle_42";

struct Tree {
    qint64 files = 0;
    qint64 searchable = 0;
    qint64 needles = 0;
};

Tree generate(const QString& root, int fileCount)
{
    const char* extensions[] = {"txt", "c", "md", "json", "py", "js", "cpp", "h", "bin", "png"};
    const char* words[] = {"alpha", "beta", "gamma", "delta", "return", "value", "struct", "const",
                           "int", "for", "while", "if", "else", "kestrel", "needle", "the"};
    std::mt19937 random(42);
    Tree tree;
    const int perFolder = 50;
    const int subFolders = 20;
    for (int index = 0; index < fileCount; ++index) {
        const int folder = index / perFolder;
        const QString dir = root + QStringLiteral("/d%1/s%2").arg(folder / subFolders, 3, 10, QLatin1Char('0'))
                                       .arg(folder % subFolders, 2, 10, QLatin1Char('0'));
        if (index % perFolder == 0) {
            QDir().mkpath(dir);
        }
        const char* extension = extensions[index % 10];
        QByteArray content;
        const int lines = 20 + int(random() % 40);
        for (int line = 0; line < lines; ++line) {
            const int count = 3 + int(random() % 8);
            for (int word = 0; word < count; ++word) {
                content += words[random() % 16];
                content += ' ';
            }
            content += '\n';
        }
        const bool searchable = index % 10 < 8;
        if (index % 997 == 0) {
            content += QByteArray("    found ") + kNeedle + " here\n";
            tree.needles += searchable ? 1 : 0;
        }
        QFile file(dir + QStringLiteral("/f%1.").arg(index, 6, 10, QLatin1Char('0')) + QLatin1String(extension));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        file.write(content);
        ++tree.files;
        tree.searchable += searchable ? 1 : 0;
    }
    return tree;
}

// Medians of `runs` interleaved rounds of ours and the peer, in milliseconds, after one warm-up run
// of each (page cache and first-use costs); the counts of the last runs.
std::pair<double, double> measurePair(int runs, const std::function<qint64()>& ours, qint64& ourCount,
                                      const std::function<qint64()>& theirs, qint64& theirCount)
{
    ourCount = ours();
    theirCount = theirs();
    const std::vector<double> medians = kestrova::bench::interleavedMedians(
        runs, {[&] { ourCount = ours(); }, [&] { theirCount = theirs(); }});
    return {medians[0], medians[1]};
}

// Runs a program and counts the lines it prints; -1 when it is not installed.
std::function<qint64()> peer(const QString& program, const QStringList& arguments)
{
    return [=]() -> qint64 {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(-1)) {
            return -1;
        }
        return process.readAllStandardOutput().count('\n');
    };
}

void report(const char* task, const char* name, double ours, qint64 ourCount, double theirs, qint64 theirCount)
{
    std::printf("%-8s %-22s %9.1f ms  (%lld)   ours %9.1f ms  (%lld)   ratio ours/peer %.2f\n", task, name, theirs,
                static_cast<long long>(theirCount), ours, static_cast<long long>(ourCount), ours / theirs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int fileCount = 50000;
    int runs = 5;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--files")) {
            fileCount = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--runs")) {
            runs = std::max(1, arguments[++i].toInt());
        }
    }

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    QElapsedTimer generating;
    generating.start();
    const Tree tree = generate(root, fileCount);
    std::printf("file_search: %lld files (%lld searchable, %lld holding the needle), generated in %.1f s, medians of %d interleaved rounds\n",
                static_cast<long long>(tree.files), static_cast<long long>(tree.searchable),
                static_cast<long long>(tree.needles), double(generating.elapsed()) / 1000.0, runs);

    const LocalFileSystemService service(QUrl::fromLocalFile(root), FileSystemNodeID{QStringLiteral("root")},
                                         LocalFileSystemService::defaultIgnoredNames(), 1'000'000'000, 1'000'000'000);

    // Search: as many reading threads on both sides.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    const FileSystemSearchQuery query{QString::fromLatin1(kNeedle).toLower(), false};
    const auto ourSearch = [&] { return qint64(service.search(query).size()); };

    QStringList globs;
    for (const QString& extension : LocalFileSystemService::searchableExtensions()) {
        globs << QStringLiteral("--iglob") << QStringLiteral("*.") + extension;
    }
    const QString needle = query.text;
    struct Peer {
        std::string name;
        QString program;
        QStringList arguments;
        const char* target;
    };
    const std::vector<Peer> searchPeers = {
        {"rg -j" + std::to_string(threads), QStringLiteral("rg"),
         QStringList{"--no-config", QStringLiteral("-j%1").arg(threads), "-n", "-i", "-F"} + globs
             + QStringList{"--", needle, root},
         "<= 1.0x rg"},
    };
    for (const Peer& p : searchPeers) {
        if (QStandardPaths::findExecutable(p.program).isEmpty()) {
            std::printf("search   %-22s not installed\n", p.name.c_str());
            continue;
        }
        qint64 ourMatches = 0;
        qint64 theirMatches = 0;
        const auto [ours, theirs] = measurePair(runs, ourSearch, ourMatches, peer(p.program, p.arguments), theirMatches);
        report("search", p.name.c_str(), ours, ourMatches, theirs, theirMatches);
        kestrova::bench::summary("search " + std::to_string(tree.files) + " files, " + std::to_string(threads)
                                     + " threads",
                                 kestrova::bench::milliseconds(ours), p.name + " " + kestrova::bench::milliseconds(theirs),
                                 ours / theirs, p.target);
    }

    // Listing: every folder of the tree, level by level, as the file tree expands it, on one thread.
    const auto ourListing = [&] {
        qint64 entries = 0;
        std::vector<FileSystemNodeID> pending{service.rootID()};
        while (!pending.empty()) {
            const FileSystemNodeID id = pending.back();
            pending.pop_back();
            for (const FileSystemNode& node : service.loadChildren(id)) {
                ++entries;
                if (node.kind == FileSystemNodeKind::folder) {
                    pending.push_back(node.id);
                }
            }
        }
        return entries;
    };
    const std::vector<Peer> listPeers = {
        {"find", QStringLiteral("find"), QStringList{root, "-mindepth", "1"}, ""},
        {"fdfind -j1", QStringLiteral("fdfind"), QStringList{"--unrestricted", "-j1", ".", root}, "<= 1.2x fd -j1"},
    };
    for (const Peer& p : listPeers) {
        if (QStandardPaths::findExecutable(p.program).isEmpty()) {
            std::printf("list     %-22s not installed\n", p.name.c_str());
            continue;
        }
        qint64 ourEntries = 0;
        qint64 theirEntries = 0;
        const auto [ours, theirs] = measurePair(runs, ourListing, ourEntries, peer(p.program, p.arguments), theirEntries);
        report("list", p.name.c_str(), ours, ourEntries, theirs, theirEntries);
        if (*p.target) {
            kestrova::bench::summary("list " + std::to_string(theirEntries) + " entries, 1 thread",
                                     kestrova::bench::milliseconds(ours),
                                     p.name + " " + kestrova::bench::milliseconds(theirs), ours / theirs, p.target);
        }
    }
    return 0;
}
