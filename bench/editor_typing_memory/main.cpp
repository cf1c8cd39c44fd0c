// Memory kept while typing: 2,000 characters typed one key at a time into a 1 MB document shown by the
// real editor widget (offscreen unless a display is given), each key going through the text view, its
// coordinator and the document session as a user's key does. Words of five letters and a space, and a
// line break every 60 characters, with the event loop turned between keys so that the view's deferred
// work runs as it would.
//
// Prints the heap in use (malloc's own count) and the resident size before the first key and after the
// last, the growth, and the growth as a ratio of the document's own size in memory (UTF-16, two bytes
// a unit): the physical floor is one copy of the text, and a history that kept a copy per key would
// show ratios in the hundreds.
//
//   editor_typing_memory [--megabytes N] [--keys K] [--pause-ms P] [--save copy|whole]
//
// `--pause-ms` waits between keys (real time), so that typing runs are split by the undo grouping
// interval as slow typing would split them. `--save` reads the whole text after every key as an
// autosave does and holds it for half the pause (the save writing it out): `copy` as the editor's
// saves read it (`copiedText`, the buffer's gap left open), `whole` as they read it before (the
// buffer's own string, its gap closed). It also prints the median time of the keys' own handling.

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

#include "../BenchMemory.h"
#include "../BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <algorithm>
#include <random>
#include <vector>

using namespace kestrova;

namespace {

QString generate(qint64 bytes)
{
    const char* words[] = {"alpha", "beta", "gamma", "return", "value", "struct", "const", "int", "for", "while"};
    std::mt19937 random(7);
    QString text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        const int length = int(random() % 100);
        const qsizetype start = text.size();
        while (text.size() - start < length) {
            text += QLatin1String(words[random() % 10]);
            text += QLatin1Char(' ');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

double heapMiB()
{
    malloc_trim(0);
    return bench::heapInUseMiB();
}

using bench::residentMiB;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    double megabytes = 1;
    int keys = 2000;
    int pauseMs = 0;
    QString save;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--megabytes")) {
            megabytes = arguments[i + 1].toDouble();
        } else if (arguments[i] == QLatin1String("--keys")) {
            keys = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--pause-ms")) {
            pauseMs = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--save")) {
            save = arguments[i + 1];
        }
    }

    QString text = generate(qint64(megabytes * 1024 * 1024));
    const qint64 documentUnits = text.size();
    const double documentMiB = double(documentUnits) * 2 / (1024.0 * 1024.0);
    const EditorDocumentDescriptor document =
        EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/editor-typing-memory/large.txt"));
    // The editor keeps the only reference to the text, as it would for a file it read.
    TavikTextEditor editor(std::move(text), document, EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(1000, 700);
    editor.show();
    QApplication::processEvents();
    auto* textView = editor.findChild<BasicEditorKeyHandlingTextView*>();
    if (textView == nullptr) {
        std::fprintf(stderr, "no text view\n");
        return 1;
    }
    textView->setFocus();
    textView->setSelectedRange(EditorSelection(documentUnits / 2, 0));
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }

    const double heapBefore = heapMiB();
    const double residentBefore = residentMiB();
    const QString pattern = QStringLiteral("words ");
    std::vector<double> keyTimes;
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer keyTimer;
        keyTimer.start();
        if (key % 60 == 59) {
            QTest::keyClick(textView, Qt::Key_Return);
        } else {
            QTest::keyClick(textView, pattern[key % pattern.size()].toLatin1());
        }
        QApplication::processEvents();
        keyTimes.push_back(double(keyTimer.nsecsElapsed()) / 1e6);
        int waited = 0;
        if (!save.isEmpty()) {
            const TextBuffer& buffer = editor.coordinator()->documentSession().buffer();
            QString held = save == QLatin1String("whole") ? buffer.storage() : buffer.copiedText();
            waited = pauseMs / 2;
            QTest::qWait(waited);
            held.clear();
        }
        if (pauseMs > waited) {
            QTest::qWait(pauseMs - waited);
        }
    }
    std::sort(keyTimes.begin(), keyTimes.end());
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    const double heapAfter = heapMiB();
    const double residentAfter = residentMiB();
    const qint64 typed = editor.coordinator()->text().size() - documentUnits;

    std::printf("document: %.2f MiB in memory (%lld UTF-16 units); %d keys, %lld units typed; undo records: %lld\n",
                documentMiB, static_cast<long long>(documentUnits), keys, static_cast<long long>(typed),
                static_cast<long long>(editor.coordinator()->documentSession().undoManager().undoCount()));
    std::printf("keys' own handling: median %.2f ms, max %.2f ms%s\n", keyTimes[keyTimes.size() / 2],
                keyTimes.back(), save.isEmpty() ? "" : (save == QLatin1String("whole")
                                                            ? " (a save's read after each key, closing the gap)"
                                                            : " (a save's read after each key, a copy)"));
    std::printf("heap in use: %.1f MiB -> %.1f MiB, growth %.1f MiB, ratio to the document %.2fx (limit 2x)\n",
                heapBefore, heapAfter, heapAfter - heapBefore, (heapAfter - heapBefore) / documentMiB);
    std::printf("resident:    %.1f MiB -> %.1f MiB, growth %.1f MiB, ratio to the document %.2fx\n", residentBefore,
                residentAfter, residentAfter - residentBefore, (residentAfter - residentBefore) / documentMiB);
    char growth[48];
    char documentSize[48];
    std::snprintf(growth, sizeof growth, "%.1f MiB", heapAfter - heapBefore);
    std::snprintf(documentSize, sizeof documentSize, "the document %.2f MiB", documentMiB);
    kestrova::bench::summary("editor heap growth, " + std::to_string(keys) + " keys into a 1 MB document", growth,
                             documentSize, (heapAfter - heapBefore) / documentMiB, "<= 2.0x");
    return 0;
}
