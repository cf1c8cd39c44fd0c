#include "Kestrova/KestrovaApp.h"
#include "Kestrova/KestrovaAppFonts.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include <fontconfig/fontconfig.h>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// A window that paints itself one colour, and counts its frames.
class SolidWindow : public QWidget {
public:
    explicit SolidWindow(QColor colour) : m_colour(colour) {}
    int frames = 0;
    std::function<void()> onFirstFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (frames++ == 0 && onFirstFrame) {
            onFirstFrame();
        }
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

const QImage* bufferOf(QWidget& window)
{
    QBackingStore* store = window.backingStore();
    return store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
}

} // namespace

TEST(LaunchUiTest, AShownWindowKeepsTheBufferMappedAheadAndPaintsIntoIt)
{
    SolidWindow window(QColor(40, 120, 200));
    window.resize(320, 200);
    EXPECT_FALSE(KestrovaApp::mapWindowBufferAhead(window)) << "a window never shown has no buffer of its own";

    window.show();
    ASSERT_TRUE(KestrovaApp::mapWindowBufferAhead(window));
    ASSERT_EQ(window.backingStore()->size(), window.size());
    const QImage* mapped = bufferOf(window);
    ASSERT_NE(mapped, nullptr);
    const uchar* mappedBits = mapped->constBits();

    // The first frame paints into that same buffer, and what it paints is what shows.
    ASSERT_TRUE(waitUntil([&] { return window.frames > 0; }));
    processEvents();
    const QImage* painted = bufferOf(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->constBits(), mappedBits);
    const QSize pixels = painted->size();
    for (const QPoint point : {QPoint(0, 0), QPoint(pixels.width() - 1, pixels.height() - 1),
                               QPoint(pixels.width() / 2, pixels.height() / 2)}) {
        EXPECT_EQ(painted->pixelColor(point).rgb(), QColor(40, 120, 200).rgb()) << point.x() << "," << point.y();
    }
}

TEST(LaunchUiTest, TheFontsReadAheadAreTheOnesTheFontDatabaseLists)
{
    {
        // Left without a wait, the reading thread is still joined before it goes.
        KestrovaAppFonts dropped;
    }
    KestrovaAppFonts fonts;
    fonts.wait();
    fonts.wait();

    // The fonts themselves were read, not just the configuration.
    FcConfig* read = FcConfigGetCurrent();
    FcFontSet* system = FcConfigGetFonts(read, FcSetSystem);
    ASSERT_NE(system, nullptr);
    EXPECT_GT(system->nfont, 0);

    // The font database then lists from that configuration rather than reading one of its own.
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    EXPECT_EQ(FcConfigGetCurrent(), read);
}

TEST(LaunchUiTest, TheWindowGetsTheApplicationIconAfterItsFirstFrame)
{
    SolidWindow window(QColor(10, 10, 10));
    window.resize(200, 120);
    bool iconAtFirstFrame = true;
    window.onFirstFrame = [&] { iconAtFirstFrame = !QApplication::windowIcon().isNull(); };
    KestrovaApp::setWindowIconAfterFirstFrame(window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.windowIcon().isNull(); }));
    EXPECT_GT(window.frames, 0);
    EXPECT_FALSE(iconAtFirstFrame) << "the first frame does not wait for the icon";
    // Drawn from the built-in SVG at the sizes the desktop is given.
    for (const int side : {16, 32, 64, 128}) {
        const QImage image = window.windowIcon().pixmap(QSize(side, side)).toImage();
        ASSERT_FALSE(image.isNull()) << side;
        EXPECT_GT(image.pixelColor(side / 2, side / 2).alpha(), 0) << side;
    }
    QApplication::setWindowIcon(QIcon());
}
