// Key to paint: 500 keystrokes typed one at a time into the real editor widget (its text view, the
// coordinator and the document session behind it), each timed from its key event to the end of the
// paint that shows it (the view's own keystroke timing), with the main thread's CPU time per key.
// Three C++ files: 30 lines, 100,000 lines of about 5 MB, and the same 5 MB as one single line (a
// minified file; fewer keys there, since the peer lays the whole line out on every key), the last two
// also with lines wrapped at the window's width. The peer is Qt's own plain-text editor
// widget (QPlainTextEdit) given the same text and the same keys, timed from the key event to the end
// of its viewport's paint in the same way.
//
// The first key typed into a freshly opened 100,000-line file, where the edit history begins, as the
// median over several opened files, against the peer's first key.
//
// Then, on the 30-line and the 100,000-line file, the keys whose work used to follow the whole file:
// Return and Tab (ours indents: a new line keeping the indentation, four spaces), typing while the
// file shows diagnostics (one every 50 lines; the peer shows the same ranges as wavy-underlined extra
// selections, which its document moves along as ours moves its diagnostics), and typing with lines
// wrapped (the peer wraps by default).
//
// Then typing into the 100,000-line file with 10,000 diagnostics against typing with none (ours only),
// with the ratio of the medians; and into the 30-line file with 10,000 diagnostics on its lines (all on
// screen), with the ratio of the main thread's work per key.
//
// Then a server's habit: the whole set of 10,000 diagnostics published again after every key (as a
// server sends it for each new text: the same marks, moved with the text). The keys' paint against
// the same keys' paint in the same file with no diagnostics (target: at most 1.5 times), and the
// handling of each set (applied to the document and any paint it causes) against the least any
// handling must do, finding both ends of each range in the text (target: at most 5 times).
//
// Prints p50 and p99 per file for both, the ratio ours / peer at p50, and ours large / small at p99.
// Offscreen unless a display is given.
//
// This is the widget's own part of a keystroke, not what a user sees: the editor widget stands alone
// (no window, workbench, panels or glass around it, no autosave), on the offscreen platform by
// default, and the time ends with its paint, before any pixel reaches an X server. Key to pixels on
// screen in the whole window, against vim in xterm, is bench/on_screen/keystroke. Processes it runs:
// this one alone (ours and the peer widget in the same process).
//
//   editor_keystroke_paint [--keys N] [--lines-large N] [--keys-long-line N] [--only small|large|first|long|keys|diagnostics|dense|republish] [--row NAME] [--no-peer]
//
// `--only` runs one file (ours and the peer), e.g. to profile it, or `keys` the rows of single keys;
// `--row` keeps the rows of single keys whose name holds NAME; `--only dense` runs only the row of 10,000
// diagnostics on the 30 lines. `--no-peer` leaves the peer out of the
// single-line rows, where it lays out the whole line on every key (minutes per key at 20 MB).

#include "../BenchTiming.h"

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

#include "../BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kestrova;
using namespace std::chrono;

namespace {

QString generate(int lines)
{
    QString text;
    text.reserve(qsizetype(lines) * 52);
    for (int line = 0; line < lines; ++line) {
        switch (line % 4) {
        case 0: text += QStringLiteral("int value_%1 = compute(%1, \"label\"); // note\n").arg(line); break;
        case 1: text += QStringLiteral("    if (value > 0) { return value * 2 + offset_%1; }\n").arg(line % 97); break;
        case 2: text += QStringLiteral("static const char* name_%1 = \"kestrel\";\n").arg(line); break;
        default: text += QStringLiteral("for (int i = 0; i < 10; ++i) { total += i; }\n"); break;
        }
    }
    return text;
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double cpuPerKey = 0;
    int painted = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// What is typed: letters and punctuation, or one key over and over.
enum class Keys { text, returnKey, tab };

struct Run {
    Keys keys = Keys::text;
    bool wrap = false;
    bool diagnostics = false;
    // Lines from one diagnostic to the next, when shown.
    int diagnosticEvery = 50;
    // When above 0: this many diagnostics spread over every line instead (many on each line).
    int diagnosticsOnEveryLine = 0;
};

// A diagnostic every `every` lines, over the first 30 units of the line.
QList<EditorRange> diagnosticRanges(const QString& text, int every)
{
    QList<EditorRange> ranges;
    const qsizetype lines = text.count(QLatin1Char('\n'));
    for (qsizetype line = 1; line <= lines; line += every) {
        ranges.append(EditorRange(line, 1, line, 31));
    }
    return ranges;
}

// `count` diagnostics dealt over every line in turn, each over a few units of its line, at
// different places: a file with a warning on nearly every word.
QList<EditorRange> denseDiagnosticRanges(const QString& text, int count)
{
    QList<EditorRange> ranges;
    const qsizetype lines = std::max<qsizetype>(1, text.count(QLatin1Char('\n')));
    for (int i = 0; i < count; ++i) {
        const qint64 line = 1 + i % lines;
        const qint64 column = 1 + (i / lines) % 30;
        ranges.append(EditorRange(line, column, line, column + 4));
    }
    return ranges;
}

QList<EditorRange> runDiagnosticRanges(const QString& text, const Run& run)
{
    return run.diagnosticsOnEveryLine > 0 ? denseDiagnosticRanges(text, run.diagnosticsOnEveryLine)
                                          : diagnosticRanges(text, run.diagnosticEvery);
}

// Types `keys` keys into `target` in the middle of the text, waiting for each paint:
// `paintedSince` answers whether the paint of the last key has ended, `lastMilliseconds` its time.
Figures typeInto(QWidget* target, int keys, Keys kind, const std::function<bool()>& paintedSince,
                 const std::function<double()>& lastMilliseconds)
{
    std::vector<double> times;
    const QString pattern = QStringLiteral("abc_de fgh(1);");
    const double cpuStart = threadCpuMilliseconds();
    for (int key = 0; key < keys; ++key) {
        switch (kind) {
        case Keys::text:
            QTest::keyClick(target, pattern[key % pattern.size()].toLatin1());
            break;
        case Keys::returnKey:
            QTest::keyClick(target, Qt::Key_Return);
            break;
        case Keys::tab:
            QTest::keyClick(target, Qt::Key_Tab);
            break;
        }
        QElapsedTimer wait;
        wait.start();
        while (!paintedSince() && wait.elapsed() < 1000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (paintedSince()) {
            times.push_back(lastMilliseconds());
        }
    }
    const double cpu = threadCpuMilliseconds() - cpuStart;
    return {percentile(times, 0.5), percentile(times, 0.99), cpu / keys, int(times.size())};
}

// The editor shown, its text view given the keys with the caret in the middle of `text`, and painted.
BasicEditorKeyHandlingTextView* shownWithCaretInTheMiddle(TavikTextEditor& editor, const QString& text)
{
    editor.resize(1000, 700);
    editor.show();
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    view->setFocus();
    view->setSelectedRange(EditorSelection(text.size() / 2, 0));
    view->scrollRangeToVisible(view->selectedRange());
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    return view;
}

Figures runOurs(const QString& text, int keys, Run run = {})
{
    TavikTextEditor editor(text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/keystroke-bench/main.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    if (run.wrap) {
        editor.coordinator()->setLineLayoutMode(EditorLineLayoutMode::fullLineWidth);
    }
    if (run.diagnostics) {
        QList<EditorDecorationEngine::Diagnostic> diagnostics;
        for (const EditorRange& range : runDiagnosticRanges(text, run)) {
            diagnostics.append({range, EditorDecorationSeverity::warning, QStringLiteral("unused value")});
        }
        editor.coordinator()->setDiagnostics(diagnostics);
    }
    auto* view = shownWithCaretInTheMiddle(editor, text);
    bool painted = false;
    double last = 0;
    view->keystrokeTiming().painted = [&](nanoseconds elapsed) {
        painted = true;
        last = double(elapsed.count()) / 1e6;
    };
    return typeInto(
        view, keys, run.keys,
        [&] { return painted; },
        [&] {
            painted = false;
            return last;
        });
}

// Typing into `text` with `diagnostics` (none: a file without), the whole set published again after
// each key's paint as the server would send it for the new text. Per key: the key's paint, and the
// handling of the set that follows it (its application and whatever it paints).
struct Republished {
    std::vector<double> keys;
    std::vector<double> sets;
};

Republished runRepublished(const QString& text, int keys, const QList<EditorRange>& diagnostics)
{
    TavikTextEditor editor(text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/keystroke-bench/main.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    EditorCoordinator* coordinator = editor.coordinator();
    QList<EditorDecorationEngine::Diagnostic> given;
    for (const EditorRange& range : diagnostics) {
        given.append({range, EditorDecorationSeverity::warning, QStringLiteral("unused value")});
    }
    coordinator->setDiagnostics(given);
    auto* view = shownWithCaretInTheMiddle(editor, text);
    bool painted = false;
    double last = 0;
    view->keystrokeTiming().painted = [&](nanoseconds elapsed) {
        painted = true;
        last = double(elapsed.count()) / 1e6;
    };
    Republished times;
    const QString pattern = QStringLiteral("abc_de fgh(1);");
    for (int key = 0; key < keys; ++key) {
        painted = false;
        QTest::keyClick(view, pattern[key % pattern.size()].toLatin1());
        QElapsedTimer wait;
        wait.start();
        while (!painted && wait.elapsed() < 1000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (!painted) {
            continue;
        }
        times.keys.push_back(last);
        if (given.isEmpty()) {
            continue;
        }
        // What the server says of the new text: the marks where the key left them.
        QList<EditorDecorationEngine::Diagnostic> republished;
        republished.reserve(given.size());
        for (const EditorDecoration& decoration : coordinator->diagnosticDecorations()) {
            republished.append({decoration.range, EditorDecorationSeverity::warning, QStringLiteral("unused value")});
        }
        times.sets.push_back(bench::elapsedMilliseconds([&] {
            coordinator->setDiagnostics(republished);
            for (int turn = 0; turn < 3; ++turn) {
                QApplication::processEvents();
            }
        }));
    }
    return times;
}

// The least any handling of a set must do: find both ends of each range in the text.
double placingFloorMilliseconds(const QString& text, const QList<EditorRange>& ranges)
{
    const TextBuffer buffer(text);
    qint64 sum = 0;
    const double milliseconds = bench::medianMilliseconds(21, [&] {
        for (const EditorRange& range : ranges) {
            sum += buffer.offset(range.start) + buffer.offset(range.end);
        }
    });
    return sum == -1 ? 0 : milliseconds;
}

// Qt's plain-text editor, timed the same way: from its key event to the end of its paint.
class TimedPlainTextEdit final : public QPlainTextEdit {
public:
    steady_clock::time_point keyAt;
    bool pending = false;
    bool painted = false;
    double last = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keyAt = steady_clock::now();
        pending = true;
        QPlainTextEdit::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPlainTextEdit::paintEvent(event);
        if (pending) {
            last = double(duration_cast<nanoseconds>(steady_clock::now() - keyAt).count()) / 1e6;
            pending = false;
            painted = true;
        }
    }
};

Figures runPeer(const QString& text, int keys, Run run = {})
{
    TimedPlainTextEdit editor;
    editor.setPlainText(text);
    if (run.diagnostics) {
        QList<QTextEdit::ExtraSelection> selections;
        QTextCharFormat format;
        format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        format.setUnderlineColor(Qt::yellow);
        for (const EditorRange& range : runDiagnosticRanges(text, run)) {
            QTextCursor cursor(editor.document()->findBlockByNumber(int(range.start.line - 1)));
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, int(range.end.column - 1));
            selections.append({cursor, format});
        }
        editor.setExtraSelections(selections);
    }
    editor.resize(1000, 700);
    editor.show();
    editor.setFocus();
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(int(text.size() / 2));
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    return typeInto(
        &editor, keys, run.keys, [&] { return editor.painted; },
        [&] {
            editor.painted = false;
            return editor.last;
        });
}

void print(const char* name, const Figures& ours, const Figures& peer)
{
    std::printf("%-28s ours p50 %6.2f ms  p99 %6.2f ms  cpu/key %6.2f ms (%d painted) | peer p50 %6.2f ms  p99 %6.2f ms  "
                "cpu/key %6.2f ms | ratio p50 ours/peer %.2f\n",
                name, ours.p50, ours.p99, ours.cpuPerKey, ours.painted, peer.p50, peer.p99, peer.cpuPerKey,
                peer.p50 > 0 ? ours.p50 / peer.p50 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int keys = 500;
    int largeLines = 100000;
    int longLineKeys = 40;
    QString only;
    QString rowFilter;
    const QStringList arguments = app.arguments();
    const bool peerOnLongLine = !arguments.contains(QStringLiteral("--no-peer"));
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--keys")) {
            keys = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--lines-large")) {
            largeLines = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--keys-long-line")) {
            longLineKeys = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--only")) {
            only = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--row")) {
            rowFilter = arguments[i + 1];
        }
    }
    const auto runs = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    const QString small = generate(30);
    const QString large = generate(largeLines);
    std::printf("key to paint in the editor widget alone (no window around it, no flush to a screen: "
                "bench/on_screen/keystroke measures that), %d keys per file\n", keys);
    Figures smallOurs;
    Figures largeOurs;
    if (runs("small")) {
        smallOurs = runOurs(small, keys);
        const Figures smallPeer = runPeer(small, keys);
        print("30 lines", smallOurs, smallPeer);
        kestrova::bench::summary("editor widget, key to paint, 30 lines (p50)", kestrova::bench::milliseconds(smallOurs.p50),
                                 "Qt plain-text editor " + kestrova::bench::milliseconds(smallPeer.p50),
                                 smallPeer.p50 > 0 ? smallOurs.p50 / smallPeer.p50 : 0.0, "<= 1.0x");
    }
    if (runs("large")) {
        largeOurs = runOurs(large, keys);
        const Figures largePeer = runPeer(large, keys);
        const QString largeName =
            QStringLiteral("%1 lines, %2 MB").arg(largeLines).arg(double(large.toUtf8().size()) / 1e6, 0, 'f', 1);
        print(largeName.toUtf8().constData(), largeOurs, largePeer);
        kestrova::bench::summary("editor widget, key to paint, " + largeName.toStdString() + " (p50)",
                                 kestrova::bench::milliseconds(largeOurs.p50),
                                 "Qt plain-text editor " + kestrova::bench::milliseconds(largePeer.p50),
                                 largePeer.p50 > 0 ? largeOurs.p50 / largePeer.p50 : 0.0, "<= 1.0x");
        // The peer wraps lines at its width: the same keys with our lines wrapped too.
        const Figures largeWrapped = runOurs(large, keys, Run{Keys::text, true, false});
        print("  the same, lines wrapped", largeWrapped, largePeer);
    }
    // The first key after a file is opened, when the edit history starts: each of `firstKeyRepeats`
    // editors freshly given the 100,000-line file takes one key.
    if (runs("large") || runs("first")) {
        constexpr int firstKeyRepeats = 11;
        std::vector<double> ourFirst;
        std::vector<double> peerFirst;
        for (int repeat = 0; repeat < firstKeyRepeats; ++repeat) {
            ourFirst.push_back(runOurs(large, 1).p50);
            peerFirst.push_back(runPeer(large, 1).p50);
        }
        const double ours = percentile(ourFirst, 0.5);
        const double peer = percentile(peerFirst, 0.5);
        std::printf("%-28s ours median %6.2f ms | peer median %6.2f ms | ratio ours/peer %.2f (%d opened files)\n",
                    "100k lines: first key", ours, peer, peer > 0 ? ours / peer : 0.0, firstKeyRepeats);
    }
    // The keys whose work used to follow the whole file, on both files.
    struct KeyRow {
        const char* name;
        Run run;
    };
    const KeyRow keyRows[] = {
        {"Return", {Keys::returnKey, false, false}},
        {"Tab", {Keys::tab, false, false}},
        {"typing, diagnostics shown", {Keys::text, false, true}},
        {"typing, lines wrapped", {Keys::text, true, false}},
    };
    for (const auto& [file, text] : {std::pair{"30 lines", &small}, std::pair{"100k lines", &large}}) {
        if (!runs(file[0] == '3' ? "small" : "large") && !runs("keys")) {
            continue;
        }
        for (const KeyRow& row : keyRows) {
            if (!rowFilter.isEmpty() && !QLatin1String(row.name).contains(rowFilter)) {
                continue;
            }
            const Figures ours = runOurs(*text, keys, row.run);
            Run peerRun = row.run;
            peerRun.wrap = false;
            const Figures peer = runPeer(*text, keys, peerRun);
            const QString name = QStringLiteral("%1: %2").arg(QLatin1String(file), QLatin1String(row.name));
            print(name.toUtf8().constData(), ours, peer);
        }
    }
    if (runs("small") && runs("large")) {
        std::printf("ours large / small at p99: %.2f (target at most 1.5)\n",
                    smallOurs.p99 > 0 ? largeOurs.p99 / smallOurs.p99 : 0.0);
        kestrova::bench::summary("editor widget, key to paint, large file against 30 lines (p99)",
                                 kestrova::bench::milliseconds(largeOurs.p99),
                                 "30 lines " + kestrova::bench::milliseconds(smallOurs.p99),
                                 smallOurs.p99 > 0 ? largeOurs.p99 / smallOurs.p99 : 0.0, "<= 1.5x");
    }
    // Typing with 10,000 diagnostics in the file against typing with none: the keys' work should not
    // follow the diagnostics away from the caret.
    if (runs("large") || runs("diagnostics")) {
        const int every = std::max(1, int(large.count(QLatin1Char('\n')) / 10000));
        const Figures bare = runOurs(large, keys);
        const Figures loaded = runOurs(large, keys, Run{Keys::text, false, true, every});
        const qsizetype count = diagnosticRanges(large, every).size();
        std::printf("%-28s ours p50 %6.2f ms (cpu/key %6.2f ms) with %lld diagnostics | %6.2f ms (cpu/key %6.2f ms) "
                    "without | ratio p50 with/without %.2f\n",
                    "100k lines: diagnostics", loaded.p50, loaded.cpuPerKey, static_cast<long long>(count), bare.p50,
                    bare.cpuPerKey, bare.p50 > 0 ? loaded.p50 / bare.p50 : 0.0);
    }
    // 10,000 diagnostics on the 30 lines on screen (a server that warns about nearly every word):
    // each key's main-thread work against the same file without them. Target: at most 2x.
    if (runs("small") || runs("diagnostics") || runs("dense")) {
        const Figures bare = runOurs(small, keys);
        const Figures loaded = runOurs(small, keys, Run{Keys::text, false, true, 50, 10000});
        const double ratio = bare.cpuPerKey > 0 ? loaded.cpuPerKey / bare.cpuPerKey : 0.0;
        std::printf("%-28s ours p50 %6.2f ms (cpu/key %6.2f ms) with 10000 diagnostics on screen | %6.2f ms (cpu/key "
                    "%6.2f ms) without | ratio cpu/key with/without %.2f, p50 %.2f (target at most 2)%s\n",
                    "30 lines: dense diagnostics", loaded.p50, loaded.cpuPerKey, bare.p50, bare.cpuPerKey, ratio,
                    bare.p50 > 0 ? loaded.p50 / bare.p50 : 0.0, ratio > 2 ? " MISSED" : "");
        kestrova::bench::summary("editor widget, main-thread work per key, 10,000 diagnostics on 30 lines",
                                 kestrova::bench::milliseconds(loaded.cpuPerKey),
                                 "no diagnostics " + kestrova::bench::milliseconds(bare.cpuPerKey), ratio, "<= 2.0x");
    }
    // 10,000 diagnostics published again after every key, against the same keys in the file without.
    if (runs("large") || runs("diagnostics") || runs("republish")) {
        const int every = std::max(1, int(large.count(QLatin1Char('\n')) / 10000));
        const QList<EditorRange> ranges = diagnosticRanges(large, every);
        const Republished loaded = runRepublished(large, keys, ranges);
        const Republished bare = runRepublished(large, keys, {});
        const double ours = percentile(loaded.keys, 0.5);
        const double peer = percentile(bare.keys, 0.5);
        const double set = percentile(loaded.sets, 0.5);
        const double floor = placingFloorMilliseconds(large, ranges);
        std::printf("%-28s key to paint p50 %6.2f ms  p99 %6.2f ms with %lld diagnostics published after each key | "
                    "%6.2f ms  p99 %6.2f ms without | ratio p50 %.2f (target at most 1.5)\n",
                    "100k lines: republished", ours, percentile(loaded.keys, 0.99), static_cast<long long>(ranges.size()),
                    peer, percentile(bare.keys, 0.99), peer > 0 ? ours / peer : 0.0);
        std::printf("%-28s handling of each set p50 %6.2f ms  p99 %6.2f ms | placing its ranges in the text alone "
                    "%6.2f ms | ratio %.2f (target at most 5)\n",
                    "", set, percentile(loaded.sets, 0.99), floor, floor > 0 ? set / floor : 0.0);
        bench::summary("editor key to paint, 10,000 diagnostics published again after each key (p50)",
                       bench::milliseconds(ours), "no diagnostics " + bench::milliseconds(peer),
                       peer > 0 ? ours / peer : 0.0, "<= 1.5x");
        bench::summary("editor handling of 10,000 diagnostics published again unchanged (p50)", bench::milliseconds(set),
                       "placing the ranges alone " + bench::milliseconds(floor), floor > 0 ? set / floor : 0.0,
                       "<= 5.0x");
    }
    if (!runs("long")) {
        return 0;
    }

    QString longLine = large;
    longLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const Figures longOurs = runOurs(longLine, longLineKeys);
    const Figures longPeer = peerOnLongLine ? runPeer(longLine, longLineKeys) : Figures{};
    const QString longName = QStringLiteral("1 line, %1 MB (%2 keys)").arg(double(longLine.size()) / 1e6, 0, 'f', 1).arg(longLineKeys);
    print(longName.toUtf8().constData(), longOurs, longPeer);
    // The peer wraps lines at its width by default: its figures above are those of a wrapped line.
    const Figures wrappedOurs = runOurs(longLine, longLineKeys, Run{Keys::text, true, false});
    const QString wrappedName = QStringLiteral("1 line wrapped (%1 keys)").arg(longLineKeys);
    print(wrappedName.toUtf8().constData(), wrappedOurs, longPeer);
    return 0;
}
