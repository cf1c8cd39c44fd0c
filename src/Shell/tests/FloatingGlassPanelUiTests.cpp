/*
 * Checks a floating panel through its controller: showing, hiding, keyboard focus, window flags
 * and the size of its content. Each controller gets a callback that builds the content, and the
 * tests then look at the panel and the hosting view it exposes. Focus and window activation depend
 * on the event loop, so those checks wait, while visibility is read straight after the call.
 */
#include "Shell/FloatingGlassPanel.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

TEST(FloatingGlassPanelUiTest, ToggleShowsWithKeyboardFocusAndHides)
{
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    mainWindow.activateWindow();
    // Another window has to be active first, so that the focus check below shows the panel taking
    // the keyboard from it.
    ASSERT_TRUE(waitUntil([&] { return mainWindow.isActiveWindow(); }));

    QLineEdit* field = nullptr;
    FloatingGlassPanelController controller(QSize(320, 120), [&] {
        auto* view = new QWidget;
        auto* layout = new QVBoxLayout(view);
        field = new QLineEdit;
        layout->addWidget(field);
        return view;
    });
    FloatingGlassPanel* panel = controller.window();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, 120));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(panel->canBecomeMainWindow());

    controller.toggle();
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    // Closing every normal window still ends the application: the panel does not hold it open.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_QuitOnClose));

    controller.toggle();
    EXPECT_FALSE(panel->isVisible());
    // Hiding a hidden panel, and showing a visible one below, must leave its state as it is.
    controller.hide();
    EXPECT_FALSE(panel->isVisible());
    controller.show();
    controller.show();
    EXPECT_TRUE(panel->isVisible());
    controller.hide();
}

TEST(FloatingGlassPanelUiTest, ContentFollowsThePanelSize)
{
    FloatingGlassPanelController controller(QSize(200, 100), [] { return new QWidget; });
    controller.show();
    EXPECT_EQ(controller.hostingView()->geometry(), QRect(0, 0, 200, 100));
    controller.window()->resize(360, 180);
    processEvents();
    EXPECT_EQ(controller.hostingView()->geometry(), QRect(0, 0, 360, 180));
    controller.hide();
}
