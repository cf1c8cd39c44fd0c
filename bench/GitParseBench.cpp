// How long reading git's output takes next to the git run that produced it, on real repositories
// built in a temporary folder:
//   - status: reading the output of `git status --porcelain=v2 --branch` (10k and 100k changed
//     entries) next to that git process producing it;
//   - log: reading `git log` output in the application's record format (10k and 100k commits) next
//     to that `git log` process;
//   - diff: reading a large unified patch (its name-status, numstat and patch output decoded and read
//     together, as the git service does) next to git's own patch reader, a `git apply --numstat`
//     process on the same patch file. Read twice: warm, in this process, against the git process; and
//     cold, each side a fresh process (this program again, with --read-diff) reading the files from
//     disk after their pages were dropped from the cache, timed from its start to its exit, the first
//     round (what a user pays first) and the median. The two processes do not start alike (this one
//     loads the Qt core library and its Unicode data, git is one binary with a few small libraries),
//     and the application is already running when it reads a diff: so each side also runs on empty
//     inputs in the same rounds, and the read is also shown net of its own side's start (its run on
//     the patch minus the median of its runs on nothing).
// Every git process above runs once per round, in the same rounds as the reading beside it (interleaved,
// so that load on the machine falls on both sides alike); each line prints the median of each side
// and their ratio (ours / peer). The repositories are made with further git processes (init, add,
// commit, rm, fast-import, diff) before any timing.
//
//   git_parse_bench [--quick] [--diff]   (--quick: the 10k sizes and a 3 MB patch; --diff: the patch only)
//   git_parse_bench --read-diff FOLDER   (reads FOLDER/name-status, numstat and patch once and exits)

#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"

#include "BenchGit.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrova;

namespace {

class Repository {
public:
    explicit Repository(const QString& root) : m_root(root)
    {
        QDir().mkpath(root + QStringLiteral("/.home"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/.home"));
        m_environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        m_environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        m_environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Bench"));
        m_environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("bench@example.test"));
        m_environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Bench"));
        m_environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("bench@example.test"));
        m_environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
        run({"init", "-q", "-b", "main"});
    }

    // A git run that only sets the repository up, not timed (see fixtureGitEnvironment).
    QByteArray setUp(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return run(arguments, input, bench::fixtureGitEnvironment(m_environment));
    }

    QByteArray run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return run(arguments, input, m_environment);
    }

    QByteArray run(const QStringList& arguments, const QByteArray& input, const QProcessEnvironment& environment) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_root);
        process.start(QStringLiteral("git"), QStringList{"-c", "core.quotePath=true"} + arguments);
        if (!input.isEmpty()) {
            process.write(input);
        }
        process.closeWriteChannel();
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(' ')),
                         process.readAllStandardError().constData());
        }
        return process.readAllStandardOutput();
    }

    void write(const QString& relative, const QByteArray& content) const
    {
        QFile file(m_root + QLatin1Char('/') + relative);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    const QString& root() const { return m_root; }

private:
    QString m_root;
    QProcessEnvironment m_environment;
};

// The file's pages leave the page cache (written out first: dirty pages stay), so that the next read
// comes from the disk.
void dropFromPageCache(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    ::fdatasync(descriptor);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
}

void report(const char* what, qsizetype entries, const char* peer, double peerMs, double oursMs)
{
    std::printf("%-8s %7lld entries  %-22s %9.2f ms  parse %9.2f ms  ratio %.3f\n", what, static_cast<long long>(entries),
                peer, peerMs, oursMs, oursMs / peerMs);
    std::fflush(stdout);
}

void benchStatus(const QString& folder, int count)
{
    Repository repo(folder);
    // Half the files are staged new files, half untracked, in folders of 500 with some spaces and
    // non-ASCII names so quoting is exercised.
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("dir %1").arg(i / 500);
        if (i % 500 == 0) {
            QDir().mkpath(folder + QLatin1Char('/') + dir);
        }
        const QString name = i % 7 == 0 ? QStringLiteral("caf\u00e9 %1.txt").arg(i) : QStringLiteral("file%1.txt").arg(i);
        repo.write(dir + QLatin1Char('/') + name, QByteArray::number(i));
    }
    repo.setUp({"add", "-A"});
    // Unstage every second file again so the status holds both kinds of entry.
    repo.setUp({"rm", "-q", "--cached", "-r", "--pathspec-from-file=-"}, [&] {
        QByteArray list;
        for (int i = 1; i < count; i += 2) {
            const QString name = i % 7 == 0 ? QStringLiteral("caf\u00e9 %1.txt").arg(i) : QStringLiteral("file%1.txt").arg(i);
            list += QStringLiteral("dir %1/%2\n").arg(i / 500).arg(name).toUtf8();
        }
        return list;
    }());

    const QStringList arguments{"status", "--porcelain=v2", "--branch"};
    QByteArray output = repo.run(arguments);
    const int rounds = count > 50000 ? 5 : 9;
    GitStatusSnapshot snapshot;
    const std::vector<double> medians = bench::interleavedMedians(
        rounds, {[&] { output = repo.run(arguments); },
                 [&] {
                     // Decoding is part of reading, as in the service.
                     snapshot = GitPorcelainV2Parser::parse(QString::fromUtf8(output), QUrl::fromLocalFile(folder),
                                                            std::nullopt);
                 }});
    const double gitMs = medians[0];
    const double parseMs = medians[1];
    report("status", snapshot.resources.size(), "git status", gitMs, parseMs);
    std::printf("         (%lld staged, %lld untracked)\n", static_cast<long long>(snapshot.staged().size()),
                static_cast<long long>(snapshot.untracked().size()));
}

void benchLog(const QString& folder, int count)
{
    Repository repo(folder);
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = "Change number " + QByteArray::number(i) + " of the benchmark history\n";
        const QByteArray content = QByteArray::number(i) + "\n";
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(i) + "\ncommitter Bench <bench@example.test> "
            + QByteArray::number(1600000000 + i) + " +0000\ndata " + QByteArray::number(message.size()) + "\n" + message;
        if (i > 1) {
            stream += "from :" + QByteArray::number(i - 1) + "\n";
        }
        stream += "M 644 inline file" + QByteArray::number(i % 100) + ".txt\ndata " + QByteArray::number(content.size())
            + "\n" + content + "\n";
        if (i % 100 == 0) {
            stream += "reset refs/tags/v" + QByteArray::number(i) + "\nfrom :" + QByteArray::number(i) + "\n\n";
        }
    }
    repo.setUp({"fast-import", "--quiet"}, stream);

    const QStringList arguments{"log", "--max-count=" + QString::number(count),
                                "--pretty=format:%H%x1f%P%x1f%an%x1f%ae%x1f%ct%x1f%s%x1f%D%x1e"};
    QByteArray output = repo.run(arguments);
    const int rounds = count > 50000 ? 5 : 9;
    qsizetype commits = 0;
    const std::vector<double> medians =
        bench::interleavedMedians(rounds, {[&] { output = repo.run(arguments); },
                                           [&] { commits = GitLogParser::parse(QString::fromUtf8(output)).size(); }});
    const double gitMs = medians[0];
    const double parseMs = medians[1];
    report("log", commits, "git log", gitMs, parseMs);
}

void benchDiff(const QString& folder, int files)
{
    Repository repo(folder);
    auto content = [](int file, bool changed) {
        QByteArray text;
        for (int line = 1; line <= 400; ++line) {
            if (changed && line % 25 == 0) {
                text += "    changed line " + QByteArray::number(line) + " of file " + QByteArray::number(file) + ";\n";
            } else {
                text += "    original line " + QByteArray::number(line) + " of file " + QByteArray::number(file) + ";\n";
            }
        }
        return text;
    };
    QDir().mkpath(folder + QStringLiteral("/src"));
    for (int f = 0; f < files; ++f) {
        repo.write(QStringLiteral("src/module %1.c").arg(f), content(f, false));
    }
    repo.setUp({"add", "-A"});
    repo.setUp({"commit", "-q", "-m", "base"});
    for (int f = 0; f < files; ++f) {
        repo.write(QStringLiteral("src/module %1.c").arg(f), content(f, true));
    }

    const QByteArray nameStatus = repo.run({"diff", "--name-status"});
    const QByteArray numstat = repo.run({"diff", "--numstat"});
    QByteArray patchBytes;
    const double diffMs =
        bench::medianMilliseconds(3, [&] { patchBytes = repo.run({"diff", "--no-ext-diff", "--unified=30"}); });
    const QString patchPath = folder + QStringLiteral("/.home/bench.patch");
    {
        QFile file(patchPath);
        file.open(QIODevice::WriteOnly);
        file.write(patchBytes);
    }
    qsizetype hunks = 0;
    qsizetype lines = 0;
    const std::vector<double> medians = bench::interleavedMedians(
        9, {[&] { repo.run({"apply", "--numstat", patchPath}); },
            [&] {
                // Decoding is part of reading: the patch goes in as git's bytes, as the service hands it.
                hunks = 0;
                lines = 0;
                const QString names = QString::fromUtf8(nameStatus);
                const QString counts = QString::fromUtf8(numstat);
                for (const GitDiffFile& file : GitDiffParser::parseUtf8(names, counts, patchBytes)) {
                    hunks += file.hunks.size();
                    for (const GitDiffHunk& hunk : file.hunks) {
                        lines += hunk.parsedLines.size();
                    }
                }
            }});
    const double applyMs = medians[0];
    const double parseMs = medians[1];
    std::printf("diff: %.1f MB patch, %d files, %lld hunks, %lld lines; git diff produced it in %.2f ms\n",
                patchBytes.size() / 1e6, files, static_cast<long long>(hunks), static_cast<long long>(lines), diffMs);
    report("diff", files, "git apply --numstat", applyMs, parseMs);
    const std::string size = std::to_string(int(patchBytes.size() / 1000000)) + " MB";
    bench::summary("git diff read, warm (" + size + ")", bench::milliseconds(parseMs),
                   bench::milliseconds(applyMs) + " git apply --numstat", parseMs / applyMs, "<= 1.5x");

    // Cold: a fresh process on each side, the files read from the disk.
    const QString inputs = folder + QStringLiteral("/.home");
    for (const auto& [name, bytes] : {std::pair{"name-status", &nameStatus}, std::pair{"numstat", &numstat}}) {
        QFile file(inputs + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write(*bytes);
    }
    {
        QFile file(inputs + QStringLiteral("/patch"));
        file.open(QIODevice::WriteOnly);
        file.write(patchBytes);
    }
    const QStringList coldFiles{inputs + QStringLiteral("/name-status"), inputs + QStringLiteral("/numstat"),
                                inputs + QStringLiteral("/patch"), patchPath};
    // Nothing to read, for each side's own start: three empty outputs, and an empty patch.
    const QString nothing = folder + QStringLiteral("/.nothing");
    QDir().mkpath(nothing);
    for (const char* name : {"name-status", "numstat", "patch", "empty.patch"}) {
        QFile file(nothing + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
    }
    const auto freshProcess = [&](const QString& program, const QStringList& arguments) {
        for (const QString& path : coldFiles) {
            dropFromPageCache(path);
        }
        return bench::elapsedMilliseconds([&] {
            QProcess process;
            process.setWorkingDirectory(folder);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.start(program, arguments);
            process.waitForFinished(-1);
        });
    };
    constexpr int kColdRounds = 7;
    std::vector<double> coldApply;
    std::vector<double> coldOurs;
    std::vector<double> startApply;
    std::vector<double> startOurs;
    for (int round = 0; round < kColdRounds; ++round) {
        // Which side goes first alternates: the first of a round may find less of the system warm.
        const auto apply = [&] {
            coldApply.push_back(freshProcess(QStringLiteral("git"), {"apply", "--numstat", patchPath}));
            startApply.push_back(freshProcess(QStringLiteral("git"),
                                              {"apply", "--numstat", "--allow-empty", nothing + QStringLiteral("/empty.patch")}));
        };
        const auto ours = [&] {
            coldOurs.push_back(freshProcess(QCoreApplication::applicationFilePath(), {"--read-diff", inputs}));
            startOurs.push_back(freshProcess(QCoreApplication::applicationFilePath(), {"--read-diff", nothing}));
        };
        if (round % 2 == 0) {
            apply();
            ours();
        } else {
            ours();
            apply();
        }
    }
    const double applyColdMs = bench::median(coldApply);
    const double oursColdMs = bench::median(coldOurs);
    const double applyStartMs = bench::median(startApply);
    const double oursStartMs = bench::median(startOurs);
    std::vector<double> netApply;
    std::vector<double> netOurs;
    for (int round = 0; round < kColdRounds; ++round) {
        netApply.push_back(std::max(0.0, coldApply[round] - applyStartMs));
        netOurs.push_back(std::max(0.0, coldOurs[round] - oursStartMs));
    }
    const double applyNetMs = bench::median(netApply);
    const double oursNetMs = bench::median(netOurs);
    std::printf("diff cold (fresh processes, files dropped from the page cache): first round %.1f ms against git "
                "apply --numstat %.1f ms (%.2fx); median of %d %.1f ms against %.1f ms (%.2fx)\n",
                coldOurs.front(), coldApply.front(), coldOurs.front() / coldApply.front(), kColdRounds, oursColdMs,
                applyColdMs, oursColdMs / applyColdMs);
    bench::summary("git diff read, cold first (" + size + ")", bench::milliseconds(coldOurs.front()),
                   bench::milliseconds(coldApply.front()) + " git apply --numstat", coldOurs.front() / coldApply.front(),
                   "<= 1.5x");
    bench::summary("git diff read, cold median (" + size + ")", bench::milliseconds(oursColdMs),
                   bench::milliseconds(applyColdMs) + " git apply --numstat", oursColdMs / applyColdMs, "<= 1.5x");
    std::printf("process start alone (empty inputs, median of %d): ours %.1f ms, git apply --numstat %.1f ms; "
                "net of it, first round %.1f ms against %.1f ms (%.2fx), median %.1f ms against %.1f ms (%.2fx)\n",
                kColdRounds, oursStartMs, applyStartMs, netOurs.front(), netApply.front(),
                netOurs.front() / netApply.front(), oursNetMs, applyNetMs, oursNetMs / applyNetMs);
    bench::summary("git diff read, cold net of process start (" + size + ")", bench::milliseconds(oursNetMs),
                   bench::milliseconds(applyNetMs) + " git apply --numstat", oursNetMs / applyNetMs, "<= 1.5x");
}

// What a fresh process of the application pays to show a diff it has the outputs of: read the three
// files and parse them. Prints the counts, so that nothing is left out as unused.
int readDiff(const QString& inputs)
{
    const auto slurp = [&](const char* name) {
        QFile file(inputs + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray nameStatus = slurp("name-status");
    const QByteArray numstat = slurp("numstat");
    const QByteArray patch = slurp("patch");
    qsizetype files = 0;
    qsizetype lines = 0;
    for (const GitDiffFile& file :
         GitDiffParser::parseUtf8(QString::fromUtf8(nameStatus), QString::fromUtf8(numstat), patch)) {
        ++files;
        for (const GitDiffHunk& hunk : file.hunks) {
            lines += hunk.parsedLines.size();
        }
    }
    std::printf("%lld files %lld lines\n", static_cast<long long>(files), static_cast<long long>(lines));
    return files > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read-diff") == 0) {
        return readDiff(QFile::decodeName(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const bool diffOnly = app.arguments().contains(QStringLiteral("--diff"));
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<int> sizes{10000};
    if (!quick) {
        sizes.push_back(100000);
    }
    int index = 0;
    for (const int size : diffOnly ? std::vector<int>{} : sizes) {
        benchStatus(dir.filePath(QStringLiteral("status%1").arg(index)), size);
        benchLog(dir.filePath(QStringLiteral("log%1").arg(index)), size);
        ++index;
    }
    benchDiff(dir.filePath(QStringLiteral("diff")), quick ? 200 : 2000);
    return 0;
}
