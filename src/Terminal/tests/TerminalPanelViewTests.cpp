/*
 * Drives the two terminal panels, the plain one and the bottom one, as real widgets with simulated
 * mouse events. Most checks go through makePanel(), which joins a workspace to a panel and records
 * each request the panel makes of its owner, so a test compares the record with the workspace
 * after running the event loop. The last test uses the preview instead, where clicks really add
 * and close tabs and shells run. Sessions live in a registry shared by the whole process, so tests
 * that show an active tab may have to end its session themselves.
 */
#include "Terminal/BottomTerminalPanelView.h"
#include "Terminal/ChromeIconButtonStyle.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPanelContent.h"
#include "Terminal/TerminalPanelView.h"
#include "Terminal/TerminalPreview.h"
#include "Terminal/TerminalResizeHandle.h"
#include "Terminal/TerminalTabButton.h"
#include "Terminal/TerminalTabStrip.h"
#include "Terminal/TerminalWorkspace.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp"));

// What the owner of a panel was asked to do.
struct Calls {
    // Requests for a new tab, whether made by showing the panel or by its plus button.
    int create = 0;
    QStringList focused;
    QStringList closed;
    int toggles = 0;
    // One list for three callbacks, so their order is recorded along with the values.
    QList<double> resizes; // began is recorded as NaN, ended as infinity
};

// Either panel over `workspace`, its callbacks recorded in `calls`; `createTabs` makes the create
// callback really add a tab, as an owner would.
std::unique_ptr<QWidget> makePanel(bool bottom, TerminalWorkspace& workspace, Calls& calls, bool createTabs)
{
    // The callbacks hold references, so the workspace and the record must be declared before the
    // panel and outlive it.
    auto onCreate = [&workspace, &calls, createTabs] {
        ++calls.create;
        // Without this the workspace stays as it was, which shows that the panel itself only asks
        // and never adds a tab.
        if (createTabs) {
            workspace.createTerminalTab(folder);
        }
    };
    auto onFocus = [&calls](const QString& id) { calls.focused.append(id); };
    auto onClose = [&calls](const QString& id) { calls.closed.append(id); };
    auto onToggle = [&calls] { ++calls.toggles; };
    if (bottom) {
        // The 300 is the panel height the owner sets; the drag test reads it back.
        return std::make_unique<BottomTerminalPanelView>(
            &workspace, false, 300, [&calls] { calls.resizes.append(qQNaN()); },
            [&calls](double y) { calls.resizes.append(y); }, [&calls] { calls.resizes.append(qInf()); }, onCreate,
            onFocus, onClose, onToggle);
    }
    return std::make_unique<TerminalPanelView>(&workspace, false, onCreate, onFocus, onClose, onToggle);
}

TerminalTabStrip* stripOf(QWidget* panel)
{
    return panel->findChild<TerminalTabStrip*>();
}

TerminalPanelContent* contentOf(QWidget* panel)
{
    return panel->findChild<TerminalPanelContent*>();
}

QStringList buttonTexts(QWidget* panel)
{
    QStringList texts;
    // Joins icon and tooltip, as in "plus|Nueva terminal", so one comparison covers the number of
    // buttons, their order and both texts.
    for (ChromeIconButton* button : panel->findChildren<ChromeIconButton*>()) {
        texts.append(button->symbolName() + QLatin1Char('|') + button->toolTip());
    }
    return texts;
}

} // namespace

// No tab is ever added here, so the empty state stays in view and the second request for a tab can
// only come from the click on the plus button.
TEST(TerminalPanelUiTest, EmptyPanelsShowTheirTextsAndButtons)
{
    struct Case {
        bool bottom;
        QStringList buttons;
    };
    const Case cases[] = {
        {false, {"plus|Nueva terminal"}},
        {true, {"plus|Nueva terminal", "xmark|Ocultar terminal"}},
    };
    for (const Case& c : cases) {
        TerminalWorkspace workspace;
        Calls calls;
        std::unique_ptr<QWidget> panel = makePanel(c.bottom, workspace, calls, false);
        panel->resize(600, 300);
        panel->show();
        processEvents();
        EXPECT_EQ(calls.create, 1) << "an empty workspace asks for a tab once";
        TerminalPanelContent* content = contentOf(panel.get());
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(content->emptyState()->isVisible());
        EXPECT_EQ(content->terminalView(), nullptr);
        EXPECT_EQ(TerminalEmptyStateView::title(), QStringLiteral("Terminal"));
        EXPECT_EQ(TerminalEmptyStateView::symbolName(), QStringLiteral("terminal"));
        // The literal is split after \xB1 because a hex escape takes in every hex digit that
        // follows, and the "a" of the word is one.
        EXPECT_EQ(TerminalEmptyStateView::description(),
                  QString::fromUtf8("Abre una pesta\xC3\xB1" "a para iniciar una sesi\xC3\xB3n."));
        EXPECT_EQ(buttonTexts(panel.get()), c.buttons) << "bottom: " << c.bottom;

        for (ChromeIconButton* button : panel->findChildren<ChromeIconButton*>()) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_EQ(calls.create, 2);
        EXPECT_EQ(calls.toggles, c.bottom ? 1 : 0) << "only the bottom panel hides itself";
    }
}

// The first panel starts with nothing and must end with exactly one tab, though adding it notifies
// the panel again. The second finds an active tab and must not ask.
TEST(TerminalPanelUiTest, ShowingAPanelCreatesOneTabOnlyWhenNoneIsActive)
{
    for (const bool bottom : {false, true}) {
        TerminalWorkspace empty;
        Calls emptyCalls;
        std::unique_ptr<QWidget> first = makePanel(bottom, empty, emptyCalls, true);
        first->show();
        processEvents();
        EXPECT_EQ(emptyCalls.create, 1);
        EXPECT_EQ(empty.terminalTabs().size(), 1);

        TerminalWorkspace withTab;
        withTab.createTerminalTab(folder);
        Calls calls;
        std::unique_ptr<QWidget> second = makePanel(bottom, withTab, calls, true);
        second->show();
        processEvents();
        EXPECT_EQ(calls.create, 0);
        // The registry outlives the panels and workspaces, so their sessions are ended by id.
        for (const TerminalTab& tab : empty.terminalTabs() + withTab.terminalTabs()) {
            TerminalPTYRegistry::shared().terminateSession(tab.id);
        }
    }
}

// Starts with an active id that no tab carries, then activates the first tab, and checks the same
// two buttons before and after.
TEST(TerminalPanelUiTest, TabButtonsMarkOnlyTheActiveTabAndReportClicks)
{
    TerminalWorkspace workspace;
    const TerminalTab first = workspace.createTerminalTab(QUrl::fromLocalFile(QStringLiteral("/tmp/one")));
    const TerminalTab second = workspace.createTerminalTab(QUrl::fromLocalFile(QStringLiteral("/tmp/two")));
    Calls calls;
    // The owner focuses nothing, so the panel keeps its tabs and shows no shell of its own making.
    workspace.setActiveTerminalTabID(QStringLiteral("dangling"));
    std::unique_ptr<QWidget> panel = makePanel(true, workspace, calls, false);
    panel->resize(600, 300);
    panel->show();
    processEvents();
    EXPECT_EQ(calls.create, 1) << "an id without a tab counts as no active tab";

    const QList<TerminalTabButton*> buttons = stripOf(panel.get())->tabButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons[0]->isActive());
    EXPECT_FALSE(buttons[1]->isActive());
    EXPECT_TRUE(contentOf(panel.get())->emptyState()->isVisible());
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("/tmp/one"));
    EXPECT_EQ(buttons[0]->closeButton()->toolTip(), QStringLiteral("Cerrar terminal"));
    // A folder's name shows its odd bytes and controls as escapes, never as themselves.
    TerminalWorkspace odd;
    Calls oddCalls;
    // The encoded name holds an escape character, a bracket, the byte FF and a newline. The
    // bracket is printable and shows as itself; the other three show as escapes.
    const TerminalTab oddTab = odd.createTerminalTab(QUrl::fromEncoded("file:///tmp/odd%1B%5B31m%FF%0A"));
    odd.setActiveTerminalTabID(oddTab.id);
    std::unique_ptr<QWidget> oddPanel = makePanel(true, odd, oddCalls, false);
    oddPanel->show();
    processEvents();
    ASSERT_EQ(stripOf(oddPanel.get())->tabButtons().size(), 1);
    EXPECT_EQ(stripOf(oddPanel.get())->tabButtons()[0]->toolTip(), QStringLiteral("/tmp/odd\\x1B[31m\\xFF\\n"));
    EXPECT_EQ(buttons[0]->closeButtonOpacity(), 0.0) << "hidden on an inactive tab away from the pointer";

    // The callback only records the id, so the workspace keeps both tabs and both buttons remain
    // for the steps that follow.
    QTest::mouseClick(buttons[1]->closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls.closed, QStringList{second.id});
    EXPECT_TRUE(calls.focused.isEmpty()) << "the close button's click does not reach the tab";
    // The point lies away from the close button, so the click belongs to the tab.
    QTest::mouseClick(buttons[0], Qt::LeftButton, {}, QPoint(12, 13));
    EXPECT_EQ(calls.focused, QStringList{first.id});

    // Hovering shows the close button; the active tab always shows it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(buttons[1], &enter);
    EXPECT_TRUE(buttons[1]->isHovering());
    // The target changes at once while the shown opacity moves towards it, hence the wait in the
    // next check.
    EXPECT_EQ(buttons[1]->targetCloseButtonOpacity(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return buttons[1]->closeButtonOpacity() == 1.0; }));
    EXPECT_EQ(buttons[1]->targetBackgroundOpacity(), TerminalTabButton::hoverOpacity);

    workspace.setActiveTerminalTabID(first.id);
    processEvents();
    // Compares pointers: a change of the active tab must update the existing buttons and not build
    // new ones.
    ASSERT_EQ(stripOf(panel.get())->tabButtons(), buttons) << "buttons are kept by tab id";
    EXPECT_TRUE(buttons[0]->isActive());
    EXPECT_FALSE(buttons[1]->isActive());
    EXPECT_EQ(buttons[0]->closeButtonOpacity(), 1.0);
    EXPECT_EQ(buttons[0]->targetBackgroundOpacity(), TerminalTabButton::activeOpacity);
    // Activating the first tab let the panel show it, so a session may be kept under its id.
    TerminalPTYRegistry::shared().terminateSession(first.id);
}

// Presses at y = 2 and moves to y = -8, -38 and back to 2. Distances count from the press and not
// from the previous move, so the values are -10, -40 and 0; the sideways movement is ignored.
TEST(TerminalPanelUiTest, DraggingTheHandleReportsBeganChangesAndEnded)
{
    TerminalWorkspace workspace;
    workspace.createTerminalTab(folder);
    // The tab stays but none is active, so no shell is needed for a test about the handle.
    workspace.setActiveTerminalTabID(std::nullopt);
    Calls calls;
    std::unique_ptr<QWidget> panel = makePanel(true, workspace, calls, false);
    panel->resize(600, 300);
    panel->show();
    processEvents();
    TerminalResizeHandle* handle = static_cast<BottomTerminalPanelView*>(panel.get())->resizeHandle();
    EXPECT_EQ(handle->height(), TerminalResizeHandle::handleHeight);
    EXPECT_EQ(handle->width(), 600);

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 2));
    // A move event names no button as its cause; the one held down goes into the list of pressed
    // buttons.
    QMouseEvent move1(QEvent::MouseMove, QPointF(104, -8), handle->mapToGlobal(QPointF(104, -8)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move1);
    QMouseEvent move2(QEvent::MouseMove, QPointF(90, -38), handle->mapToGlobal(QPointF(90, -38)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move2);
    QMouseEvent back(QEvent::MouseMove, QPointF(100, 2), handle->mapToGlobal(QPointF(100, 2)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(handle, &back);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, 2));

    // The record reads began, 0, -10, -40, began, 0, ended: a distance of zero is reported as a
    // beginning followed by 0, even in the middle of a drag.
    ASSERT_EQ(calls.resizes.size(), 7);
    EXPECT_TRUE(qIsNaN(calls.resizes[0])) << "began first";
    EXPECT_EQ(calls.resizes[1], 0.0);
    EXPECT_EQ(calls.resizes[2], -10.0) << "upward is negative";
    EXPECT_EQ(calls.resizes[3], -40.0);
    EXPECT_TRUE(qIsNaN(calls.resizes[4])) << "back at the start counts as a new beginning";
    EXPECT_EQ(calls.resizes[5], 0.0);
    EXPECT_TRUE(qIsInf(calls.resizes[6])) << "ended last";
    // The panel only reports the drag. A new height would have to come from the owner, and these
    // callbacks just record.
    EXPECT_EQ(static_cast<BottomTerminalPanelView*>(panel.get())->panelHeight(), 300) << "the panel keeps its height";
    EXPECT_EQ(panel->height(), 300);
}

// Follows two tabs from creation to closing and checks that a shell belongs to its tab and not to
// the view showing it: switching tabs replaces the view, while closing the tab ends the session.
TEST(TerminalPanelIntegrationTest, PreviewRunsAShellPerTabAndClosingEndsIt)
{
    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    TerminalPreview preview;
    preview.show();
    processEvents();
    TerminalWorkspace* workspace = preview.workspace();
    ASSERT_EQ(workspace->terminalTabs().size(), 1) << "one showing creates one tab";
    EXPECT_EQ(preview.size(), QSize(600, 360));
    const QString firstID = workspace->terminalTabs().first().id;
    TerminalPanelContent* content = preview.panel()->content();
    // The session appears and starts some time after the panel is shown, so both are waited for.
    ASSERT_TRUE(waitUntil([&] {
        const std::shared_ptr<TerminalPTYSession> session = registry.session(firstID);
        return session && session->isStarted();
    }));
    // Held so that later checks can tell the same session from a new one under the same id.
    const std::shared_ptr<TerminalPTYSession> firstSession = registry.session(firstID);
    // Turns null by itself when the view is deleted, which is how the test notices that the view
    // was replaced.
    QPointer<TerminalContainerView> firstView = content->terminalView();
    ASSERT_NE(firstView, nullptr);

    QTest::mouseClick(preview.panel()->newTabButton(), Qt::LeftButton);
    ASSERT_EQ(workspace->terminalTabs().size(), 2);
    const QString secondID = workspace->terminalTabs().last().id;
    EXPECT_EQ(content->shownTabID(), secondID);
    EXPECT_TRUE(waitUntil([&] { return firstView.isNull(); })) << "a new tab gets a terminal view of its own";
    EXPECT_TRUE(waitUntil([&] {
        const std::shared_ptr<TerminalPTYSession> session = registry.session(secondID);
        return session && session->isStarted();
    }));
    EXPECT_EQ(registry.session(firstID), firstSession);
    EXPECT_TRUE(firstSession->isStarted()) << "the hidden tab's shell runs on";

    const QList<TerminalTabButton*> buttons = preview.panel()->tabStrip()->tabButtons();
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1]->closeButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(registry.session(secondID), nullptr);
    // The workspace falls back to the last remaining tab, here the first one, and the panel
    // follows it.
    EXPECT_EQ(workspace->activeTerminalTabID(), firstID);
    EXPECT_EQ(content->shownTabID(), firstID);
    ASSERT_NE(content->terminalView(), nullptr);
    // The view is a new one, but it is attached to the session that kept running while the tab was
    // hidden.
    EXPECT_EQ(content->terminalView()->session(), firstSession);
    EXPECT_EQ(preview.panel()->tabStrip()->tabButtons().size(), 1);

    // The strip is asked again for its buttons, since the list taken earlier still names the
    // button of the closed tab.
    QTest::mouseClick(preview.panel()->tabStrip()->tabButtons().first()->closeButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(registry.session(firstID), nullptr);
    // Closing the last tab does not make the panel ask for another one; it shows its empty state.
    EXPECT_TRUE(workspace->terminalTabs().isEmpty());
    EXPECT_TRUE(content->emptyState()->isVisible());
}
