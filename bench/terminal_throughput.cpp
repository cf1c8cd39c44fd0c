// Terminal throughput: the same seeded payloads, fed in 4 KiB chunks, to
//   ours         our TerminalEmulator (libvterm's state layer driving our grid and scrollback ring)
//   state-noop   libvterm's state layer with callbacks that do nothing (the ceiling of our design)
//   screen       libvterm's own screen layer with a scrollback callback, its damage merged and taken
//                once at the end, as ours is
//   xterm.js     @xterm/headless under node (when node and the package are available)
// and the pseudo-terminal ceiling of this machine (raw and cooked `cat` of the payload through a
// pty), all measured in one run. Every round runs every side once (the node peer over all payloads
// in one process per round); the figures are medians of the rounds. Prints MB/s and our ratio to
// each peer. Not a test: no thresholds.
//
// Usage: terminal_throughput [--mb N] [--repeat N] [--xterm-script FILE] [--node-path DIR]
//                            [--fast-paths MASK] (ours with only these scanner fast paths, see
//                            TerminalFastPath; with --profile, to measure what each one gains)
//                            [--cpu-time] (processor time of the measuring thread, not wall time)
// (scripts/bench installs @xterm/headless into build/bench-node, where the defaults point.)

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalEmulator/TerminalUtf8.h"

#include <vterm.h>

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
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace kestrova;

namespace {

constexpr std::size_t ChunkSize = 4096;
unsigned fastPaths = AllFastPaths;
// With --cpu-time, the time is this thread's processor time: on a busy machine the only figure that
// compares runs made minutes apart.
bool cpuTime = false;

double seconds(const QElapsedTimer& timer, const timespec& cpuStart)
{
    if (!cpuTime) {
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec - cpuStart.tv_sec) + static_cast<double>(now.tv_nsec - cpuStart.tv_nsec) / 1e9;
}

struct Size {
    int columns;
    int rows;
};

struct Payload {
    std::string name;
    std::string bytes;
};

std::vector<Payload> makePayloads(std::size_t target)
{
    std::vector<Payload> payloads;
    std::mt19937 random(20261212);
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    Payload ascii{"scrolling ascii", {}};
    while (ascii.bytes.size() < target) {
        const int length = uniform(10, 120);
        for (int i = 0; i < length; ++i) {
            ascii.bytes += static_cast<char>(uniform(0x20, 0x7E));
        }
        ascii.bytes += "\r\n";
    }
    payloads.push_back(std::move(ascii));

    Payload sgr{"dense SGR", {}};
    while (sgr.bytes.size() < target) {
        for (int i = 0; i < 80; ++i) {
            switch (uniform(0, 3)) {
            case 0:
                sgr.bytes += "\x1b[" + std::to_string(30 + uniform(0, 7)) + "m";
                break;
            case 1:
                sgr.bytes += "\x1b[38;5;" + std::to_string(uniform(0, 255)) + ";48;5;" + std::to_string(uniform(0, 255)) + "m";
                break;
            case 2:
                sgr.bytes += "\x1b[38;2;" + std::to_string(uniform(0, 255)) + ";" + std::to_string(uniform(0, 255)) + ";"
                    + std::to_string(uniform(0, 255)) + "m";
                break;
            default:
                sgr.bytes += uniform(0, 1) ? "\x1b[1;4m" : "\x1b[0m";
                break;
            }
            sgr.bytes += static_cast<char>(uniform(0x21, 0x7E));
        }
        sgr.bytes += "\x1b[0m\r\n";
    }
    payloads.push_back(std::move(sgr));

    Payload moves{"cursor moves", {}};
    while (moves.bytes.size() < target) {
        moves.bytes += "\x1b[" + std::to_string(uniform(1, 50)) + ";" + std::to_string(uniform(1, 200)) + "H";
        const int length = uniform(1, 8);
        for (int i = 0; i < length; ++i) {
            moves.bytes += static_cast<char>(uniform(0x21, 0x7E));
        }
    }
    payloads.push_back(std::move(moves));

    Payload wide{"CJK and emoji", {}};
    while (wide.bytes.size() < target) {
        const int length = uniform(10, 60);
        for (int i = 0; i < length; ++i) {
            const int kind = uniform(0, 9);
            if (kind < 6) {
                appendUtf8(wide.bytes, static_cast<char32_t>(uniform(0x4E00, 0x9FFF)));
            } else if (kind < 8) {
                appendUtf8(wide.bytes, static_cast<char32_t>(uniform(0x1F600, 0x1F64F)));
            } else {
                wide.bytes += static_cast<char>(uniform(0x21, 0x7E));
            }
        }
        wide.bytes += "\r\n";
    }
    payloads.push_back(std::move(wide));

    // Letters with two combining marks, each cluster different from the 650,000 before it, in long
    // wrapped lines: the screen and the scrollback hold more distinct clusters than the emulator's
    // cluster table starts with.
    Payload clusters{"distinct clusters", {}};
    std::uint32_t next = 0;
    while (clusters.bytes.size() < target) {
        const int length = uniform(1000, 4000);
        for (int i = 0; i < length; ++i, ++next) {
            const std::uint32_t n = next % (52u * 112u * 112u);
            const std::uint32_t letter = n % 52u;
            clusters.bytes += static_cast<char>(letter < 26 ? 'a' + letter : 'A' + letter - 26);
            appendUtf8(clusters.bytes, static_cast<char32_t>(0x300 + (n / 52u) % 112u));
            appendUtf8(clusters.bytes, static_cast<char32_t>(0x300 + n / (52u * 112u)));
        }
        clusters.bytes += "\r\n";
    }
    payloads.push_back(std::move(clusters));
    return payloads;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Feed>
double measure(const std::string& bytes, int repeat, Feed&& makeAndFeed)
{
    std::vector<double> rates;
    for (int run = 0; run < repeat; ++run) {
        timespec cpuStart{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        QElapsedTimer timer;
        timer.start();
        makeAndFeed();
        rates.push_back(static_cast<double>(bytes.size()) / 1e6 / seconds(timer, cpuStart));
    }
    return median(std::move(rates));
}

double runOurs(const std::string& bytes, Size size, int repeat)
{
    return measure(bytes, repeat, [&] {
        TerminalEmulator emulator(size.columns, size.rows);
        TerminalEmulatorInternals::of(emulator).fastPaths = fastPaths;
        for (std::size_t offset = 0; offset < bytes.size(); offset += ChunkSize) {
            const std::size_t length = std::min(ChunkSize, bytes.size() - offset);
            emulator.receive(QByteArrayView(bytes.data() + offset, static_cast<qsizetype>(length)));
        }
        // What a renderer would do once per frame; here once at the end.
        (void)emulator.takeDamage();
    });
}

int noopGlyph(VTermGlyphInfo*, VTermPos, void*) { return 1; }
int noopMoveCursor(VTermPos, VTermPos, int, void*) { return 1; }
int noopScrollRect(VTermRect, int, int, void*) { return 1; }
int noopMoveRect(VTermRect, VTermRect, void*) { return 1; }
int noopErase(VTermRect, int, void*) { return 1; }
int noopInitPen(void*) { return 1; }
int noopPenAttr(VTermAttr, VTermValue*, void*) { return 1; }
int noopTermProp(VTermProp, VTermValue*, void*) { return 1; }
int noopBell(void*) { return 1; }
int noopResize(int, int, VTermPos*, void*) { return 1; }
int noopLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

double runStateNoop(const std::string& bytes, Size size, int repeat)
{
    static const VTermStateCallbacks callbacks = {
        noopGlyph, noopMoveCursor, noopScrollRect, noopMoveRect, noopErase, noopInitPen,
        noopPenAttr, noopTermProp, noopBell, noopResize, noopLineInfo,
    };
    return measure(bytes, repeat, [&] {
        VTerm* vt = vterm_new(size.rows, size.columns);
        vterm_set_utf8(vt, 1);
        VTermState* state = vterm_obtain_state(vt);
        vterm_state_set_callbacks(state, &callbacks, nullptr);
        vterm_state_reset(state, 1);
        for (std::size_t offset = 0; offset < bytes.size(); offset += ChunkSize) {
            vterm_input_write(vt, bytes.data() + offset, std::min(ChunkSize, bytes.size() - offset));
        }
        vterm_free(vt);
    });
}

// A scrollback for the screen layer: the pushed cells are copied into a ring of 500 lines.
struct ScreenScrollback {
    std::vector<std::vector<VTermScreenCell>> lines = std::vector<std::vector<VTermScreenCell>>(500);
    std::size_t next = 0;
};

int screenDamage(VTermRect, void*) { return 1; }
int screenPushLine(int columns, const VTermScreenCell* cells, void* user)
{
    auto* scrollback = static_cast<ScreenScrollback*>(user);
    auto& line = scrollback->lines[scrollback->next];
    line.assign(cells, cells + columns);
    scrollback->next = (scrollback->next + 1) % scrollback->lines.size();
    return 1;
}

double runScreen(const std::string& bytes, Size size, int repeat)
{
    VTermScreenCallbacks callbacks{};
    callbacks.damage = screenDamage;
    callbacks.sb_pushline = screenPushLine;
    return measure(bytes, repeat, [&] {
        ScreenScrollback scrollback;
        VTerm* vt = vterm_new(size.rows, size.columns);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, &scrollback);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (std::size_t offset = 0; offset < bytes.size(); offset += ChunkSize) {
            vterm_input_write(vt, bytes.data() + offset, std::min(ChunkSize, bytes.size() - offset));
        }
        // What a renderer would do once per frame; here once at the end, as for ours.
        vterm_screen_flush_damage(screen);
        vterm_free(vt);
    });
}

// How fast this machine moves the payload through a pseudo-terminal: `cat` writes it to the
// terminal, we read the master and throw it away. Raw: no output processing; cooked: the default
// line discipline (newline translation).
double runPty(const QString& file, qint64 fileSize, bool raw, int repeat)
{
    const QByteArray path = QFile::encodeName(file);
    std::vector<double> rates;
    for (int run = 0; run < repeat; ++run) {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            return 0;
        }
        termios mode{};
        ::tcgetattr(slave, &mode);
        if (raw) {
            ::cfmakeraw(&mode);
        } else {
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
        ::tcsetattr(slave, TCSANOW, &mode);
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(slave, 1);
            ::close(master);
            ::close(slave);
            ::execl("/bin/cat", "cat", path.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(slave);
        std::vector<char> buffer(64 * 1024);
        qint64 total = 0;
        for (;;) {
            const ssize_t count = ::read(master, buffer.data(), buffer.size());
            if (count > 0) {
                total += count;
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            break; // EIO: cat closed the terminal
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        ::close(master);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (total >= fileSize) {
            rates.push_back(static_cast<double>(fileSize) / 1e6 / seconds);
        }
    }
    return median(std::move(rates));
}

// Runs the xterm.js peer once for every payload and size (`repeat` runs each, their median); returns
// MB/s by job index.
std::map<std::string, double> runXterm(const QString& script, const QString& nodePath, const QStringList& jobs, int repeat)
{
    std::map<std::string, double> results;
    if (script.isEmpty() || !QFile::exists(script)) {
        std::fprintf(stderr, "xterm.js peer not run: no script at %s\n", qPrintable(script));
        return results;
    }
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!nodePath.isEmpty()) {
        environment.insert(QStringLiteral("NODE_PATH"), nodePath);
    }
    node.setProcessEnvironment(environment);
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{script, QString::number(repeat)};
    arguments += jobs;
    node.start(QStringLiteral("node"), arguments);
    if (!node.waitForFinished(30 * 60 * 1000) || node.exitCode() != 0) {
        std::fprintf(stderr, "xterm.js peer did not run (is @xterm/headless installed?)\n");
        return results;
    }
    for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
        // "<index> <mbps>"
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2) {
            results[fields[0].toStdString()] = fields[1].toDouble();
        }
    }
    return results;
}

QString argumentValue(const QStringList& arguments, const QString& name, const QString& fallback = {})
{
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : fallback;
}

QString cell(double value)
{
    return value > 0 ? QString::asprintf("%8.1f", value) : QStringLiteral("       -");
}

QString ratio(double ours, double peer)
{
    return peer > 0 ? QString::asprintf("%7.2fx", ours / peer) : QStringLiteral("       -");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const std::size_t megabytes = argumentValue(arguments, QStringLiteral("--mb"), QStringLiteral("16")).toUInt();
    const int repeat = std::max(1, argumentValue(arguments, QStringLiteral("--repeat"), QStringLiteral("3")).toInt());
    const QString xtermScript = argumentValue(arguments, QStringLiteral("--xterm-script"), QStringLiteral(KESTROVA_XTERM_SCRIPT));
    const QString nodePath = argumentValue(arguments, QStringLiteral("--node-path"), QStringLiteral(KESTROVA_NODE_PATH));

    cpuTime = arguments.contains(QStringLiteral("--cpu-time"));
    fastPaths = argumentValue(arguments, QStringLiteral("--fast-paths"), QString::number(AllFastPaths)).toUInt();
    const std::vector<Payload> payloads = makePayloads(megabytes * 1024 * 1024);
    // --profile <payload index> <columns>: only our emulator, for a profiler (--profile-noop: only
    // the no-op state layer).
    qsizetype profile = arguments.indexOf(QStringLiteral("--profile"));
    const qsizetype profileNoop = arguments.indexOf(QStringLiteral("--profile-noop"));
    if (profile < 0) {
        profile = profileNoop;
    }
    if (profile >= 0 && profile + 2 < arguments.size()) {
        const Payload& payload = payloads.at(arguments.at(profile + 1).toUInt());
        const int columns = arguments.at(profile + 2).toInt();
        const Size size{columns, columns == 80 ? 24 : 50};
        const double mbps = profileNoop >= 0 ? runStateNoop(payload.bytes, size, repeat) : runOurs(payload.bytes, size, repeat);
        std::printf("%s %d columns: %.1f MB/s\n", payload.name.c_str(), columns, mbps);
        return 0;
    }
    const std::vector<Size> sizes = {{80, 24}, {200, 50}};

    QTemporaryDir directory;
    QStringList jobs;
    std::vector<QString> files;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const QString file = directory.filePath(QStringLiteral("payload-%1").arg(i));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(payloads[i].bytes.data(), static_cast<qint64>(payloads[i].bytes.size())) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        files.push_back(file);
        for (const Size& size : sizes) {
            jobs << QStringLiteral("%1:%2:%3").arg(file).arg(size.columns).arg(size.rows);
        }
    }
    const std::vector<Payload>& all = payloads;
    std::printf("Terminal throughput, MB/s (medians of %d interleaved rounds, %zu MiB per payload, fed in 4 KiB chunks)\n\n",
                repeat, megabytes);
    // Every round: the in-process sides on every payload and size, the pseudo-terminal, then the node
    // peer over every job.
    const std::size_t jobCount = all.size() * sizes.size();
    std::vector<std::vector<double>> ours(jobCount), noop(jobCount), screen(jobCount), xtermRuns(jobCount);
    std::vector<std::vector<double>> rawPty(all.size()), cookedPty(all.size());
    bool xtermRan = false;
    for (int round = 0; round < repeat; ++round) {
        std::size_t job = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const Size& size : sizes) {
                ours[job].push_back(runOurs(all[i].bytes, size, 1));
                noop[job].push_back(runStateNoop(all[i].bytes, size, 1));
                screen[job].push_back(runScreen(all[i].bytes, size, 1));
                ++job;
            }
            rawPty[i].push_back(runPty(files[i], static_cast<qint64>(all[i].bytes.size()), true, 1));
            cookedPty[i].push_back(runPty(files[i], static_cast<qint64>(all[i].bytes.size()), false, 1));
        }
        const std::map<std::string, double> xterm = runXterm(xtermScript, nodePath, jobs, 1);
        xtermRan = xtermRan || !xterm.empty();
        for (std::size_t index = 0; index < jobCount; ++index) {
            if (const auto found = xterm.find(std::to_string(index)); found != xterm.end()) {
                xtermRuns[index].push_back(found->second);
            }
        }
    }

    std::printf("%-16s %-7s %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s\n", "payload", "size", "ours", "noop", "screen",
                "xterm.js", "pty raw", "pty cook", "/noop", "/screen", "/xterm", "/cooked");
    std::size_t job = 0;
    double worstNoop = 1e9;
    double worstNoopFloor = 0;
    double worstScreen = 1e9;
    double worstScreenOurs = 0;
    double worstScreenPeer = 0;
    std::string worstName;
    std::string worstScreenName;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const Size& size : sizes) {
            const double o = median(ours[job]);
            const double n = median(noop[job]);
            const double s = median(screen[job]);
            const double x = median(xtermRuns[job]);
            const double cooked = median(cookedPty[i]);
            const QString sizeText = QStringLiteral("%1x%2").arg(size.columns).arg(size.rows);
            std::printf("%-16s %-7s %s %s %s %s %s %s | %s %s %s %s\n", all[i].name.c_str(), qPrintable(sizeText),
                        qPrintable(cell(o)), qPrintable(cell(n)), qPrintable(cell(s)), qPrintable(cell(x)),
                        qPrintable(cell(median(rawPty[i]))), qPrintable(cell(cooked)), qPrintable(ratio(o, n)),
                        qPrintable(ratio(o, s)), qPrintable(ratio(o, x)), qPrintable(ratio(o, cooked)));
            if (n > 0 && o / n < worstNoop) {
                worstNoop = o / n;
                // The library's own screen layer against its own parser on the same payload: what keeping
                // the cells costs a core built on that parser, the floor of this row.
                worstNoopFloor = s / n;
                worstName = all[i].name + " " + sizeText.toStdString();
            }
            if (s > 0 && o / s < worstScreen) {
                worstScreen = o / s;
                worstScreenOurs = o;
                worstScreenPeer = s;
                worstScreenName = all[i].name + " " + sizeText.toStdString();
            }
            ++job;
        }
    }
    std::fflush(stdout);
    // The no-op state layer parses and keeps nothing: the ceiling of parsing, not the same work
    // (for distinct clusters above all: ours keeps every one findable, it drops them). The screen
    // layer does the same work as ours: it keeps every cell's characters (combining ones included)
    // and a scrollback.
    if (worstScreen < 1e9) {
        std::printf("SUMMARY\tterminal core, worst payload (%s), ours/libvterm screen layer (the same work)\t%.1f MB/s\t"
                    "libvterm screen layer %.1f MB/s\t%.2f\t>= 1.0x\t%s\n",
                    worstScreenName.c_str(), worstScreenOurs, worstScreenPeer, worstScreen,
                    worstScreen >= 1.0 ? "met" : "MISSED");
    }
    if (worstNoop < 1e9) {
        // Against the parser alone the target is what the library's own screen layer reaches on the
        // same payload (keeping what is parsed is work a parser alone does not do), or 0.9x where the
        // screen layer does better than that.
        const double bound = worstNoopFloor > 0 ? std::min(0.9, worstNoopFloor) : 0.9;
        std::printf("SUMMARY\tterminal core, worst payload (%s), ours/no-op state layer (parsing alone, nothing kept)\t%.2fx\t"
                    "libvterm screen layer %.2fx\t-\t>= %.2fx%s\t%s\n",
                    worstName.c_str(), worstNoop, worstNoopFloor, bound,
                    bound < 0.9 ? " (the library's screen layer)" : "", worstNoop >= bound ? "met" : "MISSED");
    }
    if (!xtermRan) {
        std::printf("(the xterm.js column is empty: its node peer did not run)\n");
    }
    return 0;
}
