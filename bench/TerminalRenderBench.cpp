// How fast the terminal view draws a full 200x50 screen of dense coloured text, against xterm
// drawing the same output under an X server in the same run.
//
//   terminal_render_bench [--frames N] [--xterm PATH] [--repeat N]
//
// Both sides draw through the same X server ($DISPLAY, an Xvfb from bench/terminal_render_bench.sh or
// scripts/bench), and both clocks stop when the X server has answered a request sent after the last
// frame. Ours: a 200x50 view in a window; each frame's bytes go into the emulator and the whole view is
// repainted into the window (every frame drawn, none skipped), then one round trip to the server.
// xterm gets every frame through `cat` in a 200x50 window; its time is the run with the payload minus
// a run without it, so start-up does not count, and it may skip frames it has no time to draw. Our
// drawing into an offscreen image is printed as well, for the drawing alone. The ratio is xterm's
// time per frame over ours (above 1: we are faster). Rounds interleave the two sides; medians.

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <xcb/xcb.h>

using namespace kestrova;

namespace {

constexpr int columns = 200;
constexpr int rows = 50;

// One frame: every cell rewritten, in words of 1-8 characters, each with its own colours: the
// 16 ANSI colours, the 256-colour palette, true colour, bold and plain text, as a busy full-screen
// program (a process monitor, a coloured listing) produces.
QByteArray makeFrame(std::mt19937& random, int frame)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:=+#%";
    QByteArray bytes;
    bytes.reserve(columns * rows * 12);
    for (int row = 0; row < rows; ++row) {
        bytes += "\x1b[" + QByteArray::number(row + 1) + ";1H";
        int column = 0;
        while (column < columns) {
            const int length = std::min(columns - column, 1 + static_cast<int>(random() % 8));
            switch (random() % 5) {
            case 0:
                bytes += "\x1b[0;" + QByteArray::number(30 + random() % 8) + "m";
                break;
            case 1:
                bytes += "\x1b[0;1;" + QByteArray::number(90 + random() % 8) + "m";
                break;
            case 2:
                bytes += "\x1b[0;38;5;" + QByteArray::number(random() % 256) + ";48;5;"
                    + QByteArray::number(232 + random() % 8) + "m";
                break;
            case 3:
                bytes += "\x1b[0;38;2;" + QByteArray::number(random() % 256) + ";" + QByteArray::number(random() % 256)
                    + ";" + QByteArray::number(random() % 256) + "m";
                break;
            default:
                bytes += "\x1b[0m";
                break;
            }
            for (int i = 0; i < length; ++i) {
                bytes += letters[(frame + column + i + static_cast<int>(random() % 7)) % (sizeof(letters) - 1)];
            }
            column += length;
        }
    }
    bytes += "\x1b[0m";
    return bytes;
}

// Waits until the X server has handled every request this process sent so far.
void roundTrip()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Seconds from starting xterm on `payload` until it has exited and the X server has answered a
// later request.
double runXterm(const QString& xterm, const QString& payload)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProgram(xterm);
    process.setArguments({QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(columns).arg(rows),
                          QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono:pixelsize=13"), QStringLiteral("+sb"),
                          QStringLiteral("-bg"), QStringLiteral("black"), QStringLiteral("-fg"),
                          QStringLiteral("gray90"), QStringLiteral("-e"), QStringLiteral("/bin/cat"), payload});
    process.start();
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    QProcess sync;
    sync.start(QStringLiteral("xdpyinfo"), {});
    sync.waitForFinished(10000);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    int repeat = 3;
    QString xterm;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option = argv[i];
        if (option == "--frames") {
            frames = std::max(1, atoi(argv[i + 1]));
        } else if (option == "--repeat") {
            repeat = std::max(1, atoi(argv[i + 1]));
        } else if (option == "--xterm") {
            xterm = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    const bool onScreen = !xterm.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", onScreen ? "xcb" : "offscreen");
    QApplication app(argc, argv);

    std::mt19937 random(20260101);
    std::vector<QByteArray> payload;
    qsizetype totalBytes = 0;
    for (int frame = 0; frame < frames; ++frame) {
        payload.push_back(makeFrame(random, frame));
        totalBytes += payload.back().size();
    }

    TerminalEmulatorView view;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    view.setTerminalFont(font);
    QColor background(17, 18, 24);
    view.setNativeBackgroundColor(background);
    const QSize cell = view.cellSize();
    const int scrollBar = view.width() - view.gridRect().width() - 4;
    view.resize(columns * cell.width() + 4 + scrollBar, rows * cell.height() + 4);
    view.show();
    if (view.emulator().columns() != columns || view.emulator().rows() != rows) {
        std::fprintf(stderr, "could not size the view to %dx%d (got %dx%d)\n", columns, rows, view.emulator().columns(),
                     view.emulator().rows());
        return 1;
    }
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);

    // Full repaints of an unchanging dense screen: the drawing alone.
    view.emulator().receive(payload[0]);
    view.render(&image);
    std::vector<double> repaintMs;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            view.render(&image);
        }
        repaintMs.push_back(timer.nsecsElapsed() / 1e6 / frames);
    }

    // Every frame parsed, then the whole screen drawn.
    std::vector<double> frameMs;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& frame : payload) {
            view.emulator().receive(frame);
            view.emulator().takeDamage();
            view.render(&image);
        }
        frameMs.push_back(timer.nsecsElapsed() / 1e6 / frames);
    }
    const double offscreen = median(frameMs);

    std::printf("terminal render bench: %dx%d cells (%dx%d px), %d frames of dense coloured text, %.0f KiB per frame\n",
                columns, rows, image.width(), image.height(), frames, totalBytes / 1024.0 / frames);
    std::printf("  kestrova view, full repaint into an image:         %7.3f ms  (%6.0f fps)\n", median(repaintMs),
                1000.0 / median(repaintMs));
    std::printf("  kestrova view, parse + full repaint into an image: %7.3f ms  (%6.0f fps)\n", offscreen,
                1000.0 / offscreen);

    if (!onScreen) {
        std::printf("  xterm and the on-screen run: skipped (give --xterm PATH and a DISPLAY, e.g. through "
                    "bench/terminal_render_bench.sh)\n");
        return 0;
    }
    QElapsedTimer exposing;
    exposing.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && exposing.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QTemporaryDir folder;
    const QString full = folder.filePath(QStringLiteral("frames.bin"));
    const QString empty = folder.filePath(QStringLiteral("empty.bin"));
    {
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        for (const QByteArray& frame : payload) {
            file.write(frame);
        }
        QFile none(empty);
        none.open(QIODevice::WriteOnly);
    }
    std::vector<double> oursMs;
    std::vector<double> xtermMs;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& frame : payload) {
            view.emulator().receive(frame);
            view.emulator().takeDamage();
            view.repaint();
        }
        roundTrip();
        oursMs.push_back(timer.nsecsElapsed() / 1e6 / frames);

        const double withPayload = runXterm(xterm, full);
        const double without = runXterm(xterm, empty);
        if (withPayload < 0 || without < 0) {
            std::fprintf(stderr, "xterm did not run\n");
            return 1;
        }
        xtermMs.push_back(std::max(0.0, withPayload - without) * 1000.0 / frames);
    }
    const double ours = median(oursMs);
    const double peer = median(xtermMs);
    std::printf("  kestrova window under Xvfb, parse + draw:         %7.3f ms  (%6.0f fps)\n", ours, 1000.0 / ours);
    std::printf("  xterm window under Xvfb, parse + draw:            %7.3f ms  (%6.0f fps)\n", peer, 1000.0 / peer);
    std::printf("  ratio xterm / kestrova (time per frame): %.2f\n", peer / ours);
    std::printf("SUMMARY\tterminal full-screen frame through X, 200x50\t%.2f ms\txterm %.2f ms\t%.2f\t<= xterm\t%s\n", ours,
                peer, ours / peer, ours <= peer ? "met" : "MISSED");
    return 0;
}
