/*
 * Tests the chrome buttons by sending them made-up mouse, enter and leave events, then reading
 * their state or the pixels they paint. The helpers build on one another: clicks and drags are
 * sequences of single mouse events, and painting is checked by rendering into an image over a
 * known backdrop. Tests that compare colours set the colour scheme on the host first, so the
 * system's setting does not decide the result. Several tests run as one sequence in which each
 * step starts from the state the last one left.
 */
#include "Shell/ShellChromeButton.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellWindowChrome.h"
#include "Shell/WindowDragSurface.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// `buttons` is the state after the event: the left button for a press or a move, none for a
// release. The local point also serves as the window position, so receivers should rely on the
// local or the global one.
void sendMouse(QWidget* receiver, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// Works out the screen position from where the widget is at this moment. That suits a widget that
// stays put; a drag that may move the window has to pass its own global points.
void sendMouse(QWidget* receiver, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    sendMouse(receiver, type, local, receiver->mapToGlobal(local), buttons);
}

// Both events land on the centre, so the release counts as inside the button.
void click(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    sendMouse(widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::NoButton);
}

// Reaches the widget directly, so the real pointer stays where it is and the hover state lasts
// until the opposite call.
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

// Presses on `widget`, drags the pointer by `delta` in a few steps and releases.
void drag(QWidget* widget, QPoint delta)
{
    // The pointer's screen position is fixed at the press: the window may move under it.
    const QPoint start = widget->rect().center();
    const QPoint global = widget->mapToGlobal(start);
    sendMouse(widget, QEvent::MouseButtonPress, start, global, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        // The offset is taken from the start each time, so rounding does not add up and the fourth
        // step lands exactly on `delta`. A delta of (60, 40) gives (15, 10), (30, 20), (45, 30)
        // and (60, 40).
        sendMouse(widget, QEvent::MouseMove, start + delta * step / 4, global + delta * step / 4, Qt::LeftButton);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, start + delta, global + delta, Qt::NoButton);
}

QColor pixelAt(QWidget* widget, QPoint point, QColor backdrop)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    // Only DrawChildren is passed, without the flag for the window background, so the backdrop
    // stays visible wherever the widget paints nothing.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point);
}

} // namespace

TEST(ShellChromeButtonUiTest, IsASquareThatRunsItsActionPerClickAndNeverTakesFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    int runs = 0;
    auto* button = new ShellChromeButton(ShellIcon::search, QStringLiteral("Search"), true, false, [&] { ++runs; });
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    // A widget has keyboard focus only in the active window, so this must come before setFocus.
    // The field then holds the focus that the clicks must not take.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    EXPECT_EQ(button->size(), QSize(26, 26));
    EXPECT_EQ(button->sizeHint(), QSize(26, 26));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Search"));

    click(button);
    click(button);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(button->hasFocus());

    // Disabled: drawn at 0.35 and the click runs nothing.
    button->setEnabled(false);
    click(button);
    EXPECT_EQ(runs, 2);
}

TEST(ShellChromeButtonUiTest, LooksFollowHoverPressActiveAndEnabled)
{
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
    auto* button = new ShellChromeButton(ShellIcon::panelLeft, QStringLiteral("Toggle Left Panel"), true, false, [] { },
                                         &host);
    host.resize(40, 40);
    host.show();
    const QColor secondary = ShellTheme::secondaryText().resolve(ShellColorScheme::light);
    const QColor accent = ShellTheme::accent().resolve(ShellColorScheme::light);
    const QPoint centre = button->rect().center();

    // One row of the sequence: an action and the look expected after it. Rows build on those
    // before them, so moving or removing one changes what the later rows should expect.
    struct Step {
        const char* name;
        std::function<void()> act;
        double alpha;
        double background;
        QColor tint;
    };
    const Step steps[] = {
        {"at rest", [] { }, 1.0, 0.0, secondary},
        {"pointer enters", [&] { hover(button, true); }, 1.0, 0.08, secondary},
        {"pressed", [&] { sendMouse(button, QEvent::MouseButtonPress, centre, Qt::LeftButton); }, 1.0, 0.14, secondary},
        {"released inside", [&] { sendMouse(button, QEvent::MouseButtonRelease, centre, Qt::NoButton); }, 1.0, 0.08,
         secondary},
        {"active: only the tint changes", [&] { button->setActive(true); }, 1.0, 0.08, accent},
        {"pointer leaves", [&] { hover(button, false); }, 1.0, 0.0, accent},
        {"disabled", [&] { button->setEnabled(false); }, 0.35, 0.0, accent},
        {"disabled and hovered: no background", [&] { hover(button, true); }, 0.35, 0.0, accent},
        {"enabled again while hovered", [&] { button->setEnabled(true); }, 1.0, 0.08, accent},
    };
    // The trace adds the row's name to a failure message, as all rows share the same three checks.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_DOUBLE_EQ(button->viewAlpha(), step.alpha);
        EXPECT_DOUBLE_EQ(button->backgroundOpacity(), step.background);
        EXPECT_EQ(button->contentTint(), step.tint);
    }

    // What is painted: the pressed background is the label colour (black here) at 0.14 over white,
    // at the corner where no icon is drawn.
    hover(button, false);
    sendMouse(button, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    const QColor pressed = pixelAt(button, QPoint(4, 13), Qt::white);
    // 255 × 0.86 is about 219, and the tolerance of 2 leaves room for rounding in the blend.
    EXPECT_NEAR(pressed.red(), 255 * (1 - 0.14), 2);
    // Releasing outside ends the press. The pointer had already left, so neither hover nor press
    // adds a background and the pixel must be pure white again.
    sendMouse(button, QEvent::MouseButtonRelease, QPoint(-20, -20), Qt::NoButton);
    EXPECT_EQ(pixelAt(button, QPoint(4, 13), Qt::white), QColor(Qt::white));
}

TEST(ShellChromeButtonUiTest, PaintsTheIconInItsTintAndFadesWhenDisabled)
{
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    // Created active, so the icon is drawn in the accent colour. The host is never shown; render
    // paints it all the same.
    auto* button = new ShellChromeButton(ShellIcon::panelRight, QString(), true, true, [] { }, &host);
    host.resize(26, 26);

    // The strongest icon pixel over black: in the accent's hue, and at 0.35 of it when disabled.
    const auto strongest = [&] {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QColor best(Qt::black);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Icon edges are blended with the black backdrop and come out darker, so the pixel
                // with the most blue is the one the icon covers best.
                if (image.pixelColor(x, y).blue() > best.blue()) {
                    best = image.pixelColor(x, y);
                }
            }
        }
        return best;
    };
    const QColor accent = ShellTheme::accent().resolve(ShellColorScheme::dark);
    const QColor enabled = strongest();

    EXPECT_GT(enabled.blue(), accent.blue() * 0.8);
    // Blending over black scales red and blue alike, so their ratio keeps the hue whatever the
    // coverage. For example, 100 to 200 and 90 to 180 both give 0.5.
    EXPECT_NEAR(double(enabled.red()) / enabled.blue(), double(accent.red()) / accent.blue(), 0.05);
    button->setEnabled(false);
    // Over black, an opacity of 0.35 multiplies each channel, so a blue of 200 would become 70.
    EXPECT_NEAR(strongest().blue(), enabled.blue() * 0.35, 3);
}

TEST(ShellChromeButtonUiTest, NameLookupFallsBackToSettingsAndHelpUpdatesTheTooltip)
{
    ShellChromeButton gear(QStringLiteral("gear"), QStringLiteral("Settings"), true, false, [] { });
    EXPECT_EQ(gear.chromeIcon(), ShellIcon::settings);
    ShellChromeButton capital(QStringLiteral("Gear"), QStringLiteral("Settings"), true, false, [] { });
    EXPECT_EQ(capital.chromeIcon(), ShellIcon::settings);
    ShellChromeButton back(QStringLiteral("chevron.left"), QStringLiteral("Back"), true, false, [] { });
    EXPECT_EQ(back.chromeIcon(), ShellIcon::back);
    // The image is optional, so the test stops here if there is none; reading its name would then
    // be undefined.
    ASSERT_TRUE(back.image().has_value());
    EXPECT_EQ(back.image()->name(), QStringLiteral("chevron-left"));

    back.setHelp(QStringLiteral("Go back"));
    EXPECT_EQ(back.toolTip(), QStringLiteral("Go back"));

    // Values set together replace the action too.
    int first = 0;
    int second = 0;
    // The two calls differ only in their action. The second click must therefore run the new
    // action even though nothing visible has changed: each counter ends at 1.
    back.setValues(ShellIcon::forward, QStringLiteral("Forward"), true, false, [&] { ++first; });
    click(&back);
    back.setValues(ShellIcon::forward, QStringLiteral("Forward"), true, false, [&] { ++second; });
    click(&back);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(back.image()->name(), QStringLiteral("chevron-right"));
}

TEST(ShellChromeButtonUiTest, PressingAButtonOnDraggableChromeNeverMovesTheWindow)
{
    QWidget window;
    ShellWindowChrome::configure(&window, QSize(200, 150));
    window.setGeometry(100, 80, 400, 300);
    auto* surface = new WindowDragSurface(true, &window);
    surface->setGeometry(0, 0, 400, 44);
    auto* enabled = new ShellChromeButton(ShellIcon::folder, QStringLiteral("Open Folder"), true, false, [] { }, surface);
    enabled->move(100, 9);
    auto* disabled = new ShellChromeButton(ShellIcon::back, QStringLiteral("Back"), false, false, [] { }, surface);
    disabled->move(140, 9);
    auto* menu = new ShellChromeMenuButton(ShellIcon::layout, QStringLiteral("Layout"), false, [](QMenu*) { }, surface);
    menu->move(180, 9);
    window.show();

    // The disabled button is the case to watch: Qt can pass a mouse event that a disabled widget
    // does not handle on to its parent, which here is the drag surface.
    for (QWidget* button : {static_cast<QWidget*>(enabled), static_cast<QWidget*>(disabled)}) {
        drag(button, QPoint(60, 40));
        EXPECT_EQ(window.pos(), QPoint(100, 80));
    }
    drag(menu, QPoint(60, 40));
    // The press opens the menu, which has to be closed before the next drag so that no popup is in
    // the way.
    menu->menu()->hide();
    EXPECT_EQ(window.pos(), QPoint(100, 80));

    // The chrome beside them does move it.
    drag(surface, QPoint(30, 20));
    // From (100, 80), a drag by (30, 20) ends at (130, 100). This also shows that the surface does
    // react to these events, without which the checks above would prove nothing.
    EXPECT_EQ(window.pos(), QPoint(130, 100));
}

TEST(ShellChromeButtonUiTest, MenuButtonBuildsItsItemsAndShowsActiveAndHover)
{
    bool chosen = false;
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    auto* button = new ShellChromeMenuButton(
        QStringLiteral("rectangle.3.group"), QStringLiteral("Layout"), false,
        [&](QMenu* menu) {
            menu->addAction(QStringLiteral("Hide Left Panel"), [&] { chosen = true; });
            menu->addSeparator();
            menu->addAction(QStringLiteral("Show Bottom Panel"));
        },
        &host);
    host.show();

    EXPECT_EQ(button->size(), QSize(26, 26));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Layout"));
    EXPECT_EQ(button->chromeIcon(), ShellIcon::layout);
    ASSERT_TRUE(button->label()->image().has_value());
    EXPECT_EQ(button->label()->image()->name(), QStringLiteral("layout-panel-left"));
    EXPECT_EQ(button->label()->size(), QSize(13, 13));
    // A 13 pixel label in a 26 pixel button cannot be centred exactly. QRect rounds the button's
    // centre to (12, 12), which a label at (6, 6) shares.
    EXPECT_EQ(button->label()->geometry().center(), button->rect().center());

    // The items can be read without opening the menu, and the separator counts as one of the
    // three.
    const QList<QAction*> items = button->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Hide Left Panel"));
    EXPECT_TRUE(items[1]->isSeparator());
    items[0]->trigger();
    EXPECT_TRUE(chosen);

    // Building again replaces the items instead of adding to them.
    button->setContent([](QMenu* menu) { menu->addAction(QStringLiteral("Show Left Panel")); });
    // Stops the test on a wrong count, since the next line reads the first item.
    ASSERT_EQ(button->menu()->actions().size(), 1);
    EXPECT_EQ(button->menu()->actions()[0]->text(), QStringLiteral("Show Left Panel"));

    // Compares the theme colours themselves and not their resolved values, so the scheme plays no
    // part here.
    EXPECT_EQ(button->label()->foreground(), ShellTheme::secondaryText());
    button->setActive(true);
    EXPECT_EQ(button->label()->foreground(), ShellTheme::accent());

    EXPECT_DOUBLE_EQ(button->backgroundOpacity(), 0.0);
    hover(button, true);
    EXPECT_DOUBLE_EQ(button->backgroundOpacity(), 0.08);
    hover(button, false);
    EXPECT_DOUBLE_EQ(button->backgroundOpacity(), 0.0);

    // A press opens the menu below the button.
    click(button);
    // The menu may open only after the click has returned, so the test waits for it.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return button->menu()->isVisible(); }));
    button->menu()->hide();
    // A name that matches no icon gives the settings icon, and a null builder gives an empty menu.
    ShellChromeMenuButton unknown(QStringLiteral("nope"), QString(), false, nullptr);
    EXPECT_EQ(unknown.chromeIcon(), ShellIcon::settings);
    EXPECT_TRUE(unknown.menu()->actions().isEmpty());
}
