/*
 * Checks the window chrome from plain geometry functions up to live windows driven by synthetic
 * mouse events. The static position and edge functions are tested with tables of numbers; the
 * other tests build their own widgets and share no state. A window is usually configured, shown
 * and then waited on through its reposition counter or state, because the setup may finish only in
 * a later turn of the event loop. Mouse events are delivered at once, so their effect is checked
 * straight after sending. Drag surfaces get theirs at the widget, while border resizing gets them
 * at the QWindow.
 */
#include "Shell/ShellWindowChrome.h"
#include "Shell/ShellWindowRoot.h"
#include "Shell/WindowDragSurface.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;
using Kind = ShellWindowButton::Kind;

namespace {

// Sends one mouse event straight to `receiver`, which may be a widget or a QWindow. No hit test
// picks the target, so the caller has to keep `local` and `global` in agreement.
void sendMouse(QObject* receiver, QEvent::Type type, QPointF local, QPointF global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local point also serves as the scene position, so code under test that reads the scene
    // position gets receiver coordinates here.
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    // sendEvent returns after the handlers have run and does not take the event over, so it can
    // live on the stack.
    QApplication::sendEvent(receiver, &event);
}

// Presses on `widget` at `local`, moves the pointer by `delta` in steps, and releases.
void drag(QWidget* widget, QPoint local, QPoint delta)
{
    // The global start is read once, before the press. Once the window follows the pointer,
    // mapToGlobal would add the window's own movement to later points.
    const QPoint global = widget->mapToGlobal(local);
    sendMouse(widget, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the last step land exactly on the full delta. For (40,
        // 30) the steps are (10, 8), (20, 15), (30, 23) and (40, 30), as QPoint rounds its
        // division.
        const QPoint moved = global + delta * step / 4;
        // A move names no button of its own; the held left button shows in the button state only,
        // as Qt reports it.
        sendMouse(widget, QEvent::MouseMove, local + delta * step / 4, moved, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, local + delta, global + delta, Qt::LeftButton, Qt::NoButton);
}

// User plus system time of the whole process, all threads included. Time spent asleep in the event
// loop does not count, which is what lets the idle test tell waiting from polling.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

TEST(ShellWindowChromeTest, ButtonOriginOnTheHalfPixelGrid)
{
    struct Row {
        bool hasSuperview;
        bool flipped;
        QRectF bounds;
        double height;
        double expected;
    };
    // The rows with a superview fit a centre 22 below the top, rounded to half pixels. Unflipped,
    // y grows upwards: 52 - 22 = 30, so height 14 gives 23, and 14.3 gives 22.85, rounded to 23.
    // Flipped, height 16 gives 22 - 8 = 14, and bounds starting at 10 shift that to 24.
    const Row rows[] = {
        {true, false, QRectF(0, 0, 80, 52), 14, 23},
        {true, false, QRectF(0, 0, 80, 52), 15, 22.5},
        {true, false, QRectF(0, 0, 80, 52), 14.3, 23},
        {true, true, QRectF(0, 0, 80, 52), 16, 14},
        {true, true, QRectF(0, 10, 80, 52), 16, 24},
        {false, true, QRectF(), 16, -0.105},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(ShellTrafficLightPositioner::buttonOriginY(row.hasSuperview, row.flipped, row.bounds, row.height),
                         row.expected)
            << row.height;
    }
}

TEST(ShellWindowChromeTest, ResizeZonesAlongTheBorder)
{
    const QSize size(400, 300);
    struct Row {
        QPoint point;
        Qt::Edges edges;
    };
    // The border strip is 5 pixels deep: x = 4 is still the left edge, x = 5 is inside. Corners
    // reach further along the border than the strip is deep, so (10, 1) counts as top-left
    // although x = 10 is past the left strip. Points outside the size, such as -1 or 400, have no
    // edges.
    const Row rows[] = {
        {{200, 150}, {}},
        {{0, 150}, Qt::LeftEdge},
        {{4, 150}, Qt::LeftEdge},
        {{5, 150}, {}},
        {{399, 150}, Qt::RightEdge},
        {{200, 0}, Qt::TopEdge},
        {{200, 299}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{10, 1}, Qt::LeftEdge | Qt::TopEdge},
        {{398, 290}, Qt::RightEdge | Qt::BottomEdge},
        {{-1, 150}, {}},
        {{400, 150}, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ShellWindowChrome::resizeEdgesAt(row.point, size), row.edges)
            << row.point.x() << "," << row.point.y();
    }
}

TEST(ShellWindowChromeUiTest, ButtonsSitAtTheirPlacesAfterEveryResize)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(300, 200));
    window.resize(640, 420);
    window.show();
    auto expectPlaced = [&] {
        // The buttons are 14 wide and start 20 apart, which leaves a gap of 6 between them.
        const std::pair<Kind, int> places[] = {{Kind::close, 14}, {Kind::minimize, 34}, {Kind::zoom, 54}};
        for (const auto& [kind, x] : places) {
            ShellWindowButton* button = ShellWindowChrome::standardWindowButton(&window, kind);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->geometry(), QRect(x, 14, 14, 16));
            // Centred 22 below the top.
            EXPECT_EQ(button->geometry().top() + button->height() / 2, 22);
        }
    };
    // The counter shows that a placement has really run; checking right after show() could come
    // too early.
    ASSERT_TRUE(waitUntil([&] { return ShellTrafficLightPositioner::of(&window)->repositionCount() > 0; }));
    expectPlaced();

    // Content added later does not cover them, and a move of a button is undone by the next resize.
    auto* late = new QWidget(&window);
    // A child added later is stacked above its older siblings, so this one would hide the buttons
    // unless they are raised again.
    late->setGeometry(window.rect());
    late->show();
    ShellWindowChrome::standardWindowButton(&window, Kind::zoom)->move(300, 300);
    // Read before the resize, so that the wait below needs a new placement and cannot be met by an
    // earlier one.
    const int before = ShellTrafficLightPositioner::of(&window)->repositionCount();
    window.resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return ShellTrafficLightPositioner::of(&window)->repositionCount() > before; }));
    expectPlaced();
    // (21, 22) is the middle of the close button: 14 + 7 and 14 + 8. The late widget covers that
    // point too, so this checks the stacking order, not just the position.
    EXPECT_EQ(window.childAt(21, 22), ShellWindowChrome::standardWindowButton(&window, Kind::close));
}

TEST(ShellWindowChromeUiTest, ConfigureIsRepeatableAndFramesTheWindow)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrova"));
    auto* bar = window.addToolBar(QStringLiteral("tools"));
    ShellWindowChrome::configure(&window, QSize(920, 560));
    ShellWindowChrome::configure(&window, QSize(920, 560));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.toolBarArea(bar), Qt::NoToolBarArea);
    // The second call has to find what the first one made: a second positioner or another set of
    // buttons would show up in these counts.
    EXPECT_EQ(window.findChildren<ShellTrafficLightPositioner*>().size(), 1);
    EXPECT_EQ(window.findChildren<ShellWindowButton*>().size(), 3);
    // Configuring bounds the size from below only; the window can still grow without limit.
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // The minimum size holds against programmatic resizes.
    window.resize(400, 300);
    EXPECT_EQ(window.size(), QSize(920, 560));
    window.resize(1200, 700);
    EXPECT_EQ(window.size(), QSize(1200, 700));
}

TEST(ShellWindowChromeUiTest, AWindowAlreadyOnScreenBecomesFramelessAndStaysShown)
{
    QWidget window;
    window.resize(500, 400);
    window.show();
    ShellWindowChrome::configure(&window, QSize(200, 100));
    // Changing the window flags of a visible widget hides it in Qt, so it has to be shown again
    // for the visibility check below to hold.
    ASSERT_TRUE(waitUntil([&] { return window.windowFlags().testFlag(Qt::FramelessWindowHint); }));
    EXPECT_TRUE(window.isVisible());
}

TEST(ShellWindowChromeUiTest, AMissingButtonIsSkipped)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(300, 200));
    window.resize(400, 300);
    delete ShellWindowChrome::standardWindowButton(&window, Kind::zoom);
    // Called directly, so the window need not be shown or waited for. With the zoom button gone
    // the other two keep their own x, 14 and 34.
    ShellTrafficLightPositioner::of(&window)->reposition();
    EXPECT_EQ(ShellWindowChrome::standardWindowButton(&window, Kind::close)->pos(), QPoint(14, 14));
    EXPECT_EQ(ShellWindowChrome::standardWindowButton(&window, Kind::minimize)->pos(), QPoint(34, 14));
}

TEST(ShellWindowChromeUiTest, ButtonsCloseMinimizeAndZoom)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(50, 50, 300, 200);
    window.show();
    // click() runs the connected slots before it returns. The same button is used twice, as the
    // second click has to restore what the first one maximized.
    ShellWindowChrome::standardWindowButton(&window, Kind::zoom)->click();
    EXPECT_TRUE(window.isMaximized());
    ShellWindowChrome::standardWindowButton(&window, Kind::zoom)->click();
    EXPECT_FALSE(window.isMaximized());
    ShellWindowChrome::standardWindowButton(&window, Kind::minimize)->click();
    EXPECT_TRUE(window.isMinimized());
    // Brings the window back first, so that the close button acts on a normal window.
    window.showNormal();
    ShellWindowChrome::standardWindowButton(&window, Kind::close)->click();
    // The window lives on the stack, so closing may hide it but must not delete it.
    EXPECT_FALSE(window.isVisible());
}

TEST(ShellWindowChromeUiTest, EdgesResizeTheWindowWithinItsMinimum)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(300, 200));
    window.setGeometry(100, 100, 500, 400);
    window.show();
    // The native handle does not exist before the window is created, and the events below are sent
    // to that handle.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() != nullptr && window.isVisible(); }));
    QWindow* handle = window.windowHandle();

    // Right edge outwards by 60.
    const QPointF right(498, 200);
    // With a width of 500, x = 498 lies in the right border strip. The left edge stays where it is
    // during this drag, so mapToGlobal gives the same start each time.
    sendMouse(handle, QEvent::MouseButtonPress, right, window.mapToGlobal(right), Qt::LeftButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, right + QPointF(60, 0), window.mapToGlobal(right) + QPointF(60, 0), Qt::NoButton,
              Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, right + QPointF(60, 0), window.mapToGlobal(right) + QPointF(60, 0),
              Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 560, 400));

    // Top-left corner inwards far past the minimum: the bottom-right corner stays put.
    const QPointF corner(1, 1);
    // Kept from before the press, because dragging the top-left corner moves the window's origin
    // and with it the result of mapToGlobal.
    const QPointF globalCorner = window.mapToGlobal(corner);
    sendMouse(handle, QEvent::MouseButtonPress, corner, globalCorner, Qt::LeftButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, corner + QPointF(1000, 1000), globalCorner + QPointF(1000, 1000), Qt::NoButton,
              Qt::LeftButton);
    // The release is back at the starting point, yet the size set by the last move has to remain:
    // letting go does not resize again.
    sendMouse(handle, QEvent::MouseButtonRelease, corner, globalCorner, Qt::LeftButton, Qt::NoButton);
    // The fixed corner is at 100 + 560 = 660 and 100 + 400 = 500. Taking off the minimum of 300 by
    // 200 gives the origin (360, 300).
    EXPECT_EQ(window.geometry(), QRect(360, 300, 300, 200));
}

TEST(ShellWindowChromeUiTest, RootGivesItsContentTheWholeWindow)
{
    auto* content = new QLabel(QStringLiteral("content"));
    QMainWindow window;
    auto* root = new ShellWindowRoot(QSize(400, 300), content);
    // On its own the root is no window: it configures nothing, itself included.
    EXPECT_EQ(ShellTrafficLightPositioner::of(root), nullptr);
    EXPECT_EQ(root->configurator()->configurationCount(), 0);
    EXPECT_FALSE(root->windowFlags().testFlag(Qt::FramelessWindowHint));

    // Placed in the window before it is shown: the window is set up at once, never mapped framed.
    window.setCentralWidget(root);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // No native window exists yet, so the frameless flag was set ahead of its creation.
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));
    EXPECT_NE(ShellTrafficLightPositioner::of(&window), nullptr);
    EXPECT_EQ(ShellTrafficLightPositioner::of(root), nullptr);
    // The buttons belong to the window and not to the root, so a search below the root finds none.
    EXPECT_TRUE(root->findChildren<ShellWindowButton*>().isEmpty());

    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return ShellTrafficLightPositioner::of(&window)->repositionCount() > 0; }));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 700, 500));
    EXPECT_EQ(window.minimumSize(), QSize(400, 300));
    // The configurator takes no room and no clicks; the buttons lie over the content, and the
    // outline lets every click through.
    EXPECT_EQ(root->configurator()->size(), QSize(0, 0));
    EXPECT_EQ(root->outline()->geometry(), QRect(0, 0, 700, 500));
    EXPECT_EQ(root->childAt(350, 250), content);
    EXPECT_EQ(window.childAt(21, 22), ShellWindowChrome::standardWindowButton(&window, Kind::close));

    // A new minimum given to the root has to reach the window around it, and a later resize below
    // it is raised to it: 100 by 100 becomes 500 by 350, and the content follows.
    root->setMinSize(QSize(500, 350));
    EXPECT_EQ(window.minimumSize(), QSize(500, 350));
    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(500, 350));
    EXPECT_EQ(content->size(), QSize(500, 350));
}

TEST(ShellWindowChromeUiTest, TheOutlineEdgesANormalWindowOnly)
{
    QMainWindow window;
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    content->setPalette(palette);
    window.setCentralWidget(new ShellWindowRoot(QSize(200, 150), content));
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The content is one flat grey, so a differing colour at the border can only come from
    // something drawn over it. pixelColor counts device pixels, so these points fit a 300 by 200
    // window at a scale of 1.
    const QImage normal = window.grab().toImage();
    // The edge differs from the content next to it; the inside is the content's own colour.
    EXPECT_NE(normal.pixelColor(150, 0), normal.pixelColor(150, 5));
    EXPECT_NE(normal.pixelColor(0, 100), normal.pixelColor(5, 100));
    EXPECT_NE(normal.pixelColor(299, 100), normal.pixelColor(294, 100));
    EXPECT_EQ(normal.pixelColor(150, 100), QColor(128, 128, 128));

    ShellWindowChrome::toggleFullScreen(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isFullScreen(); }));
    const QImage full = window.grab().toImage();
    // In full screen the topmost row shows the plain content colour, so the outline is no longer
    // drawn there.
    EXPECT_EQ(full.pixelColor(full.width() / 2, 0), QColor(128, 128, 128));
    // The zoom button leaves full screen again.
    ShellWindowChrome::zoom(&window);
    ASSERT_TRUE(waitUntil([&] { return !window.isFullScreen(); }));
    // Zooming out of full screen goes back to the normal window and does not maximize it as well.
    EXPECT_FALSE(window.isMaximized());
}

TEST(ShellWindowChromeUiTest, ConfiguratorOutsideAWindowWaitsWithoutPolling)
{
    ShellWindowConfigurator configurator(QSize(300, 200));
    configurator.setMinSize(QSize(320, 240));
    // Without a window there is nothing to configure, so the call reports false; the size set
    // above is kept for later.
    EXPECT_FALSE(configurator.configureWindow());
    // Gives queued calls and short timers a chance to run, so that a hidden retry would show in
    // the counter.
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(configurator.configurationCount(), 0);

    // Moved into a window: configures it with the latest size.
    QWidget window;
    // Reparenting alone triggers the setup, at once. The window is destroyed before the
    // configurator and would delete it as its child, although it lives on the stack, so it has to
    // be taken out again before the test ends.
    configurator.setParent(&window);
    EXPECT_EQ(configurator.configurationCount(), 1);
    EXPECT_EQ(window.minimumSize(), QSize(320, 240));
    EXPECT_NE(ShellTrafficLightPositioner::of(&window), nullptr);

    // Taken out again: nothing more happens on its own.
    configurator.setParent(nullptr);
    // Read after the removal, so only work done later on its own would change it.
    const int count = configurator.configurationCount();
    processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(configurator.configurationCount(), count);
}

TEST(ShellWindowChromeUiTest, AnIdleWindowUsesAlmostNoProcessorTime)
{
    // A shown window, plus a configurator taken out of its window: nothing may keep the event
    // loop busy.
    QMainWindow root;
    root.setCentralWidget(new ShellWindowRoot(QSize(400, 300), new QWidget));
    root.resize(600, 400);
    root.show();
    auto* orphan = new ShellWindowConfigurator(QSize(10, 10), &root);
    // Lets start-up work such as the first paint finish, so that it is not charged to the idle
    // time.
    processEvents(std::chrono::milliseconds(100));
    orphan->setParent(nullptr);
    const double before = processCpuSeconds();
    // Sleep in the event loop (not a busy processEvents loop) for five seconds.
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const double used = processCpuSeconds() - before;
    // Without a parent nothing else deletes it.
    delete orphan;
    // 0.2 of 5 seconds is 4 percent of one core; a loop that keeps spinning would use close to the
    // full 5.
    EXPECT_LT(used, 0.2);
}

TEST(ShellWindowChromeUiTest, DraggingEmptyChromeMovesTheWindowAndDoubleClickZooms)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 400, 300);
    auto* surface = new WindowDragSurface(true, &window);
    surface->setGeometry(0, 0, 400, 44);
    window.show();

    drag(surface, QPoint(200, 20), QPoint(40, 30));
    // pos() includes a window frame and setGeometry() does not; they agree here because the window
    // is frameless. 100 + 40 and 80 + 30 give (140, 110).
    EXPECT_EQ(window.pos(), QPoint(140, 110));

    // A press and release without moving does nothing.
    drag(surface, QPoint(200, 20), QPoint(0, 0));
    EXPECT_EQ(window.pos(), QPoint(140, 110));

    const QPoint local(200, 20);
    // Just the double-click event is sent, without the presses and releases around a real one, so
    // that event by itself has to zoom. The global point is worked out anew each time, since
    // maximizing moves the window.
    sendMouse(surface, QEvent::MouseButtonDblClick, local, surface->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
    sendMouse(surface, QEvent::MouseButtonDblClick, local, surface->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());

    // Switched off while the window is in its normal state, so a zoom that still happened would
    // show as maximized.
    surface->setDoubleClickZooms(false);
    sendMouse(surface, QEvent::MouseButtonDblClick, local, surface->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());
}

TEST(ShellWindowChromeUiTest, ControlsInsideTheChromeDoNotMoveTheWindow)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 400, 300);
    auto* surface = new WindowDragSurface(true, &window);
    surface->setGeometry(0, 0, 400, 44);
    auto* button = new QPushButton(QStringLiteral("Run"), surface);
    button->setGeometry(100, 8, 60, 28);
    auto* blocker = new NonWindowDragSurface(surface);
    blocker->setGeometry(200, 0, 80, 44);
    auto* label = new QLabel(QStringLiteral("title"), surface);
    label->setGeometry(300, 8, 60, 28);
    window.show();

    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    drag(button, QPoint(30, 14), QPoint(50, 40));
    // The surface is the button's parent, so a press the button let through would have moved the
    // window by (50, 40).
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    drag(blocker, QPoint(40, 20), QPoint(50, 40));
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    // The blocker has to stop double clicks as well as drags, or the surface beneath would zoom
    // the window.
    const QPoint local(40, 20);
    sendMouse(blocker, QEvent::MouseButtonDblClick, local, blocker->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());

    // A label takes no clicks: pressing on it is pressing on the chrome beneath.
    drag(label, QPoint(30, 14), QPoint(20, 10));
    // Qt passes a mouse event that a widget ignores on to its parent, which is how a press sent to
    // the label gets to the surface. The window moves by the full (20, 10), from (100, 80).
    EXPECT_EQ(window.pos(), QPoint(120, 90));
}

TEST(ShellWindowChromeUiTest, ASurfaceOutsideAnyWindowPassesThePressOn)
{
    WindowDragSurface surface;
    surface.setGeometry(10, 10, 100, 40);
    const QPoint local(50, 20);
    // Built here instead of through sendMouse, because the accepted flag has to be read after
    // delivery. An event starts out accepted, so false means it was turned down on the way.
    QMouseEvent press(QEvent::MouseButtonPress, local, local, surface.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&surface, &press);
    EXPECT_FALSE(press.isAccepted());
    // The surface has no parent, so it could have moved itself as a top-level widget; it has to
    // stay put.
    EXPECT_EQ(surface.pos(), QPoint(10, 10));
}
