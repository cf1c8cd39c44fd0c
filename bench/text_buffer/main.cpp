// The editor's text buffer on one large generated file (mixed LF and CRLF lines, some non-ASCII
// text), against the physical limit of the same job on the same bytes, in this process:
//   - index:  building the line index of the decoded text, next to memchr finding every LF of the
//             file's bytes;
//   - open:   reading the file, decoding UTF-8 and building the index, next to reading the file and
//             the memchr scan;
//   - diff:   the prefix/suffix diff of two texts that differ in the middle, next to memcmp of the
//             two texts' UTF-16 buffers;
//   - edit, middle: one line inserted in the middle of the text and taken out again (each a buffer
//             edit: text replaced, line index brought up to date), next to two references on a plain
//             UTF-16 array of the same text: the memmove an insertion into contiguous storage must do
//             (the units after the edit moved by the inserted length), and an insertion into a gap
//             already at the edit (the inserted units copied, nothing moved), the least any buffer
//             does;
//   - key after an autosave: the key typed while a save encodes the frozen text it took, next to the
//             same key with no save;
//   - edit(text): the edit that turns the buffer's text into one edited in the middle, next to memcmp;
//   - huge file memory (huge_file_memory.cpp): the buffer's text and line index for 10,000,000 lines,
//             next to vim holding the same file, and what an autosave takes on top.
// No editor data structure (piece table, rope) is packaged as a library to run here. Rounds
// interleave ours and the reference; medians, with the ratio ours / reference. Processes it runs: this
// one alone.
//
//   text_buffer [--megabytes N] [--runs R] [--no-memory]

#include "../BenchTiming.h"
#include "huge_file_memory.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextDiff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace kestrova;

namespace {

using kestrova::bench::interleavedMedians;

// Lines of 0 to 120 characters: ASCII words, now and then a word with accents or a CJK pair; about
// one line in three ends in CRLF, the rest in LF.
QByteArray generate(qint64 bytes)
{
    const char* words[] = {"alpha", "beta", "gamma", "return", "value", "struct", "const", "int",
                           "for", "while", "if", "else", "kestrel", "the", "\xC3\xA9t\xC3\xA9", "\xE6\x96\x87\xE5\xAD\x97"};
    std::mt19937 random(42);
    QByteArray text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        const int length = int(random() % 121);
        const qsizetype lineStart = text.size();
        while (text.size() - lineStart < length) {
            text += words[random() % 16];
            text += ' ';
        }
        text += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

void printLine(const char* task, const char* reference, double theirs, double ours)
{
    std::printf("%-13s %-22s %10.4f ms   ours %10.4f ms   ratio ours/reference %.2f\n", task, reference, theirs, ours,
                ours / theirs);
}

// Lines found by memchr over the bytes.
qint64 countLines(const QByteArray& bytes)
{
    qint64 lines = 0;
    const char* at = bytes.constData();
    const char* end = at + bytes.size();
    while (const void* found = std::memchr(at, '\n', size_t(end - at))) {
        ++lines;
        at = static_cast<const char*>(found) + 1;
    }
    return lines;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 64;
    int runs = 7;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--megabytes")) {
            megabytes = arguments[i + 1].toLongLong();
        } else if (arguments[i] == QStringLiteral("--runs")) {
            runs = arguments[i + 1].toInt();
        }
    }

    QTemporaryDir directory;
    const QByteArray bytes = generate(megabytes * 1024 * 1024);
    const QString path = directory.filePath(QStringLiteral("text.txt"));
    writeFile(path, bytes);
    const QString text = QString::fromUtf8(bytes);

    // The second file differs from the first in one character in the middle of a line.
    QString changedText = text;
    qsizetype middle = changedText.size() / 2;
    while (changedText[middle] == u'\r' || changedText[middle] == u'\n' || changedText[middle].isSurrogate()) {
        ++middle;
    }
    changedText[middle] = changedText[middle] == u'#' ? u'%' : u'#';

    const TextBuffer buffer(text);
    std::printf("text_buffer: %.1f MB of UTF-8, %lld UTF-16 units, %lld lines (memchr: %lld LF), medians of %d "
                "interleaved rounds\n",
                double(bytes.size()) / 1048576.0, qlonglong(buffer.utf16Length()), qlonglong(buffer.lineCount()),
                qlonglong(countLines(bytes)), runs);

    qint64 sink = 0;
    const auto pair = [&](const std::function<void()>& ours, const std::function<void()>& reference) {
        ours();
        reference();
        return interleavedMedians(runs, {ours, reference});
    };
    const auto memchrScan = [&] { sink += countLines(bytes); };
    std::vector<double> t = pair([&] { sink += TextBuffer(text).lineCount(); }, memchrScan);
    printLine("index", "memchr LF scan", t[1], t[0]);

    t = pair(
        [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            sink += TextBuffer(QString::fromUtf8(file.readAll())).lineCount();
        },
        [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            sink += countLines(file.readAll());
        });
    printLine("open", "read + memchr", t[1], t[0]);

    const auto memcmpTexts = [&] {
        sink += std::memcmp(text.constData(), changedText.constData(), size_t(text.size()) * sizeof(QChar));
    };
    t = pair(
        [&] {
            const std::optional<TextDiff> difference = TextDiffBuilder::diff(text, changedText);
            sink += difference ? difference->range.location : 0;
        },
        memcmpTexts);
    printLine("diff", "memcmp", t[1], t[0]);

    // A line put in the middle of the text and taken out again: two edits per round, each timed.
    TextBuffer edited = buffer;
    edited.apply(TextEdit(EditorRange(EditorPosition(1, 1), EditorPosition(1, 1)), QString())); // own copy
    const EditorPosition at(edited.lineCount() / 2, 1);
    const QString insertedLine = QStringLiteral("inserted line\n");
    const size_t insertedUnits = size_t(insertedLine.size());
    // The references' array: the text with room for the inserted line at its end, and a gap of that
    // size at the edit's offset in a second one.
    const size_t editOffset = size_t(edited.offset(at));
    std::vector<char16_t> contiguous(size_t(text.size()) + insertedUnits);
    std::memcpy(contiguous.data(), text.constData(), size_t(text.size()) * sizeof(char16_t));
    std::vector<char16_t> gapped(size_t(text.size()) + insertedUnits);
    std::memcpy(gapped.data(), text.constData(), editOffset * sizeof(char16_t));
    std::memcpy(gapped.data() + editOffset + insertedUnits, text.constData() + editOffset,
                (size_t(text.size()) - editOffset) * sizeof(char16_t));
    std::vector<double> insertTimes;
    std::vector<double> removeTimes;
    std::vector<double> moveTimes;
    std::vector<double> gapTimes;
    for (int round = 0; round < std::max(runs, 3); ++round) {
        insertTimes.push_back(kestrova::bench::elapsedMilliseconds([&] {
            sink += edited.apply(TextEdit(EditorRange(at, at), insertedLine)).afterTextLength;
        }));
        removeTimes.push_back(kestrova::bench::elapsedMilliseconds([&] {
            const EditorPosition end(at.line + 1, 1);
            sink += edited.apply(TextEdit(EditorRange(at, end), QString())).afterTextLength;
        }));
        // Contiguous storage: the units after the offset move up by the insertion (and back down on
        // removal, not timed), then the inserted units are written.
        moveTimes.push_back(kestrova::bench::elapsedMilliseconds([&] {
            std::memmove(contiguous.data() + editOffset + insertedUnits, contiguous.data() + editOffset,
                         (size_t(text.size()) - editOffset) * sizeof(char16_t));
            std::memcpy(contiguous.data() + editOffset, insertedLine.constData(), insertedUnits * sizeof(char16_t));
        }));
        std::memmove(contiguous.data() + editOffset, contiguous.data() + editOffset + insertedUnits,
                     (size_t(text.size()) - editOffset) * sizeof(char16_t));
        gapTimes.push_back(kestrova::bench::elapsedMilliseconds([&] {
            std::memcpy(gapped.data() + editOffset, insertedLine.constData(), insertedUnits * sizeof(char16_t));
        }));
        sink += contiguous[size_t(round)] + gapped[editOffset + size_t(round)];
    }
    const double insert = kestrova::bench::median(insertTimes);
    const double remove = kestrova::bench::median(removeTimes);
    const double moveTime = kestrova::bench::median(moveTimes);
    const double gapTime = std::max(kestrova::bench::median(gapTimes), 1e-6);
    printLine("edit, middle", "memmove of the tail", moveTime, insert);
    printLine("edit, middle", "insertion into a gap", gapTime, insert);
    printLine("undo, middle", "memmove of the tail", moveTime, remove);
    if (edited.storage() != text) {
        std::printf("the edits did not give the text back\n");
    }
    // Against the least any buffer does for the edit: the inserted units copied into a gap already
    // there (the memmove of contiguous storage is above, in the body).
    const auto microseconds = [](double ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f us", ms * 1000.0);
        return std::string(text);
    };
    // The row's reference is what an editor holding the text in one array does for the same key (moves
    // the tail); the gap's figure above is the least any buffer could do, for scale.
    kestrova::bench::summary("edit in the middle of " + std::to_string(megabytes) + " MB", microseconds(insert),
                             "memmove of the tail " + microseconds(moveTime), insert / std::max(moveTime, 1e-6),
                             "<= 1.0x");

    // A key typed in the middle right after an autosave went out, as the editor saves: the save takes
    // the buffer's frozen text (no unit copied) and a worker encodes it to UTF-8 while the key is typed;
    // the key then edits a buffer whose pieces the save holds. Timed: taking the frozen text, and the
    // key after it while the worker encodes, against the same key with no save.
    {
        TextBuffer typed = buffer;
        typed.apply(TextEdit(EditorRange(EditorPosition(1, 1), EditorPosition(1, 1)), QString())); // own copy
        const qint64 middleOffset = typed.utf16Length() / 2;
        typed.replace(middleOffset, 0, u"x"); // the pieces at the caret, as typing leaves them
        std::vector<double> freezes, keyAfterSave, keyAlone, encodes;
        for (int round = 0; round < runs; ++round) {
            keyAlone.push_back(kestrova::bench::elapsedMilliseconds([&] { typed.replace(middleOffset, 0, u"z"); }));
            FrozenText frozen;
            freezes.push_back(kestrova::bench::elapsedMilliseconds([&] { frozen = typed.frozenText(); }));
            qint64 encoded = 0;
            QElapsedTimer encodeTimer;
            encodeTimer.start();
            std::thread worker([&] {
                const std::optional<QByteArray> bytes = frozen.toUtf8();
                encoded = bytes ? bytes->size() : -1;
                encodes.push_back(double(encodeTimer.nsecsElapsed()) / 1e6);
            });
            keyAfterSave.push_back(kestrova::bench::elapsedMilliseconds([&] { typed.replace(middleOffset, 0, u"y"); }));
            worker.join();
            sink += encoded;
        }
        const double saveKey = kestrova::bench::median(keyAfterSave);
        const double aloneKey = std::max(kestrova::bench::median(keyAlone), 1e-6);
        std::printf("%-13s frozen text taken %9.4f ms, then the key %9.4f ms while the save encodes (%.1f ms); "
                    "no save: key %9.4f ms\n",
                    "key after save", kestrova::bench::median(freezes), saveKey, kestrova::bench::median(encodes),
                    aloneKey);
        kestrova::bench::summary("key after an autosave, " + std::to_string(megabytes) + " MB",
                                 microseconds(saveKey), "the same key with no save " + microseconds(aloneKey),
                                 saveKey / aloneKey, "<= 1.5x");
    }

    t = pair(
        [&] {
            const std::optional<TextEdit> edit = buffer.edit(changedText);
            sink += edit ? edit->range.start.line : 0;
        },
        memcmpTexts);
    printLine("edit(text)", "memcmp", t[1], t[0]);

    if (!arguments.contains(QStringLiteral("--no-memory"))) {
        kestrova::bench::hugeFileMemory(directory.path(), sink);
    }

    if (sink == 42) {
        std::printf("\n");  // keeps the work observable
    }
    return 0;
}
