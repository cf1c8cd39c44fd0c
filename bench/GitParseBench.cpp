// How long reading git's output takes next to the git run that produced it, on real repositories
// built in a temporary folder:
//   - status: reading the output of `git status --porcelain=v2 --branch` (10k and 100k changed
//     entries) next to that git process producing it;
//   - log: reading `git log` output in the application's record format (10k and 100k commits) next
//     to that `git log` process;
//   - diff: reading a large unified patch (its name-status, numstat and patch output decoded and read
//     together, as the git service does) next to git's own patch reader, a `git apply --numstat`
//     process on the same patch file.
// Every git process above runs once per round, in the same rounds as the reading beside it (interleaved,
// so that load on the machine falls on both sides alike); each line prints the median of each side
// and their ratio (ours / peer). The repositories are made with further git processes (init, add,
// commit, rm, fast-import, diff) before any timing.
//
//   git_parse_bench [--quick] [--diff]   (--quick: the 10k sizes and a 3 MB patch; --diff: the patch only)

#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

    QByteArray run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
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
    repo.run({"add", "-A"});
    // Unstage every second file again so the status holds both kinds of entry.
    repo.run({"rm", "-q", "--cached", "-r", "--pathspec-from-file=-"}, [&] {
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
    repo.run({"fast-import", "--quiet"}, stream);

    const QStringList arguments{"log", "--max-count=" + QString::number(count), "--date-order",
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
    repo.run({"add", "-A"});
    repo.run({"commit", "-q", "-m", "base"});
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
    bench::summary("git diff read (" + std::to_string(int(patchBytes.size() / 1000000)) + " MB)",
                   bench::milliseconds(parseMs), bench::milliseconds(applyMs) + " git apply --numstat",
                   parseMs / applyMs, "<= 1.5x");
}

} // namespace

int main(int argc, char** argv)
{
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
