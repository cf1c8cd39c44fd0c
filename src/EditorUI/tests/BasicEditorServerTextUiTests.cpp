// What a language server says reaches the screen as its words: a tag in a diagnostic, a failure or
// a status detail is drawn as the characters it is, and an image it names is never opened (a FIFO
// named there would hold the window in its open for good).
#include "EditorEngine/EditorProviderFailure.h"
#include "EditorEngine/ReferenceProvider.h"
#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorGutterColumn.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorReferencesPanel.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "Shell/ShellPlainText.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// A FIFO and a watcher that notices anyone opening it to read. Such a reader would wait for a writer
// forever; the watcher is that writer, so a failing test reports instead of hanging.
class WatchedFifo {
public:
    explicit WatchedFifo(const QString& path)
        : m_path(path.toUtf8())
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_watcher = std::thread([this] {
            while (!m_stop.load()) {
                const int descriptor = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (descriptor >= 0) {
                    m_opened.store(true);
                    ::close(descriptor);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~WatchedFifo()
    {
        m_stop.store(true);
        m_watcher.join();
    }
    bool made() const { return m_made; }
    bool wasOpened() const { return m_opened.load(); }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_watcher;
};

class FailingReferenceProvider final : public ReferenceProvider {
public:
    QString message;
    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest, TextBuffer) override
    {
        throw EditorProviderFailure(message);
        co_return {};
    }
};

void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

// The characters Qt draws of a text given to a tooltip or a label of automatic format.
QString drawnCharacters(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

void askForToolTip(QWidget* widget, QPoint position)
{
    QHelpEvent help(QEvent::ToolTip, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &help);
    settle();
}

} // namespace

TEST(BasicEditorServerTextUiTest, WhatAServerSaysIsShownAsItsWordsAndNamesNothingThatIsOpened)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    WatchedFifo fifo(folder.filePath(QStringLiteral("pipe")));
    ASSERT_TRUE(fifo.made());
    const QString said = QStringLiteral("<img src=\"%1\"><b>bold</b> <font color=red>red</font>")
                             .arg(folder.filePath(QStringLiteral("pipe")));
    shellplaintext::installToolTipGate(*qApp);

    const QString text = QStringLiteral("int total = 0;\nint other = total;\n");
    EditorCoordinator coordinator(text, EditorDocumentDescriptor::forFile(folder.filePath(QStringLiteral("a.cpp"))),
                                  EditorThemeMode::dark, true, [](const EditorHostCommand&) {});
    auto references = std::make_shared<FailingReferenceProvider>();
    references->message = said;
    coordinator.setReferenceProvider(references);
    coordinator.setDiagnostics({{EditorRange(1, 5, 1, 10), EditorDecorationSeverity::error, said}});
    coordinator.setStatusMessage(EditorStatusMessage{QStringLiteral("Server says"), EditorStatusMessage::Severity::warning,
                                                     {}, said, QStringLiteral("Says")});
    BasicEditorContent content(&coordinator);
    content.resize(800, 600);
    content.show();
    settle();
    BasicEditorKeyHandlingTextView* view = content.textSurface()->textView();
    GutterCanvasView* gutter = content.findChild<GutterCanvasView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(gutter, nullptr);
    const QPointF word = view->caretRect(6).translated(-view->scrollOrigin()).center();

    const struct {
        const char* name;
        std::function<void()> show;
        // The characters the sink draws once shown.
        std::function<QString()> drawn;
    } sinks[] = {
        {"underline tooltip", [&] { askForToolTip(view->viewport(), word.toPoint()); },
         [] { return drawnCharacters(QToolTip::text()); }},
        {"gutter tooltip", [&] { askForToolTip(gutter, QPoint(8, int(word.y()))); },
         [] { return drawnCharacters(QToolTip::text()); }},
        {"bottom bar detail",
         [&] {
             QWidget* pill = content.bottomBar()->statusPill();
             askForToolTip(pill, pill->rect().center());
         },
         [] { return drawnCharacters(QToolTip::text()); }},
        {"references failure line",
         [&] {
             kestrova::testing::runTask(coordinator.requestReferences(6, true));
             settle();
             content.referencesPanel()->messageLabel()->grab();
         },
         [&] {
             const QLabel* label = content.referencesPanel()->messageLabel();
             return label->textFormat() == Qt::PlainText ? label->text() : drawnCharacters(label->text());
         }},
    };
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.name);
        QToolTip::hideText();
        settle();
        sink.show();
        EXPECT_TRUE(sink.drawn().contains(said)) << sink.drawn().toStdString();
        EXPECT_FALSE(fifo.wasOpened());
    }
    QToolTip::hideText();
}

// Whatever the text, what Qt draws of it through the gate is its characters, line breaks and runs
// of spaces included; text Qt already draws as it is passes unchanged.
TEST(BasicEditorServerTextUiTest, TheGateShowsEveryTextAsItsCharacters)
{
    const QString cases[] = {
        QStringLiteral("expected ';' after x < y"),
        QStringLiteral("<b>bold</b> & more"),
        QStringLiteral("<img src=\"pipe\">"),
        QStringLiteral("<p>first</p>\n  indented   <i>second</i>"),
        QStringLiteral("&lt;already escaped&gt;"),
        QStringLiteral("<!DOCTYPE html><html><body>page</body></html>"),
        // Dressed as text that went through the gate, with a tag inside.
        QStringLiteral("<p style=\"white-space:pre-wrap\"><img src=\"pipe\"></p>"),
    };
    for (const QString& given : cases) {
        SCOPED_TRACE(given.toStdString());
        const QString shown = shellplaintext::forDisplay(given);
        if (!Qt::mightBeRichText(given)) {
            EXPECT_EQ(shown, given);
            continue;
        }
        ASSERT_TRUE(Qt::mightBeRichText(shown));
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText(), given);
        // Through the gate once more (a tooltip set from it, shown by the gate): the same characters.
        EXPECT_EQ(shellplaintext::forDisplay(shown), shown);
        EXPECT_EQ(shellplaintext::forDisplay(shellplaintext::paragraph(given)), shellplaintext::paragraph(given));
    }
}
