// A full status refresh of the source-control view (the git service's `status`: locate the top folder,
// run porcelain status, parse and sort) against git's own porcelain status on the same generated
// repository, timed by hyperfine. A refresh runs after every git command and on every panel refresh.
//
//   git_status_bench [files, default 10000] [runs, default 30]

#include "GitInfrastructure/LocalGitService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

bool git(const QString& directory, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 30;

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
    std::printf("generating a repository of %d files...\n", files);
    if (!generate(root, files)) {
        return 1;
    }

    LocalGitService service(QUrl::fromLocalFile(root));
    qsizetype changed = 0;
    std::vector<double> ours;
    for (int i = 0; i < runs + 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const GitStatusSnapshot snapshot = QCoro::waitFor(service.status());
        const double ms = timer.nsecsElapsed() / 1e6;
        changed = snapshot.resources.size();
        if (i >= 3) {
            ours.push_back(ms);
        }
    }
    const double oursMs = median(ours);

    const QString exported = dir.path() + QStringLiteral("/hyperfine.json");
    QProcess hyperfine;
    hyperfine.setWorkingDirectory(root);
    hyperfine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    hyperfine.start(QStringLiteral("hyperfine"),
                    {"-N", "--warmup", "3", "--runs", QString::number(runs), "--export-json", exported, "--style",
                     "none", "/usr/bin/git status --porcelain=v2"});
    if (!hyperfine.waitForStarted() || !hyperfine.waitForFinished(-1) || hyperfine.exitCode() != 0) {
        std::fprintf(stderr, "hyperfine could not run\n");
        return 1;
    }
    QFile json(exported);
    json.open(QIODevice::ReadOnly);
    const QJsonObject result = QJsonDocument::fromJson(json.readAll()).object()["results"].toArray()[0].toObject();
    const double gitMs = result["median"].toDouble() * 1000.0;

    std::printf("%-44s %10s\n", "measure (median)", "time");
    std::printf("%-44s %7.2f ms   (%lld changed entries)\n", "status() of the git service", oursMs,
                static_cast<long long>(changed));
    std::printf("%-44s %7.2f ms\n", "git status --porcelain=v2 (hyperfine)", gitMs);
    std::printf("%-44s %7.2fx\n", "ratio", oursMs / gitMs);
    return 0;
}
