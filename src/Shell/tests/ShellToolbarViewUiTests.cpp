/*
 * Tests the window's top bars: where their content sits, what they paint, and which presses move
 * the window. The helpers send synthetic mouse events, convert child rectangles to the bar's
 * coordinates and paint widgets over a known backdrop. The drag tests start each window at a fixed
 * position and compare where it ends up, so a press kept by a control shows as no movement. Most
 * bars are placed by hand without a layout around them, so each test sets their geometry before
 * measuring.
 */
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellTitlebarOverlay.h"
#include "Shell/ShellToolbarView.h"
#include "Shell/ShellWindowChrome.h"
#include "Shell/WindowDragSurface.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrova;

namespace {

// Takes the screen position separately, because during a drag the window may have moved since the
// press and the local point no longer determines it.
void sendMouse(QWidget* receiver, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// For single events: the screen position comes from where the widget is now.
void sendMouse(QWidget* receiver, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    sendMouse(receiver, type, local, receiver->mapToGlobal(local), buttons);
}

// Presses on `widget` at `local`, drags the pointer by `delta` in a few steps and releases. The
// pointer's screen position is fixed at the press: the window may move under it.
void drag(QWidget* widget, QPoint local, QPoint delta)
{
    // Mapping the point again at each step would add the window's own movement to the pointer's,
    // and the window would run ahead of it.
    const QPoint global = widget->mapToGlobal(local);
    sendMouse(widget, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the fourth step exactly delta, whatever rounding the
        // earlier steps had.
        sendMouse(widget, QEvent::MouseMove, local + delta * step / 4, global + delta * step / 4, Qt::LeftButton);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, local + delta, global + delta, Qt::NoButton);
}

// Enter events carry a position and need their own class, while a leave event is a plain QEvent.
void hover(QWidget* widget, bool inside)
{
    if (inside) {
        const QPointF centre = QPointF(widget->rect().center());
        QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Has no parent yet; the tests hand it to a bar. The fixed size keeps a layout from stretching it,
// so its edges show the insets exactly.
QWidget* block(int width, int height)
{
    auto* widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

// The widget's rectangle in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Leaves out the widget's window background, so the backdrop shows wherever the widget paints
// nothing or paints translucently.
QImage renderOver(QWidget* widget, QColor backdrop)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Writes a separator as a dash, so one list comparison covers the titles, their order and the
// grouping.
QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles;
}

} // namespace

TEST(ShellToolbarViewUiTest, LeadingAndTrailingInsetsAndHeight)
{
    for (bool reserves : {false, true}) {
        SCOPED_TRACE(reserves ? "reserving the window buttons" : "not reserving");
        QWidget* leading = block(60, 20);
        QWidget* trailing = block(40, 20);
        ShellToolbarView bar(leading, block(10, 10), trailing, ShellHeaderStyle::toolbar(), reserves, true);
        // The height of 10 is deliberately wrong: the bar must hold to the 44 of its style.
        bar.resize(800, 10);
        bar.show();
        EXPECT_EQ(bar.height(), 44);
        EXPECT_EQ(rectIn(leading, &bar).left(), reserves ? 102 : 8);
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
        // With the trailing block 40 wide, its left edge is at 800 - 18 - 40 = 742.
        EXPECT_EQ(800 - (rectIn(trailing, &bar).right() + 1), 18);
        EXPECT_EQ(rectIn(leading, &bar).top(), (44 - 20) / 2);
        // The centre's drag surface fills what the sides leave, 6 from each.
        const QRect middle = rectIn(bar.centerDragSurface(), &bar);
        // Without the reserve, the leading block ends at 68 and the surface runs from 74 to 736.
        // It takes all the space between the sides although its content is only 10 wide.
        EXPECT_EQ(middle.left(), rectIn(leading, &bar).right() + 1 + 6);
        EXPECT_EQ(middle.right() + 1 + 6, rectIn(trailing, &bar).left());
        EXPECT_EQ(middle.height(), 44);

        bar.setReservesTrafficLights(!reserves);
        // A layout change is posted rather than done at once. Delivering the events and activating
        // the layout makes the new inset measurable on the next line.
        QApplication::sendPostedEvents();
        bar.layout()->activate();
        EXPECT_EQ(rectIn(leading, &bar).left(), reserves ? 8 : 102);
    }
}

TEST(ShellToolbarViewUiTest, BottomHairlineNeedsTheFlagAndAStyleWithADivider)
{
    QWidget host;
    // A fixed scheme keeps the expected divider colour independent of the desktop's setting.
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
    const QColor divider = ShellTheme::divider().resolve(ShellColorScheme::light);
    struct Row {
        const char* name;
        ShellHeaderStyle style;
        bool flag;
        bool drawn;
    };
    const Row rows[] = {
        {"toolbar style, flag on", ShellHeaderStyle::toolbar(), true, true},
        {"toolbar style, flag off", ShellHeaderStyle::toolbar(), false, false},
        {"plain style, flag on", ShellHeaderStyle::plain(), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* bar = new ShellToolbarView(nullptr, nullptr, nullptr, row.style, false, row.flag, &host);
        bar->resize(200, 44);
        host.resize(200, 44);
        host.show();
        EXPECT_EQ(bar->drawsBottomHairline(), row.drawn);
        // The red backdrop cannot be mistaken for the divider, so a match on the last row means
        // the line was painted.
        const QImage image = renderOver(bar, QColor(200, 40, 40));
        EXPECT_EQ(image.pixelColor(100, 43) == divider, row.drawn);
        // The row above must differ, which keeps the line to one pixel.
        EXPECT_NE(image.pixelColor(100, 42), divider);
        // The host would otherwise keep the bar, and the next row's bar would be added beside it.
        delete bar;
    }
}

TEST(ShellToolbarViewUiTest, EmptyMiddleDragsTheWindowButControlsDoNot)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 600, 300);
    int clicks = 0;
    auto* button = new ShellChromeButton(ShellIcon::folder, QStringLiteral("Open Folder"), true, false, [&] { ++clicks; });
    auto* title = new QLabel(QStringLiteral("title"));
    auto* bar = new ShellToolbarView(button, title, nullptr, ShellHeaderStyle::toolbar(), true, true, &window);
    bar->setGeometry(0, 0, 600, 44);
    window.show();

    // The press starts on the button, so the button keeps it. Had the drag reached the bar, the
    // window would have moved to (140, 110).
    drag(button, QPoint(13, 13), QPoint(40, 30));
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    // Centre content that takes no clicks lets the drag through; so does the empty middle.
    drag(title, QPoint(5, 5), QPoint(20, 10));
    EXPECT_EQ(window.pos(), QPoint(120, 90));
    // Pressed near the surface's right end, away from the title. The positions add up: this drag
    // starts from (120, 90).
    drag(bar->centerDragSurface(), QPoint(bar->centerDragSurface()->width() - 5, 5), QPoint(10, 10));
    EXPECT_EQ(window.pos(), QPoint(130, 100));
    // The drag that began on the button must not count as a click either.
    EXPECT_EQ(clicks, 0);
}

TEST(ShellToolbarViewUiTest, ExplorerToolbarControlsFollowTheOwnersFlags)
{
    int openFolder = 0;
    int back = 0;
    int forward = 0;
    int left = 0;
    int right = 0;
    int bottom = 0;
    // The first two flags enable Back and Forward; the last three tell which of the left, right
    // and bottom panels are visible.
    ExplorerDomainToolbar toolbar(
        QStringLiteral("project"), [&] { ++openFolder; }, [&] { ++back; }, [&] { ++forward; }, false, true,
        [&] { ++left; }, [&] { ++right; }, [&] { ++bottom; }, true, false, true);
    toolbar.resize(900, 44);
    toolbar.show();

    // Order, texts and enabled flags.
    struct Control {
        QWidget* widget;
        const char* help;
        bool enabled;
    };
    const Control leading[] = {
        {toolbar.openFolderButton(), "Open Folder", true},
        {toolbar.backButton(), "Back", false},
        {toolbar.forwardButton(), "Forward", true},
        {toolbar.titlePill(), "project", true},
        {toolbar.searchButton(), "Search", true},
    };
    const Control trailing[] = {
        {toolbar.layoutMenuButton(), "Layout", true},
        {toolbar.leftToggle(), "Toggle Left Panel", true},
        {toolbar.rightToggle(), "Toggle Right Panel", true},
        {toolbar.bottomToggle(), "Toggle Bottom Panel", true},
    };
    // Carried over from the leading group to the trailing one, so the check proves the order
    // across the whole bar. Starting at -1 allows a control at the very left.
    int previousRight = -1;
    // The arrays differ in length and therefore in type; as vectors they can share one loop.
    for (const auto& group : {std::vector<Control>(std::begin(leading), std::end(leading)),
                              std::vector<Control>(std::begin(trailing), std::end(trailing))}) {
        for (const Control& control : group) {
            SCOPED_TRACE(control.help);
            EXPECT_EQ(control.widget->toolTip(), QString::fromUtf8(control.help));
            EXPECT_EQ(control.widget->isEnabled(), control.enabled);
            const QRect rect = rectIn(control.widget, &toolbar);
            EXPECT_GT(rect.left(), previousRight);
            previousRight = rect.right();
        }
    }
    // The same insets as in the plain bar when it reserves room for the window buttons.
    EXPECT_EQ(rectIn(toolbar.openFolderButton(), &toolbar).left(), 102);
    EXPECT_EQ(900 - (rectIn(toolbar.bottomToggle(), &toolbar).right() + 1), 18);
    // The separator between Forward and the pill: 1 + 4 + 4 wide, plus the spacing on each side.
    EXPECT_EQ(rectIn(toolbar.titlePill(), &toolbar).left() - (rectIn(toolbar.forwardButton(), &toolbar).right() + 1),
              6 + 9 + 6);

    // The toggles and the layout menu show the same three flags, so they are checked together: a
    // visible panel has an active toggle and a title that offers to hide it. The folder and layout
    // buttons must stay inactive whatever the flags are.
    const auto expectFlags = [&](bool leftVisible, bool rightVisible, bool bottomVisible) {
        EXPECT_EQ(toolbar.leftToggle()->isActive(), leftVisible);
        EXPECT_EQ(toolbar.rightToggle()->isActive(), rightVisible);
        EXPECT_EQ(toolbar.bottomToggle()->isActive(), bottomVisible);
        EXPECT_FALSE(toolbar.openFolderButton()->isActive());
        EXPECT_FALSE(toolbar.layoutMenuButton()->isActive());
        EXPECT_EQ(menuTitles(toolbar.layoutMenuButton()->menu()),
                  QStringList({leftVisible ? QStringLiteral("Hide Left Panel") : QStringLiteral("Show Left Panel"),
                               rightVisible ? QStringLiteral("Hide Right Panel") : QStringLiteral("Show Right Panel"),
                               QStringLiteral("-"),
                               bottomVisible ? QStringLiteral("Hide Bottom Panel")
                                             : QStringLiteral("Show Bottom Panel")}));
    };
    expectFlags(true, false, true);
    toolbar.setPanelVisibility(false, true, false);
    expectFlags(false, true, false);

    // Clicks only call the owner's actions; the flags stay until the owner passes new ones.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(toolbar.openFolderButton()),
                                    static_cast<QAbstractButton*>(toolbar.backButton()),
                                    static_cast<QAbstractButton*>(toolbar.forwardButton()),
                                    static_cast<QAbstractButton*>(toolbar.titlePill()),
                                    static_cast<QAbstractButton*>(toolbar.searchButton()),
                                    static_cast<QAbstractButton*>(toolbar.leftToggle()),
                                    static_cast<QAbstractButton*>(toolbar.rightToggle()),
                                    static_cast<QAbstractButton*>(toolbar.bottomToggle())}) {
        // click() does nothing on a disabled button, which is why the count for Back stays at 0.
        button->click();
    }
    for (QAction* item : toolbar.layoutMenuButton()->menu()->actions()) {
        // Triggering the separator reaches none of the counted actions.
        item->trigger();
    }
    EXPECT_EQ(openFolder, 1);
    EXPECT_EQ(back, 0);
    EXPECT_EQ(forward, 1);
    // One call comes from the toggle and one from the menu item, so both lead to the same action.
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(bottom, 2);
    // Still the flags passed before the clicks: the toolbar does not flip its own state.
    expectFlags(false, true, false);

    toolbar.setNavigation(true, false);
    EXPECT_TRUE(toolbar.backButton()->isEnabled());
    EXPECT_FALSE(toolbar.forwardButton()->isEnabled());
    EXPECT_EQ(rectIn(toolbar.backButton(), &toolbar).size(), QSize(26, 26));
}

TEST(ShellToolbarViewUiTest, PillCutsALongTitleInTheMiddleAndSwapsItsFillOnHover)
{
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    const QString title = QStringLiteral("a-very-long-folder-name-that-will-not-fit-START…END-tail");
    auto* pill = new ToolbarPill(QStringLiteral("square.grid.2x2"), QStringLiteral("short"), nullptr, &host);
    pill->setTitle(title);
    // Narrower than the full title needs, which forces the cut. The host has no layout that could
    // widen the pill again.
    pill->resize(140, 26);
    host.show();

    EXPECT_EQ(pill->height(), 26);
    EXPECT_GT(pill->sizeHint().width(), 140);
    const QString shown = pill->displayedTitle();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Finding both ends of the title shows that the cut was made in the middle.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a-")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("tail")));
    // Stops the test here if there is no symbol, since the next line reads the optional's value.
    ASSERT_TRUE(pill->symbol().has_value());
    EXPECT_EQ(pill->symbol()->name(), QStringLiteral("square.grid.2x2"));

    const QColor resting = ShellTheme::pillFill().resolve(ShellColorScheme::dark);
    EXPECT_EQ(pill->fillColor(), resting);
    hover(pill, true);
    QColor hovered = Qt::white;
    // On hover the fill becomes white at 0.08 opacity in place of the resting colour, not on top
    // of it.
    hovered.setAlphaF(0.08f);
    EXPECT_EQ(pill->fillColor(), hovered);
    hover(pill, false);
    EXPECT_EQ(pill->fillColor(), resting);
    // The painted fill in the middle of the capsule's left half, where no text or symbol is.
    EXPECT_EQ(renderOver(pill, Qt::black).pixelColor(4, 13), resting);
}

TEST(ShellTitlebarOverlayUiTest, ContentOffsetsAndCentreWidth)
{
    for (bool reserves : {false, true}) {
        SCOPED_TRACE(reserves ? "reserving the window buttons" : "not reserving");
        QWidget* leading = block(50, 20);
        QWidget* trailing = block(30, 20);
        auto* center = new QWidget;
        // The expanding width policy tells the bar to give the centre all the width it may have,
        // instead of the width it asks for.
        center->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        ShellTitlebarOverlay overlay(38, reserves, leading, center, trailing);
        overlay.resize(700, 10);
        overlay.show();
        EXPECT_EQ(overlay.height(), 38);
        EXPECT_EQ(rectIn(leading, &overlay).left(), reserves ? 102 : 8);
        EXPECT_EQ(700 - (rectIn(trailing, &overlay).right() + 1), 18);
        EXPECT_EQ(rectIn(leading, &overlay).top(), (38 - 20) / 2);
        // Expanding centre content: the bar's width less 188, centred over the whole bar.
        EXPECT_EQ(center->geometry(), QRect(94, (38 - center->height()) / 2, 700 - 188, center->height()));
        // The drag surface lies between the leading and trailing content.
        const QRect middle = rectIn(overlay.dragSurface(), &overlay);
        // Here the surface touches its neighbours; the toolbar leaves a gap of 6.
        EXPECT_EQ(middle.left(), rectIn(leading, &overlay).right() + 1);
        EXPECT_EQ(middle.right() + 1, rectIn(trailing, &overlay).left());
    }

    // Content that asks for its own width keeps it, centred; too wide, it is cut to the limit.
    EXPECT_EQ(ShellTitlebarOverlay::centerGeometry(QSize(700, 38), QSize(100, 20), false, false),
              QRect(300, 9, 100, 20));
    EXPECT_EQ(ShellTitlebarOverlay::centerGeometry(QSize(700, 38), QSize(900, 60), false, false),
              QRect(94, 0, 512, 38));
    // 150 - 188 is negative, so the width stops at 0 and the empty rectangle sits at the middle,
    // 75. With the flags set, the height fills the bar instead of keeping the 20 asked for.
    EXPECT_EQ(ShellTitlebarOverlay::centerGeometry(QSize(150, 38), QSize(100, 20), true, true), QRect(75, 0, 0, 38));
}

TEST(ShellTitlebarOverlayUiTest, OnlyTheFreeSpaceDragsTheWindow)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 700, 300);
    int clicks = 0;
    auto* centreButton = new QPushButton(QStringLiteral("Run"));
    QObject::connect(centreButton, &QPushButton::clicked, [&] { ++clicks; });
    auto* leadingLabel = new QLabel(QStringLiteral("leading"));
    auto* overlay = new ShellTitlebarOverlay(44, true, leadingLabel, centreButton, block(30, 20), &window);
    overlay->setGeometry(0, 0, 700, 44);
    window.show();
    const QRect drag_space = rectIn(overlay->dragSurface(), overlay);
    ASSERT_FALSE(drag_space.intersects(rectIn(leadingLabel, overlay)));
    // The centre button lies over the drag surface, so the checks below depend on which widget
    // takes the press, not just on where it lands.
    ASSERT_TRUE(drag_space.contains(centreButton->geometry()));

    // A click on the centre content is the content's: the window stays.
    drag(centreButton, QPoint(10, 10), QPoint(40, 30));
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    sendMouse(centreButton, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    sendMouse(centreButton, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton);
    // Exactly one click, from the press and release just sent; the drag before them added none.
    EXPECT_EQ(clicks, 1);

    // Leading content that takes no clicks lies outside the drag space: nothing moves.
    drag(leadingLabel, QPoint(5, 5), QPoint(40, 30));
    EXPECT_EQ(window.pos(), QPoint(100, 80));

    // The free space beside the centre content moves the window; a double click zooms it.
    const QPoint free(drag_space.left() + 10, 20);
    // Sends the press to whichever widget really lies under the point, as a real pointer would,
    // with the point converted to that widget's coordinates.
    drag(overlay->childAt(free), overlay->childAt(free)->mapFrom(overlay, free), QPoint(25, 15));
    EXPECT_EQ(window.pos(), QPoint(125, 95));
    QWidget* target = overlay->childAt(free);
    // The double click is sent on its own, without the press and release that come before it in
    // real use, so this event alone must zoom the window.
    sendMouse(target, QEvent::MouseButtonDblClick, target->mapFrom(overlay, free), Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
}

TEST(ShellTitlebarOverlayUiTest, CentreTextThatTakesNoClicksLetsTheDragThrough)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 700, 300);
    auto* title = new QLabel(QStringLiteral("Title"));
    // With no side content and no reserve, only the title can be in the way. A label ignores
    // presses, and Qt then offers an ignored mouse event to the parent widget, which is how the
    // bar can get it.
    auto* overlay = new ShellTitlebarOverlay(44, false, nullptr, title, nullptr, &window);
    overlay->setGeometry(0, 0, 700, 44);
    window.show();
    drag(title, QPoint(5, 5), QPoint(30, 20));
    EXPECT_EQ(window.pos(), QPoint(130, 100));
}

// A press the drag space does not take (another button than the first) comes back up to the bar
// that handed it down; it must end there, not be handed down again (it once recursed until the
// stack ran out). Each kind of press, on the free space and sent to the bar itself.
TEST(ShellTitlebarOverlayUiTest, APressTheDragSpaceLeavesEndsAtTheBar)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 700, 300);
    auto* overlay = new ShellTitlebarOverlay(44, true, new QLabel(QStringLiteral("leading")), nullptr, block(30, 20), &window);
    overlay->setGeometry(0, 0, 700, 44);
    window.show();
    const QRect drag_space = rectIn(overlay->dragSurface(), overlay);
    const QPoint free(drag_space.left() + 10, 20);
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::BackButton}) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            SCOPED_TRACE(std::to_string(int(button)) + " " + std::to_string(int(type)));
            // The bar itself and the widget under the free point are both tried, since a press can
            // enter the chain at either end.
            for (QWidget* receiver : {static_cast<QWidget*>(overlay), overlay->childAt(free)}) {
                const QPoint local = receiver->mapFrom(overlay, free);
                // Built by hand because the helper sends the left button only.
                QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(receiver->mapToGlobal(local)), button,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                                  Qt::NoModifier);
                QApplication::sendEvent(receiver, &event);
            }
        }
    }
    // Getting this far shows that every event came to an end. The other buttons must also neither
    // move the window nor zoom it.
    EXPECT_EQ(window.pos(), QPoint(100, 80));
    EXPECT_FALSE(window.isMaximized());
}
