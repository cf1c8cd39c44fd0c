#include "Kestrova/KestrovaWorkspacePanelHost.h"

#include "Kestrova/KestrovaMainContent.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Shell/ShellGlassSurface.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "KestrovaTestPrinters.h"
#include "KestrovaWindowFixture.h"
#include "TestSupport/PlantedOpeners.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::runTask;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

const FocusTargetID filesTarget("kestrova.rightPanel.files");

void makeFile(const QString& path)
{
    kestrova::testing::writeTestFile(path);
}

// An area whose panes stand in the given folders, in this order.
KestrovaWorkspaceArea areaIn(const QStringList& folders)
{
    KestrovaWorkspaceArea area;
    area.id = QUuid::createUuid();
    area.title = QStringLiteral("Harbor");
    area.rootURL = QUrl::fromLocalFile(folders.value(0, QDir::rootPath()));
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const TerminalPaneID id(QStringLiteral("pane-%1").arg(i));
        area.terminalLayout.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal"), QUrl::fromLocalFile(folders[i])));
    }
    return area;
}

// A host on its own, over a real panel model, folders "app", "lib" and "tools" of real files.
class WorkspacePanelHostUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* file : {"app/src/a.c", "lib/z.txt", "tools/run.sh"}) {
            makeFile(dir.filePath(QString::fromLatin1(file)));
        }
        bus = KestrovaCommandBus::create();
        model = std::make_unique<KestrovaWorkspacePanelModel>(bus);
    }

    QString folder(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    std::unique_ptr<KestrovaWorkspacePanelHost> makeHost(std::optional<KestrovaWorkspaceArea> area, bool focused,
                                                         WorkspacePanelTabBarPlacement placement
                                                         = WorkspacePanelTabBarPlacement::trailing)
    {
        auto host = std::make_unique<KestrovaWorkspacePanelHost>(model.get(), WorkspacePanelTab::files, &registry,
                                                                 std::move(area), placement, focused);
        host->resize(300, 500);
        return host;
    }
    static void showActive(QWidget* widget)
    {
        widget->show();
        QApplication::setActiveWindow(widget);
        processEvents();
    }
    static FileTreePanelView* filesPanel(const KestrovaWorkspacePanelHost& host)
    {
        return qobject_cast<FileTreePanelView*>(host.panel());
    }

    QTemporaryDir dir;
    std::shared_ptr<KestrovaCommandBus> bus;
    std::unique_ptr<KestrovaWorkspacePanelModel> model;
    FocusRegistry registry;
};

} // namespace

TEST_F(WorkspacePanelHostUiTest, TheFooterNamesTheFoldersOnOneLineAndFollowsThePanes)
{
    const auto host = makeHost(std::nullopt, false);
    showActive(host.get());
    EXPECT_EQ(host->footerText(), QStringLiteral("No workspace folders"));

    KestrovaWorkspaceArea area = areaIn({folder("app"), folder("lib")});
    host->setWorkspaceArea(area);
    EXPECT_EQ(host->footerText(), QStringLiteral("app, lib"));

    // A pane changing its folder changes the area's layout: the roots follow.
    const TerminalPaneID second(QStringLiteral("pane-1"));
    area.terminalLayout.panes[second] = TerminalPane(second, QStringLiteral("Terminal"), QUrl::fromLocalFile(folder("tools")));
    host->setWorkspaceArea(area);
    EXPECT_EQ(host->footerText(), QStringLiteral("app, tools"));

    // Another area over the same folders changes nothing in the panel.
    int summaries = 0;
    QObject::connect(model.get(), &KestrovaWorkspacePanelModel::rootSummaryChanged, [&] { ++summaries; });
    KestrovaWorkspaceArea twin = areaIn({folder("app"), folder("tools")});
    host->setWorkspaceArea(twin);
    EXPECT_EQ(summaries, 0);
    EXPECT_EQ(host->footerText(), QStringLiteral("app, tools"));

    // However long, and whatever the names hold, the summary stays on one line.
    const QString odd = folder("two\nlines");
    const QString longName = folder("a-folder-name-far-too-long-for-the-width-of-the-panel");
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(QDir().mkpath(longName));
    host->setWorkspaceArea(areaIn({odd, longName}));
    processEvents();
    const QString shown = host->footerText();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("two"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(host->footer()->height(), KestrovaWorkspacePanelHost::footerHeight);
}

TEST_F(WorkspacePanelHostUiTest, TheTabBarStandsOnItsSideWithTheButtonsAtTheTop)
{
    for (const auto placement : {WorkspacePanelTabBarPlacement::trailing, WorkspacePanelTabBarPlacement::leading}) {
        const bool trailing = placement == WorkspacePanelTabBarPlacement::trailing;
        SCOPED_TRACE(trailing ? "trailing" : "leading");
        const auto host = makeHost(areaIn({folder("app")}), false, placement);
        host->resize(300, 700);
        showActive(host.get());
        QWidget* bar = host->tabBar();
        EXPECT_EQ(bar->width(), KestrovaWorkspacePanelHost::tabBarWidth);
        EXPECT_EQ(bar->height(), host->height());
        EXPECT_EQ(bar->x(), trailing ? host->width() - bar->width() : 0);
        EXPECT_EQ(host->panel()->mapTo(host.get(), QPoint(0, 0)).x(), trailing ? 0 : bar->width());

        QAbstractButton* files = host->tabButton(WorkspacePanelTab::files);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->toolTip(), QStringLiteral("Files"));
        EXPECT_EQ(files->size(), QSize(28, 28));
        EXPECT_EQ(files->y(), 10) << "10 below the top, however tall the panel";
        EXPECT_TRUE(files->isChecked());

        // The panel above the footer, the glass behind everything.
        EXPECT_NE(filesPanel(*host), nullptr);
        EXPECT_EQ(host->footer()->mapTo(host.get(), QPoint(0, 0)).y(), host->height() - 24);
        EXPECT_EQ(host->background()->tone(), ShellGlassSurface::Tone::panel);
        EXPECT_EQ(host->background()->geometry(), host->rect());
    }
}

TEST_F(WorkspacePanelHostUiTest, WhileTheRightPanelIsFocusedTheShownPanelTakesKeyboardFocus)
{
    // Shown focused: the list takes focus at once.
    auto host = makeHost(areaIn({folder("app")}), true);
    showActive(host.get());
    ASSERT_NE(filesPanel(*host), nullptr);
    EXPECT_TRUE(filesPanel(*host)->hasKeyboardFocus());
    ASSERT_TRUE(registry.lastRequest().has_value());
    EXPECT_EQ(registry.lastRequest()->targetID, filesTarget);
    EXPECT_EQ(registry.lastRequest()->reason, FocusReason::navigation());

    // Keys then reach the tree without a click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(model->fileTreeStore()->state().selection.selectedIDs.size(), 1u);

    // The panel's target lives as long as the panel.
    filesPanel(*host)->list()->clearFocus();
    EXPECT_TRUE(registry.requestFocus(filesTarget, FocusReason::navigation()));
    EXPECT_TRUE(filesPanel(*host)->hasKeyboardFocus());
    host.reset();
    EXPECT_FALSE(registry.requestFocus(filesTarget, FocusReason::navigation()));
}

TEST_F(WorkspacePanelHostUiTest, ClicksOnTabsAndChromeAskForNoKeys)
{
    const auto host = makeHost(areaIn({folder("app")}), false);
    showActive(host.get());
    ASSERT_FALSE(registry.lastRequest().has_value()) << "not focused: nothing is requested on appearing";

    // The shown tab, another tab and back, and the chrome around them: no panel is asked to take keys.
    QAbstractButton* files = host->tabButton(WorkspacePanelTab::files);
    QAbstractButton* git = host->tabButton(WorkspacePanelTab::sourceControl);
    QTest::mouseClick(files, Qt::LeftButton, {}, files->rect().center());
    EXPECT_TRUE(files->isChecked()) << "clicking the shown tab keeps it shown";
    QTest::mouseClick(git, Qt::LeftButton, {}, git->rect().center());
    EXPECT_EQ(host->selectedPanel(), WorkspacePanelTab::sourceControl);
    QTest::mouseClick(files, Qt::LeftButton, {}, files->rect().center());
    QTest::mouseClick(host->tabBar(), Qt::LeftButton, {}, QPoint(20, host->tabBar()->height() - 20));
    QTest::mouseClick(host->footer(), Qt::LeftButton, {}, host->footer()->rect().center());
    QTest::mouseClick(filesPanel(*host)->header(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_FALSE(registry.lastRequest().has_value());
    EXPECT_FALSE(filesPanel(*host)->hasKeyboardFocus());

    // Once the application focuses the right panel, the panel takes keyboard focus.
    host->setFocused(true);
    EXPECT_TRUE(filesPanel(*host)->hasKeyboardFocus());
    // Losing the application's focus does nothing here.
    host->setFocused(false);
    EXPECT_TRUE(filesPanel(*host)->hasKeyboardFocus());
}

namespace {

// A window over a folder "app" (a.txt, src/a.c) and a folder "lib".
class WorkspacePanelInWindowUiTest : public kestrova::testing::KestrovaWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        makeFile(dir.filePath(QStringLiteral("app/src/a.c")));
        makeFile(dir.filePath(QStringLiteral("app/a.txt")));
        makeFile(dir.filePath(QStringLiteral("lib/z.txt")));
        openWindow(dir.filePath(QStringLiteral("app")));
    }
};

// The same window with a login shell in its pane, whose terminal takes the keys.
class WorkspacePanelWithShellUiTest : public kestrova::testing::KestrovaWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        makeFile(dir.filePath(QStringLiteral("app/src/a.c")));
        makeFile(dir.filePath(QStringLiteral("app/a.txt")));
        openWindow(dir.filePath(QStringLiteral("app")), {}, true);
    }
};

// Receives what the desktop is asked to open.
} // namespace

TEST_F(WorkspacePanelInWindowUiTest, TheRightSlotShowsTheFilesOfTheActiveAreasPanes)
{
    KestrovaWorkspacePanelHost* panel = showRightPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selectedPanel(), WorkspacePanelTab::files);
    EXPECT_EQ(panel->tabBarPlacement(), WorkspacePanelTabBarPlacement::trailing);
    EXPECT_EQ(panel->footerText(), QStringLiteral("app"));

    // A pane moving to another folder moves the panel with it.
    const TerminalPaneID pane = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    dispatch(KestrovaCommand::terminalWorkingDirectoryChanged(pane, QUrl::fromLocalFile(dir.filePath("lib"))));
    EXPECT_TRUE(waitUntil([&] { return panel->footerText() == QStringLiteral("lib"); })) << panel->footerText().toStdString();

    // The tab asks nothing of the application; the application focusing the right panel focuses the
    // list.
    spy();
    QAbstractButton* files = panel->tabButton(WorkspacePanelTab::files);
    QTest::mouseClick(files, Qt::LeftButton, {}, files->rect().center());
    processEvents(20ms);
    EXPECT_FALSE(seen.contains(KestrovaCommand::focusTarget(KestrovaFocusTarget::rightPanel())));
    dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::rightPanel()));
    ASSERT_TRUE(waitUntil([&] { return panel->isFocused(); }));
    auto* view = qobject_cast<FileTreePanelView*>(panel->panel());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitUntil([&] { return view->hasKeyboardFocus(); }));
}

// A click on the panel's chrome leaves the keys in the pane that had them; a click on a row gives
// them to the tree, which shows it, and a deleting key then tells what went to the trash.
TEST_F(WorkspacePanelWithShellUiTest, ChromeClicksLeaveTheKeysWhereTheyWere)
{
    KestrovaWorkspacePanelHost* panel = showRightPanel();
    ASSERT_NE(panel, nullptr);
    auto* view = qobject_cast<FileTreePanelView*>(panel->panel());
    ASSERT_NE(view, nullptr);
    FileTreePanelStore* tree = view->store();
    ASSERT_TRUE(waitUntil([&] { return tree->state().rootItems.size() == 1; }));
    const WorkspacePanelItemID root = tree->state().rootItems.first().id;
    if (!tree->state().expandedIDs.contains(root)) {
        tree->toggleExpansion(root);
    }
    const WorkspacePanelItemID src{root.rawValue + QStringLiteral("/src")};
    ASSERT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(src).has_value(); }));

    const TerminalPaneID pane = *store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(pane)));
    QPointer<QWidget> keys;
    ASSERT_TRUE(waitUntil([&] {
        keys = QApplication::focusWidget();
        return keys && !panel->isAncestorOf(keys) && !panel->isFocused();
    }));

    // A row selected earlier, out of the keys' way.
    tree->select(src);
    processEvents(20ms);

    QWidget* viewport = view->list()->viewport();
    for (const auto& [where, widget, point] :
         {std::tuple{"the header", static_cast<QWidget*>(view->header()), QPoint(40, 12)},
          std::tuple{"the footer", panel->footer(), panel->footer()->rect().center()},
          std::tuple{"the tab bar's empty part", panel->tabBar(), QPoint(20, panel->tabBar()->height() - 20)},
          std::tuple{"the tree's empty part", viewport, QPoint(viewport->width() / 2, viewport->height() - 10)}}) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, point);
        processEvents(20ms);
        EXPECT_EQ(QApplication::focusWidget(), keys.data()) << where;
        EXPECT_FALSE(panel->isFocused()) << where;
        EXPECT_FALSE(view->hasKeyboardFocus()) << where;
        // The deleting keys then reach the pane, and nothing moves to the trash.
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return}) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        processEvents(50ms);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("app/src/a.c"))).isFile()) << where;
        EXPECT_EQ(QApplication::focusWidget(), keys.data()) << where;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("data/Trash/files/src"))));

    // A press of another button than the first on a row chooses no row (the row menu acts on the
    // row it was opened on), so it leaves the keys too: in the tree they would act on the row
    // selected earlier.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(viewport, button, {}, view->rowRect(src).center());
        QTest::mouseRelease(viewport, button, {}, view->rowRect(src).center());
        processEvents(20ms);
        EXPECT_EQ(QApplication::focusWidget(), keys.data()) << int(button);
        EXPECT_FALSE(view->hasKeyboardFocus()) << int(button);
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return}) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        processEvents(50ms);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("app/src/a.c"))).isFile()) << int(button);
    }

    // A click on a folder row opens it and gives the tree the keys; Backspace then moves the folder
    // to the trash and says so by name.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, view->rowRect(src).center());
    ASSERT_TRUE(waitUntil([&] { return view->hasKeyboardFocus() && panel->isFocused(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(dir.filePath(QStringLiteral("app/src"))); }));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("data/Trash/files/src/a.c"))).isFile());
    QWidget* notice = window->shellView()->mainContent()->noticeView();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Moved \u201Capp/src\u201D to the Trash"));
}

// Reveal hands the folder holding the item to the desktop's opener only when it lies in a folder of
// the search path no other user could change: another user's xdg-open alone on the PATH never runs,
// and the window says why; the user's own, first, runs on the folder.
TEST_F(WorkspacePanelInWindowUiTest, RevealOpensTheFolderHoldingTheItemOnlyWithAnOpenerNoOtherUserCouldHavePut)
{
    kestrova::testing::PlantedOpeners openers;
    if (!openers.usable()) {
        GTEST_SKIP() << "planting as another user needs root and setpriv";
    }
    KestrovaWorkspacePanelHost* panel = showRightPanel();
    ASSERT_NE(panel, nullptr);
    auto* view = qobject_cast<FileTreePanelView*>(panel->panel());
    ASSERT_NE(view, nullptr);
    FileTreePanelStore* tree = view->store();
    ASSERT_EQ(tree->state().rootItems.size(), 1);
    const WorkspacePanelItemID root = tree->state().rootItems.first().id;
    const WorkspacePanelItemID src{root.rawValue + QStringLiteral("/src")};
    const WorkspacePanelItemID file{root.rawValue + QStringLiteral("/src/a.c")};
    tree->toggleExpansion(root);
    ASSERT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(src).has_value(); }));
    tree->toggleExpansion(src);
    ASSERT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(file).has_value(); }));
    QWidget* notice = window->shellView()->mainContent()->noticeView();
    ASSERT_NE(notice, nullptr);

    const QByteArray path = qgetenv("PATH");
    const auto reveal = [&](const QString& searchPath) {
        std::unique_ptr<QMenu> menu(view->makeContextMenu(file));
        ASSERT_NE(menu, nullptr);
        QAction* action = nullptr;
        for (QAction* candidate : menu->actions()) {
            if (candidate->text() == QStringLiteral("Reveal in File Manager")) {
                action = candidate;
            }
        }
        ASSERT_NE(action, nullptr);
        qputenv("PATH", searchPath.toLocal8Bit());
        action->trigger();
        processEvents(20ms);
        qputenv("PATH", path);
    };
    {
        SCOPED_TRACE("another user's folder alone");
        reveal(openers.strangersFolder());
        ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
        EXPECT_TRUE(notice->accessibleName().startsWith(QStringLiteral("Not shown in a file manager: not opened: ")))
            << notice->accessibleName().toStdString();
        EXPECT_TRUE(notice->accessibleName().contains(openers.strangersFolder())) << notice->accessibleName().toStdString();
        EXPECT_TRUE(openers.opened().isEmpty());
    }
    {
        SCOPED_TRACE("this user's own folder first");
        reveal(openers.ownFolder() + QLatin1Char(':') + openers.strangersFolder());
        ASSERT_TRUE(waitUntil([&] { return !openers.opened().isEmpty(); }));
        EXPECT_EQ(openers.opened(),
                  QList<QByteArray>{QFile::encodeName(openers.ownFolder()) + "/xdg-open|"
                                    + QUrl::fromLocalFile(dir.filePath(QStringLiteral("app/src"))).toEncoded()});
    }
}

