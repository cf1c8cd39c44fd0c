/*
 * Drives a configured terminal pane with synthetic Qt events and checks what comes out: grabbed
 * pixels, bytes sent by the emulator, the scroll offset and the scroll bar geometry. Most tests
 * build a PaneFixture, which shows the view in a host window, installs the input monitor and
 * collects output bytes and paint counts. Program output goes in through feed, keys and wheel
 * events go to the view, and the test then reads the buffer or an image. The buffer accumulates,
 * so it is cleared before an input whose bytes are compared. The two tests of static monitor
 * functions need no window.
 */
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalViewInputMonitor.h"
#include "Terminal/TerminalViewSettings.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <string>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// Shows through wherever the pane leaves its background transparent, so a cell of this colour
// counts as one the view did not cover.
const QColor hostColor(255, 0, 255);

// Leaves out the profile colour's alpha. A QColor built from three channels is fully opaque, as
// are the pixels of an RGB32 grab, so the two can be compared with ==.
QColor rgb(const TerminalProfileColor& color)
{
    return QColor(color.red, color.green, color.blue);
}

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false passes the event on; true would swallow the paint and the view would
        // never draw.
        return false;
    }
};

// A configured pane view with its input monitor, inside a magenta host window, focused.
struct PaneFixture {
    // Returns after waiting for focus and a first paint, so a test starts from a view that has
    // been laid out and drawn.
    explicit PaneFixture(QSize size = QSize(640, 320), const TerminalColorProfile& profile = TerminalColorProfile::light())
        : colorProfile(profile)
    {
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, hostColor);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        // Without margins the view fills the host, so the size given to the host is also the size
        // of the view.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TavikPaneTerminalView;
        layout->addWidget(view);
        // Both profile members are handed over and belong to the fixture; after this call
        // appliedColorProfile holds the profile that was put on the view.
        TerminalViewSettings::configureTerminalView(*view, colorProfile, appliedColorProfile);
        monitor = TerminalViewInputMonitor::install(*view);
        host.resize(size);
        QObject::connect(&view->emulator(), &TerminalEmulator::output,
                         [this](const QByteArray& bytes) { output += bytes; });
        // Installed before the host is shown, because the wait below needs the first paint to be
        // counted.
        view->installEventFilter(&counter);
        host.show();
        QApplication::setActiveWindow(&host);
        view->setFocus();
        // Focus and painting arrive through the event loop, so they cannot be expected right after
        // show and setFocus.
        waitUntil([&] { return view->hasFocus() && counter.paints > 0; });
    }

    void feed(const std::string& bytes)
    {
        // The length comes from the string and not from a terminator, so a NUL byte within the
        // input would be passed on as well.
        view->emulator().receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    // Draws the host with the view inside it, not the view alone; only then do transparent cells
    // come out in the host's colour. The wait lets queued work run before the picture is taken.
    QImage grab()
    {
        processEvents(std::chrono::milliseconds(60));
        return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Gives the cell in host coordinates, which are those of a grabbed image. With a grid at (0,
    // 0) and cells of 10 x 20, column 2 of row 1 starts at (20, 20) and ends at (29, 39).
    QRect cellRect(int column, int row) const
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        return QRect(view->mapTo(&host, QPoint(grid.left() + column * cell.width(), grid.top() + row * cell.height())),
                     cell);
    }

    QColor cellColor(const QImage& image, int column, int row) const
    {
        // The centre keeps clear of the cell's edges, where a neighbour or a blended border could
        // change the colour. It suits full blocks and empty cells, not letters.
        return image.pixelColor(cellRect(column, row).center());
    }

    // Returns true if the profile was applied and false if it equals the one already applied. A
    // successful call updates both profile members of the fixture.
    bool apply(const TerminalColorProfile& profile)
    {
        return TerminalViewSettings::applyColorProfile(*view, profile, colorProfile, appliedColorProfile);
    }

    // The position is in view coordinates. The pixel delta stays empty, so the view has only the
    // angle to go by, where 120 is one notch. sendEvent delivers before it returns, so the output
    // can be read straight afterwards.
    void wheel(QPoint position, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(position, view->mapToGlobal(position), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // Stays in view coordinates, as wheel expects, whereas cellRect maps to the host.
    QPoint cellCenter(int column, int row) const
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        return QPoint(grid.left() + column * cell.width() + cell.width() / 2,
                      grid.top() + row * cell.height() + cell.height() / 2);
    }

    TerminalColorProfile colorProfile;
    std::optional<TerminalColorProfile> appliedColorProfile;
    QWidget host;
    // Owned by the host, which becomes its parent when the layout takes it in.
    TavikPaneTerminalView* view = nullptr;
    // Turns null by itself once the monitor is destroyed, which the key test relies on after
    // removing it.
    QPointer<TerminalViewInputMonitor> monitor;
    PaintCounter counter;
    QByteArray output;
};

// Catches only what this one key press sends. The lambda holds a reference to the local array, so
// the connection has to be cut before returning; a later output would otherwise write to a dead
// object.
QByteArray keyBytes(TerminalEmulatorView& view, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QByteArray bytes;
    const auto connection = QObject::connect(&view.emulator(), &TerminalEmulator::output,
                                             [&](const QByteArray& sent) { bytes += sent; });
    QTest::keyClick(&view, key, modifiers);
    QObject::disconnect(connection);
    return bytes;
}

} // namespace

TEST(TerminalViewSettingsUiTest, ConfigurationAppliesTheFixedSettingsAndTheProfile)
{
    PaneFixture fixture;
    TavikPaneTerminalView& view = *fixture.view;
    EXPECT_TRUE(view.optionAsMetaKey());
    EXPECT_TRUE(view.allowMouseReporting());
    EXPECT_FALSE(view.backspaceSendsControlH());
    // QFontInfo reports the font that was really matched, not the one asked for, so this needs the
    // family to be installed.
    EXPECT_EQ(QFontInfo(view.terminalFont()).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(view.terminalFont().pixelSize(), TerminalViewSettings::fontPixelSize);
    EXPECT_EQ(view.scrollbackLines(), 500);
    EXPECT_EQ(view.imageCacheLimitBytes(), 33554432);
    EXPECT_EQ(view.appliedScrollbackLines(), 500);
    EXPECT_EQ(view.appliedKittyImageCacheLimitBytes(), 33554432);
    EXPECT_EQ(view.emulator().cursor().shape, TerminalCursorShape::Block);
    EXPECT_FALSE(view.emulator().cursor().blinking);
    EXPECT_EQ(fixture.appliedColorProfile, TerminalColorProfile::light());
    EXPECT_EQ(view.nativeForegroundColor(), rgb(TerminalColorProfile::light().foregroundColor));
    // Alpha 0 is what lets the host show through the pane in the grabs.
    EXPECT_EQ(view.nativeBackgroundColor().alpha(), 0);
    EXPECT_EQ(view.caretColor(), rgb(TerminalColorProfile::light().caretColor));
    EXPECT_EQ(view.caretTextColor(), rgb(TerminalColorProfile::light().caretTextColor));
}

TEST(TerminalViewSettingsUiTest, AGrabShowsTheProfileColoursOnGlyphsAndThePaneThroughTheBackground)
{
    PaneFixture fixture;
    // Fills row 0 with two letters, a full block in the default colour (column 2), a full block in
    // ANSI red (column 3) and, after the reset, a space (column 4). A full block covers its cell,
    // so its centre pixel is the plain text colour.
    fixture.feed("HH\xe2\x96\x88\x1b[31m\xe2\x96\x88\x1b[0m \r\n");
    const QImage image = fixture.grab();
    const TerminalColorProfile& light = TerminalColorProfile::light();

    // Letter stems carry the foreground itself; anything else in the cell is the host or a blend.
    int foregroundPixels = 0;
    const QRect letters = fixture.cellRect(0, 0).united(fixture.cellRect(1, 0));
    for (int y = letters.top(); y <= letters.bottom(); ++y) {
        for (int x = letters.left(); x <= letters.right(); ++x) {
            foregroundPixels += image.pixelColor(x, y) == rgb(light.foregroundColor);
        }
    }
    EXPECT_GT(foregroundPixels, 10);
    EXPECT_EQ(fixture.cellColor(image, 2, 0), rgb(light.foregroundColor));
    EXPECT_EQ(fixture.cellColor(image, 3, 0), rgb(light.ansiColors[1]));
    // Column 4 holds a written space and the cell below was never written to; both must stay
    // transparent.
    EXPECT_EQ(fixture.cellColor(image, 4, 0), hostColor);
    EXPECT_EQ(fixture.cellColor(image, 10, 3), hostColor);
}

TEST(TerminalViewSettingsUiTest, TheSameProfileAgainRepaintsNothingAndAnotherRecoloursTheScreen)
{
    PaneFixture fixture;
    fixture.feed("\xe2\x96\x88\x1b[31m\xe2\x96\x88\x1b[0m");
    QImage image = fixture.grab();
    EXPECT_EQ(fixture.cellColor(image, 0, 0), rgb(TerminalColorProfile::light().foregroundColor));

    // Read after the grab, because drawing into the image sends paint events too.
    const int paints = fixture.counter.paints;
    EXPECT_FALSE(fixture.apply(TerminalColorProfile::light()));
    processEvents(std::chrono::milliseconds(60));
    EXPECT_EQ(fixture.counter.paints, paints);

    EXPECT_TRUE(fixture.apply(TerminalColorProfile::dark()));
    EXPECT_EQ(fixture.colorProfile, TerminalColorProfile::dark());
    EXPECT_EQ(fixture.appliedColorProfile, TerminalColorProfile::dark());
    image = fixture.grab();
    EXPECT_GT(fixture.counter.paints, paints);
    // Nothing was fed since the switch, so cells already on the screen must take the new colours,
    // both the default foreground and palette entry 1.
    EXPECT_EQ(fixture.cellColor(image, 0, 0), rgb(TerminalColorProfile::dark().foregroundColor));
    EXPECT_EQ(fixture.cellColor(image, 1, 0), rgb(TerminalColorProfile::dark().ansiColors[1]));
    EXPECT_EQ(fixture.view->nativeBackgroundColor().alpha(), 0);

    // A profile that differs only in an alpha is another profile: applied (and redrawn) again.
    TerminalColorProfile almostDark = TerminalColorProfile::dark();
    almostDark.ansiColors[3].alpha = 0.99;
    EXPECT_TRUE(fixture.apply(almostDark));
}

TEST(TerminalViewSettingsUiTest, KeyTableWithTheInputMonitor)
{
    PaneFixture fixture;
    TerminalEmulatorView plain; // the same keys without the monitor: what passing through gives
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray expected;
    };
    // The pass-through rows take their expected bytes from the plain view, so they follow whatever
    // the emulator sends. "\x1b" and "d" are separate literals because d is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, "\x1b\x7f"},
        {"Alt+Shift+Backspace", Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier, "\x1b\x7f"},
        {"Alt+Delete", Qt::Key_Delete, Qt::AltModifier, "\x1b" "d"},
        {"Alt+Shift+Delete", Qt::Key_Delete, Qt::AltModifier | Qt::ShiftModifier, "\x1b" "d"},
        {"Ctrl+Alt+Backspace passes through", Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier,
         keyBytes(plain, Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier)},
        {"Ctrl+Alt+Delete passes through", Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier,
         keyBytes(plain, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier)},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {"Ctrl+C reaches the shell", Qt::Key_C, Qt::ControlModifier, "\x03"},
    };
    // If the plain view sent the same bytes as the monitor, the two pass-through rows would prove
    // nothing. The indexes 4 and 5 depend on the order of the table.
    EXPECT_NE(cases[4].expected, QByteArray("\x1b\x7f"));
    EXPECT_NE(cases[5].expected, QByteArray("\x1b" "d"));
    for (const Case& c : cases) {
        fixture.output.clear();
        QTest::keyClick(fixture.view, c.key, c.modifiers);
        EXPECT_EQ(fixture.output, c.expected) << c.name;
    }

    // The monitor's Alt+Backspace is ESC followed by the current Backspace byte, so this option
    // turns 0x7f into 0x08.
    fixture.view->setBackspaceSendsControlH(true);
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(fixture.output, QByteArray("\x1b\x08"));
    fixture.view->setBackspaceSendsControlH(false);

    // Ctrl+Shift+C copies and sends nothing.
    fixture.feed("copy me");
    // The end column is exclusive: 0 to 4 covers columns 0 to 3, which hold "copy".
    fixture.view->setSelection({0, 0}, {4, 0});
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy"));

    // Without the monitor Alt+Delete is the emulator's own modified Delete.
    TerminalViewInputMonitor::remove(fixture.monitor);
    EXPECT_TRUE(fixture.monitor.isNull());
    fixture.output.clear();
    QTest::keyClick(fixture.view, Qt::Key_Delete, Qt::AltModifier);
    // The second parameter is 1 plus the modifier bits, and Alt is 2, hence 3. With the monitor
    // installed the same key gave ESC d.
    EXPECT_EQ(fixture.output, QByteArray("\x1b[3;3~"));
}

// Only the magnitude counts, so -7 gives as many reports as 7. In the table, values up to 5 give
// one report, values above 5 up to 9 give three and larger ones six; 9 still belongs to the middle
// step.
TEST(TerminalViewInputMonitorTest, WheelDeltaGivesTheNumberOfReports)
{
    const std::pair<double, int> cases[] = {
        {0.5, 1}, {1, 1}, {5, 1}, {5.5, 3}, {7, 3}, {9, 3}, {9.5, 6}, {10, 6}, {-7, 3}, {-10, 6}, {-0.1, 1},
    };
    for (const auto& [delta, reports] : cases) {
        EXPECT_EQ(TerminalViewInputMonitor::wheelReportCount(delta), reports) << delta;
    }
}

// The expected values are column, row and then the pixel, cut to whole numbers and held inside the
// view. For (15, 25), 15 / 10 gives column 1 and 25 / 20 gives row 1. At 799.5 the pixel becomes
// 799, the last one in a width of 800.
TEST(TerminalViewInputMonitorTest, PointsMapToClampedGridCells)
{
    // 80 x 24 cells of 10 x 20 pixels.
    const QSizeF size(800, 480);
    struct Case {
        QPointF point;
        TerminalGridPoint expected;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0, 0, 0}},
        {{15, 25}, {1, 1, 15, 25}},
        {{799.5, 479.5}, {79, 23, 799, 479}},
        {{400, 480}, {40, 23, 400, 479}},    // the bottom edge gives the last row
        {{400, 10000}, {40, 23, 400, 479}},  // so does anything below it
        {{-50, 100}, {0, 5, 0, 100}},        // left of the view gives column 0
        {{900, -3}, {79, 0, 799, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalViewInputMonitor::gridPoint(c.point, size, 80, 24), c.expected)
            << c.point.x() << "," << c.point.y();
    }
    // Degenerate sizes and grids still give a cell.
    EXPECT_EQ(TerminalViewInputMonitor::gridPoint({5, 5}, QSizeF(0, 0), 80, 24), (TerminalGridPoint{0, 0, 0, 0}));
    // A grid without columns or rows yields cell (0, 0), while the pixel stays (5, 5) because the
    // size is usable. The outer parentheses keep the macro from splitting the braces at their
    // commas.
    EXPECT_EQ(TerminalViewInputMonitor::gridPoint({5, 5}, QSizeF(100, 100), 0, 0), (TerminalGridPoint{0, 0, 5, 5}));
}

TEST(TerminalViewSettingsUiTest, TheWheelIsReportedWhileTheProgramTracksTheMouseAndScrollsOtherwise)
{
    PaneFixture fixture(QSize(500, 240));
    std::string lines;
    // Far more lines than fit into 240 pixels, so there is scrollback to move through.
    for (int i = 0; i < 60; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    fixture.feed(lines);
    processEvents(std::chrono::milliseconds(30));

    // At a shell prompt (no tracking) the wheel scrolls the scrollback.
    fixture.wheel(fixture.cellCenter(3, 2), QPoint(0, 120));
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(fixture.view->scrollOffset(), 3);
    // Back to offset 0, so the checks in the loop below can show that a reported wheel does not
    // scroll as well.
    fixture.view->scrollToBottom();

    // Mode 1000 turns on button tracking and 1006 selects the SGR form of the reports.
    fixture.feed("\x1b[?1000h\x1b[?1006h");
    struct Case {
        const char* name;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        QByteArray expected;
    };
    // Buttons 64 and 65 are wheel up and down. Reports count cells from 1, so column 3 and row 2
    // appear as 4;3.
    const QByteArray up = "\x1b[<64;4;3M";
    const QByteArray down = "\x1b[<65;4;3M";
    // The delta is the angle divided by 120: 840 is 7 and gives three reports, 60 is 0.5 and still
    // gives one. Modifiers add to the button: Shift 4, Meta 8 and Control 16, so 64 + 4 + 16 = 84
    // and 64 + 8 = 72.
    const Case cases[] = {
        {"one notch up", {0, 120}, Qt::NoModifier, up},
        {"delta 7 gives three reports", {0, 7 * 120}, Qt::NoModifier, up + up + up},
        {"delta 10 down gives six", {0, -10 * 120}, Qt::NoModifier, down + down + down + down + down + down},
        {"half a notch gives one", {0, 60}, Qt::NoModifier, up},
        {"Shift and Control are added", {0, 120}, Qt::ShiftModifier | Qt::ControlModifier, "\x1b[<84;4;3M"},
        {"Alt is Meta", {0, 120}, Qt::AltModifier, "\x1b[<72;4;3M"},
    };
    for (const Case& c : cases) {
        fixture.output.clear();
        fixture.wheel(fixture.cellCenter(3, 2), c.angle, c.modifiers);
        EXPECT_EQ(fixture.output, c.expected) << c.name;
        EXPECT_EQ(fixture.view->scrollOffset(), 0) << c.name;
    }

    // A sideways scroll is not reported.
    fixture.output.clear();
    fixture.wheel(fixture.cellCenter(3, 2), QPoint(120, 0));
    EXPECT_TRUE(fixture.output.isEmpty());

    // X10 tracking takes no modifiers.
    fixture.feed("\x1b[?1000l\x1b[?9h");
    fixture.output.clear();
    fixture.wheel(fixture.cellCenter(3, 2), QPoint(0, 120), Qt::ShiftModifier);
    EXPECT_EQ(fixture.output, up);

    // With reporting not allowed, the wheel scrolls again.
    fixture.view->setAllowMouseReporting(false);
    fixture.output.clear();
    fixture.wheel(fixture.cellCenter(3, 2), QPoint(0, 120));
    EXPECT_TRUE(fixture.output.isEmpty());
    EXPECT_EQ(fixture.view->scrollOffset(), 3);
}

TEST(TerminalViewSettingsUiTest, TerminalOptionsAreClampedAndReappliedWhenTheEmulatorDrifts)
{
    TavikPaneTerminalView view;
    // A negative scrollback becomes 0 and a cache limit of 0 becomes 1. The remembered values and
    // the live ones both hold the corrected numbers.
    view.applyTerminalOptions(-5, 0);
    EXPECT_EQ(view.appliedScrollbackLines(), 0);
    EXPECT_EQ(view.appliedKittyImageCacheLimitBytes(), 1);
    EXPECT_EQ(view.scrollbackLines(), 0);
    EXPECT_EQ(view.imageCacheLimitBytes(), 1);

    view.applyTerminalOptions(500, 33554432);
    view.resize(300, 200);
    view.show();
    // These setters change the live values only, so they now differ from the applied 500 and
    // 33554432. The next layout finds the difference and puts the applied values back.
    view.setScrollbackLines(42);
    view.setImageCacheLimitBytes(7);
    view.setNeedsLayout();
    EXPECT_TRUE(waitUntil([&] { return view.scrollbackLines() == 500; }));
    EXPECT_EQ(view.imageCacheLimitBytes(), 33554432);
}

TEST(TerminalViewSettingsUiTest, ScrollersAreSlimmedOncePerSizeAndOnlyWhenAResizeEnds)
{
    PaneFixture fixture(QSize(400, 240));
    TavikPaneTerminalView& view = *fixture.view;
    // The first tune comes after the initial sizing has settled; the checks below mean nothing
    // before that.
    ASSERT_TRUE(waitUntil([&] { return view.didTuneScrollers() && !view.isInLiveResize(); }));
    EXPECT_FALSE(view.isScrollerTuneScheduled());
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_EQ(bar->width(), TavikPaneTerminalView::scrollerWidth);
    EXPECT_TRUE(bar->testAttribute(Qt::WA_MacSmallSize));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), TavikPaneTerminalView::scrollerOpacity);
    // The slimmer scroll bar leaves its room to the text.
    EXPECT_EQ(view.gridRect().right(), view.width() - TavikPaneTerminalView::scrollerWidth - 3);

    QSize tuned = view.lastTunedBoundsSize();
    EXPECT_EQ(tuned, view.size());
    QElapsedTimer sinceResize;
    for (int step = 1; step <= 8; ++step) {
        // Each step restarts the quiet period, so the tuned size has to lag behind while the host
        // grows from 410 x 245 to 480 x 280.
        fixture.host.resize(400 + step * 10, 240 + step * 5);
        sinceResize.start();
        processEvents(std::chrono::milliseconds(15));
        // A machine too busy to keep the resizes within the quiet period has ended the live resize.
        if (sinceResize.elapsed() < TavikPaneTerminalView::liveResizeQuietMs) {
            EXPECT_EQ(view.lastTunedBoundsSize(), tuned) << "tuned during the resize, step " << step;
        } else {
            // The tune may have run during this step, so later steps compare with the size it
            // left.
            tuned = view.lastTunedBoundsSize();
        }
    }
    // With no further resize the quiet period runs out, and the tune catches up with the final
    // size.
    ASSERT_TRUE(waitUntil([&] { return view.lastTunedBoundsSize() == view.size(); }));
    EXPECT_FALSE(view.isInLiveResize());
    EXPECT_EQ(bar->width(), TavikPaneTerminalView::scrollerWidth);

    // A layout at an unchanged size queues nothing.
    view.setNeedsLayout();
    processEvents(std::chrono::milliseconds(10));
    EXPECT_FALSE(view.isScrollerTuneScheduled());
    // With false, a size that is already tuned is skipped; true queues a tune regardless.
    view.scheduleScrollerTune(false);
    EXPECT_FALSE(view.isScrollerTuneScheduled());
    view.scheduleScrollerTune(true);
    EXPECT_TRUE(view.isScrollerTuneScheduled());
}
