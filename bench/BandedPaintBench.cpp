// A frame's large translucent paints of the window (the palette's backdrop over the whole window, a
// panel's glass as a gradient, the window's outline), painted as the toolkit's own calls and through
// bandedpaint, in interleaved rounds on one 1400x900 image; quiet, then with a spinning process per
// core started here. Reports each side's median wall time per frame and the CPU other threads of the
// process spent per frame (the toolkit's pool), and the ratio of the wall times.
//
//     banded_paint_bench [frames per round] [rounds]   (defaults 50 and 15)
#include "BenchTiming.h"
#include "Shell/ShellBandedPaint.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// CPU time of every thread of this process but the main one, in milliseconds.
double otherThreadsMilliseconds()
{
    const QString self = QString::number(::getpid());
    double total = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (stat.open(QIODevice::ReadOnly)) {
            total += stat.readAll().split(' ').value(0).toDouble() / 1e6;
        }
    }
    return total;
}

void paintFrame(QImage& image, bool banded)
{
    const QRect window = image.rect();
    const QRect panel(0, 44, 699, 856);
    QLinearGradient glass(panel.topLeft(), panel.bottomRight());
    glass.setColorAt(0, QColor(236, 239, 244, 150));
    glass.setColorAt(0.5, QColor(226, 232, 244, 140));
    glass.setColorAt(1, QColor(236, 239, 244, 130));
    const QColor backdrop(0, 0, 0, 61);
    const QColor edge(0, 0, 0, 64);
    QPainter painter(&image);
    if (banded) {
        bandedpaint::fillRect(painter, panel, glass);
        bandedpaint::fillRect(painter, window, backdrop);
        bandedpaint::fillRect(painter, QRect(0, 1, 1, window.height() - 2), edge);
        bandedpaint::fillRect(painter, QRect(window.right(), 1, 1, window.height() - 2), edge);
    } else {
        painter.fillRect(panel, glass);
        painter.fillRect(window, backdrop);
        painter.setPen(edge);
        painter.drawRect(window.adjusted(0, 0, -1, -1));
    }
}

struct Figures {
    double wall = 0;
    double others = 0;
};

std::vector<Figures> measure(int frames, int rounds)
{
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 242, 246));
    std::vector<std::vector<double>> wall(2), others(2);
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const double before = otherThreadsMilliseconds();
            wall[side].push_back(bench::elapsedMilliseconds([&] {
                for (int frame = 0; frame < frames; ++frame) {
                    paintFrame(image, side == 1);
                }
            }) / frames);
            others[side].push_back((otherThreadsMilliseconds() - before) / frames);
        }
    }
    return {{bench::median(wall[0]), bench::median(others[0])}, {bench::median(wall[1]), bench::median(others[1])}};
}

void report(const char* label, const std::vector<Figures>& figures)
{
    std::printf("%s: a frame's large translucent paints, 1400x900\n", label);
    std::printf("  toolkit's own calls %7.3f ms on this thread, %7.3f ms on others\n", figures[0].wall, figures[0].others);
    std::printf("  in bands            %7.3f ms on this thread, %7.3f ms on others\n", figures[1].wall, figures[1].others);
    bench::summary(std::string("banded translucent paints, ") + label, bench::milliseconds(figures[1].wall),
                   "toolkit's calls " + bench::milliseconds(figures[0].wall), figures[1].wall / figures[0].wall,
                   "<= 1.0x");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

    report("quiet", measure(frames, rounds));

    std::vector<pid_t> spinners;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) {
            }
        }
        if (pid > 0) {
            spinners.push_back(pid);
        }
    }
    ::sleep(1);
    const std::vector<Figures> loaded = measure(frames, rounds);
    for (pid_t pid : spinners) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    report("one spinning process per core", loaded);
    return 0;
}
