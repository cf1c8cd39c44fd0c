/*
 * Checks the geometry, dragging, animation and panel lifetime of the layout host, and the matching
 * columns of the window header row. Tests start from a state made by layoutWith(), and Fixture
 * turns it into a shown host with counted panel builders and a spy on its layout commands. Drags
 * are simulated by press(), then moveBy(), then release(), in that order, because the later calls
 * read the press point stored by the first. Animated changes are checked twice: right after the
 * state is set, and again once waitUntil() reports that the slide is over.
 */
#include "Shell/ShellLayoutHost.h"
#include "Shell/ShellWindowHeaderRow.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Lets the command travel in a QVariant, which is how QSignalSpy stores signal arguments. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kestrova::ShellLayoutCommand)

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// A panel given no size stays hidden and keeps its default size; a given size also makes the panel
// visible.
ShellLayoutState layoutWith(std::optional<double> left, std::optional<double> right, std::optional<double> bottom)
{
    ShellLayoutState layout;
    if (left) {
        layout.leftPanel.isVisible = true;
        layout.leftPanel.width = *left;
    }
    if (right) {
        layout.rightPanel.isVisible = true;
        layout.rightPanel.width = *right;
    }
    if (bottom) {
        layout.bottomPanel.isVisible = true;
        layout.bottomPanel.height = *bottom;
    }
    return layout;
}

// A host of the given size with counting builders.
struct Fixture {
    int leftBuilds = 0;
    int rightBuilds = 0;
    int bottomBuilds = 0;
    std::unique_ptr<ShellLayoutHost> host;
    std::unique_ptr<QSignalSpy> commands;

    Fixture(const ShellLayoutState& layout, QSize size)
    {
        host = std::make_unique<ShellLayoutHost>(
            layout, [this] { ++leftBuilds; return new QWidget; }, [this] { ++rightBuilds; return new QWidget; },
            [this] { ++bottomBuilds; return new QWidget; }, [] { return new QWidget; });
        host->resize(size);
        host->show();
        // The spy starts after show(), so anything emitted while the host is set up is not
        // counted.
        commands = std::make_unique<QSignalSpy>(host.get(), &ShellLayoutHost::layoutCommandRequested);
    }

    ShellLayoutCommand onlyCommand() const
    {
        EXPECT_EQ(commands->size(), 1);
        // EXPECT_EQ does not stop the test, so an empty list has to be handled here; calling
        // first() on it would be undefined. Otherwise this is the first argument of the first
        // emission.
        return commands->isEmpty() ? ShellLayoutCommand{} : commands->first().first().value<ShellLayoutCommand>();
    }
};

void sendMouse(QWidget* receiver, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The local position is worked out from where the receiver is now, so the global point stays
    // right even after the divider has moved under the pointer.
    const QPointF local = receiver->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

void press(QWidget* divider)
{
    // (3, 3) is the middle of a divider's 6-pixel thickness. The global point is kept as a dynamic
    // property on the divider itself, so presses on different dividers do not mix.
    const QPointF global = divider->mapToGlobal(QPointF(3, 3));
    divider->setProperty("pressGlobal", global);
    sendMouse(divider, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
}

void moveBy(QWidget* divider, QPointF delta)
{
    // `delta` is the whole distance from the press point, not from the previous move. The button
    // is NoButton because a move changes none, while the left one is still listed as held.
    const QPointF global = divider->property("pressGlobal").toPointF() + delta;
    sendMouse(divider, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget* divider, QPointF delta = QPointF())
{
    const QPointF global = divider->property("pressGlobal").toPointF() + delta;
    // The left button caused this event and is no longer among those held. Pass the last movement
    // again; the default releases at the press point.
    sendMouse(divider, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
}

} // namespace

TEST(ShellLayoutHostUiTest, PanelsAndContentAtRest)
{
    {
        Fixture f(ShellLayoutState(), QSize(1000, 600));
        EXPECT_EQ(f.host->centerContent()->geometry(), QRect(0, 0, 1000, 600));
        EXPECT_EQ(f.host->leftSlot(), nullptr);
        EXPECT_EQ(f.host->leftDivider(), nullptr);
        EXPECT_EQ(f.host->bottomDivider(), nullptr);
        // Builders of hidden panels are not called.
        EXPECT_EQ(f.leftBuilds + f.rightBuilds + f.bottomBuilds, 0);
    }
    {
        Fixture f(layoutWith(std::nullopt, std::nullopt, 220), QSize(1000, 600));
        // The bottom divider takes room of its own: 600 - 220 = 380 is the panel's top, the
        // divider fills the 6 pixels above it, and 374 remain for the content.
        EXPECT_EQ(f.host->centerContent()->geometry(), QRect(0, 0, 1000, 374));
        EXPECT_EQ(f.host->bottomDivider()->geometry(), QRect(0, 374, 1000, 6));
        EXPECT_EQ(f.host->bottomSlot()->geometry(), QRect(0, 380, 1000, 220));
        EXPECT_EQ(f.host->bottomSlot()->content()->geometry(), QRect(0, 0, 1000, 220));
    }
    {
        // Too wide for the host: the content gets nothing, the panels keep their widths from the
        // leading edge, and the rest is cut off.
        Fixture f(layoutWith(260, 260, std::nullopt), QSize(400, 300));
        EXPECT_EQ(f.host->leftSlot()->geometry(), QRect(0, 0, 260, 300));
        EXPECT_EQ(f.host->centerContent()->width(), 0);
        EXPECT_EQ(f.host->rightSlot()->geometry(), QRect(260, 0, 260, 300));
        // Side dividers take no room but straddle the panel edge: 260 - 3 = 257.
        EXPECT_EQ(f.host->leftDivider()->geometry(), QRect(257, 0, 6, 300));
        // This one is measured from the host's right edge, 400 - 260 - 3 = 137, while the slot
        // above starts at 260, where the left panel ends.
        EXPECT_EQ(f.host->rightDivider()->geometry(), QRect(137, 0, 6, 300));
    }
    {
        // A stored size beyond what a drag would allow is shown unchanged at rest.
        Fixture f(layoutWith(500, std::nullopt, std::nullopt), QSize(1000, 600));
        EXPECT_EQ(f.host->leftSlot()->width(), 500);
        EXPECT_EQ(f.host->centerContent()->geometry(), QRect(500, 0, 500, 600));
        EXPECT_EQ(f.host->leftDivider()->geometry(), QRect(497, 0, 6, 600));
    }
}

TEST(ShellLayoutHostUiTest, DividerDragsAreClampedAndCommittedOnce)
{
    // `draft` is the size shown during the drag, `stored` the size in the layout state after
    // release. They differ only in the bottom row.
    struct Row {
        const char* name;
        ShellLayoutState layout;
        QSize size;
        ShellPanelDragTarget target;
        QPointF movement;
        double draft;
        ShellLayoutCommand command;
        double stored;
    };
    // In the 1000-pixel host a left drag stops at 280 and 220. A stored 500 drops to 280 on a move
    // of a single pixel, as the limit applies to the new size, not to the change. Moving the right
    // divider by +40 gives 300 - 40 = 260. The bottom panel would reach 220 + 10 = 230, is held at
    // 133 in the 380-pixel host, and is stored as 140.
    const Row rows[] = {
        {"left to the share", layoutWith(260, std::nullopt, std::nullopt), {1000, 600}, ShellPanelDragTarget::left,
         {1000, 0}, 280, ShellLayoutCommand::resizeLeftPanel(280), 280},
        {"left to the minimum", layoutWith(260, std::nullopt, std::nullopt), {1000, 600}, ShellPanelDragTarget::left,
         {-1000, 0}, 220, ShellLayoutCommand::resizeLeftPanel(220), 220},
        {"left stored beyond the share", layoutWith(500, std::nullopt, std::nullopt), {1000, 600},
         ShellPanelDragTarget::left, {1, 0}, 280, ShellLayoutCommand::resizeLeftPanel(280), 280},
        {"right moved right narrows", layoutWith(std::nullopt, 300, std::nullopt), {1400, 600},
         ShellPanelDragTarget::right, {40, 0}, 260, ShellLayoutCommand::resizeRightPanel(260), 260},
        {"bottom below its minimum while dragging", layoutWith(std::nullopt, std::nullopt, 220), {1000, 380},
         ShellPanelDragTarget::bottom, {0, -10}, 133, ShellLayoutCommand::resizeBottomPanel(133), 140},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.layout, row.size);
        QWidget* divider = row.target == ShellPanelDragTarget::left    ? f.host->leftDivider()
                           : row.target == ShellPanelDragTarget::right ? f.host->rightDivider()
                                                                       : f.host->bottomDivider();
        ASSERT_NE(divider, nullptr);
        press(divider);
        // Two moves show that distances do not add up: for the right panel 20 and then 40 must
        // give 300 - 40 = 260, not 240.
        moveBy(divider, row.movement / 2);
        moveBy(divider, row.movement);
        // Shown during the drag, nothing written yet.
        EXPECT_EQ(f.host->dragState().target, row.target);
        EXPECT_TRUE(f.commands->isEmpty());
        double shown = 0;
        switch (row.target) {
        case ShellPanelDragTarget::left:
            EXPECT_NEAR(*f.host->dragState().draftLeftWidth, row.draft, 1e-9);
            shown = f.host->leftSlot()->width();
            break;
        case ShellPanelDragTarget::right:
            EXPECT_NEAR(*f.host->dragState().draftRightWidth, row.draft, 1e-9);
            shown = f.host->rightSlot()->width();
            break;
        case ShellPanelDragTarget::bottom:
            EXPECT_NEAR(*f.host->dragState().draftBottomHeight, row.draft, 1e-9);
            shown = f.host->bottomSlot()->height();
            break;
        }
        // Drafts are fractional while widget sizes are whole pixels, hence the rounding.
        EXPECT_EQ(shown, std::lround(row.draft));

        release(divider, row.movement);
        const ShellLayoutCommand command = f.onlyCommand();
        // Only the kind of command is compared. The size is checked through the stored state
        // below.
        EXPECT_EQ(command.value.index(), row.command.value.index());
        EXPECT_EQ(f.host->dragState(), ShellLayoutDragState());
        // Nothing in the fixture answers the signal, so the new size found here was applied by the
        // host itself.
        const ShellLayoutState& stored = f.host->layoutState();
        const double storedSize = row.target == ShellPanelDragTarget::left    ? stored.leftPanel.width
                                  : row.target == ShellPanelDragTarget::right ? stored.rightPanel.width
                                                                              : stored.bottomPanel.height;
        EXPECT_NEAR(storedSize, row.stored, 1e-9);
    }
}

TEST(ShellLayoutHostUiTest, PressAndReleaseWithoutMovingWritesNothing)
{
    Fixture f(layoutWith(260, 300, 220), QSize(1400, 800));
    // The casts give the initializer list a single element type.
    for (QWidget* divider : {static_cast<QWidget*>(f.host->leftDivider()), static_cast<QWidget*>(f.host->rightDivider()),
                             static_cast<QWidget*>(f.host->bottomDivider())}) {
        press(divider);
        release(divider);
    }
    // A press alone starts nothing that has to be written back; only a press followed by a move
    // leads to a command.
    EXPECT_TRUE(f.commands->isEmpty());
    EXPECT_EQ(f.host->dragState(), ShellLayoutDragState());
    EXPECT_EQ(f.host->layoutState(), layoutWith(260, 300, 220));
}

TEST(ShellLayoutHostUiTest, AHiddenPanelKeepsItsSizeAndIsRebuiltWhenShown)
{
    Fixture f(layoutWith(300, std::nullopt, std::nullopt), QSize(1200, 700));
    EXPECT_EQ(f.leftBuilds, 1);
    ShellLayoutState hidden = f.host->layoutState();
    hidden.leftPanel.isVisible = false;
    f.host->setLayoutState(hidden);
    // The slot outlives the call because the panel first slides out; it is gone only when that
    // ends.
    EXPECT_NE(f.host->leftSlot(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.host->leftSlot() == nullptr; }));
    EXPECT_EQ(f.host->leftDivider(), nullptr);
    EXPECT_EQ(f.host->centerContent()->geometry(), QRect(0, 0, 1200, 700));

    // Only the visibility flag changes, so the width of 300 comes from the hidden state.
    ShellLayoutState shown = hidden;
    shown.leftPanel.isVisible = true;
    f.host->setLayoutState(shown);
    // The builder runs again within setLayoutState(), so a panel's widget does not survive being
    // hidden.
    EXPECT_EQ(f.leftBuilds, 2);
    // The panel's second appearance slides in like the first.
    EXPECT_TRUE(f.host->isAnimating());
    EXPECT_LT(f.host->leftSlot()->width(), 300);
    ASSERT_TRUE(waitUntil([&] { return !f.host->isAnimating(); }));
    EXPECT_EQ(f.host->leftSlot()->width(), 300);
    // States set from outside are not reported back as commands.
    EXPECT_TRUE(f.commands->isEmpty());
}

TEST(ShellLayoutHostUiTest, ShowingAnimatesExceptDuringADrag)
{
    Fixture f(layoutWith(260, std::nullopt, std::nullopt), QSize(1200, 700));
    f.host->setLayoutState(layoutWith(260, 300, std::nullopt));
    EXPECT_TRUE(f.host->isAnimating());
    // In the host a panel grows from a smaller width while it appears.
    EXPECT_LT(f.host->rightSlot()->width(), 300);
    ASSERT_TRUE(waitUntil([&] { return !f.host->isAnimating(); }));
    EXPECT_EQ(f.host->rightSlot()->geometry(), QRect(900, 0, 300, 700));
    // Once the slide is over, no graphics effect may be left on the slot.
    EXPECT_EQ(f.host->rightSlot()->graphicsEffect(), nullptr);

    // Hiding after a completed showing slides out too, and only then removes the panel.
    f.host->setLayoutState(layoutWith(260, std::nullopt, std::nullopt));
    ASSERT_NE(f.host->rightSlot(), nullptr);
    EXPECT_TRUE(f.host->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return f.host->rightSlot() == nullptr; }));
    EXPECT_EQ(f.host->centerContent()->geometry(), QRect(260, 0, 940, 700));
    f.host->setLayoutState(layoutWith(260, 300, std::nullopt));
    // The right panel has to finish first, otherwise the check for no animation during the drag
    // could fail because of this earlier slide.
    ASSERT_TRUE(waitUntil([&] { return !f.host->isAnimating(); }));

    // During a drag of the left divider the bottom panel appears at once.
    press(f.host->leftDivider());
    moveBy(f.host->leftDivider(), QPointF(20, 0));
    // This state still carries the old left width of 260. It must not end or reset the running
    // drag, which is why 280 is expected after the release.
    f.host->setLayoutState(layoutWith(260, 300, 200));
    EXPECT_FALSE(f.host->isAnimating());
    EXPECT_EQ(f.host->bottomSlot()->height(), 200);
    release(f.host->leftDivider(), QPointF(20, 0));
    // One command for the release; none of the setLayoutState() calls above added one.
    EXPECT_EQ(f.commands->size(), 1);
    EXPECT_EQ(f.host->layoutState().leftPanel.width, 280);
}

TEST(ShellWindowHeaderRowUiTest, SegmentsFollowThePanelColumns)
{
    // -1 stands for a segment that must not exist.
    struct Row {
        const char* name;
        ShellLayoutState layout;
        int width;
        int left;
        int center;
        int right;
    };
    // The width is set but the panel stays hidden, so the header must give it no room.
    ShellLayoutState hiddenWide = ShellLayoutState();
    hiddenWide.leftPanel.width = 400;
    // The centre gets what the visible panels leave: 1200 - 260 - 260 = 680. In the last row 500 +
    // 500 exceeds 800, so the centre is 0 wide, not negative, and the right segment runs from 500
    // to 1000, past the end of the row.
    const Row rows[] = {
        {"no panels", ShellLayoutState(), 1200, -1, 1200, -1},
        {"left only", layoutWith(260, std::nullopt, std::nullopt), 1200, 260, 940, -1},
        {"both", layoutWith(260, 260, std::nullopt), 1200, 260, 680, 260},
        {"hidden width ignored", hiddenWide, 1200, -1, 1200, -1},
        {"overflowing", layoutWith(500, 500, std::nullopt), 800, 500, 0, 500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShellWindowHeaderRow header(row.layout, ShellHeaderStyle::sidebar(), ShellHeaderStyle::toolbar(),
                                    ShellHeaderStyle::panel(), [] { return new QWidget; }, [] { return new QWidget; },
                                    [] { return new QWidget; });
        header.resize(row.width, 44);
        header.show();
        EXPECT_EQ(header.height(), 44);
        EXPECT_EQ(header.leftSegment() != nullptr, row.left >= 0);
        EXPECT_EQ(header.rightSegment() != nullptr, row.right >= 0);
        if (row.left >= 0) {
            EXPECT_EQ(header.leftSegment()->geometry(), QRect(0, 0, row.left, 44));
        }
        // max() turns the -1 of a missing left segment into a start at 0.
        EXPECT_EQ(header.centerSegment()->geometry(), QRect(std::max(row.left, 0), 0, row.center, 44));
        if (row.right >= 0) {
            EXPECT_EQ(header.rightSegment()->geometry(), QRect(std::max(row.left, 0) + row.center, 0, row.right, 44));
        }
    }
}

TEST(ShellWindowHeaderRowUiTest, TheTallestStyleSetsTheRowHeight)
{
    ShellHeaderStyle tall = ShellHeaderStyle::panel();
    // One style taller than the others is enough; the other two segments must stretch to 52 as
    // well.
    tall.height = 52;
    ShellWindowHeaderRow header(layoutWith(260, 260, std::nullopt), ShellHeaderStyle::sidebar(), ShellHeaderStyle::toolbar(),
                                tall, [] { return new QWidget; }, [] { return new QWidget; }, [] { return new QWidget; });
    header.resize(1000, 52);
    header.show();
    EXPECT_EQ(header.height(), 52);
    for (QWidget* segment : {static_cast<QWidget*>(header.leftSegment()), static_cast<QWidget*>(header.centerSegment()),
                             static_cast<QWidget*>(header.rightSegment())}) {
        EXPECT_EQ(segment->height(), 52);
    }
    // Hiding the left panel removes its segment; the centre takes its room.
    header.setLayoutState(layoutWith(std::nullopt, 260, std::nullopt));
    EXPECT_EQ(header.leftSegment(), nullptr);
    // 1000 - 260 = 740.
    EXPECT_EQ(header.centerSegment()->geometry(), QRect(0, 0, 740, 52));
}

TEST(ShellWindowHeaderRowUiTest, SegmentsSlideOnlyWhenTheCallerAnimates)
{
    ShellWindowHeaderRow header(ShellLayoutState(), ShellHeaderStyle::sidebar(), ShellHeaderStyle::toolbar(),
                                ShellHeaderStyle::panel(), [] { return new QWidget; }, [] { return new QWidget; },
                                [] { return new QWidget; });
    header.resize(1200, 44);
    header.show();

    // The second argument asks for the slide. Unlike the layout host, the row does not animate on
    // its own.
    header.setLayoutState(layoutWith(260, std::nullopt, std::nullopt), true);
    ASSERT_NE(header.leftSegment(), nullptr);
    EXPECT_TRUE(header.isAnimating());
    // Entering from the leading edge at full width, mostly outside the row.
    EXPECT_LT(header.leftSegment()->x(), 0);
    // The segment is moved in, not widened, so its content keeps its final width throughout.
    EXPECT_EQ(header.leftSegment()->width(), 260);
    ASSERT_TRUE(waitUntil([&] { return !header.isAnimating(); }));
    EXPECT_EQ(header.leftSegment()->geometry(), QRect(0, 0, 260, 44));
    EXPECT_EQ(header.centerSegment()->geometry(), QRect(260, 0, 940, 44));

    // Sliding out keeps the segment until the end, then removes it.
    header.setLayoutState(ShellLayoutState(), true);
    EXPECT_NE(header.leftSegment(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return header.leftSegment() == nullptr; }));
    EXPECT_EQ(header.centerSegment()->geometry(), QRect(0, 0, 1200, 44));

    // Without an animation the change is immediate.
    header.setLayoutState(layoutWith(std::nullopt, 300, std::nullopt));
    EXPECT_FALSE(header.isAnimating());
    EXPECT_EQ(header.rightSegment()->geometry(), QRect(900, 0, 300, 44));
}
