/*
 * Drives the Terminal menu and the shortcut monitor in real windows and checks which commands
 * reach which window. The usual path is to build a window, put a recording handler at the front of
 * its command bus, then trigger menu actions or send key presses. Pending events are run before
 * the recorded commands are compared. The recorder's answer decides whether a command stops there
 * or goes on to the window's store, so a test can check either the sending alone or its effect as
 * well. The last test drives the store directly and counts the terminal sessions ended when a
 * window closes.
 */
#include "Kestrova/KestrovaCommands.h"
#include "Kestrova/KestrovaKeyboardShortcutMonitor.h"
#include "Kestrova/KestrovaMainWindow.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest/qtestkeyboard.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

// The result is taken by value and so lives in the coroutine's own frame. The task therefore does
// not depend on the handler lambda that created it.
QCoro::Task<AppCommandHandlingResult> answer(AppCommandHandlingResult result)
{
    co_return result;
}

// Puts a handler in front of the window's store that records every command it sees, then answers
// `result` (unhandled lets the store carry the command out as usual).
std::shared_ptr<QList<KestrovaCommand>> spyOn(KestrovaCommandBus& bus,
                                              AppCommandHandlingResult result = AppCommandHandlingResult::handled)
{
    // The list is shared between the handler and the test, so it stays valid whichever of the two
    // goes first.
    auto seen = std::make_shared<QList<KestrovaCommand>>();
    std::vector<KestrovaCommandBus::Entry> handlers = bus.handlers();
    // The spy must be the first entry: a later test removes it again by erasing the first handler.
    handlers.insert(handlers.begin(), KestrovaCommandBus::Entry{QUuid::createUuid(), [seen, result](KestrovaCommand c) {
                                                                    seen->append(c);
                                                                    return answer(result);
                                                                }});
    bus.setHandlers(std::move(handlers));
    return seen;
}

// A key press as the platform delivers it: first offered as a shortcut override (where the menu's
// key equivalents are matched), then, unless a shortcut took it, to the focused widget.
void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
{
    // A true result means a shortcut took the key. Sending the KeyPress as well would then let one
    // press act twice, once through the shortcut and once in the view.
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, QString(), autoRepeat)) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
}

// A focusable view that records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    explicit KeyRecorder(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<QKeyCombination> keys;

protected:
    // The base class is not called, because it would ignore the event and let it climb to the
    // parent widget. Here the event stays accepted and ends at this view.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->keyCombination()); }
};

// A shown main window with one recording view that has its focus. The view belongs to the central
// widget and is deleted with the window, so `view` is a plain pointer.
struct Window {
    explicit Window(const QUrl& home)
        : window(std::make_unique<KestrovaMainWindow>(std::make_unique<KestrovaRootContext>(home)))
    {
        view = new KeyRecorder(window->centralWidget());
        window->show();
        view->setFocus();
    }
    // Kept apart from the constructor so that tests with several windows can choose which one is
    // active, and in what order.
    void activate() { QApplication::setActiveWindow(window.get()); }
    KestrovaStore& store() const { return window->context().store(); }
    KestrovaCommandBus& bus() const { return *window->context().commandBus(); }

    std::unique_ptr<KestrovaMainWindow> window;
    KeyRecorder* view = nullptr;
};

const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers commandOption = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

} // namespace

// The table is compared position by position, so a new menu item needs its row at the same place.
// Its 21 rows are 16 commands and 5 separators, and the next test counts the same 16 commands.
TEST(KestrovaCommandsUiTest, TheTerminalMenuListsItsItemsInOrderWithThisPlatformsKeys)
{
    QTemporaryDir home;
    Window w(QUrl::fromLocalFile(home.path()));
    QMenu* menu = w.window->terminalMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Terminal");
    EXPECT_EQ(w.window->windowTitle(), "Kestrova");
    EXPECT_EQ(w.window->minimumSize(), QSize(980, 620));

    struct Row {
        const char* title; // nullptr for a separator
        const char* keys;
    };
    const Row expected[] = {
        {"New Workspace Area", "Ctrl+Shift+T"},
        {"New Terminal", "Ctrl+Shift+N"},
        {"Split Right", "Ctrl+Shift+D"},
        {"Split Down", "Ctrl+Alt+Shift+D"},
        {nullptr, ""},
        {"Toggle Tab Panel", "Ctrl+Shift+B"},
        {"Toggle Workspace Panel", "Ctrl+Alt+Shift+B"},
        {nullptr, ""},
        {"Open Command Palette", "Ctrl+Shift+P"},
        {"Go to Symbol", "Ctrl+Alt+Shift+T"},
        {nullptr, ""},
        {"Split Editor Right", ""},
        {"Split Editor Down", ""},
        {nullptr, ""},
        {"Focus Next Panel", "Ctrl+Shift+PgDown"},
        {"Focus Previous Panel", "Ctrl+Shift+PgUp"},
        {nullptr, ""},
        {"Focus Left", "Alt+Left"},
        {"Focus Right", "Alt+Right"},
        {"Focus Up", "Alt+Up"},
        {"Focus Down", "Alt+Down"},
    };
    const QList<QAction*> actions = menu->actions();
    // This has to stop the test, since the loop uses the action's index to read the table and a
    // longer menu would run past its end.
    ASSERT_EQ(actions.size(), std::size(expected));
    QSet<QString> shortcuts;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const Row& row = expected[i];
        if (!row.title) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(actions[i]->text(), row.title);
        // PortableText reads the key names as written in the table, whatever the language of the
        // system.
        EXPECT_EQ(actions[i]->shortcut(), QKeySequence(QString::fromLatin1(row.keys), QKeySequence::PortableText))
            << row.title << " has " << actions[i]->shortcut().toString().toStdString();
        // Items without a shortcut are left out, as they would otherwise count as duplicates of
        // each other.
        if (!actions[i]->shortcut().isEmpty()) {
            // Two actions on one key make Qt fire neither.
            EXPECT_FALSE(shortcuts.contains(actions[i]->shortcut().toString())) << row.title;
            shortcuts.insert(actions[i]->shortcut().toString());
        }
    }
}

TEST(KestrovaCommandsUiTest, EachItemSendsItsCommandOnceToItsOwnWindowsBus)
{
    QTemporaryDir home;
    Window first(QUrl::fromLocalFile(home.path()));
    Window second(QUrl::fromLocalFile(home.path()));
    // Both spies answer handled, so triggering every item leaves the stores as they were. That is
    // why the first window still has one area at the end.
    const auto firstSeen = spyOn(first.bus());
    const auto secondSeen = spyOn(second.bus());

    QList<KestrovaCommand> expected;
    for (const KestrovaMenuItem& item : KestrovaCommands::terminalMenuItems()) {
        // A separator carries no command, so this check has to come before the dereference.
        if (!item.isSeparator()) {
            expected.append(*item.command);
        }
    }
    // Without a fixed count, an empty item list would match an empty recording and the test would
    // pass without checking anything.
    ASSERT_EQ(expected.size(), 16);

    for (QAction* action : first.window->terminalMenu()->actions()) {
        if (!action->isSeparator()) {
            action->trigger();
        }
    }
    kestrova::testing::processEvents();
    EXPECT_EQ(*firstSeen, expected);
    EXPECT_TRUE(secondSeen->isEmpty());

    second.window->terminalMenu()->actions().first()->trigger();
    kestrova::testing::processEvents();
    EXPECT_EQ(*secondSeen, QList<KestrovaCommand>{KestrovaCommand::createWorkspaceArea()});
    // The first window's count stays at 16 after the second window's item is triggered, so
    // commands do not leak in that direction either.
    EXPECT_EQ(firstSeen->size(), expected.size());

    // Through the real store: the second window gains an area, the first does not.
    secondSeen->clear();
    std::vector<KestrovaCommandBus::Entry> withoutSpy = second.bus().handlers();
    // Erases the spy, which spyOn placed at the front, and leaves the other handlers in their
    // order.
    withoutSpy.erase(withoutSpy.begin());
    second.bus().setHandlers(std::move(withoutSpy));
    second.window->terminalMenu()->actions().first()->trigger();
    kestrova::testing::processEvents();
    // Two areas and not three: the item was triggered twice in this window, but the spy took the
    // first command before the store could act on it.
    EXPECT_EQ(second.store().workspaceAreas().size(), 2);
    EXPECT_EQ(first.store().workspaceAreas().size(), 1);
}

TEST(KestrovaCommandsUiTest, AnItemWithoutAWindowSenderDoesNothing)
{
    QWidget owner;
    int asked = 0;
    // The callback is asked for a sender and has none to give. The count covers both installing
    // and triggering, so a value of 1 means that one of them asked once and the other not at all.
    QMenu* menu = KestrovaCommands::installTerminalMenu(&owner, [&asked]() -> std::optional<KestrovaCommandActions> {
        ++asked;
        return std::nullopt;
    });
    menu->actions().first()->trigger();
    EXPECT_EQ(asked, 1);
}

TEST(KestrovaShortcutMonitorUiTest, OwnsThreeCombinationsAndLetsEverythingElsePass)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // An empty optional means the monitor leaves the key to the menu or to the focused widget.
        std::optional<KestrovaCommand> expected;
    };
    const auto left = KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel());
    const auto right = KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel());
    // The modifiers must match exactly: Ctrl+Shift+B gives the left panel, adding Alt gives the
    // right one, and adding Meta gives nothing. The text varies between rows with the same key to
    // show that it plays no part.
    const Case cases[] = {
        {Qt::Key_B, command, "\x02", left},
        {Qt::Key_B, command, "B", left}, // Caps Lock or not, the key is b
        {Qt::Key_B, commandOption, "", right},
        {Qt::Key_W, command, "", KestrovaCommand::closeActiveSurface()},
        {Qt::Key_W, commandOption, "", std::nullopt},
        {Qt::Key_B, command | Qt::MetaModifier, "", std::nullopt},
        {Qt::Key_B, Qt::ControlModifier, "\x02", std::nullopt}, // plain Ctrl keys belong to the shell
        {Qt::Key_W, Qt::ControlModifier, "\x17", std::nullopt},
        {Qt::Key_B, Qt::NoModifier, "b", std::nullopt},
        {Qt::Key_W, Qt::ShiftModifier, "W", std::nullopt},
        {Qt::Key_T, command, "", std::nullopt},
        {Qt::Key_unknown, command, "", std::nullopt},
        {Qt::Key_F5, command, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(KestrovaKeyboardShortcutMonitor::commandForEvent(event), c.expected)
            << QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString();
    }
}

TEST(KestrovaShortcutMonitorUiTest, AHeldShortcutSendsOneCommandAndNeverTwo)
{
    QTemporaryDir home;
    Window w(QUrl::fromLocalFile(home.path()));
    w.activate();
    // Answering unhandled lets the toggle reach the store, so the panel's state can be checked as
    // well as the command.
    const auto seen = spyOn(w.bus(), AppCommandHandlingResult::unhandled);

    // The menu lists Ctrl+Shift+B too; the monitor claims it first, and the repeats send nothing.
    pressKey(w.view, Qt::Key_B, command);
    // With the first press this makes nine. Nine toggles would leave the panel visible just as one
    // does, so the recorded list, not the panel state, shows that the repeats were dropped.
    for (int repeat = 0; repeat < 8; ++repeat) {
        pressKey(w.view, Qt::Key_B, command, true);
    }
    kestrova::testing::processEvents();

    EXPECT_EQ(*seen, QList<KestrovaCommand>{KestrovaCommand::shell(ShellLayoutCommand::toggleLeftPanel())});
    EXPECT_TRUE(w.store().shellLayout().leftPanel.isVisible);
    EXPECT_TRUE(w.view->keys.isEmpty()) << "the focused view never sees an owned combination";

    // Keys the monitor does not own reach the view, or the menu.
    pressKey(w.view, Qt::Key_B, Qt::NoModifier);
    pressKey(w.view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(w.view->keys.size(), 2);
    // The monitor has no command for Ctrl+Shift+T, so the menu's shortcut takes it and the
    // recording grows from one command to two.
    pressKey(w.view, Qt::Key_T, command);
    kestrova::testing::processEvents();
    EXPECT_EQ(seen->size(), 2);
    EXPECT_EQ(seen->last(), KestrovaCommand::createWorkspaceArea());
}

TEST(KestrovaShortcutMonitorUiTest, AShortcutActsInTheWindowTheKeyWentTo)
{
    QTemporaryDir home;
    const QUrl homeURL = QUrl::fromLocalFile(home.path());
    Window first(homeURL);
    Window second(homeURL);
    // The spies answer handled, so the close command sent below is recorded without reaching the
    // store.
    const auto firstSeen = spyOn(first.bus());
    const auto secondSeen = spyOn(second.bus());

    second.activate();
    pressKey(second.view, Qt::Key_W, command);
    first.activate();
    pressKey(first.view, Qt::Key_B, commandOption);
    kestrova::testing::processEvents();
    EXPECT_EQ(*firstSeen, QList<KestrovaCommand>{KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel())});
    EXPECT_EQ(*secondSeen, QList<KestrovaCommand>{KestrovaCommand::closeActiveSurface()});

    // A key in a window that is not a main window (a settings dialog) goes to the main window that
    // was active last, and the dialog keeps its own keys.
    QWidget dialog;
    auto* dialogView = new KeyRecorder(&dialog);
    dialog.show();
    dialogView->setFocus();
    // The order matters: the second window is activated just before the dialog, which makes it the
    // last active main window.
    second.activate();
    QApplication::setActiveWindow(&dialog);
    pressKey(dialogView, Qt::Key_W, command);
    kestrova::testing::processEvents();
    EXPECT_EQ(secondSeen->size(), 2);
    EXPECT_EQ(secondSeen->last(), KestrovaCommand::closeActiveSurface());
    EXPECT_EQ(firstSeen->size(), 1);
    EXPECT_TRUE(dialogView->keys.isEmpty());

    // The same steps with the first window show that the target follows the last activation and is
    // not fixed. Its count goes from 1 to 2 while the second window's stays at 2.
    first.activate();
    QApplication::setActiveWindow(&dialog);
    pressKey(dialogView, Qt::Key_B, command);
    kestrova::testing::processEvents();
    EXPECT_EQ(firstSeen->size(), 2);
    EXPECT_EQ(secondSeen->size(), 2);
}

TEST(KestrovaShortcutMonitorUiTest, InstallingTwiceKeepsOneMonitor)
{
    QTemporaryDir home;
    Window w(QUrl::fromLocalFile(home.path()));
    w.activate();
    KestrovaKeyboardShortcutMonitor* monitor = w.window->shortcutMonitor();
    EXPECT_TRUE(monitor->isInstalled());
    // The window has already installed its monitor, so this is a second installation. If it added
    // another listener, the single press below could send two commands.
    monitor->installMonitor();
    const auto seen = spyOn(w.bus());
    pressKey(w.view, Qt::Key_B, command);
    kestrova::testing::processEvents();
    EXPECT_EQ(seen->size(), 1);
}

namespace {

// Stands in for the real sessions and notes each pane that is ended. The test shares ownership, so
// the list can still be read after the window is destroyed.
class RecordingSessions : public TerminalSessionTerminating {
public:
    void terminateSession(const QString& paneID) override { ended.append(paneID); }
    QStringList ended;
};

} // namespace

TEST(KestrovaMainWindowUiTest, ClosingTheWindowEndsTheShellsOfAllItsAreas)
{
    QTemporaryDir home;
    auto sessions = std::make_shared<RecordingSessions>();
    auto window = std::make_unique<KestrovaMainWindow>(
        std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(home.path()), sessions));
    KestrovaStore& store = window->context().store();
    // The split gives the first area two terminals and the new area brings one more, which makes
    // the three sessions expected below.
    store.splitTerminal(TerminalSplitAxis::horizontal);
    store.createWorkspaceArea();
    window->show();

    window->close();
    kestrova::testing::processEvents();
    EXPECT_EQ(sessions->ended.size(), 3);
    // Destroying the window is a second point at which sessions could be ended, so the count is
    // checked again and must still be 3.
    window.reset();
    kestrova::testing::processEvents();
    EXPECT_EQ(sessions->ended.size(), 3) << "each shell is ended once";
}
