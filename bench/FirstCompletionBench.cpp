// The first completion in a freshly opened C++ file, through the application's own path (an editor
// workbench opening the file, its language-server manager starting clangd, the client's initialize
// and didOpen, and the editor's completion request), against a scripted bare client doing the least
// the protocol allows on the same clangd: initialize, initialized, didOpen and completion over its
// standard input and output. Same folder, same file, same position, in interleaved rounds; each side
// is timed from the start of its server to the completion answer, and ours also to the first paint
// of the completion list in an editor on screen (the list whole, not fading in): what a user sees.
// Prints the medians, the time from the answer to the painted list, and the ratios (ours / bare),
// first with the machine as it is, then under a background load the bench starts itself: `load`
// processes that spin at the same priority as the bench (default: one per core), ended after the
// run. Each run is labelled by the load average measured over it (1-minute, from /proc/loadavg, at
// its start and end) beside the spinners it added, never "quiet" by assumption; each target line
// says whether it was met, and a missed one says where ours spent its time over the bare client
// (before the server's answer, or from the answer to the painted list).
//
//   first_completion_bench [rounds] [load]   (default 7 rounds, load = cores; load 0 skips it)

#include "BenchTiming.h"
#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPaintEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

const QByteArray kSource = "#include <vector>\n"
                           "struct Widget {\n  int width;\n  int height;\n};\n\n"
                           "int area(const Widget& w) { return w.width * w.height; }\n\n"
                           "int main() {\n  std::vector<Widget> widgets;\n  Widget w{2, 3};\n  return w.\n}\n";

// Where the completion is asked for: after "w." on line 12 (0-based 11).
constexpr int kLine = 11;
constexpr int kCharacter = 11;

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // keeps the wait below from sleeping past the deadline
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Notes the first paint of the completion list, whole, after `armedAt`.
class PopupPaintWatch final : public QObject {
public:
    PopupPaintWatch(BasicEditorCompletionPopup* popup, const QElapsedTimer& timer) : m_popup(popup), m_timer(timer)
    {
        popup->installEventFilter(this);
        popup->listView()->viewport()->installEventFilter(this);
    }
    double paintedAt = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paintedAt < 0 && m_popup->isVisible() && m_popup->appearance() >= 1
            && m_popup->model().rowCount() > 0) {
            paintedAt = m_timer.nsecsElapsed() / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BasicEditorCompletionPopup* m_popup;
    const QElapsedTimer& m_timer;
};

struct OursTimes {
    double answered = -1; // start to the answer in the editor's state
    double painted = -1; // start to the list painted on screen
};

// Ours: the editor workbench opens the file, an editor shows it, and it asks once its text is in.
OursTimes oursOnce(const QString& folder, const QString& file, qsizetype* items)
{
    const QUrl root = QUrl::fromLocalFile(folder);
    auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                 &defaultProcessClientFactory);
    auto store = std::make_unique<EditorWorkbenchStore>(
        std::nullopt,
        [](const QUrl& url) {
            QFile source(url.toLocalFile());
            return source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
        },
        [root](const QUrl&) { return std::optional<QUrl>(root); }, EditorThemeMode::dark, manager);
    QElapsedTimer timer;
    timer.start();
    store->openDocument(QUrl::fromLocalFile(file), std::nullopt, true);
    EditorCoordinator* coordinator = store->coordinator(*store->activeTab());
    auto editor = std::make_unique<TavikTextEditor>(coordinator);
    editor->resize(900, 600);
    editor->show();
    PopupPaintWatch watch(editor->findChild<BasicEditorCompletionPopup*>(), timer);
    // The answer lands in the editor's state right after its last change notice without a list.
    double answeredAt = -1;
    QObject::connect(coordinator, &EditorCoordinator::willChange, editor.get(), [&] {
        if (!coordinator->completionState().isActive()) {
            answeredAt = timer.nsecsElapsed() / 1e6;
        }
    });
    // The file is read off the main thread; the request goes out as soon as its text is there, as a
    // user's first keystroke would (it waits for the server when that is still starting).
    spinUntil([&] { return !coordinator->text().isEmpty(); }, 30000);
    const QString text = coordinator->text();
    qint64 offset = 0;
    for (int line = 0; line < kLine; ++line) {
        offset = text.indexOf(QLatin1Char('\n'), offset) + 1;
    }
    offset += kCharacter;
    auto request = coordinator->requestCompletion(offset, CompletionTriggerKind::invoked, std::nullopt);
    const bool answered = spinUntil([&] { return coordinator->completionState().isActive(); }, 30000);
    OursTimes times;
    if (answered) {
        times.answered = answeredAt;
        spinUntil([&] { return watch.paintedAt >= 0; }, 5000);
        times.painted = watch.paintedAt;
    }
    *items = answered ? coordinator->completionState().items().size() : -1;
    if (!answered) {
        std::fprintf(stderr, "no answer; the editor says: %s\n", qPrintable(coordinator->completionSourceStatus().state()));
    }
    editor.reset();
    store->closeWorkbench();
    store.reset();
    spinUntil([] { return false; }, 300); // lets the server's shutdown finish before the next round
    return times;
}

// The bare client: one message at a time, each answer read before the next request.
class BareClient {
public:
    explicit BareClient(const QString& folder) { m_process.setWorkingDirectory(folder); }

    void start() { m_process.start(QStringLiteral("clangd"), QStringList{}); }

    void send(const QJsonObject& message)
    {
        const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        m_process.write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    // Reads messages until the response with `id`; returns it (empty on a time-out).
    QJsonObject responseTo(int id)
    {
        for (;;) {
            const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const qsizetype lengthAt = m_buffer.indexOf("Content-Length:");
                const qsizetype lineEnd = m_buffer.indexOf("\r\n", lengthAt);
                const qsizetype length = m_buffer.mid(lengthAt + 15, lineEnd - lengthAt - 15).trimmed().toLongLong();
                if (m_buffer.size() >= headerEnd + 4 + length) {
                    const QJsonObject message = QJsonDocument::fromJson(m_buffer.mid(headerEnd + 4, length)).object();
                    m_buffer.remove(0, headerEnd + 4 + length);
                    if (message.contains(QLatin1String("id")) && !message.contains(QLatin1String("method"))
                        && message.value(QLatin1String("id")).toInt() == id) {
                        return message;
                    }
                    continue;
                }
            }
            if (!m_process.waitForReadyRead(30000)) {
                return {};
            }
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    void stop()
    {
        send({{"jsonrpc", "2.0"}, {"id", 99}, {"method", "shutdown"}});
        responseTo(99);
        send({{"jsonrpc", "2.0"}, {"method", "exit"}});
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

double bareOnce(const QString& folder, const QString& file, qsizetype* items)
{
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    BareClient client(folder);
    QElapsedTimer timer;
    timer.start();
    client.start();
    client.send({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params",
                  QJsonObject{{"processId", QJsonValue::Null},
                              {"rootUri", QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)},
                              {"capabilities", QJsonObject{}}}}});
    client.responseTo(1);
    client.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", QJsonObject{}}});
    client.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params", QJsonObject{{"textDocument", QJsonObject{{"uri", uri},
                                                                     {"languageId", "cpp"},
                                                                     {"version", 1},
                                                                     {"text", QString::fromUtf8(kSource)}}}}}});
    client.send({{"jsonrpc", "2.0"},
                 {"id", 2},
                 {"method", "textDocument/completion"},
                 {"params", QJsonObject{{"textDocument", QJsonObject{{"uri", uri}}},
                                        {"position", QJsonObject{{"line", kLine}, {"character", kCharacter}}}}}});
    const QJsonObject answer = client.responseTo(2);
    const double ms = timer.nsecsElapsed() / 1e6;
    const QJsonValue result = answer.value(QLatin1String("result"));
    *items = result.isArray() ? result.toArray().size() : result.toObject().value(QLatin1String("items")).toArray().size();
    client.stop();
    return answer.isEmpty() ? -1 : ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (QStandardPaths::findExecutable(QStringLiteral("clangd")).isEmpty()) {
        std::fprintf(stderr, "clangd is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("widgets.cpp"));
    for (const auto& [name, content] : {std::pair{QStringLiteral("compile_flags.txt"), QByteArray("-std=c++17\n")},
                                        std::pair{QStringLiteral("widgets.cpp"), kSource}}) {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(content);
    }

    // The 1-minute load average, as the system reports it.
    const auto loadAverage = [] {
        QFile file(QStringLiteral("/proc/loadavg"));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1.0;
        }
        return file.readAll().split(' ').value(0).toDouble();
    };
    const auto verdict = [](double value, double target) {
        return value <= target ? std::string("met") : std::string("MISSED");
    };
    const auto run = [&](const std::string& spinnersLabel) {
        const double loadBefore = loadAverage();
        std::printf("run with %s, load average %.2f at its start\n", spinnersLabel.c_str(), loadBefore);
        const char* label = spinnersLabel.c_str();
        std::vector<double> ours;
        std::vector<double> oursOnScreen;
        std::vector<double> answerToPaint;
        std::vector<double> bare;
        for (int round = 0; round < rounds; ++round) {
            qsizetype oursItems = 0;
            qsizetype bareItems = 0;
            OursTimes times;
            // Alternating which side goes first keeps a warming disk cache from favouring one of them.
            if (round % 2 == 0) {
                times = oursOnce(dir.path(), file, &oursItems);
                bare.push_back(bareOnce(dir.path(), file, &bareItems));
            } else {
                bare.push_back(bareOnce(dir.path(), file, &bareItems));
                times = oursOnce(dir.path(), file, &oursItems);
            }
            ours.push_back(times.answered);
            oursOnScreen.push_back(times.painted);
            answerToPaint.push_back(times.painted >= 0 && times.answered >= 0 ? times.painted - times.answered : -1);
            std::printf("%s round %d: ours %8.2f ms, on screen %8.2f ms (answer -> painted %6.2f ms, %lld items)  "
                        "bare clangd %8.2f ms (%lld items)\n",
                        label, round + 1, ours.back(), oursOnScreen.back(), answerToPaint.back(),
                        static_cast<long long>(oursItems), bare.back(), static_cast<long long>(bareItems));
            std::fflush(stdout);
        }
        const double oursMs = median(ours);
        const double onScreenMs = median(oursOnScreen);
        const double bareMs = median(bare);
        const double paintMs = median(answerToPaint);
        const double loadAfter = loadAverage();
        const std::string measured = spinnersLabel + ", load average "
            + QString::number(loadBefore, 'f', 2).toStdString() + " -> " + QString::number(loadAfter, 'f', 2).toStdString();
        label = measured.c_str();
        std::printf("%s: first completion, fresh C++ file: ours %.2f ms  bare clangd %.2f ms  ratio %.2f\n", label,
                    oursMs, bareMs, oursMs / bareMs);
        std::printf("%s: answer received -> list painted: median %.2f ms (target <= 16: %s)\n", label, paintMs,
                    verdict(paintMs, 16).c_str());
        std::printf("%s: first completion on screen: ours %.2f ms  bare clangd %.2f ms  ratio %.2f (target <= 1.3: %s)\n",
                    label, onScreenMs, bareMs, onScreenMs / bareMs, verdict(onScreenMs / bareMs, 1.3).c_str());
        kestrova::bench::summary("first completion on screen, fresh C++ file (" + measured + ")",
                                 kestrova::bench::milliseconds(onScreenMs),
                                 "bare clangd client " + kestrova::bench::milliseconds(bareMs), onScreenMs / bareMs,
                                 "<= 1.3x");
        if (onScreenMs / bareMs > 1.3) {
            std::printf("%s: missed by %.2f ms over 1.3x bare: ours took %.2f ms more than bare until the server's "
                        "answer (start, initialize, didOpen, the request) and %.2f ms from the answer to the painted "
                        "list\n",
                        label, onScreenMs - 1.3 * bareMs, oursMs - bareMs, paintMs);
        }
        std::fflush(stdout);
    };
    run("no spinners of its own");

    // The loaded run: spinning processes of the bench's own priority, one per core by default.
    const int load = argc > 2 ? std::max(0, std::atoi(argv[2])) : QThread::idealThreadCount();
    if (load > 0) {
        std::vector<std::unique_ptr<QProcess>> spinners;
        for (int index = 0; index < load; ++index) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            spinner->waitForStarted();
            spinners.push_back(std::move(spinner));
        }
        run(std::to_string(load) + " spinning processes of its own");
        for (const auto& spinner : spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
    }
    return 0;
}
