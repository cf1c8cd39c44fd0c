// How long the source-control tab takes to show a large change list: a state of 10,000 changed
// files in two repositories is written to a shown GitPanelView, and the time runs until its first
// paint has ended (the rows are built, laid out and the visible ones drawn). The target is under
// 200 ms. This is a paint of our own view, so there is no peer program to run beside it: the figure
// is printed next to its target.
//
//   git_panel_view [--runs N]
//
// Runs on the offscreen platform unless a display is set, so scripts/bench can run it anywhere.

#include "../BenchTiming.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/WorkspacePanelCommandBus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

constexpr double targetMilliseconds = 200;

GitRepositorySection section(const QString& name, int files)
{
    GitRepositorySection section;
    section.id = GitRepositoryID{name};
    section.snapshot.repository.workspaceURL = QUrl::fromLocalFile(QStringLiteral("/srv/bench/") + name);
    section.snapshot.repository.rootURL = section.snapshot.repository.workspaceURL;
    section.snapshot.repository.currentBranch = QStringLiteral("main");
    section.snapshot.repository.state = GitRepositoryState::active();
    section.snapshot.resources.reserve(files);
    for (int i = 0; i < files; ++i) {
        GitChangedResource resource;
        // Mostly untracked files, as a build folder left out of the ignore file gives.
        const int kind = i % 10;
        resource.group = kind == 0 ? GitResourceGroup::staged
                                   : (kind < 3 ? GitResourceGroup::changes : GitResourceGroup::untracked);
        resource.status = kind == 0 ? GitChangeStatus::added
                                    : (kind < 3 ? GitChangeStatus::modified : GitChangeStatus::untracked);
        resource.path = QStringLiteral("generated/module%1/source_%2.cpp").arg(i / 100).arg(i);
        resource.additions = kind < 3 ? i % 97 : 0;
        resource.deletions = kind < 3 ? i % 13 : 0;
        section.snapshot.resources.append(resource);
    }
    return section;
}

double runOnce(const GitWorkspaceSnapshot& snapshot)
{
    auto bus = std::make_shared<WorkspacePanelCommandBus>([](const WorkspacePanelCommand&) { });
    GitPanelStore store(GitPanelState{}, bus);
    GitPanelView view(&store, nullptr, std::nullopt);
    view.resize(300, 900);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    // The view rebuilds and lays out its rows as the state changes; repaint() draws the whole window
    // (the list's visible rows included) before it returns.
    store.applyWorkspaceSnapshot(snapshot, QStringLiteral("Ready"));
    view.repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform's notes about window hints are noise here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QStringLiteral("propagateSizeHints"))) {
            std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(message));
        }
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int runs = 7;
    const QStringList arguments = app.arguments();
    const qsizetype runsAt = arguments.indexOf(QStringLiteral("--runs"));
    if (runsAt >= 0 && runsAt + 1 < arguments.size()) {
        runs = std::max(1, arguments.at(runsAt + 1).toInt());
    }

    const GitWorkspaceSnapshot snapshot{{section(QStringLiteral("app"), 6000), section(QStringLiteral("lib"), 4000)}};
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(runOnce(snapshot));
    }
    // The first run pays for what a fresh process pays once (fonts, the style, the icons).
    const double first = times.front();
    std::sort(times.begin(), times.end());
    const double median = times.at(times.size() / 2);
    std::printf("git_panel_view: 10000 changed files in 2 repositories, state written to first paint ended\n");
    std::printf("  first run %.1f ms; then median %.1f ms (best %.1f, worst %.1f; %d runs, %s platform)\n", first,
                median, times.front(), times.back(), runs, qPrintable(QGuiApplication::platformName()));
    const double worst = std::max(first, median);
    std::printf("  target < %.0f ms: %s (the slower of the two is %.2f of the target)\n", targetMilliseconds,
                worst < targetMilliseconds ? "met" : "missed", worst / targetMilliseconds);
    kestrova::bench::summary("source control, 10,000 changed files to the first paint (the slower of first and median)",
                             kestrova::bench::milliseconds(worst), "-", 0.0, "< 200 ms",
                             worst < targetMilliseconds ? "met" : "MISSED");
    return 0;
}
