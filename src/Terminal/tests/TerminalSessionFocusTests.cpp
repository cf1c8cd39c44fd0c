/*
 * Checks how a pane's terminal comes to hold the keyboard focus: through a request to the
 * registry, which may wait out a delay in the session, or through an update in which the
 * description's isFocused turns from false to true. The tests show the window, put the terminal
 * into a parent widget and run the event loop so that a pending activation can come due. In
 * between, m_other takes the focus, since a terminal that already has it would prove nothing.
 */
#include "TerminalSessionFixture.h"

#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYSession.h"
#include "Terminal/TerminalPTYView.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;
using namespace kestrova::terminal_session_tests;

// The keys moved elsewhere within the activation delay (a title field, say): the pane that no longer
// holds the focus does not take them when the earlier request comes due.
TEST_F(TerminalPTYSessionTest, AContainerThatNoLongerWantsTheFocusDropsAPendingActivation)
{
    showWindow();
    const auto session =
        m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
    auto* container = new TerminalContainerView(session, m_window.get());
    container->setGeometry(0, 30, 400, 200);
    TerminalPTYView::attachTerminalView(container, *session);
    container->show();
    container->setWantsFocus(true);
    // A terminal that already has the focus schedules nothing, so it has to be elsewhere for the
    // request to stay pending.
    m_other->setFocus();
    m_registry.focusSession("pane", false);
    ASSERT_TRUE(session->hasPendingActivation());
    container->setWantsFocus(false);
    EXPECT_FALSE(session->hasPendingActivation());
    // The flag alone would not reveal a timer that still fires, so the loop runs on before the
    // focus is checked.
    processEvents(150ms);
    EXPECT_FALSE(session->terminalView()->hasFocus());
    EXPECT_TRUE(m_other->hasFocus());
}

TEST_F(TerminalPTYSessionTest, FocusRequestsWithinTheDelayGiveOneActivationAfterTheLast)
{
    showWindow();
    const auto session =
        m_registry.ensureSession("pane", "Terminal", workURL(), {}, TerminalColorProfile::dark(), {});
    auto* host = new QWidget(m_window.get());
    host->setGeometry(0, 30, 400, 200);
    TerminalPTYView::attachTerminalView(host, *session);
    host->show();
    FocusRecorder recorder;
    session->terminalView()->installEventFilter(&recorder);

    m_registry.focusSession("pane", false);
    processEvents(10ms);
    // Read before the request, so that the measured interval cannot come out shorter than the real
    // one.
    const qint64 secondRequestMs = recorder.clock.elapsed();
    m_registry.focusSession("pane", false);
    ASSERT_TRUE(waitUntil([&] { return recorder.focusIns > 0; }, 2s));
    // Runs on after the first focus-in, so that a second activation would be counted too.
    processEvents(100ms);
    EXPECT_EQ(recorder.focusIns, 1);
    // With the second request at 10 ms, the focus may come no earlier than 8 ms plus the delay; an
    // activation timed from the first request would come too soon.
    EXPECT_GE(recorder.firstFocusInMs - secondRequestMs, TerminalPTYSession::activationDelayMs - 2);
    EXPECT_TRUE(session->terminalView()->hasFocus());

    // Already focused: nothing is scheduled. An immediate request acts on the next turn.
    m_registry.focusSession("pane", false);
    EXPECT_FALSE(session->hasPendingActivation());
    m_other->setFocus();
    m_registry.focusSession("pane", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->terminalView()->hasFocus());
}

TEST_F(TerminalPTYSessionIntegrationTest, AFocusedPaneTakesFocusOnceOnTheRisingEdge)
{
    showWindow();
    TerminalPTYView description = TerminalPTYView::forPane("pane", "Terminal", workURL(), {}, {}, false,
                                                           TerminalColorProfile::dark());
    TerminalContainerView* container = description.make(m_window.get());
    container->setGeometry(0, 30, 400, 200);
    container->show();
    const auto session = TerminalPTYRegistry::shared().session("pane");
    ASSERT_TRUE(waitForShell(*session));
    // Compared after the update below: gaining the focus must not replace the shell.
    const qint64 pid = session->terminalView()->terminal().processId();
    // Let the first sizing settle: the end of a live resize re-focuses a pane that wants focus.
    processEvents(std::chrono::milliseconds(TerminalContainerView::liveResizeQuietMs + 100));
    EXPECT_TRUE(m_other->hasFocus());

    description.isFocused = true;
    description.update(container);
    EXPECT_TRUE(waitUntil([&] { return session->terminalView()->hasFocus(); }, 2s));
    EXPECT_EQ(session->terminalView()->terminal().processId(), pid);

    // Still focused in later updates: no new request.
    m_other->setFocus();
    description.update(container);
    processEvents(150ms);
    EXPECT_TRUE(m_other->hasFocus());

    // The false update re-arms the edge. No events run between the two updates, so the container
    // has to register the false within update itself.
    description.isFocused = false;
    description.update(container);
    description.isFocused = true;
    description.update(container);
    EXPECT_TRUE(waitUntil([&] { return session->terminalView()->hasFocus(); }, 2s));
}
