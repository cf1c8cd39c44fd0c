// The memory a file of 10,000,000 short lines (50 MB) costs the editor's text buffer, against vim holding
// the same file in the same run:
//   - ours: the heap the buffer takes for the file's text and its line index (by malloc's own count),
//     read as the editor reads a file (the bytes decoded, then the buffer made of the string), after 90
//     keys typed in the middle with a copy of the buffer kept from before them (as the undo history
//     keeps one); then the heap an autosave takes on top at its fullest (the frozen text encoded to
//     UTF-8 a chunk at a time and written out, as the save writes it), against one copy of the text;
//   - vim: `vim -u NONE -N -n -i NONE` on the file in a pseudo-terminal, its resident size once the
//     file is read and after the same 90 keys typed in insert mode.

#include "huge_file_memory.h"

#include "../BenchMemory.h"
#include "../BenchTiming.h"
#include "EditorEngine/FrozenTextUtf8.h"
#include "EditorEngine/TextBuffer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::bench {

namespace {

constexpr qint64 kLines = 10'000'000;
constexpr int kKeys = 90;

std::string megabytes(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", value);
    return text;
}

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toStdString() : std::string("?");
}

double residentMiBOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Reads what the pseudo-terminal holds, so that vim never waits on a full one.
void drain(int master)
{
    char buffer[65536];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
}

// Waits until the process's resident size has stayed within 0.5 MiB for a second, above `floor`.
double settledResident(pid_t pid, int master, double floor)
{
    QElapsedTimer waited;
    waited.start();
    double last = 0;
    int steady = 0;
    while (waited.elapsed() < 120'000) {
        drain(master);
        QThread::msleep(100);
        const double now = residentMiBOf(pid);
        steady = now > floor && std::abs(now - last) < 0.5 ? steady + 1 : 0;
        last = now;
        if (steady >= 10) {
            break;
        }
    }
    return last;
}

struct VimFigures {
    double shown = 0;
    double typed = 0;
};

std::optional<VimFigures> vimMemory(const QString& path)
{
    int master = -1;
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 120;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        const QByteArray file = QFile::encodeName(path);
        ::execlp("vim", "vim", "-u", "NONE", "-N", "-n", "-i", "NONE", file.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    VimFigures figures;
    figures.shown = settledResident(pid, master, 20);
    // To the middle of the file, then the keys in insert mode.
    const QByteArray keys = QByteArray::number(kLines / 2) + "Gi" + QByteArray(kKeys, 'x');
    for (const char key : keys) {
        (void)::write(master, &key, 1);
        drain(master);
    }
    figures.typed = settledResident(pid, master, figures.shown - 1);
    (void)::write(master, "\x1b:q!\r", 5);
    drain(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return figures;
}

} // namespace

void hugeFileMemory(const QString& directory, qint64& sink)
{
    const QString path = directory + QStringLiteral("/ten-million-lines.txt");
    {
        QByteArray chunk;
        for (int n = 0; n < 10'000; ++n) {
            chunk += QByteArray::number(n).rightJustified(4, '0') + '\n';
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::printf("huge file memory: cannot write %s\n", qPrintable(path));
            return;
        }
        for (qint64 written = 0; written < kLines; written += 10'000) {
            file.write(chunk);
        }
    }
    std::printf("\nhuge file memory: %lld lines of 5 bytes (50 MB); load %s\n", qlonglong(kLines),
                loadAverage().c_str());

    const double heapBefore = heapInUseMiB();
    double textAndIndex = 0;
    double typed = 0;
    double saving = 0;
    {
        TextBuffer buffer;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return;
            }
            buffer = TextBuffer(QString::fromUtf8(file.readAll()));
        }
        textAndIndex = heapInUseMiB() - heapBefore;
        const TextBuffer before = buffer;
        const qint64 middle = buffer.lineStartOffset(kLines / 2);
        for (int key = 0; key < kKeys; ++key) {
            buffer.replace(middle + key, 0, u"x");
        }
        typed = heapInUseMiB() - heapBefore;
        // The autosave's road: the frozen text's bytes made a chunk at a time and written out as they
        // come; what the heap holds on top of the text at its fullest, read as each chunk is handed on.
        const FrozenText frozen = buffer.frozenText();
        QFile saved(directory + QStringLiteral("/autosaved.txt"));
        double fullest = heapInUseMiB();
        qint64 written = 0;
        if (saved.open(QIODevice::WriteOnly)) {
            frozenutf8::write(frozen, {}, [&](QByteArrayView chunk) {
                fullest = std::max(fullest, heapInUseMiB());
                written += saved.write(chunk.data(), chunk.size());
                return true;
            });
        }
        saved.remove();
        saving = fullest - heapBefore - typed;
        sink += buffer.lineCount() + before.lineCount() + written;
    }
    const double textMiB = double(kLines * 5 * 2) / 1048576.0;
    std::printf("  ours: text and line index %.1f MiB once read, %.1f MiB after %d keys (a copy from before them "
                "kept); an autosave's bytes %.1f MiB on top (one copy of the text: %.1f MiB)\n",
                textAndIndex, typed, kKeys, saving, textMiB);
    const std::optional<VimFigures> vim = vimMemory(path);
    if (!vim) {
        std::printf("  vim could not be started; no ratio\n");
    } else {
        std::printf("  vim: %.1f MiB once read, %.1f MiB after the same keys\n", vim->shown, vim->typed);
        const double ratio = typed / vim->typed;
        summary("text and line index of 10,000,000 lines of 5 bytes, after " + std::to_string(kKeys) + " keys",
                megabytes(typed), "vim " + megabytes(vim->typed), ratio, "<= 2.0x");
    }
    summary("an autosave's memory over the text, 10,000,000 lines", megabytes(saving),
            "one copy of the text " + megabytes(textMiB), saving / textMiB, "<= 1.0x");
    QFile::remove(path);
}

} // namespace kestrova::bench
