/*
 * The tests drive the command palette at two levels. The first group calls the store directly with
 * palette actions, or through a bus it sets up itself, and checks themes, focus and open areas.
 * The second opens a real window over a folder of test files, presses the palette's keys and
 * checks where the entries and the typed text end up. There the order matters: files are written,
 * the window opened and the index awaited before the palette is used. Both groups share one
 * persistent value, the stored editor theme, which is cleared before and after each test.
 */
#include "CommandPalette/CommandPaletteOverlay.h"
#include "CommandPalette/CommandPaletteView.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaUserSettings.h"
#include "Kestrova/KestrovaRootContext.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Shell/ShellChromeButton.h"
#include "TerminalDomain/FileURL.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

// Reads the settings again on each call, so it sees what was really stored and not what the store
// object remembers. An invalid variant turns into an empty string, which is how the tests
// recognise that nothing is stored.
QString storedSetting()
{
    return KestrovaUserSettings::read().value(QLatin1String(KestrovaEditorThemeSetting::key)).toString();
}

// Writes an invalid variant under the key; storedSetting() then gives an empty string, as the test
// of ignored identifiers expects.
void removeStoredSetting()
{
    KestrovaUserSettings::write({{QLatin1String(KestrovaEditorThemeSetting::key), QVariant()}});
}

// Builds an action from the identifier alone, with an empty title and no payload, so a test that
// uses it shows that the identifier is enough to select the command.
CommandPaletteAction runCommand(const QString& id)
{
    return CommandPaletteAction::runCommand(CommandPaletteCommandInvocation(CommandPaletteCommandID(id), QString()));
}

// Drives a store without window or bus. Commands go straight to handle(), so the effects can be
// checked on the next line without waiting.
class KestrovaCommandPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp before the store exists, and GoogleTest then skips the
        // test body, which would otherwise dereference a null store.
        ASSERT_TRUE(home.isValid());
        // Cleared before the store is built, so a theme left behind by an interrupted run cannot
        // influence the store's starting state.
        removeStoredSetting();
        store = std::make_unique<KestrovaStore>(QUrl::fromLocalFile(home.path()), &coordinator);
    }
    void TearDown() override { removeStoredSetting(); }

    // Being handled does not mean that something changed: identifiers the store ignores are
    // expected to come back as handled too. A mismatch is recorded without ending the test.
    void act(const CommandPaletteAction& action)
    {
        EXPECT_EQ(store->handle(KestrovaCommand::commandPaletteAction(action)), AppCommandHandlingResult::handled);
    }

    // Members are destroyed in reverse order: the store goes first, then the coordinator whose
    // address it was given, and last the folder it was opened on. Keep the store declared after
    // both.
    QTemporaryDir home;
    KestrovaFocusCoordinator coordinator;
    std::unique_ptr<KestrovaStore> store;
};

} // namespace

// Compares whole items and their order, so a change to a title, image, keyword or position has to
// be made in this table as well.
TEST_F(KestrovaCommandPaletteTest, TheCommandListIsTheSevenCommandsThenOneEntryPerEditorTheme)
{
    struct Row {
        const char* id;
        const char* title;
        const char* subtitle;
        const char* detail;
        const char* image;
        QStringList keywords;
        // Empty for the seven plain commands. The editor theme entries carry the theme's raw
        // value, the same text that follows the last dot of their identifier.
        std::optional<QString> payload;
    };
    const Row rows[] = {
        {"kestrova.theme.system", "Theme: System", "Kestrova", "Command", "circle.lefthalf.filled", {"theme", "system"}, {}},
        {"kestrova.theme.dark", "Theme: Dark", "Kestrova", "Command", "moon", {"theme", "dark"}, {}},
        {"kestrova.theme.light", "Theme: Light", "Kestrova", "Command", "sun.max", {"theme", "light"}, {}},
        {"kestrova.editor.splitRight", "Split Editor Right", "Kestrova", "Command", "rectangle.split.2x1",
         {"editor", "split"}, {}},
        {"kestrova.editor.splitDown", "Split Editor Down", "Kestrova", "Command", "rectangle.split.1x2",
         {"editor", "split"}, {}},
        {"kestrova.navigation.back", "Navigate Back", "Kestrova", "Command", "chevron.left", {"back", "history"}, {}},
        {"kestrova.navigation.forward", "Navigate Forward", "Kestrova", "Command", "chevron.right",
         {"forward", "history"}, {}},
        {"kestrova.editorTheme.system", "Editor Theme: System", "Editor Appearance", "Editor", "circle.lefthalf.filled",
         {"editor", "theme", "system", "auto", "appearance"}, "system"},
        {"kestrova.editorTheme.dark", "Editor Theme: Classic Dark", "Editor Dark", "Editor", "moon.fill",
         {"editor", "theme", "dark", "classic"}, "dark"},
        {"kestrova.editorTheme.light", "Editor Theme: Classic Light", "Editor Light", "Editor", "sun.max.fill",
         {"editor", "theme", "light", "classic"}, "light"},
        {"kestrova.editorTheme.tokyoNight", "Editor Theme: Tokyo Night", "Editor Dark", "Editor", "sparkles",
         {"editor", "theme", "tokyo", "night", "blue", "dark"}, "tokyoNight"},
        {"kestrova.editorTheme.catppuccinMocha", "Editor Theme: Catppuccin Mocha", "Editor Dark", "Editor",
         "cup.and.saucer.fill", {"editor", "theme", "catppuccin", "mocha", "pastel", "dark"}, "catppuccinMocha"},
        {"kestrova.editorTheme.githubLight", "Editor Theme: GitHub Light", "Editor Light", "Editor",
         "doc.text.magnifyingglass", {"editor", "theme", "github", "light", "white"}, "githubLight"},
        {"kestrova.editorTheme.solarizedLight", "Editor Theme: Solarized Light", "Editor Light", "Editor",
         "sun.horizon.fill", {"editor", "theme", "solarized", "light", "warm"}, "solarizedLight"},
    };
    const QList<CommandPaletteItem> items = KestrovaStore::staticPaletteItems();
    // Must be fatal: the loop runs over the items and indexes the rows with the same number, so a
    // longer list would read past the end of the array.
    ASSERT_EQ(items.size(), std::size(rows));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Row& row = rows[i];
        const QString id = QString::fromUtf8(row.id);
        const QString title = QString::fromUtf8(row.title);
        // The item's own identifier is the command's with "command:" in front, for instance
        // "command:kestrova.theme.dark". The title appears twice, once on the item and once inside
        // the invocation it runs.
        const CommandPaletteItem expected(
            CommandPaletteItemID("command:" + id), title, QString::fromUtf8(row.subtitle), QString::fromUtf8(row.detail),
            QString::fromUtf8(row.image), CommandPaletteItemKind::command,
            CommandPaletteAction::runCommand(CommandPaletteCommandInvocation(CommandPaletteCommandID(id), title, row.payload)),
            row.keywords);
        EXPECT_EQ(items[i], expected) << row.id;
    }
    // Entries 0 to 6 are the plain commands, so the rest of the 14 must equal the separately built
    // theme list, in the same order.
    EXPECT_EQ(KestrovaStore::editorThemePaletteItems(), items.mid(7));
}

TEST_F(KestrovaCommandPaletteTest, CommandIdentifiersReachTheStore)
{
    // Created before the first command, so that both requests for dark are counted: the first
    // changes the mode and signals, the second does not.
    QSignalSpy themeChanges(store.get(), &KestrovaStore::themeModeChanged);
    act(runCommand("kestrova.theme.dark"));
    act(runCommand("kestrova.theme.dark"));
    EXPECT_EQ(store->themeMode(), ShellThemeMode::dark);
    EXPECT_EQ(themeChanges.size(), 1) << "an equal theme is stored silently";
    act(runCommand("kestrova.theme.light"));
    EXPECT_EQ(store->themeMode(), ShellThemeMode::light);

    // Editor themes: the exact raw value after the prefix, stored as the user setting.
    QSignalSpy editorThemeChanges(store.get(), &KestrovaStore::editorThemeModeChanged);
    // Covers a prefix with nothing after it, a value in the wrong case, a value that is no theme,
    // a prefix in the wrong case and identifiers outside the known ones. Matching is therefore
    // exact, including case, and none of these may touch a theme or the stored setting.
    for (const char* ignored : {"kestrova.editorTheme.", "kestrova.editorTheme.GithubLight", "kestrova.editorTheme.sepia",
                                "kestrova.editortheme.dark", "kestrova.unknown", ""}) {
        act(runCommand(QString::fromUtf8(ignored)));
    }
    EXPECT_EQ(editorThemeChanges.size(), 0);
    EXPECT_EQ(store->editorThemeMode(), EditorThemeMode::system);
    EXPECT_EQ(store->themeMode(), ShellThemeMode::light);
    EXPECT_TRUE(storedSetting().isEmpty());

    act(runCommand("kestrova.editorTheme.githubLight"));
    EXPECT_EQ(store->editorThemeMode(), EditorThemeMode::githubLight);
    EXPECT_EQ(storedSetting(), "githubLight");
    // Only the identifier counts, not the payload.
    act(CommandPaletteAction::runCommand(
        CommandPaletteCommandInvocation(CommandPaletteCommandID("kestrova.editorTheme.tokyoNight"), "x", "dark")));
    EXPECT_EQ(store->editorThemeMode(), EditorThemeMode::tokyoNight);
    EXPECT_EQ(storedSetting(), "tokyoNight");
    // One signal for githubLight and one for tokyoNight. The spy has been alive since before the
    // ignored identifiers, so they are shown to have added none.
    EXPECT_EQ(editorThemeChanges.size(), 2);

    act(runCommand("kestrova.editor.splitDown"));
    // No editor was open before this, so the split command also has to show the editor area and
    // give it the focus.
    EXPECT_TRUE(store->activeWorkspaceArea()->isEditorAreaVisible);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());

    // Back and forward walk the area's history of focused panes.
    const TerminalPaneID first = *store->activeWorkspaceArea()->terminalLayout.focusedPaneID;
    // Opens a second pane, which takes the focus; that is why the next line can read its
    // identifier from the same field as the first one.
    store->openTerminalAt(QUrl::fromLocalFile(home.path()));
    const TerminalPaneID second = *store->activeWorkspaceArea()->terminalLayout.focusedPaneID;
    // Focusing the first pane and then the second leaves them as the last two steps of the
    // history. Back must then land on the first and forward return to the second.
    store->handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(first)));
    store->handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(second)));
    act(runCommand("kestrova.navigation.back"));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(first));
    act(runCommand("kestrova.navigation.forward"));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(second));
}

// The same openFile action serves folders and files; what is on disk at the path decides between a
// terminal and the editor.
TEST_F(KestrovaCommandPaletteTest, OpeningAnEntryOpensItsPath)
{
    QDir(home.path()).mkpath("tools");
    writeTestFile(home.path() + "/notes.md", "# notes\n");

    act(CommandPaletteAction::openFile(home.path() + "/tools"));
    // Taken as a copy, so the checks below look at the area as it was right after the folder was
    // opened.
    const KestrovaWorkspaceArea afterFolder = *store->activeWorkspaceArea();
    // The pane the area started with plus the new one. The check is fatal because the next one
    // dereferences the focused pane's identifier.
    ASSERT_EQ(afterFolder.terminalLayout.panes.size(), 2) << "a folder opens a terminal there";
    EXPECT_EQ(afterFolder.terminalLayout.panes.value(*afterFolder.terminalLayout.focusedPaneID).cwdURL.toLocalFile(),
              home.path() + "/tools");
    EXPECT_FALSE(afterFolder.isEditorAreaVisible);

    act(CommandPaletteAction::openFile(home.path() + "/notes.md"));
    EXPECT_TRUE(store->activeWorkspaceArea()->isEditorAreaVisible);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());

    // A location without any area still moves focus to the editor.
    store->closeWorkspaceArea(*store->activeWorkspaceAreaID());
    // Without this the focus check after the next action would prove nothing, since the editor
    // panel already had the focus from the file opened above.
    ASSERT_NE(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
    // The position 0, -4 lies outside any text; the action must still be handled and move the
    // focus.
    act(CommandPaletteAction::openLocation(home.path() + "/notes.md", 0, -4));
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_EQ(coordinator.requestedTarget(), KestrovaFocusTarget::editorPanel());
    // Opening a location must not create an area as a side effect.
    EXPECT_TRUE(store->workspaceAreas().isEmpty());
}

// Follows an entry all the way round: the palette sends the chosen action to the bus, and the bus
// hands it to the store that owns the palette.
TEST_F(KestrovaCommandPaletteTest, AChosenEntryComesBackThroughTheBusAsAPaletteAction)
{
    const auto bus = KestrovaCommandBus::create();
    QList<KestrovaCommand> seen;
    // Records each command and reports it as unhandled, so that the bus goes on to the handler
    // registered next, which does the work.
    bus->registerHandler([&seen](KestrovaCommand command) {
        seen.append(command);
        return unhandledCommand();
    });
    bus->registerHandler([target = QPointer<KestrovaStore>(store.get())](KestrovaCommand command) -> QCoro::Task<AppCommandHandlingResult> {
        co_return target->handle(command);
    });
    // The providers get the same bus that the two handlers are registered on; otherwise a chosen
    // entry would never come back to the store.
    store->installCommandPaletteProviders(bus);
    CommandPaletteStore& palette = store->commandPaletteStore();
    ASSERT_EQ(palette.providers().size(), 2);

    EXPECT_EQ(runTask(bus->dispatch(KestrovaCommand::openCommandPalette(CommandPaletteMode::commands))).result,
              AppCommandHandlingResult::handled);
    ASSERT_TRUE(palette.state().isPresented);
    // Items arrive asynchronously. All 14 are awaited, the 7 commands and the 7 editor themes, so
    // that the query below narrows a complete list.
    ASSERT_TRUE(waitUntil([&] { return palette.state().items.size() == 14; }));
    // Occurs in the title and keywords of a single entry, Catppuccin Mocha, so exactly one item
    // should remain and be the selected one.
    palette.setQuery(QStringLiteral("mocha"));
    // Both conditions are needed: the ranking may not have begun yet, in which case the flag is
    // already false while the list still holds all 14 entries.
    ASSERT_TRUE(waitUntil([&] { return !palette.isRanking() && palette.state().items.size() == 1; }));
    palette.activateSelected();
    // The action travels through the bus as a task, so the theme changes some time after the call
    // above has returned.
    ASSERT_TRUE(waitUntil([&] { return store->editorThemeMode() == EditorThemeMode::catppuccinMocha; }));

    EXPECT_FALSE(palette.state().isPresented);
    // Compares the full action, with title and payload, so the command that arrives is shown to be
    // the entry's own and not one rebuilt from its identifier.
    EXPECT_EQ(seen.last(), KestrovaCommand::commandPaletteAction(KestrovaStore::editorThemePaletteItem(
                                                                     EditorThemeMode::catppuccinMocha)
                                                                     .action));
    EXPECT_EQ(storedSetting(), "catppuccinMocha");
}

namespace {

// Works on a real window. Each test writes its files and opens the window itself, because the
// index has to find the files in the folder.
class KestrovaCommandPaletteUiTest : public KestrovaWindowFixture {
protected:
    void SetUp() override { removeStoredSetting(); }
    void TearDown() override
    {
        // The base fixture is torn down first, so that the removal has the last word even if that
        // step were to store the setting.
        KestrovaWindowFixture::TearDown();
        removeStoredSetting();
    }

    CommandPaletteStore& palette() const { return store().commandPaletteStore(); }
    // Null while the palette is not shown. Tests wait for a non-null view before they reach for
    // its search field, and for null to know that the palette has closed.
    CommandPaletteView* view() const { return window->shellView()->paletteOverlay()->paletteView(); }
    // Sends the key to the widget that has the focus, as a keyboard would, and falls back to the
    // window when none has it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.get(), key, modifiers);
    }
    // Reads the palette's state, not its widgets, so the order is the ranked order and the first
    // title is the best match.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const CommandPaletteItem& item : palette().state().items) {
            titles.append(item.title);
        }
        return titles;
    }
    // Not indexing alone would also be true before the scan has started; the expected count shows
    // that it has run to its end. Returns false when the time runs out, so callers assert on it.
    bool waitForIndex(qint64 files) const
    {
        return waitUntil([&] {
            return !store().indexingState().isIndexing() && store().indexingState().snapshot.totalFileCount() == files;
        });
    }
    // Types into the open palette and waits until its entries are ranked for the whole text.
    bool search(const QString& text)
    {
        // The keys add to what the field already holds. The palette must have been opened afresh,
        // or the query never equals the text and the wait fails.
        QTest::keyClicks(view()->searchField(), text);
        // The query text is compared because the palette takes up typing with a delay: until then
        // the flags can be false while the list still belongs to the earlier text.
        return waitUntil([&] {
            return palette().state().query.text == text && !palette().isRanking() && !palette().isRefreshing();
        });
    }
};

} // namespace

TEST_F(KestrovaCommandPaletteUiTest, TheFilesKeyListsTheIndexAndReturnOpensTheChosenFile)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    writeTestFile(root + "/src/engine.cpp", "class Engine {};\n");
    writeTestFile(root + "/docs/guide.md", "# Guide\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(2));
    // Recording starts here, after the window has opened and the index is complete, so that the
    // first command seen is the one the key below causes.
    spy();

    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 2; })) << shownTitles().join(',').toStdString();
    EXPECT_EQ(palette().state().query.mode, CommandPaletteMode::files);
    EXPECT_TRUE(view()->isQueryFocused());
    EXPECT_EQ(seen.first(), KestrovaCommand::openCommandPalette(CommandPaletteMode::files));

    ASSERT_TRUE(search(QStringLiteral("guide")));
    EXPECT_EQ(shownTitles(), QStringList{"guide.md"});
    QTest::keyClick(view()->searchField(), Qt::Key_Return);
    // The area becoming visible shows that the action has gone through the bus; the checks below
    // rely on that.
    ASSERT_TRUE(waitUntil([&] { return store().activeWorkspaceArea()->isEditorAreaVisible; }));

    EXPECT_EQ(seen.last(), KestrovaCommand::commandPaletteAction(CommandPaletteAction::openFile(root + "/docs/guide.md")));
    EXPECT_FALSE(palette().state().isPresented);
    EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::editorPanel());
}

namespace {

// Keys as the window system hands them over: posted to the window, they go to whatever has the
// keyboard when they come out of the queue. Urgent ones come out before everything already queued,
// as keys read in the same batch as the Return that chose the entry do.
void postTyping(QWindow* window, const QString& text, Qt::EventPriority priority)
{
    // Meant for the letters a to z: the key code is counted from the letter's distance to 'a', so
    // 'c' gives Key_A + 2, which is Key_C. Other characters would get a wrong key code. Upper case
    // would keep its text, but no Shift is set.
    for (const QChar character : text) {
        const int key = Qt::Key_A + (character.toLower().unicode() - 'a');
        // The queue takes ownership of a posted event, hence the allocation. Posting returns
        // before delivery, and events of equal priority keep their order, so the letters arrive as
        // written.
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(character)),
                                    priority);
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(character)),
                                    priority);
    }
}

} // namespace

TEST_F(KestrovaCommandPaletteUiTest, KeysTypedRightAfterChoosingAFileReachItsEditorInTheirOrder)
{
    // Typing straight after Return: the first keys come before the chosen entry's action has gone
    // through the bus, the next before the file's editor is built or its text read. Every one of
    // them is the new editor's, in order; none goes to the pane or the editor that had the keys.
    const QString root = dir.filePath(QStringLiteral("work"));
    writeTestFile(root + "/src/engine.cpp", "class Engine {};\n");
    writeTestFile(root + "/src/wheel.cpp", "class Wheel {};\n");
    writeTestFile(root + "/notes.md", "# Notes\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(3));
    // The marker text separates a file that is not open from one that is open and empty, and makes
    // a failure message readable.
    const auto textOf = [&](const QString& path) {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<QString> text =
            workbench ? workbench->openDocumentText(EditorWorkbenchStore::documentKey(QUrl::fromLocalFile(path)))
                      : std::nullopt;
        return text.value_or(QStringLiteral("(not open)")).toStdString();
    };

    struct Case {
        const char* before; // what had the keys: the pane, or the editor of another file
        const char* query;
        QString file;
        std::string expected;
    };
    // The second case starts where the first one ends, with the keys in the editor of engine.cpp,
    // so the order of the two matters. A newly opened file has its caret at the start, which puts
    // the typed letters before the old text.
    const Case cases[] = {
        {"the pane", "engine", root + "/src/engine.cpp", "abcdclass Engine {};\n"},
        {"the editor of engine.cpp", "wheel", root + "/src/wheel.cpp", "efghclass Wheel {};\n"},
    };
    // Each case uses up four letters, "abcd" and then "efgh", so a letter that lands in the wrong
    // file can be traced to the case that typed it.
    QString typed = QStringLiteral("abcdefgh");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.before);
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 3; }));
        ASSERT_TRUE(search(QString::fromUtf8(test.query)));
        // With one entry left, Return can choose no other file.
        ASSERT_EQ(shownTitles().size(), 1);
        QTest::keyClick(view()->searchField(), Qt::Key_Return);
        // High priority puts these two ahead of whatever Return has queued; the next two, with
        // normal priority, line up behind it. Together the four letters cover both moments at
        // which keys could go astray.
        postTyping(window->windowHandle(), typed.left(2), Qt::HighEventPriority);
        postTyping(window->windowHandle(), typed.mid(2, 2), Qt::NormalEventPriority);
        typed.remove(0, 4);
        EXPECT_TRUE(waitUntil([&] { return textOf(test.file) == test.expected; })) << textOf(test.file);
    }
    // Checked again after the second case: none of "efgh" may have gone into the editor that had
    // the keys before.
    EXPECT_EQ(textOf(root + "/src/engine.cpp"), "abcdclass Engine {};\n");
    EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::editorPanel());
}

namespace {

// Counts the key presses that reach a terminal pane's view.
class PaneKeyCount final : public QObject {
public:
    int presses = 0;

protected:
    // Installed on the application, so it sees the events of all objects in the main thread and
    // picks out pane views by class name. It returns false so that counting does not stop a key
    // from being delivered.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->inherits("kestrova::TerminalEmulatorView")) {
            ++presses;
        }
        return false;
    }
};

} // namespace

// A file the editor will not open (not UTF-8 text, grown past the size limit since it was listed):
// what is typed right after choosing it, and after its refusal shows, reaches no pane, which would
// run it. A file deleted since it was listed opens empty and takes the keys.
TEST_F(KestrovaCommandPaletteUiTest, KeysTypedAfterChoosingAFileTheEditorRefusesNeverReachAPane)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    // The two escapes are single Latin-1 bytes. In UTF-8 each would have to be followed by
    // continuation bytes, and a space or a letter is none, so the file is not valid text.
    writeTestFile(root + "/latin.md", "caf\xe9 cr\xe8me\n");
    writeTestFile(root + "/grown.md", "small\n");
    writeTestFile(root + "/gone.md", "here\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(3));
    // Since the listing: one file grew past the limit; one is deleted once its entry shows.
    {
        QFile grown(root + "/grown.md");
        ASSERT_TRUE(grown.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused. The file object
        // closes at the end of this block, before the palette is opened.
        ASSERT_TRUE(grown.resize(EditorWorkbenchFileAccess::kMaximumFileBytes + 1));
    }

    const struct {
        const char* query;
        QString file;
        bool refused;
    } cases[] = {
        {"latin", root + "/latin.md", true},
        {"grown", root + "/grown.md", true},
        {"gone", root + "/gone.md", false},
    };
    PaneKeyCount pane;
    // Stays in place for all three cases, so the count runs on from one to the next. Qt drops a
    // filter whose object is destroyed, which covers a test that ends early on a fatal check.
    qApp->installEventFilter(&pane);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.query);
        const QUrl url = QUrl::fromLocalFile(test.file);
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().isPresented; }));
        ASSERT_TRUE(search(QString::fromUtf8(test.query)));
        ASSERT_EQ(shownTitles().size(), 1);
        // Deleted only now, with its entry already shown, so that the file is still offered but
        // gone when it is chosen.
        if (!test.refused) {
            ASSERT_TRUE(QFile::remove(test.file));
        }
        QTest::keyClick(view()->searchField(), Qt::Key_Return);
        // Typed at once, and again once the file is read (refused, or opened empty).
        postTyping(window->windowHandle(), QStringLiteral("ab"), Qt::NormalEventPriority);
        EditorWorkbenchStore* workbench = nullptr;
        // A refused file gets a document coordinator too, so the same wait serves both outcomes:
        // the document exists and its reading is over. It also sets the workbench that the checks
        // below use.
        ASSERT_TRUE(waitUntil([&] {
            workbench = store().activeEditorWorkbench();
            return workbench != nullptr && workbench->documentCoordinator(EditorWorkbenchStore::documentKey(url)) != nullptr
                && !workbench->isDocumentLoading(EditorWorkbenchStore::documentKey(url));
        }));
        postTyping(window->windowHandle(), QStringLiteral("cd"), Qt::NormalEventPriority);
        const auto text = [&] {
            return workbench->openDocumentText(EditorWorkbenchStore::documentKey(url)).value_or(QString()).toStdString();
        };
        // Every key has gone where it goes once no hold keeps any.
        EXPECT_TRUE(waitUntil([&] { return !window->shellView()->mainContent()->keyHold().isHolding(); }, 30s));
        // There is no event to wait for when the right outcome is that nothing happens, so
        // released keys get a moment to reach a pane before the count is checked.
        processEvents(100ms);
        EXPECT_EQ(workbench->documentLoadError(EditorWorkbenchStore::documentKey(url)).has_value(), test.refused);
        if (!test.refused) {
            // The file opens empty, so its text is just what was typed: "ab" right after Return
            // and "cd" after loading, in that order.
            EXPECT_TRUE(waitUntil([&] { return text() == "abcd"; })) << text();
        }
        EXPECT_EQ(pane.presses, 0) << "keys typed for the file reached a pane";
    }
    qApp->removeEventFilter(&pane);
}

// Return typed with the name, before the entries of the name as typed arrive: the choice waits for
// them, and what is typed meanwhile is the chosen file's, not more of the name (which would make it
// another choice, or none). It reaches the file's editor in order, ahead of what is typed after the
// choice is made and before the editor is ready.
TEST_F(KestrovaCommandPaletteUiTest, KeysTypedWhileAChoiceWaitsForItsEntriesReachTheFileItOpens)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    writeTestFile(root + "/src/engine.cpp", "class Engine {};\n");
    writeTestFile(root + "/src/wheel.cpp", "class Wheel {};\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(2));
    const auto textOf = [&](const QString& path) {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<QString> text =
            workbench ? workbench->openDocumentText(EditorWorkbenchStore::documentKey(QUrl::fromLocalFile(path)))
                      : std::nullopt;
        return text.value_or(QStringLiteral("(not open)")).toStdString();
    };
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // The full list has to be shown before the name is typed, so that there are older entries a
    // hasty Return could wrongly choose from.
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 2; }));

    // The name and Return in one go: the typing pause is not over, the choice waits.
    QTest::keyClicks(view()->searchField(), QStringLiteral("wheel"));
    QTest::keyClick(view()->searchField(), Qt::Key_Return);
    // Fatal because the rest depends on it: if the choice had already been made, the keys below
    // would not be typed during the wait. For the same reason search() is not used here, as it
    // waits until the ranking is done.
    ASSERT_TRUE(palette().choiceAwaitsEntries());
    // Typed at once, where the keyboard is (still the palette's field), then through the window.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    // The "ab" went to the search field, yet the query is unchanged: the keys are kept for the
    // file and not added to the name.
    EXPECT_EQ(palette().state().query.text, QStringLiteral("wheel"));
    postTyping(window->windowHandle(), QStringLiteral("cd"), Qt::NormalEventPriority);

    EXPECT_TRUE(waitUntil([&] { return textOf(root + "/src/wheel.cpp") == "abcdclass Wheel {};\n"; }))
        << textOf(root + "/src/wheel.cpp");
    EXPECT_FALSE(palette().state().isPresented);
    // The choice was made from the entries for "wheel", not from the list that was on show when
    // Return was pressed.
    EXPECT_EQ(textOf(root + "/src/engine.cpp"), "(not open)");
    EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::editorPanel());
}

// However the editor is split, the new group is empty and can take no text: the keys stay in the
// editor of the file that was split, and what is typed next goes into that file.
TEST_F(KestrovaCommandPaletteUiTest, EverySplitOfTheEditorLeavesTheKeysInTheFileThatWasSplit)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    const QString engine = root + "/src/engine.cpp";
    writeTestFile(engine, "class Engine {};\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(1));
    const auto textOf = [&] {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<QString> text =
            workbench ? workbench->openDocumentText(EditorWorkbenchStore::documentKey(QUrl::fromLocalFile(engine)))
                      : std::nullopt;
        return text.value_or(QStringLiteral("(not open)")).toStdString();
    };
    // Looks at the end of the text because the letters typed in earlier rounds stand before it. An
    // editor of an empty group fails the check, and so does a focus widget that is no editor.
    const auto keysInTheEditor = [&] {
        const auto* editor = qobject_cast<BasicEditorKeyHandlingTextView*>(QApplication::focusWidget());
        return editor != nullptr && editor->string().endsWith(QStringLiteral("class Engine {};\n"));
    };
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 1; }));
    QTest::keyClick(view()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(keysInTheEditor));

    // Returns the steps as a function to be run later, so the title is captured by value; the
    // parameter is gone by then. A fatal check inside leaves that function alone, and the loop
    // notices through the missing group.
    const auto fromPalette = [&](const QString& title) {
        return [this, title] {
            press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            ASSERT_TRUE(waitUntil([&] { return view() != nullptr && !palette().state().items.isEmpty(); }));
            ASSERT_TRUE(search(title.toLower()));
            ASSERT_FALSE(shownTitles().isEmpty());
            // The split commands differ in one word and can both match, so the best match is
            // checked before Return chooses it.
            ASSERT_EQ(shownTitles().first(), title);
            QTest::keyClick(view()->searchField(), Qt::Key_Return);
        };
    };
    // Takes the position of the action in the tab's menu: the table below uses 1 for right and 2
    // for down. Reordering that menu means changing these numbers.
    const auto fromTabMenu = [&](int entry) {
        return [this, entry] {
            EditorWorkbenchTabCell* cell = nullptr;
            // Cells that are hidden or belong to another title are passed over; of several visible
            // ones the last found is used.
            for (EditorWorkbenchTabCell* candidate : window->findChildren<EditorWorkbenchTabCell*>()) {
                cell = candidate->isVisible() && candidate->tab().title == QStringLiteral("engine.cpp") ? candidate : cell;
            }
            ASSERT_NE(cell, nullptr);
            // Created without a parent, so the pointer here owns the menu. The action is triggered
            // directly and the menu is never shown, which keeps the test from blocking in a popup.
            std::unique_ptr<QMenu> menu(cell->makeContextMenu(nullptr));
            menu->actions()[entry]->trigger();
        };
    };
    struct Road {
        const char* name;
        std::function<void()> split;
    };
    const std::vector<Road> roads = {
        {"the palette's Split Editor Down", fromPalette(QStringLiteral("Split Editor Down"))},
        {"the palette's Split Editor Right", fromPalette(QStringLiteral("Split Editor Right"))},
        {"the tab's menu, Split Right", fromTabMenu(1)},
        {"the tab's menu, Split Down", fromTabMenu(2)},
        {"the window menu's Split Editor Right (the command)",
         [this] { dispatch(KestrovaCommand::splitEditorRight()); }},
        {"the window menu's Split Editor Down (the command)", [this] { dispatch(KestrovaCommand::splitEditorDown()); }},
    };
    // Grows by one letter per round, each put in at its distance from 'a'. After the third round
    // the text is "abcclass Engine {};", which holds only if the caret stays where the last letter
    // left it.
    std::string expected = "class Engine {};\n";
    char letter = 'a';
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(waitUntil(keysInTheEditor));
        // Counted anew in each round, because the groups from earlier splits stay open and each
        // way of splitting must add exactly one.
        const qsizetype groups = store().activeEditorWorkbench()->windowState().groups.size();
        road.split();
        // The closed palette is part of the condition, as two of the ways go through it and its
        // field would otherwise still have the keys.
        ASSERT_TRUE(waitUntil([&] {
            return store().activeEditorWorkbench()->windowState().groups.size() == groups + 1 && view() == nullptr;
        }));
        EXPECT_TRUE(waitUntil(keysInTheEditor));
        postTyping(window->windowHandle(), QString(QLatin1Char(letter)), Qt::NormalEventPriority);
        // Each letter after the last, where the caret was left.
        expected.insert(expected.begin() + (letter - 'a'), letter);
        ++letter;
        EXPECT_TRUE(waitUntil([&] { return textOf() == expected; })) << textOf();
    }
}

// An area whose only pane was closed: a file opened from the palette there, after another was
// opened and closed, takes the keys as the first did, however often the editor was asked for.
TEST_F(KestrovaCommandPaletteUiTest, AFileOpenedInAnAreaWithoutPanesTakesTheKeysEachTime)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    writeTestFile(root + "/first.md", "one\n");
    writeTestFile(root + "/second.md", "two\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(2));
    // Closes the pane, the one surface the area has. The same command closes the editor at the end
    // of each round below.
    dispatch(KestrovaCommand::closeActiveSurface());
    ASSERT_TRUE(waitUntil([&] { return store().activeWorkspaceArea()->terminalLayout.panes.isEmpty(); }));

    const auto textOf = [&](const QString& path) {
        EditorWorkbenchStore* workbench = store().activeEditorWorkbench();
        const std::optional<QString> text =
            workbench ? workbench->openDocumentText(EditorWorkbenchStore::documentKey(QUrl::fromLocalFile(path)))
                      : std::nullopt;
        return text.value_or(QStringLiteral("(not open)")).toStdString();
    };
    // The third case opens the first file again and finds "abone" as saved in the first round, so
    // "ef" goes in front of it and gives "efabone". This shows that a reopened file starts with
    // its caret at the beginning.
    const struct {
        const char* query;
        QString file;
        std::string expected;
    } cases[] = {
        {"first", root + "/first.md", "abone\n"},
        {"second", root + "/second.md", "cdtwo\n"},
        {"first", root + "/first.md", "efabone\n"},
    };
    QString typed = QStringLiteral("abcdef");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file.toStdString());
        press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 2; }));
        ASSERT_TRUE(search(QString::fromUtf8(test.query)));
        QTest::keyClick(view()->searchField(), Qt::Key_Return);
        // Here the letters are typed once the editor is ready, unlike in the tests above, so a
        // failure points at the focus and not at keys held back while loading.
        ASSERT_TRUE(waitUntil([&] {
            return qobject_cast<BasicEditorKeyHandlingTextView*>(QApplication::focusWidget()) != nullptr
                && textOf(test.file) != "(not open)";
        })) << "the opened file's editor has the keys";
        postTyping(window->windowHandle(), typed.left(2), Qt::NormalEventPriority);
        typed.remove(0, 2);
        EXPECT_TRUE(waitUntil([&] { return textOf(test.file) == test.expected; })) << textOf(test.file);
        // Read from disk and not from the workbench: the third case loads the first file again and
        // needs the saved text.
        ASSERT_TRUE(waitUntil([&] {
            QFile file(test.file);
            return file.open(QIODevice::ReadOnly) && file.readAll().toStdString() == test.expected;
        })) << "saved before the editor closes";
        // Closed again: the area holds nothing, and the next file opens into it.
        dispatch(KestrovaCommand::closeActiveSurface());
        // The next round must start from an area without an editor, or its file would open beside
        // the previous one.
        ASSERT_TRUE(waitUntil([&] { return !store().activeWorkspaceArea()->isEditorAreaVisible; }));
    }
}

TEST_F(KestrovaCommandPaletteUiTest, SymbolAndCommandKeysOpenTheirModes)
{
    const QString root = dir.filePath(QStringLiteral("work"));
    // Holds two symbols, a class and a function, which is the number of entries the wait below
    // expects.
    writeTestFile(root + "/engine.py", "class Engine:\n    pass\n\ndef ignite():\n    pass\n");
    openWindow(root);
    ASSERT_TRUE(waitForIndex(1));

    press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 2; })) << shownTitles().join(',').toStdString();
    EXPECT_EQ(palette().state().query.mode, CommandPaletteMode::symbols);
    const QStringList symbols = shownTitles();
    // Compared as sets, since the order of the symbols is not what is tested. The extra
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(QSet<QString>(symbols.begin(), symbols.end()), (QSet<QString>{"Engine", "ignite"}));
    QTest::keyClick(view()->searchField(), Qt::Key_Escape);
    // The next key must go to the window's own widgets and not to the palette's field, so the
    // palette has to be gone first.
    ASSERT_TRUE(waitUntil([&] { return view() == nullptr; }));

    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 14; }));
    EXPECT_EQ(palette().state().query.mode, CommandPaletteMode::commands);
    ASSERT_TRUE(search(QStringLiteral("theme: dark")));
    ASSERT_FALSE(shownTitles().isEmpty());
    // The editor theme "Classic Dark" has the words theme and dark as well; the entry whose title
    // matches the typed text must come first.
    EXPECT_EQ(shownTitles().first(), "Theme: Dark");
    QTest::keyClick(view()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store().themeMode() == ShellThemeMode::dark; }));

    // The toolbar's Search button opens the files.
    QTest::mouseClick(window->shellView()->toolbar()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return palette().state().isPresented; }));
    EXPECT_EQ(palette().state().query.mode, CommandPaletteMode::files);
}

TEST_F(KestrovaCommandPaletteUiTest, TheFooterSaysWhenTheIndexHoldsOnlyTheFirstFilesOfAFolder)
{
    // One file more than the application indexes: the last one by name is left out, and the palette
    // says so instead of a bare "0 results".
    const QString root = dir.filePath(QStringLiteral("proj"));
    // From 0 to 4000 inclusive makes 4,001 files. Four digits with leading zeros let the order by
    // name follow the numbers, so m4000.py is the last; without them m999.py would be.
    for (int i = 0; i <= 4000; ++i) {
        writeTestFile(root + QStringLiteral("/m%1.py").arg(i, 4, 10, QLatin1Char('0')), "x = 1\n");
    }
    openWindow(root);
    // Waits for 4,000 and not 4,001, the count at which the index stops.
    ASSERT_TRUE(waitForIndex(4000));

    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 4000; }));
    // Names the one file that was left out, so an empty list is the right result and the footer
    // has to explain it.
    ASSERT_TRUE(search(QStringLiteral("m4000")));
    EXPECT_TRUE(palette().state().items.isEmpty());
    EXPECT_EQ(view()->footer()->shownResultText(), QStringLiteral("0 results · index holds the first 4,000 files of proj"));

    // Commands come from elsewhere: nothing is said there.
    QTest::keyClick(view()->searchField(), Qt::Key_Escape);
    // The old view must be gone before the palette is opened again, or the wait for a view below
    // could be met by the one that is closing.
    ASSERT_TRUE(waitUntil([&] { return view() == nullptr; }));
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return view() != nullptr && palette().state().items.size() == 14; }));
    // The index is still cut short at this point, so the plain count shows that the notice depends
    // on the palette's mode.
    EXPECT_EQ(view()->footer()->shownResultText(), QStringLiteral("14 results"));
}
