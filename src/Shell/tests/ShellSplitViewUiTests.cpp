/*
 * Checks how a two-pane splitter places its divider, first through static functions that only
 * calculate a position, then on live widgets that are resized, shown and dragged. Drags are
 * synthetic mouse events sent straight to the handle between the panes, so the results appear
 * without waiting for the event loop. In the expected numbers one pixel of the length belongs to
 * the divider: a split 1001 long shares out 1000. The last test leaves the splitter and checks
 * that a widget moved under a parent with another colour scheme is notified and takes the new
 * palette.
 */
#include "Shell/ShellAppearance.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellSplitView.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <sys/resource.h>

using namespace kestrova;
using Axis = ShellSplitView::Axis;

namespace {

// Adds the user and system time of the whole process. Time spent asleep in an event loop does not
// count, so the difference between two readings shows work done rather than time passed.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Works out the local position from the global one on every call. The handle moves during a drag,
// so a local point worked out at the press would be stale by the next event.
void sendMouse(QWidget* receiver, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    const QPointF local = receiver->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// Drags the split's divider by `delta` pixels along the axis and releases it.
void dragDivider(ShellSplitView& split, int delta)
{
    // QSplitter keeps handle 0 hidden; handle 1 is the one between the first and second pane.
    QSplitterHandle* handle = split.handle(1);
    // Both moves are measured from this one screen point, so the whole drag amounts to delta even
    // though the handle has already moved after the first of them.
    const QPoint start = handle->mapToGlobal(handle->rect().center());
    const QPoint step = split.orientation() == Qt::Horizontal ? QPoint(delta, 0) : QPoint(0, delta);
    sendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, start + step / 2, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, start + step, Qt::LeftButton);
    // The buttons of a release event are those still held afterwards, hence none.
    sendMouse(handle, QEvent::MouseButtonRelease, start + step, Qt::NoButton);
}

} // namespace

TEST(ShellSplitViewTest, InitialPositionClampsTheRatioAndKeepsBothMinimums)
{
    struct Row {
        const char* name;
        double available;
        double minLeading;
        double minTrailing;
        double ratio;
        double expected;
    };
    const Row rows[] = {
        {"ratio capped by the trailing minimum", 1000, 200, 300, 0.8, 700},
        {"ratio within the limits", 1000, 200, 300, 0.5, 500},
        {"ratio below 0.15", 1000, 0, 0, 0.05, 150},
        {"ratio above 0.85", 1000, 0, 0, 0.95, 850},
        {"ratio raised to the leading minimum", 1000, 200, 300, 0.1, 200},
        {"minimums larger than the length: leading wins", 400, 300, 200, 0.5, 300},
        {"negative ratio", 1000, 0, 0, -3, 150},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(ShellSplitView::initialPosition(row.available, row.minLeading, row.minTrailing, row.ratio),
                         row.expected);
    }
}

// Here the length includes the divider, unlike the available length above: the upper bound is 1001
// - 1 - 300 = 700. Where the minimums do not fit, as with 401, 300 and 200, proposals on either
// side both end at 300. Without a length the answer is still positive: 1, or the leading minimum
// if that is larger.
TEST(ShellSplitViewTest, DragPositionsStayWithinTheMinimums)
{
    struct Row {
        const char* name;
        double proposed;
        double length;
        double minLeading;
        double minTrailing;
        double expected;
    };
    const Row rows[] = {
        {"below the leading minimum", 50, 1001, 200, 300, 200},
        {"inside the limits", 500, 1001, 200, 300, 500},
        {"exactly the upper bound", 700, 1001, 200, 300, 700},
        {"past the trailing minimum", 900, 1001, 200, 300, 700},
        {"negative proposal", -40, 1001, 200, 300, 200},
        {"minimums do not fit: leading wins below", 100, 401, 300, 200, 300},
        {"minimums do not fit: leading wins above", 390, 401, 300, 200, 300},
        {"no length yet", 10, 0, 0, 0, 1},
        {"no length yet, with a leading minimum", 10, 0, 50, 20, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(
            ShellSplitView::constrainedPosition(row.proposed, row.length, row.minLeading, row.minTrailing),
            row.expected);
    }
}

TEST(ShellSplitViewUiTest, AppliesTheRatioOnceTheSplitHasALength)
{
    ShellSplitView split(Axis::horizontal, 200, 300, 0.8, new QLabel(QStringLiteral("left")),
                         new QLabel(QStringLiteral("right")));
    split.resize(1001, 120);
    split.show();
    EXPECT_TRUE(split.didApplyInitialRatio());
    // 0.8 of 1000 would be 800, but the trailing pane must keep 300.
    EXPECT_EQ(split.sizes(), QList<int>({700, 300}));
    // The contents rectangle is measured because a handle can be wider than its visible line to
    // make it easier to grab.
    EXPECT_EQ(split.handle(1)->contentsRect().width(), 1);
    EXPECT_EQ(split.handle(1)->mapTo(&split, split.handle(1)->contentsRect().topLeft()).x(), 700);

    // Applied once: a later ratio and a later resize leave the divider where the user has it.
    split.setInitialRatio(0.3);
    // A ratio applied a second time would put the divider at 300.
    EXPECT_EQ(split.dividerPosition(), 700);
    dragDivider(split, -100);
    EXPECT_EQ(split.dividerPosition(), 600);
    split.resize(1201, 120);
    split.resize(1001, 120);
    // Growing and shrinking again may shift the divider by rounding, so the check does not demand
    // 600; it rules out a return to the new ratio.
    EXPECT_NE(split.dividerPosition(), 300);
}

TEST(ShellSplitViewUiTest, ARatioSetBeforeTheFirstLayoutIsClampedWhenApplied)
{
    // Stacked panes: the length is the height.
    ShellSplitView split(Axis::vertical, 0, 0, 0.5, new QLabel, new QLabel);
    // The ratio is stored while there is no length to apply it to. Once the height is 1001 it is
    // clamped to 0.15, which gives 150 of 1000 and leaves 850.
    split.setInitialRatio(0.05);
    EXPECT_FALSE(split.didApplyInitialRatio());
    split.resize(300, 1001);
    split.show();
    EXPECT_EQ(split.sizes(), QList<int>({150, 850}));
}

TEST(ShellSplitViewUiTest, AZeroSizeSplitWaitsWithoutWorkAndAppliesOnTheFirstUsableResize)
{
    QWidget window;
    window.resize(600, 400);
    auto* split = new ShellSplitView(Axis::horizontal, 100, 100, 0.25, new QLabel, new QLabel, &window);
    // No layout manages the split, so it stays at zero size while its window is shown.
    split->setGeometry(0, 0, 0, 0);
    window.show();
    // Lets the work of showing the window finish first, so that it does not count towards the
    // processor time measured below.
    kestrova::testing::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(split->didApplyInitialRatio());

    const double before = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    // A split that polled for a length through the event loop could use most of a processor for
    // this second; one that simply waits for a resize uses next to nothing.
    EXPECT_LT(processCpuSeconds() - before, 0.25);
    EXPECT_FALSE(split->didApplyInitialRatio());

    // A length of 2 leaves 1 point beside the divider: still not usable.
    split->setGeometry(0, 0, 2, 400);
    EXPECT_FALSE(split->didApplyInitialRatio());
    split->setGeometry(0, 0, 401, 400);
    EXPECT_TRUE(split->didApplyInitialRatio());
    // 0.25 of the 400 left beside the divider is 100, which is also exactly the leading minimum.
    EXPECT_EQ(split->sizes(), QList<int>({100, 300}));
}

TEST(ShellSplitViewUiTest, DraggingTheDividerKeepsBothMinimums)
{
    ShellSplitView split(Axis::horizontal, 200, 300, 0.5, new QLabel, new QLabel);
    split.resize(1001, 100);
    split.show();
    // The drags below build on each other, so a wrong start would make every later number
    // meaningless.
    ASSERT_EQ(split.dividerPosition(), 500);

    dragDivider(split, 120);
    EXPECT_EQ(split.dividerPosition(), 620);
    // 620 + 400 is past the end; the trailing minimum stops the divider at 1000 - 300. The next
    // drag would reach 700 - 900 = -200 and stops at the leading minimum.
    dragDivider(split, 400);
    EXPECT_EQ(split.dividerPosition(), 700);
    dragDivider(split, -900);
    EXPECT_EQ(split.dividerPosition(), 200);

    // New minimums apply to the next drag.
    split.setMinLeading(400);
    // The divider starts at 200, so the drag proposes 210 and the new minimum lifts it to 400.
    dragDivider(split, 10);
    EXPECT_EQ(split.dividerPosition(), 400);

    // Vertical: the same along the height.
    ShellSplitView stacked(Axis::vertical, 50, 80, 0.5, new QLabel, new QLabel);
    stacked.resize(200, 401);
    stacked.show();
    dragDivider(stacked, 300);
    // The stacked split starts at 200 of 400; the drag proposes 500 and the trailing minimum of 80
    // limits it to 320.
    EXPECT_EQ(stacked.dividerPosition(), 320);
}

TEST(ShellSplitViewUiTest, DividerIsAHairlineInTheSchemesColour)
{
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
    // Null panes leave nothing but the divider to paint. The scheme is set on the host, and the
    // split takes it from there.
    auto* split = new ShellSplitView(Axis::horizontal, 0, 0, 0.5, nullptr, nullptr, &host);
    host.resize(201, 40);
    split->resize(201, 40);
    host.show();
    const ShellMaterial material = ShellMaterial::standard();

    // Paints the host's children onto white without the host's own background, and returns the
    // pixel at x halfway down. Anything the split leaves unpainted therefore stays white.
    const auto column = [&](int x) {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(x, 20);
    };
    const int line = split->dividerPosition();
    EXPECT_EQ(line, 100);
    // A black line of opacity a over white leaves 255 * (1 - a) in each channel; the tolerance of
    // 2 allows for rounding in the premultiplied image.
    EXPECT_NEAR(column(line).red(), 255 * (1 - material.dividerLightOpacity), 2);
    // White on both sides shows that the line is one pixel wide.
    EXPECT_EQ(column(line - 1), QColor(Qt::white));
    EXPECT_EQ(column(line + 1), QColor(Qt::white));

    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    QColor dark = Qt::white;
    dark.setAlphaF(float(material.dividerDarkOpacity));
    EXPECT_EQ(split->dividerColor(), dark);
    // The solid appearance must leave the divider's colour as it was.
    ShellEnvironment::setAppearance(&host, ShellAppearance::solid());
    EXPECT_EQ(split->dividerColor(), dark);
}

TEST(ShellSplitViewUiTest, NewContentReplacesTheRootInTheSameHostingView)
{
    ShellSplitView split(Axis::horizontal, 0, 0, 0.5, new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b")));
    split.resize(301, 50);
    split.show();
    ShellSplitHostingView* host = split.leadingHost();
    // A QPointer turns null when its widget is destroyed, so the test can watch the old content go
    // without touching freed memory.
    QPointer<QWidget> old = host->rootView();
    auto* replacement = new QLabel(QStringLiteral("c"));
    split.setLeadingView(replacement);
    EXPECT_EQ(split.leadingHost(), host);
    EXPECT_EQ(split.widget(0), host);
    EXPECT_EQ(host->rootView(), replacement);
    // The new content must fill the host at once; no events have been processed since the swap.
    EXPECT_EQ(replacement->geometry(), host->rect());
    EXPECT_EQ(split.count(), 2);
    // The old content may be deleted later from the event loop, so the test runs the loop for up
    // to a second.
    kestrova::testing::waitUntil([&] { return old.isNull(); }, std::chrono::milliseconds(1000));
    EXPECT_TRUE(old.isNull());

    // A pane's content never forces a minimum size on the split.
    auto* stubborn = new QLabel(QStringLiteral("wide"));
    stubborn->setMinimumWidth(800);
    split.setTrailingView(stubborn);
    // QSplitter would normally pass the label's 800 on as its own minimum width; here at most the
    // divider's pixel may remain.
    EXPECT_LE(split.minimumSizeHint().width(), 1);
}

// An empty result means the divider should stay where it is. A leading pane that is too short
// moves the divider to its minimum; a trailing pane that is too short moves it to available - 180,
// so 780 of 800 becomes 620. Below 360 the two minimums cannot both be met and nothing is moved.
TEST(ShellSplitViewUiTest, AfterAResizeAPaneBelowItsLeastLengthGetsItBackWhereBothFit)
{
    struct Case {
        const char* name;
        int leading;
        int available;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"both at least their least length", 300, 800, std::nullopt},
        {"the leading pane below", 20, 800, 180},
        {"the trailing pane below", 780, 800, 620},
        {"exactly both least lengths", 20, 360, 180},
        {"too short for both: left as shared", 20, 300, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellSplitView::positionKeepingMinimums(c.leading, c.available, 180, 180), c.expected) << c.name;
    }

    // A pane squeezed in a small window (one column wide) is given its least width by the next resize.
    ShellSplitView split(Axis::horizontal, 180, 180, 0.5, new QLabel(QStringLiteral("left")),
                         new QLabel(QStringLiteral("right")));
    split.resize(330, 100);
    split.show();
    // 8 + 321 fills the 329 beside the divider. That is less than 360, so the squeeze is allowed
    // to stand until the window grows.
    split.setSizes({8, 321});
    split.resize(1200, 700);
    // Sharing 1199 in the old proportion would give the leading pane only about 29.
    EXPECT_GE(split.sizes().value(0), 180);
    EXPECT_GE(split.sizes().value(1), 180);
}

// A widget made away from the window (a pane for a new split) and then placed in a dark subtree
// hears of the change, as it would of a switch; the subtree's palette reaches it too.
TEST(ShellColorSchemeUiTest, AWidgetPlacedInASubtreeOfAnotherSchemeIsToldAndTakesItsPalette)
{
    class Listener : public QWidget {
    public:
        int heard = 0;

    protected:
        bool event(QEvent* event) override
        {
            // The event type is compared at run time, since it comes from a function. The event is
            // then passed on so that QWidget still handles it.
            if (event->type() == ShellEnvironment::changeEventType()) {
                ++heard;
            }
            return QWidget::event(event);
        }
    };
    QWidget window;
    ShellEnvironment::setPreferredColorScheme(&window, ShellColorScheme::dark);
    ShellEnvironment::applySchemePalette(&window);
    ASSERT_EQ(ShellEnvironment::colorScheme(&window), ShellColorScheme::dark);

    auto* detached = new QWidget();
    auto* listener = new Listener();
    // The listener sits one level below the widget that moves, so the test also shows that the
    // notice travels down the subtree. The count is read afterwards, which leaves out anything
    // this step caused.
    listener->setParent(detached);
    const int before = listener->heard;
    // Without a parent the widget has whatever scheme applies outside the window. If that is dark
    // already, the move changes nothing and no notice is expected; the comparison below covers
    // both cases.
    const bool sameAsDesktop = ShellEnvironment::colorScheme(detached) == ShellColorScheme::dark;
    detached->setParent(&window);
    EXPECT_EQ(ShellEnvironment::colorScheme(listener), ShellColorScheme::dark);
    EXPECT_EQ(listener->heard > before, !sameAsDesktop);
    // Created after the move, the field gets its colours from its parent. Lightness runs from 0 to
    // 255, so the limits ask for a dark base with light text.
    auto* field = new QLineEdit(detached);
    EXPECT_LT(field->palette().color(QPalette::Base).lightness(), 80);
    EXPECT_GT(field->palette().color(QPalette::Text).lightness(), 170);

    // Moved within the same scheme: nothing to tell.
    const int heard = listener->heard;
    auto* other = new QWidget(&window);
    detached->setParent(other);
    EXPECT_EQ(listener->heard, heard);

    const QPalette light = ShellEnvironment::schemePalette(ShellColorScheme::light);
    EXPECT_GT(light.color(QPalette::Base).lightness(), 200);
    EXPECT_LT(light.color(QPalette::Text).lightness(), 80);
}
