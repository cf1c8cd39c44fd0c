// A definition answered after the user went elsewhere moves no view and takes no keys.
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorEngine/DefinitionProvider.h"
#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <functional>
#include <memory>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// Answers with one place once let go, as a server busy for a while would.
class HeldDefinition final : public DefinitionProvider {
public:
    EditorDefinitionLocation answer;
    // The test clears this on the same thread that runs the event loop; definitions() notices at
    // its next look, at most one pause later.
    bool held = true;
    // Counts requests that got past the hold, so the test can tell an answered request from one
    // that was never sent.
    int answered = 0;
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest, TextBuffer) override
    {
        // Suspending on a timer keeps the event loop running, so the test can click, type and move
        // focus while the request hangs. A blocking wait here would freeze the test itself.
        while (held) {
            QCoro::Task<void> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
        // Raised before the answer is handed back, so seeing 1 does not yet mean that the asker
        // has acted on it; the test settles after its wait for that reason.
        ++answered;
        co_return QList<EditorDefinitionLocation>{answer};
    }
};

class EditorWorkbenchLateJumpUiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Writes the file anew on every call, with the same bytes for the same name, so it also serves
    // to get the URL of a file already made. For main.txt the text is "text of main.txt" and a
    // newline.
    QUrl file(const QString& name)
    {
        QFile out(m_folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("text of " + name.toUtf8() + '\n');
        return QUrl::fromLocalFile(m_folder.filePath(name));
    }

    std::unique_ptr<EditorWorkbenchStore> makeStore()
    {
        // With no root for a file and a null manager, the definition provider in play is the one
        // the test sets on the coordinator.
        return std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& url) {
                QFile in(url.toLocalFile());
                return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
            },
            [](const QUrl&) { return std::optional<QUrl>(); }, EditorThemeMode::dark, nullptr);
    }

    static void settle()
    {
        // Several turns, because handling one event may post another that the next turn delivers.
        // It does not wait for timers that are not due yet.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Returns a copy of the first match in group order, so a title open in two groups gives the
    // tab of the earlier one.
    static std::optional<EditorTab> tabNamed(const EditorWorkbenchStore& store, const QString& title)
    {
        for (const EditorGroup& group : store.windowState().groups) {
            for (const EditorTab& tab : group.tabs) {
                if (tab.title == title) {
                    return tab;
                }
            }
        }
        return std::nullopt;
    }

    QTemporaryDir m_folder;
};

// The workbench beside a text field standing for a terminal pane.
struct Window {
    explicit Window(EditorWorkbenchStore* store)
        : pane(new QLineEdit(&window))
        , view(new EditorWorkbenchView(store, &window))
    {
        // Pane and view lie side by side (0 to 200, then 250 to 1150, within 1200), so neither
        // covers the other.
        window.resize(1200, 500);
        pane->setGeometry(0, 0, 200, 30);
        view->setGeometry(250, 0, 900, 500);
        window.show();
        window.activateWindow();
    }
    // Declared first because members are built in this order and the two widgets below take it as
    // their parent; it deletes them with itself.
    QWidget window;
    QLineEdit* pane;
    EditorWorkbenchView* view;
};

bool holdsKeys(QWidget* widget)
{
    // Focus may sit on a child of the widget, and isAncestorOf() is false for the widget itself,
    // hence both tests. A null widget, such as a cleared QPointer, holds no keys.
    QWidget* focused = QApplication::focusWidget();
    return widget != nullptr && focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
}

} // namespace

// main.txt asks for a definition in lib.txt; before the answer the user goes to notes.txt (another
// tab of the group, a file in another group) or to the pane, and types there. The answer opens
// nothing over where they are: the keys typed after it reach the place they went, lib.txt is
// never opened. The same holds for a request parked until the server was ready. Staying put, the
// jump is made and the keys follow it.
TEST_F(EditorWorkbenchLateJumpUiTest, ADefinitionAnsweredAfterTheUserWentElsewhereMovesNothing)
{
    struct Place {
        const char* name;
        // Goes there and returns the widget the user's keys are now typed into.
        std::function<QWidget*(Window&, EditorWorkbenchStore&)> go;
        bool stays;
    };
    // Asks for the focused group at each call, so the result follows a split or a tab change;
    // fetch it again after either.
    const auto editorOf = [](Window& window, EditorWorkbenchStore& store) {
        const EditorGroupID id = store.windowState().focusedGroupID.value_or(EditorGroupID());
        return window.view->groupView(id)->editorWidget();
    };
    const std::vector<Place> places = {
        {"another tab of the same group",
         [&](Window& window, EditorWorkbenchStore& store) {
             const EditorGroupID id = store.windowState().focusedGroupID.value();
             const std::optional<EditorTab> notes = tabNamed(store, QStringLiteral("notes.txt"));
             for (EditorWorkbenchTabCell* cell : window.view->groupView(id)->tabStrip()->cells()) {
                 if (cell->tab().id == notes->id) {
                     QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, cell->height() / 2));
                 }
             }
             settle();
             QWidget* editor = editorOf(window, store);
             editor->setFocus(Qt::MouseFocusReason);
             return editor;
         },
         false},
        {"a file in another group",
         [&](Window& window, EditorWorkbenchStore& store) {
             store.splitRight();
             settle();
             store.openDocument(file(QStringLiteral("notes.txt")), std::nullopt, true);
             settle();
             QWidget* editor = editorOf(window, store);
             editor->setFocus(Qt::MouseFocusReason);
             return editor;
         },
         false},
        {"the pane",
         [](Window& window, EditorWorkbenchStore&) {
             window.pane->setFocus(Qt::MouseFocusReason);
             return static_cast<QWidget*>(window.pane);
         },
         false},
        {"nowhere: the user waits in main.txt", [&](Window&, EditorWorkbenchStore&) { return nullptr; }, true},
    };
    // Two ways of asking times four places: eight runs, each with its own store and window.
    for (const bool parked : {false, true}) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.name) + (parked ? ", asked before the server was ready" : ""));
            const auto store = makeStore();
            const QUrl lib = file(QStringLiteral("lib.txt"));
            // main.txt comes last, so that its editor is the one the request is made from.
            for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("main.txt")}) {
                store->openDocument(file(name), std::nullopt, false);
                ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(file(name)); }));
            }
            Window window(store.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window));
            settle();
            QWidget* asking = editorOf(window, *store);
            asking->setFocus(Qt::MouseFocusReason);
            settle();
            // Without the keys in the asking editor at the start, going elsewhere would prove
            // nothing.
            ASSERT_TRUE(holdsKeys(asking));
            EditorCoordinator* main = store->coordinator(*tabNamed(*store, QStringLiteral("main.txt")));

            auto provider = std::make_shared<HeldDefinition>();
            // The target is the very start of lib.txt, so keys that follow a jump land before its
            // first character.
            provider->answer = EditorDefinitionLocation{EditorDocumentDescriptor::forFile(lib.toLocalFile()),
                                                        EditorRange(1, 1, 1, 1), lib.toString()};
            if (parked) {
                // With a server not yet ready and no provider, the request has nobody to ask and
                // waits; setting the provider further down releases it.
                main->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer(QStringLiteral("server"), false));
                main->setDefinitionProvider(nullptr);
            } else {
                main->setDefinitionProvider(provider);
            }
            // Detached, because waiting for it here would never end: the hold is lifted further
            // down. Offset 3 falls in the word "text".
            startDetached(main->requestDefinition(3));
            settle();

            // Guarded: an editor the late answer replaced is gone.
            const QPointer<QWidget> typedInto = place.go(window, *store);
            settle();
            if (typedInto != nullptr) {
                ASSERT_TRUE(holdsKeys(typedInto.data()));
            }
            if (typedInto != nullptr) {
                // "ab" goes in before the answer and "cd" after it, so an unbroken "abcd" shows
                // that the keys stayed in one place throughout.
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
            }

            if (parked) {
                // Let go before the provider is set, so a parked request is answered without a
                // pause.
                provider->held = false;
                main->setDefinitionProvider(provider);
            } else {
                provider->held = false;
            }
            // A parked request the user left is not even sent: the bar saying so is its end.
            ASSERT_TRUE(waitUntil([&] {
                return provider->answered == 1 || (parked && !place.stays && !main->navigationMessage().isEmpty());
            }));
            // Gives a wrong jump time to happen before the next keys; typed too early, they would
            // reach the right place and hide it.
            settle();
            // Sent to whatever has the focus now, not to the remembered widget, so a stolen focus
            // shows up as misplaced text.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
            settle();

            const std::optional<EditorTab> libTab = tabNamed(*store, QStringLiteral("lib.txt"));
            if (place.stays) {
                ASSERT_TRUE(libTab.has_value());
                EXPECT_TRUE(store->coordinator(*libTab)->text().startsWith(QStringLiteral("cd")));
                continue;
            }
            EXPECT_FALSE(libTab.has_value()) << "the late answer opened the definition";
            // Also fails when the editor was destroyed, since the guarded pointer is then null.
            EXPECT_TRUE(holdsKeys(typedInto.data()));
            if (typedInto.data() == window.pane) {
                EXPECT_EQ(window.pane->text(), QStringLiteral("abcd"));
            } else {
                EXPECT_TRUE(store->coordinator(*tabNamed(*store, QStringLiteral("notes.txt")))
                                ->text()
                                .startsWith(QStringLiteral("abcd")));
            }
            // The file's own text has no "cd", so finding it would mean that the late keys fell
            // back into the asking editor.
            EXPECT_FALSE(main->text().contains(QStringLiteral("cd")));
        }
    }
}
