// A full status refresh of the source-control view, the git service's `status` (the git processes
// `git rev-parse --show-toplevel --verify -q HEAD` and `git config -z --get-regexp ^filter\.` at once,
// then `git status --porcelain=v2 --branch` and `git diff --numstat HEAD` at once, the output read,
// counted and sorted; two more path-limited `git diff --numstat` runs only when a path has changes
// both staged and not, which this repository has none of), against one `git status --porcelain=v2
// --branch` process, started by the same process runner with the same environment, on the same
// generated repository. The two run in interleaved rounds; medians of both and their ratio. A refresh
// runs after every git command and on every panel refresh.
//
// With a huge size, one more tracked file of that many MiB is rewritten before every round with the
// same size and every line changed, as an editor's save of a huge log or data file leaves it (the
// index then differs from it in its times alone, so git has to read it to tell): the refresh must
// show it changed without counting its lines.
//
//   git_status_bench [files, default 10000] [rounds, default 30] [huge MiB, default none]

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitService.h"

#include "BenchGit.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

bool git(const QString& directory, const QStringList& arguments)
{
    return bench::runGit(directory, arguments);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// `files` tracked files in nested folders; then 1% of them changed, 0.5% staged, 0.5% new.
bool generate(const QString& root, int files)
{
    if (!git(root, {"init", "-q", "-b", "main"})) {
        return false;
    }
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/src/module%2/part%3").arg(root).arg(i / 500).arg(i / 50 % 10);
        QDir().mkpath(folder);
        writeFile(QStringLiteral("%1/file %2.txt").arg(folder).arg(i), QByteArray("content of file ") + QByteArray::number(i) + "\n");
    }
    if (!git(root, {"add", "-A"}) || !git(root, {"commit", "-q", "-m", "generated"})) {
        return false;
    }
    for (int i = 0; i < files; i += 100) {
        writeFile(QStringLiteral("%1/src/module%2/part%3/file %4.txt").arg(root).arg(i / 500).arg(i / 50 % 10).arg(i),
                  "changed\n");
    }
    for (int i = 0; i < files / 200; ++i) {
        const QString name = QStringLiteral("staged %1.txt").arg(i);
        writeFile(root + QLatin1Char('/') + name, "staged\n");
        git(root, {"add", name});
        writeFile(QStringLiteral("%1/new %2.txt").arg(root).arg(i), "untracked\n");
    }
    // Bring the index up to date once, so both sides start from the same state.
    return git(root, {"status", "--porcelain=v2"});
}

// Numbered lines of about `mebibytes` MiB, each starting with `first`.
QByteArray hugeText(int mebibytes, char first)
{
    QByteArray text;
    for (int line = 0; text.size() < qsizetype(mebibytes) * 1024 * 1024; ++line) {
        text += first + QByteArray::number(line).rightJustified(8, '0') + QByteArray(60, 'x') + '\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 30;

    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    const QString root = dir.path() + QStringLiteral("/repo");
    QDir().mkpath(home);
    QDir().mkpath(root);
    writeFile(home + QStringLiteral("/gitconfig"), "");
    // Neither side may read the user's configuration.
    qputenv("HOME", home.toLocal8Bit());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", (home + QStringLiteral("/gitconfig")).toLocal8Bit());
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.test");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.test");
    const int hugeMebibytes = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    std::printf("generating a repository of %d files...\n", files);
    if (!generate(root, files)) {
        return 1;
    }
    const QString hugePath = root + QStringLiteral("/huge.log");
    char hugeVersion = 'A';
    if (hugeMebibytes > 0) {
        writeFile(hugePath, hugeText(hugeMebibytes, hugeVersion));
        if (!git(root, {"add", "huge.log"}) || !git(root, {"commit", "-q", "-m", "huge"})) {
            return 1;
        }
    }

    LocalGitService service(QUrl::fromLocalFile(root));
    GitProcessRequest plainStatus;
    plainStatus.arguments = {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("--branch")};
    plainStatus.workingDirectory = root;
    plainStatus.environment = LocalGitService::runEnvironment(LocalGitService::Access::readOnly);
    qsizetype changed = 0;
    bool failed = false;
    // Untimed: its own time is left out of the figures.
    const auto rewrite = [&] {
        if (hugeMebibytes > 0) {
            hugeVersion = hugeVersion == 'Y' ? 'B' : char(hugeVersion + 1);
            writeFile(hugePath, hugeText(hugeMebibytes, hugeVersion));
        }
    };
    const auto refresh = [&] {
        const GitStatusSnapshot snapshot = QCoro::waitFor(service.status());
        changed = snapshot.resources.size();
    };
    const auto peer = [&] { failed = failed || !GitProcessRunner::runBlocking(plainStatus).succeeded(); };
    // Warm both sides up first.
    bench::interleavedMedians(3, {rewrite, refresh, peer});
    std::vector<double> medians = bench::interleavedMedians(rounds, {rewrite, refresh, peer});
    medians.erase(medians.begin());
    if (failed) {
        std::fprintf(stderr, "git status failed\n");
        return 1;
    }

    std::printf("%-44s %10s\n", "measure (median)", "time");
    std::printf("%-44s %7.2f ms   (%lld changed entries)\n", "status() of the git service", medians[0],
                static_cast<long long>(changed));
    std::printf("%-44s %7.2f ms\n", "git status --porcelain=v2 --branch", medians[1]);
    std::printf("%-44s %7.2fx\n", "ratio", medians[0] / medians[1]);
    const std::string hugeNote = hugeMebibytes > 0 ? ", one " + std::to_string(hugeMebibytes) + " MiB file rewritten" : "";
    bench::summary("git status refresh (" + std::to_string(files) + " files" + hugeNote + ")", bench::milliseconds(medians[0]),
                   bench::milliseconds(medians[1]) + " git status", medians[0] / medians[1], "<= 2x");
    return 0;
}
