/*
 * Checks the child widgets and the pixels that header surfaces and segments produce for the
 * different header styles. The pixel tests place a segment in a host widget, draw the host with
 * renderOver() over a known colour, work out the expected colour with blend() and compare the two
 * through expectNear(). The colour scheme is set on the host, not on the segment, and the expected
 * colours are resolved for that same scheme. One further test swaps styles on a bare surface and
 * follows its effect layer by pointer.
 */
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellHeaderStyle.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Renders the widget's subtree over an opaque backdrop colour.
QImage renderOver(QWidget* widget, QColor backdrop)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill is needed for more than the colour.
    image.fill(backdrop);
    // DrawChildren without DrawWindowBackground keeps the host's own window background out of the
    // image, so the backdrop stays visible wherever the children paint nothing.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `color` at `opacity` over an opaque backdrop.
QColor blend(QColor color, double opacity, QColor backdrop)
{
    // Weighs the two channels and rounds to the nearest integer: 255 at 0.035 over 40 gives 8.925
    // + 38.6 = 47.525, so 48. The alpha of both colours is ignored.
    const auto mix = [&](int top, int bottom) { return int(std::lround(top * opacity + bottom * (1 - opacity))); };
    return QColor(mix(color.red(), backdrop.red()), mix(color.green(), backdrop.green()), mix(color.blue(), backdrop.blue()));
}

// The default tolerance of one step per channel absorbs rounding differences between blend() and
// 8-bit compositing.
void expectNear(QColor actual, QColor expected, int tolerance = 1)
{
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
}

} // namespace

TEST(ShellHeaderStyleUiTest, SurfaceKeepsOneEffectLayerAndUpdatesItInPlace)
{
    ShellHeaderSurface surface(ShellHeaderStyle::toolbar());
    surface.resize(200, 44);
    ShellVisualEffectBackground* effect = surface.effectBackground();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(surface.findChildren<ShellVisualEffectBackground*>().size(), 1);
    EXPECT_EQ(effect->state(), ShellEffectState::active);
    EXPECT_FALSE(effect->isEmphasized());

    // Both styles use an effect layer, so the existing one has to be reconfigured, not replaced;
    // the pointer fetched above must stay the current one.
    surface.setStyle(ShellHeaderStyle::titlebar());
    EXPECT_EQ(surface.effectBackground(), effect);
    EXPECT_EQ(effect->material(), ShellEffectMaterial::titlebar);
    EXPECT_EQ(effect->blendingMode(), ShellBlendingMode::behindWindow);
    EXPECT_EQ(surface.findChildren<ShellVisualEffectBackground*>().size(), 1);

    // The layer must be gone as soon as setStyle() returns, since no event loop runs before the
    // checks. `effect` is not used after this point.
    surface.setStyle(ShellHeaderStyle::plain());
    EXPECT_EQ(surface.effectBackground(), nullptr);
    EXPECT_TRUE(surface.findChildren<ShellVisualEffectBackground*>().isEmpty());
}

TEST(ShellHeaderStyleUiTest, SegmentPaintsTintAndAOnePixelDivider)
{
    const QColor backdrop(40, 90, 160);
    struct Row {
        const char* name;
        ShellColorScheme scheme;
        ShellHeaderStyle style;
    };
    const Row rows[] = {
        {"sidebar dark", ShellColorScheme::dark, ShellHeaderStyle::sidebar()},
        {"sidebar light", ShellColorScheme::light, ShellHeaderStyle::sidebar()},
        {"panel dark", ShellColorScheme::dark, ShellHeaderStyle::panel()},
        {"toolbar light", ShellColorScheme::light, ShellHeaderStyle::toolbar()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        ShellEnvironment::setPreferredColorScheme(&host, row.scheme);
        auto* content = new QWidget;
        auto* segment = new ShellHeaderSegment(row.style, content, &host);
        host.resize(120, 44);
        segment->setGeometry(host.rect());
        host.show();
        EXPECT_EQ(content->geometry(), segment->rect());
        ASSERT_NE(segment->bottomDivider(), nullptr);
        // The divider takes the last row inside the segment: 44 - 1 = 43.
        EXPECT_EQ(segment->bottomDivider()->geometry(), QRect(0, 43, 120, 1));

        const QImage image = renderOver(&host, backdrop);
        // Within the window the material shows the content beneath: only the tint shows.
        expectNear(image.pixelColor(60, 20), blend(row.style.tint.resolve(row.scheme), row.style.tintOpacity, backdrop));
        // With zero tolerance the divider has to cover the tint and the backdrop completely.
        expectNear(image.pixelColor(60, 43), row.style.divider.resolve(row.scheme), 0);
        // The hairline is one pixel: the row above it is the tint again.
        EXPECT_EQ(image.pixelColor(60, 42), image.pixelColor(60, 20));
    }
}

TEST(ShellHeaderStyleUiTest, PlainSegmentPaintsNothing)
{
    const QColor backdrop(12, 200, 90);
    QWidget host;
    auto* segment = new ShellHeaderSegment(ShellHeaderStyle::plain(), new QWidget, &host);
    host.resize(80, 44);
    segment->setGeometry(host.rect());
    EXPECT_EQ(segment->bottomDivider(), nullptr);
    const QImage image = renderOver(&host, backdrop);
    // Top, middle and bottom rows; 43 is where a divider would lie.
    for (int y : {0, 22, 43}) {
        EXPECT_EQ(image.pixelColor(40, y), backdrop) << y;
    }
}

TEST(ShellHeaderStyleUiTest, BehindWindowMaterialShowsTheCanvasInAnOpaqueWindow)
{
    // Nothing composites this window, so the desktop cannot show through: the canvas does.
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    auto* segment = new ShellHeaderSegment(ShellHeaderStyle::titlebar(), new QWidget, &host);
    host.resize(80, 44);
    segment->setGeometry(host.rect());
    // Red must leave no trace: the expected colour is the tint over the canvas, not over this
    // backdrop.
    const QImage image = renderOver(&host, QColor(255, 0, 0));
    const QColor canvas = ShellTheme::canvas().resolve(ShellColorScheme::dark);
    // The tint opacity is written out here and again below, not read from the style, so a change
    // to the titlebar tint strength has to be repeated in both places.
    expectNear(image.pixelColor(40, 20), blend(ShellTheme::headerTint().resolve(ShellColorScheme::dark), 0.035, canvas));
    // Switching the scheme repaints in the light values.
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
    const QImage light = renderOver(&host, QColor(255, 0, 0));
    expectNear(light.pixelColor(40, 20),
               blend(ShellTheme::headerTint().resolve(ShellColorScheme::light), 0.035,
                     ShellTheme::canvas().resolve(ShellColorScheme::light)));
}
