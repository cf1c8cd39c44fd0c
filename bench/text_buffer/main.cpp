// The editor's text buffer on one large generated file (mixed LF and CRLF lines, some non-ASCII
// text), against real programs doing the nearest job on the same bytes:
//   - index:  building the line index of the decoded text, next to `wc -l` counting the file's lines;
//   - open:   reading the file, decoding UTF-8 and building the index, next to `wc -l` again;
//   - diff:   the prefix/suffix diff of two texts that differ in the middle, next to `cmp` of the two
//             files (which stops at the first difference);
//   - edit:   one edit applied to the buffer (the text replaced and the whole index rebuilt), next to
//             `wc -l`;
//   - edit(to:): the edit that turns the buffer's text into one edited in the middle, next to `cmp`.
// Each line prints both medians and the ratio ours / peer.
//
//   text_buffer [--megabytes N] [--runs R]

#include "../BenchTiming.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextDiff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace kestrova;

namespace {

using kestrova::bench::medianMilliseconds;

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

struct PeerRun {
    bool available = false;
    QByteArray output;
};

PeerRun runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {true, process.readAllStandardOutput()};
}

void printLine(const char* task, const char* peer, double theirs, double ours)
{
    std::printf("%-10s %-14s %9.2f ms   ours %9.2f ms   ratio ours/peer %.2f\n", task, peer, theirs, ours, ours / theirs);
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

    const QString wc = QStandardPaths::findExecutable(QStringLiteral("wc"));
    const QString cmp = QStandardPaths::findExecutable(QStringLiteral("cmp"));
    if (wc.isEmpty() || cmp.isEmpty()) {
        std::fprintf(stderr, "text_buffer needs wc (coreutils) and cmp (diffutils)\n");
        return 1;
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
    const QString changedPath = directory.filePath(QStringLiteral("changed.txt"));
    writeFile(changedPath, changedText.toUtf8());

    const TextBuffer buffer(text);
    const PeerRun count = runPeer(wc, {QStringLiteral("-l"), path});
    std::printf("text_buffer: %.1f MB of UTF-8, %lld UTF-16 units, %lld lines (wc -l: %s), median of %d runs\n",
                double(bytes.size()) / 1048576.0, qlonglong(buffer.utf16Length()), qlonglong(buffer.lineCount()),
                count.output.trimmed().split(' ').value(0).constData(), runs);

    const double wcTime = medianMilliseconds(runs, [&] { runPeer(wc, {QStringLiteral("-l"), path}); });
    const double cmpTime = medianMilliseconds(runs, [&] { runPeer(cmp, {QStringLiteral("-s"), path, changedPath}); });

    qint64 sink = 0;
    printLine("index", "wc -l", wcTime, medianMilliseconds(runs, [&] { sink += TextBuffer(text).lineCount(); }));
    printLine("open", "wc -l", wcTime, medianMilliseconds(runs, [&] {
                  QFile file(path);
                  file.open(QIODevice::ReadOnly);
                  sink += TextBuffer(QString::fromUtf8(file.readAll())).lineCount();
              }));

    printLine("diff", "cmp", cmpTime, medianMilliseconds(runs, [&] {
                  const std::optional<TextDiff> difference = TextDiffBuilder::diff(text, changedText);
                  sink += difference ? difference->range.location : 0;
              }));

    // A stream of small edits at random places; every one replaces the text and rebuilds the index.
    std::mt19937 random(7);
    TextBuffer edited = buffer;
    printLine("edit", "wc -l", wcTime, medianMilliseconds(runs, [&] {
                  const qint64 at = qint64(random() % quint64(edited.utf16Length()));
                  const EditorPosition position = edited.position(at);
                  const TextChange change = edited.apply(TextEdit(EditorRange(position, position), QStringLiteral("x\n")));
                  sink += change.afterTextLength;
              }));

    printLine("edit(to:)", "cmp", cmpTime, medianMilliseconds(runs, [&] {
                  const std::optional<TextEdit> edit = buffer.edit(changedText);
                  sink += edit ? edit->range.start.line : 0;
              }));

    if (sink == 42) {
        std::printf("\n");  // keeps the work observable
    }
    return 0;
}
