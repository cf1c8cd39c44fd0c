// A question the window puts up answers only the keys typed into it, on a real display with a window
// manager: a line the user was typing at a pane when the question appeared goes on into it, and its
// Return answered for the user (Save, over a file another program had written). Keys typed at the
// pane behind the question change nothing either.
//
// The process runs on a display of its own (Xvfb, openbox) and is typed into with xdotool, as a user
// types: the toolkit's own delivery, the window manager's focus and the display's clock all take part.

#include "KestrovaRealDisplay.h"
#include "KestrovaWindowFixture.h"

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "Kestrova/KestrovaPermanentDeleteDialog.h"
#include "Kestrova/KestrovaStore.h"
#include "Shell/ShellDialogKeys.h"
#include "WorkspacePanel/GitPanelView.h"
#include "TestSupport/TestChild.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#ifdef KESTROVA_TEST_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

RealDisplay* g_display = nullptr;

class QuestionKeysWindowTest : public KestrovaWindowFixture {
protected:
    // The window's pane, holding the keys of the display's focused window, its shell at its prompt.
    QWidget* paneWithTheKeys()
    {
        openWindow(dir.path(), {}, true);
        QWidget* pane = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            pane = window->focusWidget();
            return pane != nullptr && pane->inherits("kestrova::TerminalEmulatorView") && pane->isVisible()
                && QGuiApplication::focusWindow() == window->windowHandle();
        }, 60s)) << "the window never took the keys";
        // The shell answers a line typed at the pane: it is there to run what reaches it.
        EXPECT_TRUE(g_display->typeLine(QStringLiteral("touch ~/shell-ready")));
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("shell-ready"))); }, 60s));
        return pane;
    }

    // Whether the question's window holds the display's keys.
    static bool hasTheKeys(QMessageBox* box)
    {
        return box->isVisible() && box->windowHandle() != nullptr && box->windowHandle()->isExposed()
            && QGuiApplication::focusWindow() == box->windowHandle();
    }
};

// Counts the key presses that reach a widget.
class KeyCount final : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::KeyPress ? 1 : 0;
        return false;
    }
};

struct Question {
    const char* name;
    // Puts the question up over the window; `answered` is set once it is answered.
    std::function<QPointer<QMessageBox>(const QDir& folder, KestrovaMainWindow&, KestrovaStore&, bool& answered)>
        ask;
};

} // namespace

TEST_F(QuestionKeysWindowTest, KeysTypedForThePaneNeverAnswerTheQuestion)
{
    const Question questions[] = {
        {"unsaved edits",
         [](const QDir& folder, KestrovaMainWindow& window, KestrovaStore& store, bool& answered) {
             const EditorWorkbenchUnsavedDocument unsaved{
                 QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt"))), QStringLiteral("notes.txt"),
                 EditorWorkbenchSaveOutcome::changedOutside(QStringLiteral("Changed on disk."))};
             store.unsavedEditsPrompt({unsaved}, [&answered](EditorWorkbenchUnsavedEditsChoice) { answered = true; });
             return QPointer<QMessageBox>(window.findChild<QMessageBox*>(QStringLiteral("unsavedEditsQuestion")));
         }},
        {"running programs",
         [](const QDir&, KestrovaMainWindow& window, KestrovaStore& store, bool& answered) {
             store.runningProgramsPrompt(KestrovaRunningPrograms{QStringLiteral("Area"), {QStringLiteral("sleep")}},
                                         [&answered](bool) { answered = true; });
             return QPointer<QMessageBox>(window.findChild<QMessageBox*>(QStringLiteral("runningProgramsQuestion")));
         }},
        {"Delete Permanently?",
         [](const QDir&, KestrovaMainWindow& window, KestrovaStore&, bool& answered) {
             auto asking = std::make_shared<QCoro::Task<bool>>(
                 askToDeletePermanently(window.shellView(), {QStringLiteral("notes.txt")}));
             QPointer<QMessageBox> box = window.findChild<QMessageBox*>(QStringLiteral("permanentDeleteQuestion"));
             if (box) {
                 QObject::connect(box, &QMessageBox::finished, box, [&answered, asking] { answered = true; });
             }
             return box;
         }},
        {"Rollback",
         [](const QDir&, KestrovaMainWindow& window, KestrovaStore&, bool& answered) {
             // The row's Rollback... asks this question in a loop of its own (`exec`), which would hold
             // the test until it is answered: shown here as `exec` shows it, modal to the whole
             // application, without the loop.
             GitChangedResource resource;
             resource.path = QStringLiteral("notes.txt");
             QMessageBox* box = GitPanelView::makeDiscardQuestion(window.shellView(), resource).release();
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->setWindowModality(Qt::ApplicationModal);
             QObject::connect(box, &QMessageBox::finished, box, [&answered] { answered = true; });
             box->show();
             return QPointer<QMessageBox>(box);
         }},
    };

    QWidget* pane = paneWithTheKeys();
    ASSERT_NE(pane, nullptr);
    int round = 0;
    for (const Question& question : questions) {
        SCOPED_TRACE(question.name);
        ++round;
        const QString ran = QStringLiteral("ran-%1").arg(round);
        // The user types a line at the pane, and goes on typing as the question appears: the typist
        // runs on while the question is put up and takes the display's keys.
        QProcess typist;
        typist.start(QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                      QStringLiteral("touch ~/%1 ").arg(ran) + QString(60, QLatin1Char('x'))},
                     QIODevice::ReadOnly);
        ASSERT_TRUE(typist.waitForStarted());
        // A few of the line's keys reach the pane first.
        KeyCount typed;
        pane->installEventFilter(&typed);
        ASSERT_TRUE(waitUntil([&] { return typed.presses >= 3; }, 60s)) << "the line never reached the pane";
        pane->removeEventFilter(&typed);

        bool answered = false;
        QPointer<QMessageBox> box = question.ask(QDir(dir.path()), *window, store(), answered);
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitUntil([&] { return box && hasTheKeys(box); }, 60s)) << "the question never took the keys";
        ASSERT_EQ(typist.state(), QProcess::Running) << "the line ended before the question appeared";
        // The line's Return, typed while the rest of the line still comes.
        EXPECT_TRUE(g_display->key(QStringLiteral("Return")));
        EXPECT_TRUE(typist.waitForFinished(120000));
        processEvents(100ms);
        EXPECT_TRUE(box && box->isVisible()) << "the line's Return answered the question";
        EXPECT_FALSE(answered);

        // Keys typed at the pane behind the question: after a pause (the line above is over), a click
        // on the pane, then a line and its Return, as one user's hand. The window manager leaves the
        // keys with the question; the click says where they are aimed.
        if (box && box->isVisible()) {
            processEvents(std::chrono::milliseconds(ShellDialogKeys::kTypingRunGapMilliseconds * 2));
            const QPoint pane = window->mapToGlobal(QPoint(150, window->height() - 120));
            EXPECT_TRUE(g_display->run(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QString::number(pane.x()), QString::number(pane.y()),
                                        QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("type"),
                                        QStringLiteral("--delay"), QStringLiteral("40"),
                                        QStringLiteral("touch ~/%1-behind\n").arg(ran)})
                            .has_value());
            processEvents(100ms);
            EXPECT_TRUE(box && box->isVisible()) << "a Return typed at the pane answered the question";
            EXPECT_FALSE(answered);
        }

        // A key typed into the question answers it: Escape, typed after a pause longer than the one
        // that ends a run of typing (the user read the question), and after a click on the question
        // where the pane behind it was clicked.
        const bool clickedBehind = box && box->isVisible();
        ASSERT_TRUE(waitUntil([&] {
            if (box && box->isVisible() && hasTheKeys(box)) {
                if (clickedBehind) {
                    const QPoint inside = box->mapToGlobal(QPoint(box->width() / 2, 10));
                    g_display->run(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
                }
                g_display->key(QStringLiteral("Escape"));
            } else if (box && box->isVisible()) {
                box->activateWindow();
            }
            processEvents(std::chrono::milliseconds(ShellDialogKeys::kTypingRunGapMilliseconds * 2));
            return !box || !box->isVisible();
        }, 120s)) << "the question never answered a key typed into it";
        EXPECT_TRUE(answered);
        EXPECT_FALSE(QFile::exists(dir.filePath(ran))) << "the pane ran the line";
        EXPECT_FALSE(QFile::exists(dir.filePath(ran + QStringLiteral("-behind")))) << "the pane ran the line";
        // The line typed before the question stays the shell's to finish or drop: cleared for the next.
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 60s));
        EXPECT_TRUE(g_display->key(QStringLiteral("ctrl+u")));
        processEvents(100ms);
    }
}

// A click on the pane behind the question, a pause (the user looks, or a busy machine holds the
// typist), then a line and its Return, again and again: the click aimed every key of the line at the
// pane, wherever the window manager puts the focus meanwhile (it hands it back to the question), so
// none answers the question, its default (Save, over another program's file) least of all. Only a
// click on the question aims the keys at it again.
TEST_F(QuestionKeysWindowTest, LinesTypedAfterAClickOnThePaneBehindNeverAnswerTheQuestion)
{
    const struct {
        const char* name;
        bool focusHandedBack;
    } rounds[] = {
        {"1st line, the focus left with the window behind", false},
        {"2nd line, the window manager hands the focus back to the question", true},
        {"3rd line, the focus handed back again", true},
        {"4th line, the focus handed back once more", true},
    };
    QWidget* pane = paneWithTheKeys();
    ASSERT_NE(pane, nullptr);
    bool answered = false;
    const EditorWorkbenchUnsavedDocument unsaved{QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("notes.txt"))),
                                                 QStringLiteral("notes.txt"),
                                                 EditorWorkbenchSaveOutcome::changedOutside(QStringLiteral("Changed on disk."))};
    store().unsavedEditsPrompt({unsaved}, [&answered](EditorWorkbenchUnsavedEditsChoice) { answered = true; });
    QPointer<QMessageBox> box = window->findChild<QMessageBox*>(QStringLiteral("unsavedEditsQuestion"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box && hasTheKeys(box); }, 60s)) << "the question never took the keys";

    int round = 0;
    for (const auto& test : rounds) {
        SCOPED_TRACE(test.name);
        ++round;
        const QPoint behind = window->mapToGlobal(QPoint(150, window->height() - 120));
        ASSERT_TRUE(g_display->run(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(behind.x()), QString::number(behind.y()),
                                    QStringLiteral("click"), QStringLiteral("1")})
                        .has_value());
        if (test.focusHandedBack) {
            ASSERT_TRUE(waitUntil([&] {
                if (box && !hasTheKeys(box)) {
                    box->activateWindow();
                }
                processEvents(50ms);
                return box && hasTheKeys(box);
            }, 60s)) << "the question never took the focus back";
        }
        // Longer than a pause between two presses of one run of typing.
        processEvents(std::chrono::milliseconds(ShellDialogKeys::kTypingRunGapMilliseconds * 2));
        ASSERT_TRUE(g_display->type(QStringLiteral("echo whole-line > ~/behind-%1").arg(round)));
        ASSERT_TRUE(g_display->key(QStringLiteral("Return")));
        processEvents(200ms);
        EXPECT_TRUE(box && box->isVisible()) << "a line typed after a click behind answered the question";
        EXPECT_FALSE(answered);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("behind-%1").arg(round)))) << "the pane ran the line";
        if (!box || !box->isVisible()) {
            return;
        }
    }

    // A click on the question, then a key: it answers.
    ASSERT_TRUE(waitUntil([&] {
        if (box && box->isVisible()) {
            const QPoint inside = box->mapToGlobal(QPoint(box->width() / 2, 10));
            g_display->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(inside.x()),
                                                       QString::number(inside.y()), QStringLiteral("click"),
                                                       QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("Escape")});
        }
        processEvents(std::chrono::milliseconds(ShellDialogKeys::kTypingRunGapMilliseconds * 2));
        return !box || !box->isVisible();
    }, 120s)) << "a key typed after a click on the question never answered it";
    EXPECT_TRUE(answered);
}

// The close key on a file whose text is not on disk: the close first writes the text, and asks only
// when that is refused (another program wrote the file meanwhile). Keys typed after the close key,
// before the question shows, were typed at the editor, which had the keys: they go into its text in
// order, and none answers the question (its default, Save, writes over the other program's file).
// The question's Save then writes the text with them in it: none is lost. Typed before the
// application reads the close key; and typed once the question is made, while the window manager,
// kept busy, has not shown it yet (the toolkit already blocks the window behind it then).
TEST_F(QuestionKeysWindowTest, KeysTypedAfterTheCloseKeyBeforeItsQuestionShowsGoIntoTheTextAndAnswerNothing)
{
    const struct {
        const char* name;
        bool windowManagerBusy;
    } cases[] = {
        {"typed before the application reads the close key", false},
        {"typed once the question is made, before the window manager shows it", true},
    };
    ASSERT_NE(paneWithTheKeys(), nullptr);
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ++round;
        const QString file = dir.filePath(QStringLiteral("closing-%1.txt").arg(round));
        writeTestFile(file, "kept\n");
        const QUrl url = QUrl::fromLocalFile(file);
        store().openWorkspacePath(url);
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        ASSERT_NE(workbench, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            return workbench->isDocumentLoaded(url) && QApplication::focusWidget() != nullptr
                && QApplication::focusWidget()->inherits("kestrova::BasicEditorKeyHandlingTextView")
                && QGuiApplication::focusWindow() == window->windowHandle();
        }, 60s)) << "the file's editor never took the keys";
        // The text waits for its save until the close writes it.
        workbench->saveDebounceNanoseconds = 600'000'000'000;
        const auto text = [&] {
            return workbench->openDocumentText(EditorWorkbenchStore::documentKey(url)).value_or(QString());
        };
        ASSERT_TRUE(g_display->type(QStringLiteral("edit ")));
        ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("edit kept\n"); }, 60s)) << text().toStdString();
        writeTestFile(file, "another program's\n");

        // A word and Return after the close key (xdotool's `type` would take every argument after it as
        // text: each key is named).
        const QStringList line = {QStringLiteral("l"), QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("e"),
                                  QStringLiteral("Return")};
        const auto keys = [&](const QStringList& names) {
            return g_display->run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                                         QStringLiteral("20")} + names)
                .has_value();
        };
        const auto question = [&] { return window->findChild<QMessageBox*>(QStringLiteral("unsavedEditsQuestion")); };
        QPointer<QMessageBox> box;
        if (test.windowManagerBusy) {
            ASSERT_TRUE(g_display->pauseWindowManager());
            struct Resume {
                ~Resume() { g_display->resumeWindowManager(); }
            } resume;
            ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+w")}));
            ASSERT_TRUE(waitUntil([&] { return question() != nullptr && question()->isVisible(); }, 60s))
                << "the close never asked";
            box = question();
            ASSERT_TRUE(keys(line));
            EXPECT_TRUE(waitUntil([&] { return text() == QStringLiteral("edit late\nkept\n"); }, 60s))
                << text().toStdString();
            EXPECT_FALSE(box && box->windowHandle() && box->windowHandle()->isExposed())
                << "the window manager showed the question while it was stopped";
        } else {
            // Every key typed before the application reads the first of them.
            ASSERT_TRUE(keys(QStringList{QStringLiteral("ctrl+shift+w")} + line));
        }
        ASSERT_TRUE(waitUntil([&] {
            box = question();
            return box && hasTheKeys(box);
        }, 60s)) << "the question never took the keys";
        processEvents(100ms);
        EXPECT_TRUE(box && box->isVisible()) << "a key typed before the question showed answered it";
        EXPECT_EQ(text(), QStringLiteral("edit late\nkept\n"));
        EXPECT_EQ(RealDisplay::contentsOf(file), QByteArray("another program's\n"));

        // Return typed into the question after a pause answers it: Save, the text as it stands. (Keys
        // that changed the text after the question was made have it asked again: each is answered.)
        ASSERT_TRUE(waitUntil([&] {
            QMessageBox* now = question();
            if (now && now->isVisible() && hasTheKeys(now)) {
                g_display->key(QStringLiteral("Return"));
            }
            processEvents(std::chrono::milliseconds(ShellDialogKeys::kTypingRunGapMilliseconds * 2));
            now = question();
            return (now == nullptr || !now->isVisible())
                && RealDisplay::contentsOf(file) == QByteArray("edit late\nkept\n");
        }, 120s)) << "the question's Save never wrote the text: " << RealDisplay::contentsOf(file).toStdString();
        // The keys back in the window for the next row.
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 60s));
    }
}

#ifdef KESTROVA_TEST_HAVE_XCB
// A key the display addressed to a window of ours that is gone by the time it is read (its window
// closed between the key's press and its reading) is handed to the window that has the keys now. A
// question that has them then did not have them when the key was typed: the key does not answer
// it. Sent through the display as it would address such a key (the server keeps the window it is
// addressed to as given), with the display's clock well past the last key, so the key would begin a
// run of its own. The same key addressed to the question answers it.
TEST_F(QuestionKeysWindowTest, AKeyHandedOnFromAWindowGoneNeverAnswersTheQuestion)
{
    ASSERT_NE(paneWithTheKeys(), nullptr);
    WId gone = 0;
    {
        QWidget closed;
        closed.resize(200, 100);
        closed.show();
        ASSERT_TRUE(waitUntil([&] { return closed.windowHandle() != nullptr && closed.windowHandle()->isExposed(); }, 60s));
        gone = closed.winId();
    }
    processEvents(100ms);

    bool answered = false;
    store().runningProgramsPrompt(KestrovaRunningPrograms{QStringLiteral("Area"), {QStringLiteral("sleep")}},
                                  [&answered](bool) { answered = true; });
    QPointer<QMessageBox> box = window->findChild<QMessageBox*>(QStringLiteral("runningProgramsQuestion"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box && hasTheKeys(box); }, 60s)) << "the question never took the keys";

    xcb_connection_t* connection = xcb_connect(g_display->display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    constexpr xcb_keycode_t kReturn = 36;
    // Far past any key the display stamped since it started (its clock counts milliseconds from then).
    quint32 time = 0x40000000;
    const auto send = [&](WId addressed) {
        for (const uint8_t kind : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = kind;
            key.detail = kReturn;
            key.time = time;
            key.root = root;
            key.event = static_cast<xcb_window_t>(addressed);
            key.same_screen = 1;
            xcb_send_event(connection, false, static_cast<xcb_window_t>(box->winId()),
                           kind == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&key));
        }
        xcb_flush(connection);
        time += ShellDialogKeys::kTypingRunGapMilliseconds * 4;
    };
    // The presses the toolkit reads for the question's window (a filter installed after the
    // application's own sees them first).
    KeyCount reached;
    qApp->installEventFilter(&reached);

    send(gone);
    EXPECT_TRUE(waitUntil([&] { return reached.presses > 0; }, 60s)) << "the key was never handed to the question";
    processEvents(100ms);
    EXPECT_TRUE(box && box->isVisible()) << "a key typed at a window gone answered the question";
    EXPECT_FALSE(answered);

    send(box->winId());
    EXPECT_TRUE(waitUntil([&] { return answered; }, 60s)) << "the key typed at the question never answered it";
    qApp->removeEventFilter(&reached);
    xcb_disconnect(connection);
}
#endif

int main(int argc, char** argv)
{
    if (const std::optional<int> status = runTestChildRoutine(argc, argv)) {
        return *status;
    }
    prepareTestEnvironment();
    bool listing = false;
    for (int index = 1; index < argc; ++index) {
        listing = listing || std::strcmp(argv[index], "--gtest_list_tests") == 0;
    }
    RealDisplay display;
    if (!listing) {
        if (const std::optional<QString> missing = RealDisplay::missingProgram()) {
            std::fprintf(stderr, "%s is not installed (scripts/bootstrap installs it)\n", qPrintable(*missing));
            return 1;
        }
        if (!display.startServer() || !display.startWindowManager(true)) {
            std::fprintf(stderr, "no display with a window manager could be started\n");
            return 1;
        }
        qputenv("DISPLAY", display.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_display = &display;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    installSettlingListener();
    return RUN_ALL_TESTS();
}
