/*
 * Checks the main window's views against its store: panes and their splits, the editor panel,
 * notices, the toolbar, and the callbacks a terminal host gets. A typical test changes the store
 * or clicks a widget, lets the command bus and the views catch up with settle(), and then compares
 * widget geometry with the store's layout. The fixture opens a window on an empty temporary
 * folder, and a test starts with one pane. Pane views are fetched again after a layout change, as
 * the set of panes differs then. The tests of the editor panel or the toolbar alone build the
 * widget directly.
 */
#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"
#include "Kestrova/KestrovaMainContent.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaTerminalSurface.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"
#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"
#include "OrvaneDirectUpdateUI/DirectUpdateToolbarButton.h"
#include "Shell/ShellChromeButton.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellLayoutHost.h"
#include "Shell/ShellSplitView.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// A coroutine of its own so that the spy's lambda stays a plain function: the lambda records the
// command and returns this task, and nothing of its capture is needed once it has returned.
QCoro::Task<AppCommandHandlingResult> unhandled()
{
    co_return AppCommandHandlingResult::unhandled;
}

class ShellViewUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        window = std::make_unique<KestrovaMainWindow>(
            std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(home.path())));
        window->resize(1200, 760);
        window->show();
        processEvents();
    }

    KestrovaStore& store() const { return window->context().store(); }
    KestrovaShellView& shell() const { return *window->shellView(); }
    KestrovaTerminalSurface& surface() const { return *shell().mainContent()->terminalSurface(); }
    // Lets the bus carry out what was sent, and the views catch up.
    void settle() { processEvents(20ms); }
    // Sees every command before the store (which still carries it out).
    QList<KestrovaCommand>& spy()
    {
        // The handlers are copied, the recorder is put in front, and the list is set back. Because
        // the recorder answers unhandled, the command goes on to the store's handler. A second
        // call in one test would add a second recorder and list each command twice.
        KestrovaCommandBus& bus = *window->context().commandBus();
        std::vector<KestrovaCommandBus::Entry> handlers = bus.handlers();
        handlers.insert(handlers.begin(), KestrovaCommandBus::Entry{QUuid::createUuid(), [this](KestrovaCommand c) {
                                                                        seen.append(c);
                                                                        return unhandled();
                                                                    }});
        bus.setHandlers(std::move(handlers));
        return seen;
    }
    // In the surface's coordinates, since panes in nested splits have different parents and their
    // own positions could not be compared. The widget must lie inside the surface.
    QPoint positionOf(QWidget* widget) const { return widget->mapTo(&surface(), QPoint(0, 0)); }

    QTemporaryDir home;
    std::unique_ptr<KestrovaMainWindow> window;
    QList<KestrovaCommand> seen;
};

} // namespace

TEST_F(ShellViewUiTest, ShowingTheShellViewAgainNeverRegistersASecondStoreHandler)
{
    // Registration comes with being shown, as the hidden view below confirms, so each round gives
    // the view another occasion to register.
    for (int i = 0; i < 5; ++i) {
        window->hide();
        processEvents();
        window->show();
        processEvents();
    }
    EXPECT_TRUE(shell().didRegisterCommandHandler());
    // The store's handler, then the workspace panel model's.
    EXPECT_EQ(window->context().commandBus()->handlers().size(), 2u);
    EXPECT_TRUE(shell().workspacePanelCommandHandlerToken());

    // A shell view that was never shown has registered nothing.
    QTemporaryDir otherHome;
    KestrovaRootContext context(QUrl::fromLocalFile(otherHome.path()));
    KestrovaShellView hidden(context);
    EXPECT_TRUE(context.commandBus()->handlers().empty());
}

TEST_F(ShellViewUiTest, SplitsDrawPanesSideBySideOrStackedAndTheLastCloseShowsThePlaceholder)
{
    ASSERT_EQ(surface().paneViews().size(), 1);
    store().splitTerminal(TerminalSplitAxis::vertical);
    settle();
    QList<KestrovaTerminalPaneView*> panes = surface().paneViews();
    ASSERT_EQ(panes.size(), 2);
    // The two extra pixels allow an overlap of one: a first pane ending at 600 passes with the
    // second at 599, but not at 598.
    EXPECT_LT(positionOf(panes[0]).x() + panes[0]->width(), positionOf(panes[1]).x() + 2);
    EXPECT_EQ(positionOf(panes[0]).y(), positionOf(panes[1]).y());
    ShellSplitView* split = surface().rootNode()->splitView();
    ASSERT_NE(split, nullptr);
    // The two axes name different things: a vertical terminal split has a vertical divider, while
    // the split view's axis is the direction its sides are laid out in.
    EXPECT_EQ(split->axis(), ShellSplitView::Axis::horizontal);
    EXPECT_EQ(split->minLeading(), 180);
    EXPECT_EQ(split->minTrailing(), 180);
    EXPECT_EQ(split->initialRatio(), 0.5);
    EXPECT_NEAR(panes[0]->width(), panes[1]->width(), 2);

    // The new pane is focused; a horizontal split puts its successor below it, and leaves the
    // first split (and its divider) in place.
    store().splitTerminal(TerminalSplitAxis::horizontal);
    settle();
    // The same object as before: a rebuilt root split would start again from its initial ratio and
    // lose a divider the user had moved.
    EXPECT_EQ(surface().rootNode()->splitView(), split);
    panes = surface().paneViews();
    ASSERT_EQ(panes.size(), 3);
    EXPECT_EQ(positionOf(panes[1]).x(), positionOf(panes[2]).x());
    EXPECT_LT(positionOf(panes[1]).y() + panes[1]->height(), positionOf(panes[2]).y() + 2);
    // The focused pane was the right one, so its node alone became a split, one level down on the
    // trailing side.
    EXPECT_EQ(surface().rootNode()->trailingNode()->splitView()->axis(), ShellSplitView::Axis::vertical);

    // One close for each of the three panes. Each close after the first relies on the focus having
    // moved to a pane that is left.
    for (int i = 0; i < 3; ++i) {
        store().closeFocusedTerminalPane();
        settle();
    }
    EXPECT_TRUE(surface().paneViews().isEmpty());
    QWidget* placeholder = surface().placeholder();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->accessibleName(), "Terminal");
    EXPECT_EQ(placeholder->accessibleDescription(), "Open a terminal to start a shell.");
    EXPECT_EQ(placeholder->size(), surface().size());
}

// A pane too short along the axis for two panes of the least length is not split: splitting on would
// squeeze new panes to nothing, out of sight but holding the keyboard and taking what is typed.
TEST_F(ShellViewUiTest, APaneWithoutRoomForTwoIsNotSplitAndKeepsTheFocus)
{
    // Each split halves the focused pane: a width of 1200 becomes about 600, then 300, and 300
    // cannot hold two sides of 180. Six accepted splits would make seven panes.
    for (int i = 0; i < 6; ++i) {
        store().splitTerminal(TerminalSplitAxis::vertical);
        settle();
    }
    QList<KestrovaTerminalPaneView*> panes = surface().paneViews();
    ASSERT_GE(panes.size(), 2);
    ASSERT_LT(panes.size(), 6);
    for (KestrovaTerminalPaneView* pane : panes) {
        EXPECT_GE(pane->width(), KestrovaTerminalNodeView::minimumPaneLength);
        EXPECT_GE(positionOf(pane).x() + pane->width(), 0);
        EXPECT_LE(positionOf(pane).x() + pane->width(), surface().width() + 1);
    }
    const std::optional<TerminalPaneID> focused = store().activeWorkspaceArea()->terminalLayout.focusedPaneID;
    ASSERT_TRUE(focused.has_value());
    // The focused pane in the store must also be one that is drawn and shows the focus, or typing
    // would go where nobody sees it.
    EXPECT_TRUE(std::any_of(panes.cbegin(), panes.cend(), [&](const KestrovaTerminalPaneView* pane) {
        return pane->pane().id == *focused && pane->isFocused();
    }));

    // The same pane still has room the other way.
    const qsizetype before = panes.size();
    store().splitTerminal(TerminalSplitAxis::horizontal);
    settle();
    EXPECT_EQ(surface().paneViews().size(), before + 1);
}

// A new pane shares the focused pane's room side by side: where a split would be refused, so is it,
// with a notice saying why; and a resize never leaves a pane below the least length.
TEST_F(ShellViewUiTest, ANewPaneWithoutRoomIsRefusedWithANoticeAndResizesRestoreTheLeastWidth)
{
    window->resize(1100, 700);
    settle();
    for (int i = 0; i < 8; ++i) {
        // Eight new panes would make nine with the first; fewer than eight shows that some were
        // refused.
        store().openTerminal();
        settle();
    }
    QList<KestrovaTerminalPaneView*> panes = surface().paneViews();
    ASSERT_GE(panes.size(), 2);
    ASSERT_LT(panes.size(), 8);
    for (KestrovaTerminalPaneView* pane : panes) {
        EXPECT_GE(pane->width(), KestrovaTerminalNodeView::minimumPaneLength);
    }
    // The store and the views must agree: a refused pane may not remain in the layout without
    // being drawn.
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.panes.size(), panes.size()) << "no pane out of sight";
    EXPECT_TRUE(store().lastNotice().contains(QStringLiteral("too narrow"))) << store().lastNotice().toStdString();
    QWidget* notice = shell().mainContent()->noticeView();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(), store().lastNotice());
    EXPECT_LE(notice->geometry().bottom(), shell().mainContent()->height());
    // Room for the whole text, in the font it is drawn with.
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(store().lastNotice()));

    // A split refused says so too.
    const QString before = store().lastNotice();
    store().splitTerminal(TerminalSplitAxis::vertical);
    settle();
    EXPECT_EQ(surface().paneViews().size(), panes.size());
    EXPECT_TRUE(store().lastNotice().startsWith(QStringLiteral("Not split"))) << store().lastNotice().toStdString();

    // A pane squeezed below the least width (a drag in a smaller window) gets it back on the next resize.
    ShellSplitView* split = surface().rootNode()->splitView();
    ASSERT_NE(split, nullptr);
    // The sum stays the same, so only the divider moves: sizes of 550 and 550 become 20 and 1080.
    const int total = split->sizes().value(0) + split->sizes().value(1);
    split->setSizes({20, total - 20});
    settle();
    // A change of size is what triggers the repair; the larger window also has room for every pane
    // at its least width.
    window->resize(1500, 900);
    settle();
    for (KestrovaTerminalPaneView* pane : surface().paneViews()) {
        EXPECT_GE(pane->width(), KestrovaTerminalNodeView::minimumPaneLength) << pane->pane().id.rawValue.toStdString();
    }
    EXPECT_TRUE(before.startsWith(QStringLiteral("No new pane")));
}

TEST_F(ShellViewUiTest, PaneClicksAndTheEditorPanelSendFocusCommands)
{
    store().splitTerminal(TerminalSplitAxis::vertical);
    settle();
    // Added after the split, so only what the clicks send is recorded.
    spy();
    KestrovaTerminalPaneView* first = surface().paneViews().first();
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    settle();
    EXPECT_EQ(seen, QList<KestrovaCommand>{KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(first->pane().id))});
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.focusedPaneID, first->pane().id);

    // Cleared before the editor opens, not after, so the comparison below also shows that opening
    // it sent no command through the bus.
    seen.clear();
    store().showEditorArea();
    settle();
    KestrovaMainContent* content = shell().mainContent();
    ASSERT_TRUE(content->isEditorVisible());
    ShellSplitView* split = content->splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->minLeading(), 360);
    EXPECT_EQ(split->minTrailing(), 280);
    EXPECT_EQ(content->terminalSurface()->paneViews().size(), 2) << "the terminals are drawn again beside the editor";
    KestrovaEditorSurfacePlaceholder* editor = content->editorSurface();
    // Near the corner, where the workbench view covers the panel: the click lands on a widget
    // inside, and the panel must still report it, once.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(editor->width() - 5, editor->height() - 5));
    settle();
    EXPECT_EQ(seen, QList<KestrovaCommand>{KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel())});
    // The panel shows the active area's editor workbench over its whole rectangle.
    ASSERT_NE(editor->workbenchView(), nullptr);
    EXPECT_EQ(editor->workbenchView()->store(), store().activeEditorWorkbench());
    EXPECT_EQ(editor->workbenchView()->geometry(), editor->rect());
    EXPECT_FALSE(editor->titleLabel()->isVisibleTo(editor));
}

TEST(EditorSurfacePlaceholderUiTest, WithoutAWorkbenchTheNoteIsPinnedAndAnyClickReportsFocusOnce)
{
    int focusReports = 0;
    KestrovaEditorSurfacePlaceholder editor(nullptr, true, false, [&] { ++focusReports; });
    editor.resize(400, 300);
    editor.show();
    EXPECT_EQ(editor.workbenchView(), nullptr);
    EXPECT_TRUE(editor.titleLabel()->isVisibleTo(&editor));
    EXPECT_EQ(editor.titleLabel()->mapTo(&editor, QPoint(0, 0)),
              QPoint(KestrovaEditorSurfacePlaceholder::inset, KestrovaEditorSurfacePlaceholder::inset));
    QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(395, 295));
    EXPECT_EQ(focusReports, 1);
}

// A widget inside the panel that holds the keyboard when the panel is deleted gives the keyboard up
// during the deletion; the panel, half gone by then, must not be reached through its focus watch.
TEST(EditorSurfacePlaceholderUiTest, DeletingItWhileAWidgetInsideHasTheKeyboardIsSafe)
{
    QWidget window;
    window.resize(400, 300);
    int focusReports = 0;
    auto* editor = new KestrovaEditorSurfacePlaceholder(nullptr, true, false, [&] { ++focusReports; }, &window);
    editor->resize(400, 300);
    auto* field = new QLineEdit(editor);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Keyboard focus is given only in an active window, hence the wait above; the focus moving in
    // is what makes the first report.
    field->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(focusReports, 1);
    // Deleted ahead of its parent window, which drops it from its children, so it is not deleted
    // again at the end; the count must stay at one.
    delete editor;
    EXPECT_EQ(focusReports, 1);
}

TEST_F(ShellViewUiTest, TheToolbarFollowsTheStoreAndSendsItsCommands)
{
    KestrovaToolbar* toolbar = shell().toolbar();
    EXPECT_EQ(toolbar->flags(), KestrovaToolbar::Flags{});
    EXPECT_FALSE(toolbar->backButton()->isEnabled());
    EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
    EXPECT_EQ(toolbar->leftPanelToggle()->help(), "Toggle terminal tabs panel");
    EXPECT_EQ(toolbar->rightPanelToggle()->help(), "Toggle workspace panel");
    EXPECT_FALSE(toolbar->updateButton()->isVisible()) << "idle: the trailing group shows the panel toggle alone";

    QTest::mouseClick(toolbar->leftPanelToggle(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store().shellLayout().leftPanel.isVisible);
    EXPECT_TRUE(toolbar->leftPanelToggle()->isActive());
    // The panel may not exist yet right after the command, so it is tested for null on each try.
    ASSERT_TRUE(waitUntil([&] { return shell().tabsPanel() && shell().tabsPanel()->isVisible(); }));
    EXPECT_NE(shell().tabsPanel()->rowFor(store().workspaceAreas().first().id), nullptr);

    // Two panes focused one after the other make a history: Back, then Forward.
    store().splitTerminal(TerminalSplitAxis::vertical);
    const auto panes = store().activeWorkspaceArea()->terminalLayout.root->paneIDs();
    // Focusing the first pane and then the second leaves the first one step back and nothing
    // ahead, so Back is enabled and Forward is not until Back has been used.
    store().handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(panes[0])));
    store().handle(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(panes[1])));
    settle();
    ASSERT_TRUE(toolbar->backButton()->isEnabled());
    EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
    QTest::mouseClick(toolbar->backButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(toolbar->forwardButton()->isEnabled());
    EXPECT_EQ(store().activeWorkspaceArea()->terminalLayout.focusedPaneID, panes[0]);

    // The notification centre is shared by the whole process; the empty status posted at the end
    // takes the button's state back for later tests.
    DirectUpdateNotificationCenter::instance().postStatus({{QStringLiteral("state"), QStringLiteral("available")}});
    EXPECT_TRUE(toolbar->updateButton()->isVisible());
    EXPECT_LT(toolbar->updateButton()->x(), toolbar->rightPanelToggle()->x());
    DirectUpdateNotificationCenter::instance().postStatus({});
}

TEST(ToolbarUiTest, TheDividerIsDrawnFadedOverTheToolbarInEachScheme)
{
    for (const ShellColorScheme scheme : {ShellColorScheme::light, ShellColorScheme::dark}) {
        KestrovaToolbar toolbar({}, {});
        ShellEnvironment::setPreferredColorScheme(&toolbar, scheme);
        toolbar.resize(600, KestrovaToolbar::height);
        const QList<ShellSurfaceDivider*> dividers = toolbar.findChildren<ShellSurfaceDivider*>();
        ShellSurfaceDivider* divider = nullptr;
        for (ShellSurfaceDivider* candidate : dividers) {
            if (candidate->axis() == ShellSurfaceDivider::Axis::vertical) {
                divider = candidate;
            }
        }
        ASSERT_NE(divider, nullptr);
        // Drawn directly: an offscreen effect would cost the window's first frame milliseconds.
        EXPECT_EQ(divider->graphicsEffect(), nullptr);

        const QImage image = toolbar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint at = divider->mapTo(&toolbar, QPoint(0, divider->height() / 2));
        // The pixel just left of the divider is bare toolbar and stands for what lies beneath the
        // line.
        const QColor beneath = image.pixelColor(at - QPoint(1, 0));
        const QColor drawn = image.pixelColor(at);
        const QColor line =
            ShellSurfaceDivider::lineColor(scheme, ShellEnvironment::appearance(&toolbar));
        const double strength = line.alphaF() * KestrovaToolbar::dividerOpacity;
        // Ordinary blending of each channel: with a strength of 0.2, 250 beneath and 50 in the
        // line, 250 + (50 - 250) * 0.2 gives 210. The checks allow 2 for rounding.
        const auto expected = [&](int under, int over) { return under + (over - under) * strength; };
        EXPECT_NEAR(drawn.red(), expected(beneath.red(), line.red()), 2.0) << int(scheme);
        EXPECT_NEAR(drawn.green(), expected(beneath.green(), line.green()), 2.0) << int(scheme);
        EXPECT_NEAR(drawn.blue(), expected(beneath.blue(), line.blue()), 2.0) << int(scheme);
        // A very faint line could pass the tolerance with nothing drawn at all, so a difference is
        // asked for as well.
        EXPECT_NE(drawn.rgb(), beneath.rgb()) << "the divider shows";
    }
}

TEST_F(ShellViewUiTest, TheWindowKeepsItsTitleAndMinimumSize)
{
    settle();
    EXPECT_EQ(window->windowTitle(), "Kestrova");
    // The window may ask for more than the constants when its content needs it, but not for less.
    EXPECT_GE(window->minimumSize().width(), KestrovaMainWindow::minimumWidth);
    EXPECT_GE(window->minimumSize().height(), KestrovaMainWindow::minimumHeight);
}

TEST(TerminalSurfaceUiTest, PaneTerminalsAreAskedToFocusAndRedrawOnlyWhenItMatters)
{
    QTemporaryDir home;
    QStringList focused;
    int redraws = 0;
    QList<std::function<void(const QUrl&)>> reporters;
    // The hosting hands out empty widgets and notes the calls it gets. It captures the local lists
    // and the counter by reference, so they are declared before the window and outlive it.
    KestrovaTerminalPaneHosting hosting{
        [&](const TerminalPane&, bool, ShellColorScheme, std::function<void(const QUrl&)> report) -> QWidget* {
            reporters.append(report);
            return new QWidget();
        },
        [&](const TerminalPaneID& id) { focused.append(id.rawValue); },
        [&] { ++redraws; },
        {},
        {},
    };
    KestrovaMainWindow window(std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(home.path())), hosting);
    window.resize(1100, 700);
    window.show();
    processEvents();
    KestrovaStore& store = window.context().store();
    const TerminalPaneID first = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;

    // A directory report from the pane's terminal comes back to the store as a command.
    ASSERT_EQ(reporters.size(), 1);
    reporters.first()(QUrl::fromLocalFile(home.path() + "/"));
    processEvents(20ms);
    // Opening the window has not counted as a redraw either, so the numbers below start from zero.
    EXPECT_EQ(redraws, 0) << "a new folder alone changes no arrangement";

    store.splitTerminal(TerminalSplitAxis::vertical);
    processEvents();
    EXPECT_EQ(redraws, 1);
    const TerminalPaneID second = *store.activeWorkspaceArea()->terminalLayout.focusedPaneID;
    store.showEditorArea();
    processEvents();
    EXPECT_EQ(redraws, 2);

    focused.clear();
    store.applyFocus(KestrovaFocusTarget::terminalPane(first));
    // Focusing the left panel asks no terminal for the focus, so the list holds the two panes
    // alone. No events are processed in between: the requests come from applyFocus itself.
    store.applyFocus(KestrovaFocusTarget::leftPanel());
    store.applyFocus(KestrovaFocusTarget::terminalPane(second));
    EXPECT_EQ(focused, (QStringList{first.rawValue, second.rawValue}));
}
