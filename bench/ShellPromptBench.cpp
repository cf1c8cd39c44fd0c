// How long a prompt takes in a pane's shell with the directory-reporting integration, against the
// same shell with the same user configuration and no integration. Every Enter runs the hook once,
// so this is the latency a user feels on each command.
//
//   shell_prompt_bench [round trips per measurement, default 40]

#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include "PtyShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace kestrova;
using kestrova::testing::PtyShell;

namespace {

const QByteArray prompt = "BENCH-PROMPT> ";

struct Timing {
    double startMs = -1;
    double promptMs = -1;
};

Timing measure(const ShellLaunchConfiguration& configuration, const QString& directory, int roundTrips)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    PtyShell shell(configuration, directory);
    if (!shell.waitForOutputContaining(prompt)) {
        return timing;
    }
    timing.startMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < roundTrips; ++i) {
        const qsizetype seen = shell.output().count(prompt);
        shell.write("\r");
        if (!shell.waitForOutput([&](const QByteArray& output) { return output.count(prompt) > seen; })) {
            return {};
        }
    }
    timing.promptMs = timer.nsecsElapsed() / 1e6 / roundTrips;
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? QByteArray(argv[1]).toInt() : 40;

    QTemporaryDir root;
    const QString home = root.path() + "/home";
    const QString runtime = root.path() + "/run";
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const QString plainDirectory = root.path() + "/project";
    const QString encodedDirectory = root.path() + "/my project";
    QDir().mkpath(plainDirectory);
    QDir().mkpath(encodedDirectory);
    for (const char* name : { ".bashrc", ".zshrc" }) {
        QFile rc(home + "/" + name);
        rc.open(QIODevice::WriteOnly);
        rc.write(QByteArray(name) == ".bashrc" ? "PS1='" + prompt + "'\n" : "PROMPT='" + prompt + "'\n");
    }

    ShellEnvironment::Variables application;
    application.insert("HOME", QFile::encodeName(home));
    application.insert("USER", "bench");
    application.insert("LOGNAME", "bench");
    const QByteArrayList entries = ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {});

    std::printf("%-5s %-22s %14s %14s %8s\n", "shell", "measure", "integration", "plain", "ratio");
    for (const char* name : { "bash", "zsh" }) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty()) {
            std::printf("%-5s not installed\n", name);
            continue;
        }
        const ShellLaunchConfiguration integrated =
            ShellIntegration::launchConfiguration(path, entries, QUrl::fromLocalFile(home), QStringLiteral("BENCH"));
        // The peer: the same shell reading the same user file, without the integration.
        ShellLaunchConfiguration plain;
        plain.executable = path;
        plain.execName = QString::fromLatin1(name);
        plain.arguments = QString::fromLatin1(name) == "bash"
            ? QStringList { "--rcfile", home + "/.bashrc", "-i" }
            : QStringList { "-i" };
        plain.environment = entries;

        for (const auto& [label, directory] : { std::pair { "plain directory", plainDirectory },
                                                std::pair { "directory with a space", encodedDirectory } }) {
            const Timing withIntegration = measure(integrated, directory, roundTrips);
            const Timing without = measure(plain, directory, roundTrips);
            std::printf("%-5s %-22s %11.2f ms %11.2f ms %7.2fx   (prompt, %s)\n", name, "prompt round trip",
                        withIntegration.promptMs, without.promptMs, withIntegration.promptMs / without.promptMs,
                        label);
            std::printf("%-5s %-22s %11.2f ms %11.2f ms %7.2fx   (start to first prompt, %s)\n", name,
                        "start-up", withIntegration.startMs, without.startMs,
                        withIntegration.startMs / without.startMs, label);
        }
    }
    return 0;
}
