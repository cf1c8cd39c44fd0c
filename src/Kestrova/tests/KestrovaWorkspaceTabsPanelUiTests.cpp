/*
 * Tests the workspace tabs panel at two depths. The first fixture shows the panel alone over a bus
 * whose one handler records commands: a test clicks or types, then compares what takeSent()
 * returns, and the panel's areas stay as they are unless the test sets them. The second opens the
 * whole window, where the store carries the commands out and a terminal pane competes with the
 * title field for the keyboard. The closing tests there type a sleep command into a pane and look
 * for its process in /proc, so they need a Linux system.
 */
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"
#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kestrova;
using kestrova::testing::processEvents;

namespace {

// The recording lambda calls this coroutine and is not one itself, so its captured this is used
// before any coroutine starts and need not outlive the call.
QCoro::Task<AppCommandHandlingResult> handled()
{
    co_return AppCommandHandlingResult::handled;
}

// The area's id is new on each call, but pane ids start again at "pane-0", so two areas share pane
// ids and have to be told apart by area id. With panes at 0 the layout stays empty.
KestrovaWorkspaceArea area(const QString& title, int panes)
{
    KestrovaWorkspaceArea result;
    result.id = QUuid::createUuid();
    result.title = title;
    for (int i = 0; i < panes; ++i) {
        const TerminalPaneID id(QStringLiteral("pane-%1").arg(i));
        result.terminalLayout.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal"), QUrl::fromLocalFile("/")));
    }
    return result;
}

// A panel over a bus whose one handler records what arrives.
class TabsPanelUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = KestrovaCommandBus::create();
        bus->registerHandler([this](KestrovaCommand command) {
            sent.append(command);
            return handled();
        });
        // One, two and no panes: the closing tests choose an area by index for its pane count,
        // since that count decides whether a second click is needed.
        areas = {area(QStringLiteral("Harbor"), 1), area(QStringLiteral("Summit"), 2), area(QStringLiteral("Delta"), 0)};
        panel = std::make_unique<KestrovaWorkspaceTabsPanel>(areas, areas[0].id, false, bus);
        panel->resize(260, 400);
        panel->show();
        // A widget reports hasFocus() only while its window is the active one, so the checks on
        // the title field depend on this.
        QApplication::setActiveWindow(panel.get());
    }

    // Events are processed first so that commands still on their way are recorded. The list is
    // emptied in the same step, so a call returns what was sent since the previous call.
    QList<KestrovaCommand> takeSent()
    {
        processEvents();
        return std::exchange(sent, {});
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    std::shared_ptr<KestrovaCommandBus> bus;
    QList<KestrovaCommand> sent;
    QList<KestrovaWorkspaceArea> areas;
    // Declared last and therefore destroyed first, while the list that the bus handler writes to
    // still exists.
    std::unique_ptr<KestrovaWorkspaceTabsPanel> panel;
};

} // namespace

TEST_F(TabsPanelUiTest, NewTabAndRowsSendTheirCommandsAndTheEmptyPartNone)
{
    click(panel->newTabButton());
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::createWorkspaceArea()});

    QWidget* row = panel->rowFor(areas[2].id);
    // A point 40 pixels from the row's right edge lies beside the title and clear of the close
    // button, so the click reaches the row itself.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(areas[2].id)});
    EXPECT_EQ(panel->editingAreaID(), std::nullopt) << "a row click selects without renaming";

    // The active area's row, beside its title and on its symbol: it is shown already, and the keys
    // stay where they are.
    row = panel->rowFor(areas[0].id);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(14, row->height() / 2));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{});
    EXPECT_EQ(panel->editingAreaID(), std::nullopt);

    // The empty part below the rows takes no focus: the keys stay with the area's pane.
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(100, 380));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{});

    // Rows follow the store's order.
    std::swap(areas[0], areas[2]);
    panel->setAreas(areas);
    processEvents();
    EXPECT_LT(panel->rowFor(areas[0].id)->y(), panel->rowFor(areas[1].id)->y());
    EXPECT_LT(panel->rowFor(areas[1].id)->y(), panel->rowFor(areas[2].id)->y());
}

TEST_F(TabsPanelUiTest, ATitleClickSelectsAndRenamesAndReturnSendsTheTextAsTyped)
{
    // The second area is not the active one, so one click on its title has to select it and open
    // the field. The two commands are compared in order.
    const QUuid id = areas[1].id;
    click(panel->titleLabelFor(id));
    // The area is selected, and the left panel keeps the keys for the title field.
    EXPECT_EQ(takeSent(), (QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(id),
                                                  KestrovaCommand::focusTarget(KestrovaFocusTarget::leftPanel())}));
    QLineEdit* field = panel->titleFieldFor(id);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Summit");
    EXPECT_TRUE(field->hasFocus()) << "typing starts at once";
    EXPECT_EQ(panel->focusedEditorAreaID(), id);

    // Selecting everything first makes the typed text replace "Summit". The spaces around "Build"
    // must survive, as the panel passes the text on untrimmed.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Build  "));
    QTest::keyClick(field, Qt::Key_Return);
    // Then the keys go back to the area.
    EXPECT_EQ(takeSent(), (QList<KestrovaCommand>{KestrovaCommand::renameWorkspaceArea(id, QStringLiteral("  Build  ")),
                                                  KestrovaCommand::focusWorkspaceArea(id)}));
    EXPECT_EQ(panel->editingAreaID(), std::nullopt);
    EXPECT_EQ(panel->focusedEditorAreaID(), std::nullopt);
    processEvents();
    EXPECT_EQ(panel->titleFieldFor(id), nullptr);

    // Emptied and submitted: the empty text goes out; the store decides what to do with it.
    click(panel->titleLabelFor(id));
    // Drops the two commands of the opening click, so the comparison after Return sees only what
    // ending the edit sends.
    takeSent();
    panel->titleFieldFor(id)->selectAll();
    QTest::keyClick(panel->titleFieldFor(id), Qt::Key_Backspace);
    QTest::keyClick(panel->titleFieldFor(id), Qt::Key_Return);
    // A null and an empty QString compare equal, so QString() matches the text of an emptied
    // field.
    EXPECT_EQ(takeSent(), (QList<KestrovaCommand>{KestrovaCommand::renameWorkspaceArea(id, QString()),
                                                  KestrovaCommand::focusWorkspaceArea(id)}));

    // Escape drops the edit: nothing is renamed, the keys go back to the area.
    click(panel->titleLabelFor(id));
    takeSent();
    QTest::keyClicks(panel->titleFieldFor(id), QStringLiteral("Z"));
    QTest::keyClick(panel->titleFieldFor(id), Qt::Key_Escape);
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(id)});
    EXPECT_EQ(panel->editingAreaID(), std::nullopt);
    processEvents();
    EXPECT_EQ(panel->titleFieldFor(id), nullptr);

    // A double click on the row (off the title) renames too.
    QWidget* row = panel->rowFor(areas[0].id);
    // The simulated double click includes an ordinary first click, so the row handles a selection
    // before the rename opens.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    EXPECT_EQ(panel->editingAreaID(), areas[0].id);
    ASSERT_NE(panel->titleFieldFor(areas[0].id), nullptr);
    EXPECT_TRUE(panel->titleFieldFor(areas[0].id)->hasFocus());
}

TEST_F(TabsPanelUiTest, EveryEndOfARenameButEscapeSendsTheTextTyped)
{
    // Each way the field of the first area, holding "HarborX", can end; the panel's own commands are
    // what the test sees (a click beside a row, on a pane, anywhere the keys go, is the field losing
    // them).
    QLineEdit elsewhere(panel.get());
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden widget cannot take the focus.
    elsewhere.show();
    // A separate top-level window, to take the activation away from the panel; the line edit above
    // takes the focus within the panel's own window.
    QWidget otherWindow;
    otherWindow.resize(200, 100);
    const QUuid renamed = areas[0].id;
    // The same command serves for all the roads: the recording bus never renames the area, so the
    // field opens with "Harbor" each time and one typed X gives "HarborX", not "HarborXX".
    const KestrovaCommand kept = KestrovaCommand::renameWorkspaceArea(renamed, QStringLiteral("HarborX"));
    // One way to end the rename. The last member says whether the typed text has to be sent.
    struct Road {
        const char* name;
        std::function<void()> end;
        bool keeps;
    };
    const std::vector<Road> roads = {
        {"Return", [&] { QTest::keyClick(panel->titleFieldFor(renamed), Qt::Key_Return); }, true},
        {"Escape", [&] { QTest::keyClick(panel->titleFieldFor(renamed), Qt::Key_Escape); }, false},
        {"a click on another area's title", [&] { click(panel->titleLabelFor(areas[1].id)); }, true},
        {"a double click on another area's row",
         [&] {
             QWidget* row = panel->rowFor(areas[1].id);
             QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
         },
         true},
        {"the keys taken by another widget (a click beside, a pane)", [&] { elsewhere.setFocus(); }, true},
        {"another window activated",
         [&] {
             otherWindow.show();
             otherWindow.activateWindow();
             // A failed assertion here returns from the lambda alone; the loop goes on to its own
             // checks.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
         },
         true},
        {"another area closed", [&] { click(panel->closeButtonFor(areas[2].id)); }, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The road before may have left the other window active. The panel must be active again
        // before the title is clicked, or the field could not get the focus.
        otherWindow.hide();
        panel->activateWindow();
        QApplication::setActiveWindow(panel.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        click(panel->titleLabelFor(renamed));
        ASSERT_NE(panel->titleFieldFor(renamed), nullptr);
        ASSERT_TRUE(panel->titleFieldFor(renamed)->hasFocus());
        QTest::keyClicks(panel->titleFieldFor(renamed), QStringLiteral("X"));
        // Clears what opening the field sent, so the list read after the road holds the commands
        // of its end.
        takeSent();

        road.end();
        const QList<KestrovaCommand> commands = takeSent();
        // The list may hold more than the rename, such as the focus or close command of the click
        // that ended it, so the check looks for one command and not for an exact list.
        EXPECT_EQ(commands.contains(kept), road.keeps);
        // Not compared with an empty value, because a click on another area's title or a double
        // click on its row opens that area's rename at once.
        EXPECT_NE(panel->editingAreaID(), renamed);
        processEvents();
        EXPECT_EQ(panel->titleFieldFor(renamed), nullptr);
        // Whatever the road opened in its place (another row's rename) is left without a word.
        if (const std::optional<QUuid> other = panel->editingAreaID()) {
            QTest::keyClick(panel->titleFieldFor(*other), Qt::Key_Escape);
            takeSent();
        }
    }
}

TEST_F(TabsPanelUiTest, ClosingAnAreaWithSeveralPanesTakesASecondClick)
{
    struct Case {
        const char* name;
        int areaIndex;
        int clicksToClose;
    };
    // The indexes follow the fixture's list: 0 has one pane, 2 has none and 1 has two. The
    // recording bus removes no area, so the later cases still find theirs.
    for (const Case& c : {Case{"one pane", 0, 1}, Case{"no pane", 2, 1}, Case{"two panes", 1, 2}}) {
        SCOPED_TRACE(c.name);
        const QUuid id = areas[c.areaIndex].id;
        QAbstractButton* close = panel->closeButtonFor(id);
        EXPECT_EQ(close->toolTip(), "Close workspace");
        click(close);
        // With two panes the first click arms the button: nothing is sent, the area is marked as
        // waiting for confirmation and the tip changes. The second click then sends the close
        // command.
        if (c.clicksToClose == 2) {
            EXPECT_TRUE(takeSent().isEmpty());
            EXPECT_EQ(panel->confirmingCloseAreaID(), id);
            EXPECT_EQ(close->toolTip(), "Confirm close workspace");
            click(close);
        }
        EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::closeWorkspaceArea(id)});
        EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    }
}

TEST_F(TabsPanelUiTest, AnArmedCloseIsDisarmedByARowClickOrAnyChangeOfTheActiveArea)
{
    // The area with two panes, as the others close on the first click and never arm.
    const QUuid id = areas[1].id;
    click(panel->closeButtonFor(id));
    ASSERT_EQ(panel->confirmingCloseAreaID(), id);
    // Set directly on the panel, with no click involved, so the change of the active area alone
    // has to disarm the button.
    panel->setActiveAreaID(areas[2].id); // say, a keyboard shortcut switched areas
    EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    EXPECT_EQ(panel->closeButtonFor(id)->toolTip(), "Close workspace");

    click(panel->closeButtonFor(id));
    click(panel->rowFor(areas[0].id));
    EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    click(panel->closeButtonFor(id));
    // This is the test's first takeSent(), so it covers everything since the start. The three
    // clicks on the close button and the direct switch sent nothing; the row click sent the one
    // focus command.
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(areas[0].id)})
        << "after disarming, one click arms again and closes nothing";
}

// An armed close button waits for its second click only a moment: any other click, in the panel or
// in another window, disarms it, and so does time. (It stayed armed, and a click on the same spot
// minutes later closed the area.)
TEST_F(TabsPanelUiTest, AnArmedCloseIsDisarmedByAnyOtherClickAndByTime)
{
    const QUuid id = areas[1].id;
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    // Something that happens between two clicks on the close button and has to disarm it.
    struct Road {
        const char* name;
        std::function<void()> between;
    };
    const Road roads[] = {
        {"a click on the panel's empty part", [&] { QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(130, 380)); }},
        {"a click in another window", [&] { QTest::mouseClick(&elsewhere, Qt::LeftButton, {}, QPoint(100, 50)); }},
        {"a press of the right button on the row", [&] {
             QTest::mouseClick(panel->rowFor(areas[0].id), Qt::RightButton, {}, QPoint(20, 10));
         }},
        {"a few seconds", [&] {
             // The minute is an upper limit, not the delay itself: the wait ends as soon as the
             // panel reports no area waiting for confirmation.
             EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !panel->confirmingCloseAreaID(); },
                                                      std::chrono::seconds(60)));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        click(panel->closeButtonFor(id));
        ASSERT_EQ(panel->confirmingCloseAreaID(), id);
        road.between();
        EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
        EXPECT_EQ(panel->closeButtonFor(id)->toolTip(), "Close workspace");
        // Drops what the road itself sent, so the empty list below speaks for the next click
        // alone.
        takeSent();
        click(panel->closeButtonFor(id));
        EXPECT_TRUE(takeSent().isEmpty()) << "the next click arms again and closes nothing";
        EXPECT_EQ(panel->confirmingCloseAreaID(), id);
        // Left armed: the next road starts from a disarmed button.
        click(panel->rowFor(areas[0].id));
        takeSent();
    }
    // The second click at once still closes.
    click(panel->closeButtonFor(id));
    // Follows the arming click with nothing in between, to show that the disarming rules leave a
    // plain double confirmation working.
    click(panel->closeButtonFor(id));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::closeWorkspaceArea(id)});
}

// In the whole window, with a shell in the area's pane: the pane's focus request made by selecting the
// area must not take the keys from the title field (the typed name went into the shell).
class TabsPanelInWindowUiTest : public kestrova::testing::KestrovaWindowFixture {
};

TEST_F(TabsPanelInWindowUiTest, RenamingKeepsTheKeysUntilReturnOrEscapeWithAPanePresent)
{
    openWindow(dir.path(), {}, true);
    dispatch(KestrovaCommand::shell(ShellLayoutCommand::setLeftPanelVisible(true)));
    KestrovaWorkspaceTabsPanel* tabs = nullptr;
    // The pointer is fetched again on each poll, because the panel need not exist yet when the
    // command to show it returns.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
        tabs = window->shellView()->tabsPanel();
        return tabs != nullptr && tabs->isVisible();
    }));
    ASSERT_EQ(store().workspaceAreas().size(), 1);
    ASSERT_FALSE(store().workspaceAreas()[0].terminalLayout.panes.isEmpty());
    const QUuid id = store().workspaceAreas()[0].id;
    const QString before = store().workspaceAreas()[0].title;
    // The pane's shell is up and has the keys.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        // Compares the class name through Qt's meta-object, so the terminal view's header is not
        // needed.
        return focused != nullptr && focused->inherits("kestrova::TerminalEmulatorView");
    }, std::chrono::seconds(5)));

    // Checks that a rename survives the pane's delayed request for the focus. Finding the same
    // pointer after the wait shows that the field was neither closed nor built anew in the
    // meantime.
    const auto fieldKeepsTheKeys = [&](const char* how) {
        QLineEdit* field = tabs->titleFieldFor(id);
        ASSERT_NE(field, nullptr) << how;
        // Longer than the pane's activation delay.
        processEvents(std::chrono::milliseconds(300));
        ASSERT_EQ(tabs->titleFieldFor(id), field) << how;
        EXPECT_EQ(QApplication::focusWidget(), field) << how;
    };

    QWidget* title = tabs->titleLabelFor(id);
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    fieldKeepsTheKeys("a click on the title");
    QLineEdit* field = tabs->titleFieldFor(id);
    // Asserted again here, since a failed assertion in the lambda above does not stop the test.
    ASSERT_NE(field, nullptr);
    field->selectAll();
    // The keys go to whatever widget has the focus, not to the field by name. Had the pane taken
    // the focus, "Build" would reach the shell and the title would stay unchanged.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Build"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return store().workspaceAreas()[0].title == QStringLiteral("Build"); }));
    // Shows that the rename changed something: the title was not "Build" to begin with.
    EXPECT_NE(before, QStringLiteral("Build"));
    // The keys are back in the pane.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && focused->inherits("kestrova::TerminalEmulatorView");
    }));

    QWidget* row = tabs->rowFor(id);
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    fieldKeepsTheKeys("a double click on the row");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Other"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // A dropped edit has no event to wait for, so a short fixed pause gives a mistaken rename time
    // to reach the store before the title is read.
    kestrova::testing::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(tabs->titleFieldFor(id), nullptr);
    EXPECT_EQ(store().workspaceAreas()[0].title, QStringLiteral("Build"));
}

TEST_F(TabsPanelInWindowUiTest, ARenameEndedByAClickAnywhereKeepsTheTextTyped)
{
    openWindow(dir.path(), {}, true);
    dispatch(KestrovaCommand::shell(ShellLayoutCommand::setLeftPanelVisible(true)));
    // The new area becomes the active one, so the first road renames it and the area from the
    // start serves as the other one.
    dispatch(KestrovaCommand::createWorkspaceArea());
    KestrovaWorkspaceTabsPanel* tabs = nullptr;
    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
        tabs = window->shellView()->tabsPanel();
        return tabs != nullptr && tabs->isVisible() && store().workspaceAreas().size() == 2;
    }));
    // Looks the title up by id on each call, since the store's areas change during the test. An id
    // that is no longer there gives an empty string.
    const auto titleOf = [&](const QUuid& id) {
        for (const KestrovaWorkspaceArea& area : store().workspaceAreas()) {
            if (area.id == id) {
                return area.title;
            }
        }
        return QString();
    };
    const auto shownPane = [&]() -> QWidget* {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // The panes of an area that is not shown may be among the window's children as well,
            // so visibility has to pick the right one.
            if (widget->inherits("kestrova::TerminalEmulatorView") && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    };
    struct Road {
        const char* name;
        // The other area is passed in when the road runs, because which of the two is active
        // changes between roads.
        std::function<void(const QUuid& other)> end;
    };
    const std::vector<Road> roads = {
        {"a click on another area's title",
         [&](const QUuid& other) {
             QWidget* title = tabs->titleLabelFor(other);
             QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
             // The other area's rename that click opened ends without a word.
             ASSERT_TRUE(kestrova::testing::waitUntil([&] { return tabs->titleFieldFor(other) != nullptr; }));
             // Escape ends the second rename without sending its text, which leaves the panel with
             // no edit open for the check after the road.
             QTest::keyClick(tabs->titleFieldFor(other), Qt::Key_Escape);
         }},
        {"a click on another area's row beside its title",
         [&](const QUuid& other) {
             QWidget* row = tabs->rowFor(other);
             QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
         }},
        {"a click on the area's pane",
         [&](const QUuid&) {
             QWidget* pane = shownPane();
             ASSERT_NE(pane, nullptr);
             QTest::mouseClick(pane, Qt::LeftButton, {}, pane->rect().center());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Read anew for each road, since the first two end with the other area active and the
        // roles swap. The area renamed on the first road comes up again on the third, when its
        // title already ends in X and gets a second one.
        const QUuid renamed = store().activeWorkspaceArea()->id;
        const QUuid other = store().workspaceAreas()[0].id == renamed ? store().workspaceAreas()[1].id
                                                                        : store().workspaceAreas()[0].id;
        const QString before = titleOf(renamed);
        QWidget* title = tabs->titleLabelFor(renamed);
        QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return QApplication::focusWidget() == tabs->titleFieldFor(renamed); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
        road.end(other);
        // Waits on the store's title, so the text must have passed through the command and not
        // just have been shown in the panel.
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return titleOf(renamed) == before + QStringLiteral("X"); }))
            << titleOf(renamed).toStdString();
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return tabs->editingAreaID() == std::nullopt; }));
    }
}

namespace {

// Whether a process of ours runs with exactly this command line (arguments separated by NULs).
bool processRuns(const QByteArray& commandLine)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Process folders in /proc have numeric names; anything else there, such as "sys", is
        // passed over.
        entry.toInt(&number);
        if (!number) {
            continue;
        }
        QFile file(proc.filePath(entry + QStringLiteral("/cmdline")));
        // A process can end between the listing and this read; opening its file then fails and the
        // search goes on. The whole line is compared, so a shell with the same words inside a
        // longer command line does not match.
        if (file.open(QIODevice::ReadOnly) && file.readAll() == commandLine) {
            return true;
        }
    }
    return false;
}

// The command line of `sleep <seconds>`.
QByteArray sleepLine(const QByteArray& seconds)
{
    // The NULs are added as single characters, because a "\0" string literal would count as empty
    // text. For "90101" the result is 12 bytes: "sleep", NUL, "90101", NUL.
    return QByteArray("sleep") + '\0' + seconds + '\0';
}

} // namespace

// Closing an area or the window while a program runs in one of its panes names the program first;
// Cancel keeps the area, the pane and the program, Close ends them. Every road that closes an area or
// the window goes through the question.
TEST_F(TabsPanelInWindowUiTest, ClosingAnAreaOrTheWindowNamesTheProgramsRunningInItsPanes)
{
    openWindow(dir.path(), {}, true);
    dispatch(KestrovaCommand::shell(ShellLayoutCommand::setLeftPanelVisible(true)));
    KestrovaWorkspaceTabsPanel* tabs = nullptr;
    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
        tabs = window->shellView()->tabsPanel();
        return tabs != nullptr && tabs->isVisible();
    }));
    // The pane that holds the window's keys. Asked of the window, not of the application: once a
    // question has closed, this platform hands the activation back to no window, where a window
    // manager gives it back to the window the question was over.
    const auto shownPane = [&]() -> QWidget* {
        QWidget* keys = window->focusWidget();
        return keys != nullptr && keys->inherits("kestrova::TerminalEmulatorView") && keys->isVisible() ? keys : nullptr;
    };
    // Types a sleep command into the focused pane and waits until its process exists, so that the
    // question has a program to name. It returns an optional because fatal assertions need a
    // function returning void; the caller asserts on the result.
    const auto areaWithProgram = [&](const QByteArray& seconds) -> std::optional<QUuid> {
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return shownPane() != nullptr; }, std::chrono::seconds(60)));
        QWidget* pane = shownPane();
        if (pane == nullptr) {
            return std::nullopt;
        }
        QTest::keyClicks(pane, QStringLiteral("sleep %1\r").arg(QString::fromLatin1(seconds)));
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return processRuns(sleepLine(seconds)); },
                                                 std::chrono::seconds(60)));
        return store().activeWorkspaceArea()->id;
    };
    // The result of the wait is not used. The box is tested again afterwards, so a timeout gives
    // null and never a box that is hidden.
    const auto question = [&]() -> QMessageBox* {
        QMessageBox* box = nullptr;
        kestrova::testing::waitUntil([&] {
            box = window->findChild<QMessageBox*>(QStringLiteral("runningProgramsQuestion"));
            return box != nullptr && box->isVisible();
        }, std::chrono::seconds(60));
        return box != nullptr && box->isVisible() ? box : nullptr;
    };
    // Picks the button by the text the user reads, so a changed label fails here even if the
    // button's role stays the same.
    const auto answer = [&](QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    const auto hasArea = [&](const QUuid& id) { return store().indexOfArea(id).has_value(); };

    struct Road {
        const char* name;
        int panes;
        std::function<void(const QUuid&)> close;
    };
    const Road roads[] = {
        {"the close button of an area with one pane", 1,
         [&](const QUuid& id) { QTest::mouseClick(tabs->closeButtonFor(id), Qt::LeftButton); }},
        {"the close button of an area with two panes, clicked twice", 2,
         [&](const QUuid& id) {
             // The first click arms the button of an area with two panes; the second one asks to
             // close it and so brings up the question.
             QTest::mouseClick(tabs->closeButtonFor(id), Qt::LeftButton);
             QTest::mouseClick(tabs->closeButtonFor(id), Qt::LeftButton);
         }},
        {"the area's close command (the palette and the menu send it)", 1,
         [&](const QUuid& id) { dispatch(KestrovaCommand::closeWorkspaceArea(id)); }},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The number increases before it is used, giving 90101, 90102 and 90103, so a sleep left
        // from one road is not taken for the next one's. At about 25 hours it does not end by
        // itself during the test.
        const QByteArray seconds = QByteArray::number(90100 + ++round);
        dispatch(KestrovaCommand::createWorkspaceArea());
        if (road.panes == 2) {
            dispatch(KestrovaCommand::splitTerminal(TerminalSplitAxis::vertical));
        }
        const std::optional<QUuid> id = areaWithProgram(seconds);
        ASSERT_TRUE(id);
        // Confirms what the road assumes: a different pane count would change how many clicks its
        // close button needs.
        ASSERT_EQ(store().workspaceAreas()[*store().indexOfArea(*id)].terminalLayout.panes.size(), road.panes);

        road.close(*id);
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr) << "closed without a word";
        // The closing quotation mark directly after the name shows that the program appears
        // without its argument.
        EXPECT_TRUE(box->text().contains(QStringLiteral("\u201csleep\u201d"))) << box->text().toStdString();
        answer(box, QStringLiteral("Cancel"));
        // After Cancel nothing further should happen, so a fixed pause gives a mistaken close time
        // to show before the area and the program are checked.
        kestrova::testing::processEvents(std::chrono::milliseconds(200));
        EXPECT_TRUE(hasArea(*id));
        EXPECT_TRUE(processRuns(sleepLine(seconds)));

        // The same road is taken again after Cancel, so the question has to come up a second time.
        road.close(*id);
        box = question();
        ASSERT_NE(box, nullptr);
        answer(box, QStringLiteral("Close"));
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !hasArea(*id); }));
        // The process may end a little after its area has gone from the store, hence a wait of its
        // own.
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !processRuns(sleepLine(seconds)); },
                                                 std::chrono::seconds(60)));
    }

    // The window's close.
    SCOPED_TRACE("the window's close");
    const QByteArray seconds = QByteArray::number(90199);
    // The areas made by the roads are closed by now; the first area is focused so that its pane
    // receives the typed command.
    dispatch(KestrovaCommand::focusWorkspaceArea(store().workspaceAreas()[0].id));
    ASSERT_TRUE(areaWithProgram(seconds));
    window->close();
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr) << "closed without a word";
    // Closing the window can concern several areas, so here the name is followed by "(in" and the
    // place where the program runs, unlike in the question for a single area.
    EXPECT_TRUE(box->text().contains(QStringLiteral("\u201csleep (in"))) << box->text().toStdString();
    answer(box, QStringLiteral("Cancel"));
    kestrova::testing::processEvents(std::chrono::milliseconds(200));
    // The cancelled close must leave both the window on screen and its program running.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(processRuns(sleepLine(seconds)));
    window->close();
    box = question();
    ASSERT_NE(box, nullptr);
    answer(box, QStringLiteral("Close"));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !window->isVisible(); }));
    // A closed window is merely hidden, so the object is destroyed as well before the test waits
    // for the program to end.
    window.reset();
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !processRuns(sleepLine(seconds)); },
                                             std::chrono::seconds(60)));
}
