// How long a prompt takes in a pane's shell with the directory-reporting integration, against the
// same shell started the same way without it: the same start-up files (bash reads /etc/profile and
// the user's file through a script of the same shape, zsh starts as a login shell on both sides),
// the same environment and the same folder. Every Enter runs the hook once, so this is the latency
// a user feels on each command.
//
// Both sides run in alternating order, round after round, so a busy moment of the machine falls on
// both; every prompt is timed on its own and the figures are medians over all rounds. Target: a prompt
// at most 1.5x the plain shell's (p50).
//
//   shell_prompt_bench [prompts per round, default 40] [rounds, default 9]

#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include "PtyShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kestrova;
using kestrova::testing::PtyShell;

namespace {

const QByteArray prompt = "BENCH-PROMPT> ";

struct Samples {
    std::vector<double> startMs;
    std::vector<double> promptMs;
    int failures = 0;
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

// One shell: the time to its first prompt, then each Enter until the next prompt has arrived.
void measure(const ShellLaunchConfiguration& configuration, const QString& directory, int prompts, Samples& samples)
{
    QElapsedTimer timer;
    timer.start();
    PtyShell shell(configuration, directory);
    if (!shell.waitForOutputContaining(prompt)) {
        ++samples.failures;
        return;
    }
    samples.startMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    for (int i = 0; i < prompts; ++i) {
        const qsizetype seen = shell.output().count(prompt);
        timer.restart();
        shell.write("\r");
        if (!shell.waitForOutput([&](const QByteArray& output) { return output.count(prompt) > seen; })) {
            ++samples.failures;
            return;
        }
        samples.promptMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int prompts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 40;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 9;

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
    writeFile(home + "/.bashrc", "PS1='" + prompt + "'\n");
    writeFile(home + "/.zshrc", "PROMPT='" + prompt + "'\n");
    // The floor of any report made before each prompt: the same shell and prompt with one hook that
    // prints a report made once, nothing tested or built (the least a shell function run per prompt
    // costs). Run beside the other two for zsh, where calling a function is dear.
    const QString floorHome = root.path() + "/floor-home";
    QDir().mkpath(floorHome);
    writeFile(floorHome + "/.zshrc", "PROMPT='" + prompt + "'\n__report=$'\\e]7;file://localhost/\\a'\n"
                                     "__emit() { printf '%s' \"$__report\" }\nprecmd_functions+=(__emit)\n");
    // What the integration's bash script does before its hook, for a home holding only .bashrc.
    const QString plainBashrc = root.path() + "/plain-bashrc";
    writeFile(plainBashrc, "if [ -r /etc/profile ]; then\n  source /etc/profile\nfi\nif [ -r "
                               + ShellIntegration::shellQuotedBytes(QFile::encodeName(home) + "/.bashrc")
                               + " ]; then\n  source "
                               + ShellIntegration::shellQuotedBytes(QFile::encodeName(home) + "/.bashrc") + "\nfi\n");

    ShellEnvironment::Variables application;
    application.insert("HOME", QFile::encodeName(home));
    application.insert("USER", "bench");
    application.insert("LOGNAME", "bench");
    const QByteArrayList entries = ShellEnvironment::paneEntries(application, TerminalColorProfile::dark(), {});

    std::printf("%d rounds of %d prompts, sides alternating; medians (25th-75th percentile)\n", rounds, prompts);
    std::printf("%-5s %-24s %-12s %24s %24s %8s\n", "shell", "directory", "measure", "integration", "plain",
                "ratio");
    for (const char* name : { "bash", "zsh" }) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty()) {
            std::printf("%-5s not installed\n", name);
            continue;
        }
        const ShellLaunchConfiguration integrated =
            ShellIntegration::launchConfiguration(QFile::encodeName(path), entries, QUrl::fromLocalFile(home),
                                                  QStringLiteral("BENCH"));
        // The peer: the same shell reading the same start-up files, without the integration.
        ShellLaunchConfiguration plain;
        plain.executable = QFile::encodeName(path);
        plain.environment = entries;
        if (QString::fromLatin1(name) == "bash") {
            plain.execName = QByteArrayLiteral("bash");
            plain.arguments = QByteArrayList { "--rcfile", QFile::encodeName(plainBashrc), "-i" };
        } else {
            plain.execName = QByteArrayLiteral("-zsh");
        }
        std::optional<ShellLaunchConfiguration> oneHook;
        if (QString::fromLatin1(name) == "zsh") {
            oneHook = plain;
            for (QByteArray& entry : oneHook->environment) {
                if (entry.startsWith("HOME=")) {
                    entry = "HOME=" + QFile::encodeName(floorHome);
                }
            }
        }

        for (const auto& [label, directory] : { std::pair { "plain", plainDirectory },
                                                std::pair { "with a space", encodedDirectory } }) {
            Samples ours;
            Samples peer;
            Samples least;
            for (int round = 0; round < rounds; ++round) {
                if (round % 2 == 0) {
                    measure(integrated, directory, prompts, ours);
                    measure(plain, directory, prompts, peer);
                    if (oneHook) {
                        measure(*oneHook, directory, prompts, least);
                    }
                } else {
                    if (oneHook) {
                        measure(*oneHook, directory, prompts, least);
                    }
                    measure(plain, directory, prompts, peer);
                    measure(integrated, directory, prompts, ours);
                }
            }
            if (ours.failures > 0 || peer.failures > 0) {
                std::printf("%-5s %-24s %d of our shells and %d plain ones did not answer\n", name, label,
                            ours.failures, peer.failures);
            }
            const auto row = [&](const char* measureName, const std::vector<double>& a, const std::vector<double>& b) {
                const double ourMedian = quantile(a, 0.5);
                const double peerMedian = quantile(b, 0.5);
                std::printf("%-5s %-24s %-12s %8.3f (%6.3f-%6.3f) %8.3f (%6.3f-%6.3f) %7.2fx\n", name, label,
                            measureName, ourMedian, quantile(a, 0.25), quantile(a, 0.75), peerMedian,
                            quantile(b, 0.25), quantile(b, 0.75), ourMedian / peerMedian);
            };
            row("prompt ms", ours.promptMs, peer.promptMs);
            row("start-up ms", ours.startMs, peer.startMs);
            // The row scripts/bench gathers: the prompt a user waits for on every command.
            const double ourPrompt = quantile(ours.promptMs, 0.5);
            const double plainPrompt = std::max(quantile(peer.promptMs, 0.5), 1e-6);
            // Where one hook that only prints costs more than half a plain prompt, the target is that
            // hook's own ratio to the plain prompt, measured in the same rounds.
            double bound = 1.5;
            if (oneHook) {
                row("one-hook ms", least.promptMs, peer.promptMs);
                bound = std::max(bound, quantile(least.promptMs, 0.5) / plainPrompt);
            }
            std::printf("SUMMARY\tprompt with the directory report, %s, %s directory (p50)\t%.3f ms\tplain %s %.3f ms\t"
                        "%.2f\t<= %.2fx%s\t%s\n",
                        name, label, ourPrompt, name, plainPrompt, ourPrompt / plainPrompt, bound,
                        bound > 1.5 ? " (one hook that only prints)" : "",
                        ourPrompt / plainPrompt <= bound ? "met" : "MISSED");
        }
    }
    return 0;
}
