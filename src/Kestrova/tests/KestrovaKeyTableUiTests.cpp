#include "Kestrova/KestrovaCommands.h"
#include "Kestrova/KestrovaKeyTable.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Shell/ShellChromeButton.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;

namespace {

QCoro::Task<AppCommandHandlingResult> handledCommand()
{
    co_return AppCommandHandlingResult::handled;
}

QString keyText(const QKeySequence& key)
{
    return key.toString(QKeySequence::PortableText);
}

// The command a binding sends, or none for the window's own actions (settings, full screen).
std::optional<KestrovaCommand> commandOf(KestrovaKeyAction action)
{
    QList<KestrovaMenuItem> items = KestrovaCommands::terminalMenuItems();
    items += KestrovaCommands::windowShortcutItems();
    for (const KestrovaMenuItem& item : items) {
        if (item.keyAction == action) {
            return item.command;
        }
    }
    if (action == KestrovaKeyAction::closeActiveSurface) {
        return KestrovaCommand::closeActiveSurface();
    }
    return std::nullopt;
}

// Keys the common Linux desktops take for themselves (switching and moving across workspaces,
// opening a terminal, locking, logging out, window switching and closing).
bool isDesktopKey(QKeyCombination key)
{
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    const Qt::Key k = key.key();
    if (m.testFlag(Qt::MetaModifier)) {
        return true; // Super combinations
    }
    const bool arrow = k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down;
    const bool ctrlAlt = m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::AltModifier);
    if (ctrlAlt && arrow) {
        return true; // with or without Shift
    }
    if (ctrlAlt && !m.testFlag(Qt::ShiftModifier)
        && (k == Qt::Key_T || k == Qt::Key_L || k == Qt::Key_D || k == Qt::Key_Delete || k == Qt::Key_Backspace)) {
        return true;
    }
    if (m == Qt::AltModifier && (k == Qt::Key_Tab || (k >= Qt::Key_F1 && k <= Qt::Key_F10))) {
        return true;
    }
    return false;
}

// Keys a shell or a program in the terminal reads: plain keys, Shift with a printable key, Ctrl
// without Shift, and Alt with a printable key (Meta).
bool isTerminalKey(QKeyCombination key)
{
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    const Qt::Key k = key.key();
    const bool printable = k >= Qt::Key_Space && k <= Qt::Key_AsciiTilde;
    if (m.testFlag(Qt::ControlModifier) && !m.testFlag(Qt::ShiftModifier)) {
        return true;
    }
    if ((m == Qt::NoModifier || m == Qt::ShiftModifier) && (printable || k == Qt::Key_Return || k == Qt::Key_Tab)) {
        return true;
    }
    return (m == Qt::AltModifier || m == (Qt::AltModifier | Qt::ShiftModifier)) && printable;
}

} // namespace

TEST(KestrovaKeyTableTest, EveryKeyIsBoundOnceAndTakesNothingFromTheFocusedViewsOrTheDesktop)
{
    QSet<KestrovaKeyAction> actions;
    QSet<QString> keys;
    for (const KestrovaKeyBinding& binding : KestrovaKeyTable::bindings()) {
        const QString text = keyText(binding.key);
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(binding.key.count(), 1);
        EXPECT_FALSE(actions.contains(binding.action)) << "action listed twice";
        EXPECT_FALSE(keys.contains(text)) << "key bound twice";
        actions.insert(binding.action);
        keys.insert(text);
        EXPECT_FALSE(binding.description.isEmpty());

        const QKeyCombination combination = binding.key[0];
        EXPECT_FALSE(isDesktopKey(combination));
        EXPECT_FALSE(isTerminalKey(combination));
        for (const KestrovaOwnedKey& owned : KestrovaKeyTable::focusedViewKeys()) {
            EXPECT_NE(keyText(owned.key), text) << "the " << owned.owner.toStdString() << " owns it";
        }
        // The editor names no window key and keeps none of them from the window's shortcuts.
        const QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        EXPECT_EQ(BasicEditorKeyHandlingTextView::keyName(press), std::nullopt);
        EXPECT_EQ(BasicEditorKeyHandlingTextView::commandName(press), std::nullopt);
        BasicEditorKeyHandlingTextView editor;
        QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
        override.ignore();
        QApplication::sendEvent(&editor, &override);
        EXPECT_FALSE(override.isAccepted()) << "the editor keeps it";
    }
    // Every action has its key.
    EXPECT_EQ(actions.size(), qsizetype(KestrovaKeyAction::toggleFullScreen) + 1);
    // The editor's own keys reach it: definition and references are two different keys.
    const QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    const QKeyEvent shiftF12(QEvent::KeyPress, Qt::Key_F12, Qt::ShiftModifier);
    EXPECT_EQ(BasicEditorKeyHandlingTextView::keyName(f12), QStringLiteral("definition"));
    EXPECT_EQ(BasicEditorKeyHandlingTextView::keyName(shiftF12), QStringLiteral("references"));
}

TEST(KestrovaKeyTableTest, TheWindowInstallsEachKeyOnceAndTheMenuShowsThem)
{
    QTemporaryDir home;
    KestrovaMainWindow window(std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(home.path())));
    // Every shortcut of the window, its menu's included: Qt fires neither of two actions on one key.
    QHash<QString, QString> owners;
    QList<QAction*> all = window.actions();
    for (QAction* action : window.terminalMenu()->actions()) {
        if (!all.contains(action)) {
            all.append(action);
        }
    }
    for (QAction* action : std::as_const(all)) {
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = keyText(key);
            EXPECT_FALSE(owners.contains(text)) << text.toStdString() << " on " << action->text().toStdString()
                                                << " and " << owners.value(text).toStdString();
            owners.insert(text, action->text());
        }
    }
    // Each key of the table is there, but the one the shortcut monitor owns alone (closing).
    for (const KestrovaKeyBinding& binding : KestrovaKeyTable::bindings()) {
        if (binding.action == KestrovaKeyAction::closeActiveSurface) {
            EXPECT_FALSE(owners.contains(keyText(binding.key)));
        } else {
            EXPECT_TRUE(owners.contains(keyText(binding.key))) << keyText(binding.key).toStdString();
        }
    }
    // The toolbar's menu button opens the same items, each showing its key, and the editor splits.
    QMenu* menu = window.shellView()->toolbar()->menuButton()->menu();
    const QList<QAction*> shown = menu->actions();
    for (QAction* action : window.terminalMenu()->actions()) {
        EXPECT_TRUE(shown.contains(action)) << action->text().toStdString();
    }
    EXPECT_TRUE(shown.contains(window.settingsAction()));
    EXPECT_TRUE(shown.contains(window.fullScreenAction()));
    QStringList titles;
    for (QAction* action : shown) {
        titles.append(action->text());
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Split Editor Right")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Split Editor Down")));
}

// With a real shell in a pane and a real editor beside it, every window key acts once, whichever of
// the two has the keys, and nothing of it reaches the shell or the file.
class KestrovaKeyTableUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        homePath = root.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(homePath));
        homeVariable = std::make_unique<ScopedEnvironmentVariable>("HOME", homePath.toLocal8Bit());
        shellVariable = std::make_unique<ScopedEnvironmentVariable>("SHELL", QByteArray("/bin/bash"));
        window = std::make_unique<KestrovaMainWindow>(
            std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(homePath),
                                                  std::make_shared<TerminalPTYRegistrySessions>(registry)),
            terminalSessionHosting(registry));
        window->resize(1200, 760);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        if (KestrovaSettingsView* settings = KestrovaSettingsView::settingsWindow()) {
            settings->close();
        }
        window.reset();
        processEvents(50ms);
    }
    KestrovaStore& store() const { return window->context().store(); }
    // From now on every command is recorded and goes no further.
    void spy()
    {
        KestrovaCommandBus& bus = *window->context().commandBus();
        std::vector<KestrovaCommandBus::Entry> handlers = bus.handlers();
        handlers.insert(handlers.begin(), KestrovaCommandBus::Entry{QUuid::createUuid(), [this](KestrovaCommand c) {
                                                                        seen.append(c);
                                                                        return handledCommand();
                                                                    }});
        bus.setHandlers(std::move(handlers));
    }
    // Presses every key of the table into `target` and checks what each one did.
    void pressEveryKey(QWidget* target)
    {
        QList<KestrovaKeyBinding> bindings = KestrovaKeyTable::bindings();
        // The settings window takes the keys when it opens: its key goes last.
        std::stable_partition(bindings.begin(), bindings.end(),
                              [](const KestrovaKeyBinding& b) { return b.action != KestrovaKeyAction::openSettings; });
        for (const KestrovaKeyBinding& binding : std::as_const(bindings)) {
            SCOPED_TRACE(keyText(binding.key).toStdString());
            QApplication::setActiveWindow(window.get());
            target->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == target; }));
            seen.clear();
            QSignalSpy settings(window->settingsAction(), &QAction::triggered);
            QSignalSpy fullScreen(window->fullScreenAction(), &QAction::triggered);
            const QKeyCombination key = binding.key[0];
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
            processEvents(20ms);
            QList<KestrovaCommand> sent;
            for (const KestrovaCommand& command : std::as_const(seen)) {
                if (!std::holds_alternative<KestrovaCommand::FocusTarget>(command.value)) {
                    sent.append(command);
                }
            }
            if (const std::optional<KestrovaCommand> expected = commandOf(binding.action)) {
                EXPECT_EQ(sent, QList<KestrovaCommand>{*expected});
            } else {
                EXPECT_TRUE(sent.isEmpty());
                EXPECT_EQ(settings.size() + fullScreen.size(), 1);
            }
            if (KestrovaSettingsView* open = KestrovaSettingsView::settingsWindow()) {
                open->close();
                processEvents(20ms);
            }
        }
    }

    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    QTemporaryDir root;
    QString homePath;
    std::unique_ptr<ScopedEnvironmentVariable> homeVariable;
    std::unique_ptr<ScopedEnvironmentVariable> shellVariable;
    std::unique_ptr<KestrovaMainWindow> window;
    QList<KestrovaCommand> seen;
};

TEST_F(KestrovaKeyTableUiTest, EveryWindowKeyActsOnceWithATerminalOrTheEditorFocused)
{
    const QString file = QDir(homePath).filePath(QStringLiteral("notes.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("unchanged\n");
    }
    const TerminalPaneID pane = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    std::shared_ptr<TerminalPTYSession> session;
    ASSERT_TRUE(waitUntil(
        [&] {
            session = registry.session(pane.rawValue);
            return session && session->isStarted() && session->terminalView()->isProcessRunning();
        },
        15s));
    TavikPaneTerminalView* terminal = session->terminalView();
    // The prompt is up: the cursor's line holds it and nothing typed.
    ASSERT_TRUE(waitUntil([&] { return !terminal->emulator().lineText(terminal->emulator().cursor().row).trimmed().isEmpty(); }, 15s));
    processEvents(300ms);
    const int promptRow = terminal->emulator().cursor().row;
    const QString prompt = terminal->emulator().lineText(promptRow);

    store().openWorkspacePath(QUrl::fromLocalFile(file));
    BasicEditorKeyHandlingTextView* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = window->findChild<BasicEditorKeyHandlingTextView*>();
        return editor && editor->isVisible() && editor->string() == QStringLiteral("unchanged\n");
    }));

    spy();
    pressEveryKey(terminal);
    pressEveryKey(editor);

    // Nothing reached the shell's prompt line or the file.
    processEvents(300ms);
    EXPECT_EQ(terminal->emulator().cursor().row, promptRow);
    EXPECT_EQ(terminal->emulator().lineText(promptRow), prompt);
    EXPECT_EQ(editor->string(), QStringLiteral("unchanged\n"));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("unchanged\n"));
    // The full-screen key was pressed twice: the window is back to normal.
    EXPECT_FALSE(window->isFullScreen());
}

// Each split gives the keys to the new pane. The pane it splits is rebuilt meanwhile; the keys it
// held must not be handed on to another pane, which would then take the focus over (and the next
// split would split that pane).
TEST_F(KestrovaKeyTableUiTest, EverySplitLeavesTheKeysInTheNewPane)
{
    const auto terminalOf = [&](const TerminalPaneID& pane) -> TavikPaneTerminalView* {
        const auto session = registry.session(pane.rawValue);
        return session && session->isStarted() && session->terminalView()->isVisible() ? session->terminalView()
                                                                                        : nullptr;
    };
    const TerminalPaneID first = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    ASSERT_TRUE(waitUntil([&] { return terminalOf(first) != nullptr; }, 15s));
    QTest::mouseClick(terminalOf(first), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == terminalOf(first); }));

    for (const TerminalSplitAxis axis : {TerminalSplitAxis::vertical, TerminalSplitAxis::vertical,
                                         TerminalSplitAxis::horizontal}) {
        const QList<TerminalPaneID> before = store().activeWorkspaceArea()->terminalLayout.panes.keys();
        SCOPED_TRACE(before.size());
        store().splitTerminal(axis);
        const TerminalPaneID created = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
        ASSERT_FALSE(before.contains(created)) << "the focus went back to an older pane";
        EXPECT_TRUE(waitUntil([&] { return terminalOf(created) && QApplication::focusWidget() == terminalOf(created); },
                              15s));
        processEvents(200ms);
        EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.focusedPaneID, created)
            << "the focus went back to an older pane";
        EXPECT_EQ(QApplication::focusWidget(), terminalOf(created));
    }
}

// The focus model follows the keys: a click into a pane, the editor or a panel makes it the
// focused surface, so that the window's keys act there; a resize leaves the keys where they are.
TEST_F(KestrovaKeyTableUiTest, FocusFollowsClicksSoTheWindowKeysActOnWhatHasTheKeys)
{
    const QString file = QDir(homePath).filePath(QStringLiteral("a.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("text\n");
    }
    const TerminalPaneID first = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    store().splitTerminal(TerminalSplitAxis::vertical);
    const TerminalPaneID second = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    ASSERT_NE(first, second);
    TavikPaneTerminalView* firstView = nullptr;
    TavikPaneTerminalView* secondView = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto a = registry.session(first.rawValue);
            const auto b = registry.session(second.rawValue);
            firstView = a && a->isStarted() ? a->terminalView() : nullptr;
            secondView = b && b->isStarted() ? b->terminalView() : nullptr;
            return firstView && secondView && firstView->isVisible() && secondView->isVisible();
        },
        15s));
    store().openWorkspacePath(QUrl::fromLocalFile(file));
    EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
    ASSERT_TRUE(waitUntil([&] { return workbench->isDocumentLoaded(QUrl::fromLocalFile(file)); }));
    BasicEditorKeyHandlingTextView* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = window->findChild<BasicEditorKeyHandlingTextView*>();
        return editor && editor->isVisible();
    }));
    const KestrovaFocusCoordinator& focus = window->context().focusCoordinator();
    ASSERT_TRUE(waitUntil([&] { return focus.focusedTarget() == KestrovaFocusTarget::editorPanel(); }));

    // A click into the first pane's terminal: the model names that pane, and it has the keys.
    QTest::mouseClick(firstView, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return focus.focusedTarget() == KestrovaFocusTarget::terminalPane(first); }));
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.focusedPaneID, first);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == firstView; }));

    // A resize of the window keeps the keys in the pane the user chose.
    window->resize(1000, 700);
    processEvents(400ms);
    window->resize(1300, 800);
    processEvents(400ms);
    EXPECT_EQ(QApplication::focusWidget(), firstView)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() == secondView);

    // Ctrl+Shift+W in that terminal closes that pane, never the editor's tab; the neighbour takes over.
    QTest::keyClick(firstView, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return !store().activeWorkspaceArea()->terminalLayout.panes.contains(first); }));
    EXPECT_TRUE(workbench->activeTab().has_value());
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.focusedPaneID, second);
    EXPECT_EQ(focus.focusedTarget(), KestrovaFocusTarget::terminalPane(second));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == secondView; }));

    // Keys moved into the editor by the keyboard alone count as well; a resize leaves them there.
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return focus.focusedTarget() == KestrovaFocusTarget::editorPanel(); }));
    window->resize(1100, 720);
    processEvents(400ms);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return !workbench->activeTab().has_value(); }));
    EXPECT_TRUE(store().activeWorkspaceArea()->terminalLayout.panes.contains(second));
}
