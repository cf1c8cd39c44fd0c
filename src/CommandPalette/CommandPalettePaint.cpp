/*
 * Supplies the palette's drawing code with colours, fonts, symbols and capsules. The palette's own
 * colour pairs are built on first use and kept, while the choice between the dark and the light
 * half is made at each call from the widget passed in. The selection colours and the backdrop take
 * no widget, so they are the same under both schemes. Measuring and painting a capsule go through
 * one size function, so a caller can reserve room before drawing.
 */
#include "CommandPalette/CommandPalettePaint.h"

#include "Shell/ShellAppearance.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellIcon.h"
#include "Shell/ShellTheme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace kestrova::CommandPalettePaint {

namespace {

// Equal red, green and blue: 255 gives white, 0 black. The opacity runs from 0 to 1.
QColor gray(int value, double opacity)
{
    QColor color(value, value, value);
    color.setAlphaF(float(opacity));
    return color;
}

const ShellThemeColor& paletteStroke()
{
    // The dark scheme's colour comes first, the light scheme's second; swapping them would put
    // white on a light panel.
    static const ShellThemeColor color(gray(255, 0.16), gray(0, 0.12));
    return color;
}

const ShellThemeColor& paletteSubtleFill()
{
    static const ShellThemeColor color(gray(255, 0.08), gray(0, 0.05));
    return color;
}

const QColor& paletteSelectionFill()
{
    // The accent is resolved once, for the light scheme, and its alpha replaced. Since the result
    // is kept for the life of the program, callers get the same colour whatever scheme their
    // widget is drawn in.
    static const QColor color = [] {
        QColor accent = ShellTheme::accent().resolve(ShellColorScheme::light);
        accent.setAlphaF(0.22f);
        return accent;
    }();
    return color;
}

const QColor& paletteSelectionStroke()
{
    static const QColor color = [] {
        QColor accent = ShellTheme::accent().resolve(ShellColorScheme::light);
        accent.setAlphaF(0.42f);
        return accent;
    }();
    return color;
}

const ShellThemeColor& tertiary()
{
    static const ShellThemeColor color(gray(255, 0.34), gray(0, 0.32));
    return color;
}

const ShellThemeColor& blue()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x0A84FF, 0x007AFF);
    return color;
}

const ShellThemeColor& purple()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0xBF5AF2, 0xAF52DE);
    return color;
}

const ShellThemeColor& orange()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0xFF9F0A, 0xFF9500);
    return color;
}

constexpr int kCapsulePixelSize = 9;
constexpr double kCapsuleVerticalPadding = 2;
constexpr double kCapsuleRadius = 4;

} // namespace

QColor stroke(const QWidget* widget)
{
    return paletteStroke().resolve(widget);
}

QColor subtleFill(const QWidget* widget)
{
    return paletteSubtleFill().resolve(widget);
}

QColor selectionFill()
{
    return paletteSelectionFill();
}

QColor selectionStroke()
{
    return paletteSelectionStroke();
}

QColor backdrop()
{
    return gray(0, 0.24);
}

QColor primaryText(const QWidget* widget)
{
    return ShellTheme::primaryText().resolve(widget);
}

QColor secondaryText(const QWidget* widget)
{
    return ShellTheme::secondaryText().resolve(widget);
}

QColor tertiaryText(const QWidget* widget)
{
    return tertiary().resolve(widget);
}

QColor kindColor(CommandPaletteItemKind kind, const QWidget* widget)
{
    switch (kind) {
    case CommandPaletteItemKind::symbol:
        return purple().resolve(widget);
    case CommandPaletteItemKind::command:
        return orange().resolve(widget);
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumerators, so there is a colour on every path.
    case CommandPaletteItemKind::file:
        break;
    }
    return blue().resolve(widget);
}

void paintPanelSurface(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget)
{
    const ShellColorScheme scheme = ShellEnvironment::colorScheme(widget);
    const ShellAppearance appearance = ShellEnvironment::appearance(widget);
    const ShellGlassSurface::Layers layers = ShellGlassSurface::layers(
        ShellGlassSurface::Tone::panel, scheme, appearance, QGuiApplication::palette().color(QPalette::Highlight));
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // The clip and the composition mode set below must not leak into what the caller paints next.
    painter.save();
    painter.setClipPath(shape);
    // The panel floats over content that the window does not blur: it stays opaque so that the rows
    // read cleanly, with the material's sheen over it.
    painter.fillRect(rect, appearance.material.solidColor(scheme));
    QLinearGradient sheen(rect.topLeft(), rect.bottomRight());
    // The white half of the glass sheen only: its accent band reads as a streak across a panel this
    // size.
    sheen.setColorAt(0.0, layers.sheenWhite);
    sheen.setColorAt(1.0, QColor(Qt::transparent));
    // Set only after the opaque fill: the mode is meant for the sheen, and the fill has to cover
    // what lies beneath.
    painter.setCompositionMode(layers.sheenMode);
    painter.fillRect(rect, sheen);
    painter.restore();
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

bool hasSymbol(const QString& name)
{
    // The same lookup as in paintSymbol, so the answer is true exactly when that function has an
    // image to paint.
    return ShellIconSet::systemSymbols().image(name).has_value();
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& frame, double size, const QColor& color)
{
    const std::optional<ShellTemplateImage> image = ShellIconSet::systemSymbols().image(name);
    if (!image) {
        return;
    }
    // The drawings leave a margin of 2 in 24 on each side: scale so the shape itself is `size` across.
    const double drawn = size * 24.0 / 20.0;
    // Centred on the frame, whose own size does not limit the drawing. A size of 13 gives 15.6
    // across, so in a frame 28 wide the image starts 6.2 from the left edge.
    const QRectF target(frame.center().x() - drawn / 2, frame.center().y() - drawn / 2, drawn, drawn);
    image->paint(painter, target, color);
}

QSizeF capsuleSize(const QString& text, double horizontalPadding)
{
    // Must be the font paintCapsule draws with, or the box would no longer fit its text. A text 10
    // wide with a padding of 5 gives a width of 20.
    const QFontMetricsF metrics(font(kCapsulePixelSize, QFont::DemiBold));
    return QSizeF(metrics.horizontalAdvance(text) + 2 * horizontalPadding,
                  metrics.height() + 2 * kCapsuleVerticalPadding);
}

QRectF paintCapsule(QPainter& painter, double left, double middle, const QString& text, double horizontalPadding,
                    const QWidget* widget)
{
    const QSizeF size = capsuleSize(text, horizontalPadding);
    // `middle` is a vertical position: the box reaches half its height above and below it.
    const QRectF box(left, middle - size.height() / 2, size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(subtleFill(widget));
    painter.drawRoundedRect(box, kCapsuleRadius, kCapsuleRadius);
    painter.setFont(font(kCapsulePixelSize, QFont::DemiBold));
    // The pen was off for the box, so that it has no outline; the text needs one again.
    painter.setPen(secondaryText(widget));
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
    painter.restore();
    return box;
}

} // namespace kestrova::CommandPalettePaint
