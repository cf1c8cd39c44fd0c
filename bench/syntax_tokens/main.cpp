// The editor's syntax colouring (the standard tokenizer: regex rules per line over the standard
// grammars) on large generated C++ and Python files, against pygmentize (python3-pygments)
// tokenising the same file in the same run. pygmentize writes its null formatter's output to
// /dev/null; its start-up (an empty file of the same language) is timed too and printed, with the
// ratio against its time less that start-up.
//
// And against KSyntaxHighlighting's command-line highlighter (kate-syntax-highlighter, Debian's
// libkf5syntaxhighlighting-tools), a C++ highlighter, writing ANSI-coloured output of the same file
// to /dev/null; its start-up is timed the same way. Lines per second for both, with ours / its time.
//
// Also printed: the time of the request the text view actually makes, one screen of 80 lines.
//
//   syntax_tokens [--megabytes N] [--runs R]

#include "../BenchTiming.h"
#include "EditorEngine/SyntaxTokenPipeline.h"
#include "EditorEngine/TextBuffer.h"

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

// Functions of 6 to 20 lines: declarations, calls, string literals, numbers, comments; one comment
// in twenty has non-ASCII text, and now and then a line is long.
QByteArray generateCpp(qint64 bytes)
{
    // A fixed seed makes the generated text repeat from run to run, so timings of the same build
    // are taken on the same input. Adding, removing or reordering a draw changes everything
    // generated after it.
    std::mt19937 random(42);
    // The moduli used below (7 types, 8 names, 6 calls) are the lengths of these arrays. Change
    // both together, or an index runs past the end or an entry is never picked.
    const char* types[] = {"int", "std::size_t", "double", "QString", "Widget", "bool", "auto"};
    const char* names[] = {"count", "width", "value", "offset", "total", "index", "label", "result"};
    const char* calls[] = {"compute", "Render", "std::max", "updateLayout", "parseHeader", "emit"};
    QByteArray text = "#include <vector>\n#include \"widget.h\"\n\nnamespace demo {\n\n";
    int function = 0;
    // The size is tested only between functions, so the text is never cut mid-function and ends up
    // to one function, plus the closing line, over `bytes`.
    while (text.size() < bytes) {
        text += "// Computes the layout of part " + QByteArray::number(function) + ".\n";
        text += "static " + QByteArray(types[random() % 7]) + " layout" + QByteArray::number(function++)
            + "(const Widget& widget, int limit)\n{\n";
        // 6 + 0..14 gives 6 to 20 steps. A step is not always one line: the `if` case writes
        // three, so a function can be longer than 20 lines.
        const int lines = 6 + int(random() % 15);
        for (int line = 0; line < lines; ++line) {
            const QByteArray name = names[random() % 8];
            switch (random() % 8) {
            case 0:
                text += "    " + QByteArray(types[random() % 7]) + " " + name + " = "
                    + QByteArray::number(int(random() % 1000)) + ";\n";
                break;
            case 1:
                text += "    if (" + name + " > limit) {\n        return " + QByteArray(calls[random() % 6]) + "("
                    + name + ", 0.5);\n    }\n";
                break;
            case 2:
                // Written out, this is a literal with escaped quotes inside, so the tokenizer's
                // string rule has to carry on past \" instead of ending there.
                text += "    const char* message = \"value of " + name + " is \\\"%d\\\"\";\n";
                break;
            case 3:
                text += "    for (int i = 0; i < limit; ++i) { " + name + " += widget.size(i) * 2; }\n";
                break;
            case 4:
                // The second draw is made only in this case: one in eight steps is a comment, and
                // one in twenty of those gets the text spelled as UTF-8 bytes. The conditional
                // covers the whole right-hand side, so exactly one of the two lines is appended.
                text += random() % 20 == 0
                    ? "    // r\xC3\xA9sum\xC3\xA9 de la mise en page \xE2\x80\x94 \xE6\x96\x87\xE5\xAD\x97\n"
                    : "    // keep the " + name + " within the limit\n";
                break;
            case 5:
                text += "    " + name + " = " + QByteArray(calls[random() % 6]) + "(widget." + name
                    + "(), limit, nullptr);\n";
                break;
            case 6:
                text += "    while (" + name + "-- > 0 && !widget.isEmpty()) { " + name + " = std::min(" + name
                    + ", limit); }\n";
                break;
            default:
                text += "    " + name
                    + " = widget.first() + widget.second() * 3 - widget.third(limit) + Render(\"a long "
                      "argument\", 42, 0.25) + parseHeader(widget.header(), limit + 1) - "
                    + name + ";\n";
                break;
            }
        }
        text += "    return " + QByteArray(names[random() % 8]) + ";\n}\n\n";
    }
    text += "} // namespace demo\n";
    return text;
}

// Works like generateCpp with its own seed and Python constructs: docstrings, f-strings, hash
// comments and keyword arguments. The text is only tokenised, never run, so undefined names in it
// do no harm.
QByteArray generatePython(qint64 bytes)
{
    std::mt19937 random(7);
    const char* names[] = {"count", "width", "value", "offset", "total", "index", "label", "result"};
    QByteArray text = "import os\nfrom typing import List\n\n\n";
    int function = 0;
    while (text.size() < bytes) {
        text += "def layout_" + QByteArray::number(function++) + "(widget, limit=10):\n";
        text += "    \"\"\"Computes the layout.\"\"\"\n";
        // 5 + 0..11 gives 5 to 16 steps; the `if` and `for` cases write two lines each.
        const int lines = 5 + int(random() % 12);
        for (int line = 0; line < lines; ++line) {
            const QByteArray name = names[random() % 8];
            switch (random() % 6) {
            case 0:
                text += "    " + name + " = " + QByteArray::number(int(random() % 1000)) + "\n";
                break;
            case 1:
                text += "    if " + name + " > limit and not widget.empty:\n        return len(" + name + ")\n";
                break;
            case 2:
                text += "    message = f\"value of " + name + " is {" + name + "!r}\"  # shown later\n";
                break;
            case 3:
                text += "    for i in range(limit):\n        " + name + " += widget.size(i) * 2.5\n";
                break;
            case 4:
                text += random() % 20 == 0 ? "    # r\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 \xE6\x96\x87\xE5\xAD\x97\n"
                                           : "    # keep the " + name + " within the limit\n";
                break;
            default:
                text += "    " + name + " = Widget(name='" + name + "', items=[1, 2, 3]).render()\n";
                break;
            }
        }
        text += "    return None\n\n\n";
    }
    return text;
}

// Ends the program on failure, since a short or missing file would make the peers time different
// input from ours. The file is flushed and closed when `file` goes out of scope, so a peer started
// afterwards reads all of it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Waits without a time limit and returns true only for a normal exit with code 0; a program that
// cannot be started gives false too. Standard output goes straight to the null device, so the
// measured time holds no reading of it through a pipe.
bool runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `languageID` picks our grammar and also serves as the file suffix, while `lexer` is pygmentize's
// name for the language. `language` is more than a label: it is passed to kate-syntax-highlighter
// as the syntax name, so it must be spelled as that program knows it.
void compare(const char* language, const QString& languageID, const char* lexer, const QByteArray& bytes,
             const QString& pygmentize, const QTemporaryDir& directory, int runs)
{
    const QString path = directory.filePath(QStringLiteral("source.") + languageID);
    const QString emptyPath = directory.filePath(QStringLiteral("empty.") + languageID);
    writeFile(path, bytes);
    writeFile(emptyPath, QByteArray());

    // The tokenizer, the buffer and its conversion from UTF-8 are set up outside the timed calls,
    // so `ours` covers tokenising alone.
    const EditorSyntaxTokenizer tokenizer = EditorSyntaxTokenizer::standard();
    const TextBuffer buffer(QString::fromUtf8(bytes));
    const SyntaxTokenRequest request(languageID);
    qsizetype tokenCount = tokenizer.tokens(buffer, request).size(); // warms the compiled-rule cache
    const double ours = medianMilliseconds(runs, [&] { tokenCount = tokenizer.tokens(buffer, request).size(); });

    // One screen: 80 lines at a random place, as the text view asks while scrolling.
    std::mt19937 random(3);
    const qint64 lines = buffer.lineCount();
    const double screen = medianMilliseconds(runs * 50, [&] {
        // Line numbers start at 1 and the range includes both ends, hence first + 79 for 80 lines.
        // With 1000 lines, `first` falls in 1..920 and the last range ends at 999. A file of 80
        // lines or fewer would make the modulus zero or negative; qMax holds it at 1, so `first`
        // is then 1.
        const qint64 first = 1 + qint64(random() % quint64(qMax<qint64>(lines - 80, 1)));
        // Adds 1 only when a screen gave no tokens; the comparison binds before the conditional.
        // It also gives each result a use.
        tokenCount
            += tokenizer.tokens(buffer, SyntaxTokenRequest(languageID, SyntaxTokenLineRange(first, first + 79))).size()
                > 0
            ? 0
            : 1;
    });

    const double megabytes = double(bytes.size()) / 1048576.0;
    // The count comes from a fresh pass over the whole file, as the screen loop above may have
    // added to `tokenCount`.
    std::printf("%s: %.1f MB, %lld lines, %lld tokens\n", language, megabytes, qlonglong(lines),
                qlonglong(tokenizer.tokens(buffer, request).size()));
    std::printf("  ours      whole file %9.1f ms  (%.1f MB/s); one 80-line screen %.3f ms\n", ours,
                megabytes / (ours / 1000.0), screen);
    // Given a path list, findExecutable looks only there and not in PATH, so a copy installed
    // elsewhere counts as not found.
    const QString highlighter
        = QStandardPaths::findExecutable(QStringLiteral("kate-syntax-highlighter"), {QStringLiteral("/usr/bin")});
    const QStringList highlighterArguments = {QStringLiteral("-f"), QStringLiteral("ansi"), QStringLiteral("-o"),
                                              QStringLiteral("/dev/null"), QStringLiteral("-s"),
                                              QString::fromLatin1(language)};
    if (highlighter.isEmpty()) {
        std::printf("  kate-syntax-highlighter not found (apt-get install libkf5syntaxhighlighting-tools)\n");
    } else if (!runPeer(highlighter, highlighterArguments + QStringList {path})) {
        std::printf("  kate-syntax-highlighter failed on the file\n");
    } else {
        // Half as many runs as ours, but at least one: 5 gives 2, and 1 gives 1.
        const int peerRuns = qMax(1, runs / 2);
        const double peer
            = medianMilliseconds(peerRuns, [&] { runPeer(highlighter, highlighterArguments + QStringList {path}); });
        const double startup
            = medianMilliseconds(peerRuns, [&] { runPeer(highlighter, highlighterArguments + QStringList {emptyPath}); });
        // The two medians are measured separately, so noise can make the difference zero or
        // negative; the floor keeps the divisions below positive. Lines per millisecond equal
        // thousands of lines per second: 60000 lines in 30 ms is 2000k lines/s.
        const double net = qMax(peer - startup, 0.001);
        std::printf("  kate-syntax-highlighter whole file %9.1f ms (start-up %.1f ms), %.0fk lines/s without it; "
                    "ours %.0fk lines/s\n",
                    peer, startup, double(lines) / net, double(lines) / ours);
        kestrova::bench::summary(std::string("syntax colouring, ") + language + " " + std::to_string(int(megabytes + 0.5))
                                     + " MB",
                                 std::to_string(int(double(lines) / ours)) + "k lines/s",
                                 "kate-syntax-highlighter " + std::to_string(int(double(lines) / net)) + "k lines/s",
                                 ours / net, "<= 1.0x");
    }
    // Leaves after the kate-syntax-highlighter part, so either peer can be missing without losing
    // the other's result.
    if (pygmentize.isEmpty()) {
        std::printf("  pygmentize not found (apt-get install python3-pygments); no ratio\n");
        return;
    }
    // The lexer and the encoding are named outright, so pygmentize guesses neither from the file's
    // suffix or content, and the non-ASCII comments are decoded as UTF-8.
    const QStringList arguments
        = {QStringLiteral("-l"),   QString::fromLatin1(lexer), QStringLiteral("-f"),
           QStringLiteral("null"), QStringLiteral("-O"),       QStringLiteral("encoding=utf-8")};
    if (!runPeer(pygmentize, arguments + QStringList {path})) {
        std::printf("  pygmentize failed on the file; no ratio\n");
        return;
    }
    const int peerRuns = qMax(1, runs / 2);
    const double peer = medianMilliseconds(peerRuns, [&] { runPeer(pygmentize, arguments + QStringList {path}); });
    const double startup
        = medianMilliseconds(peerRuns, [&] { runPeer(pygmentize, arguments + QStringList {emptyPath}); });
    std::printf("  pygmentize whole file %9.1f ms  (start-up %.1f ms, %.1f ms without it)\n", peer, startup,
                peer - startup);
    std::printf("  ratio ours/peer %.3f   (against the peer without its start-up %.3f)\n", ours / peer,
                ours / qMax(peer - startup, 0.001));
    // The summary takes the ratio that is harder on us, with start-up removed from the peer's
    // time. With ours 60 ms, peer 900 ms and start-up 100 ms, it is 60 / 800 = 0.075 rather than
    // 60 / 900 = 0.067.
    kestrova::bench::summary(std::string("syntax colouring against pygmentize, ") + language + " "
                                 + std::to_string(int(megabytes + 0.5)) + " MB",
                             kestrova::bench::milliseconds(ours),
                             "pygmentize without its start-up " + kestrova::bench::milliseconds(peer - startup),
                             ours / qMax(peer - startup, 0.001), "<= 1.0x");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 2;
    int runs = 5;
    const QStringList arguments = app.arguments();
    // Stops one short of the end, so an option given last without a value is ignored. Unknown
    // words are skipped, and a repeated option takes its last value.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--megabytes")) {
            // Text that is not a number converts to 0, which the lower bound turns into 1;
            // `--runs` behaves the same way.
            megabytes = qMax<qint64>(1, arguments[i + 1].toLongLong());
        } else if (arguments[i] == QStringLiteral("--runs")) {
            runs = qMax(1, arguments[i + 1].toInt());
        }
    }
    const QString pygmentize
        = QStandardPaths::findExecutable(QStringLiteral("pygmentize"), {QStringLiteral("/usr/bin")});
    // Shared by both comparisons, whose files differ in suffix, and removed with its content when
    // main returns.
    QTemporaryDir directory;
    // Repeats the halving done in compare(); keep the two in step, or the heading states the wrong
    // number of runs.
    std::printf("syntax_tokens: median of %d runs (pygmentize: %d)\n", runs, qMax(1, runs / 2));
    compare("C++", QStringLiteral("cpp"), "cpp", generateCpp(megabytes * 1024 * 1024), pygmentize, directory, runs);
    compare("Python", QStringLiteral("python"), "python", generatePython(megabytes * 1024 * 1024), pygmentize,
            directory, runs);
    // A peer that is missing or fails is only reported in the output and does not change the exit
    // code.
    return 0;
}
