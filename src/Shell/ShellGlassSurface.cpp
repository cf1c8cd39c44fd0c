#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellBandedPaint.h"

#include "Shell/ShellHeaderStyle.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

ShellGlassSurface::ShellGlassSurface(Tone tone, QWidget* parent) : QWidget(parent), m_tone(tone)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShellGlassSurface::setTone(Tone tone)
{
    if (tone != m_tone) {
        m_tone = tone;
        m_paint.reset();
        update();
    }
}

ShellGlassSurface::Layers ShellGlassSurface::layers(Tone tone, ShellColorScheme scheme,
                                                    const ShellAppearance& appearance, QColor accent)
{
    const bool dark = scheme == ShellColorScheme::dark;
    const bool translucent = appearance.presentation == ShellSurfacePresentation::translucent;
    const ShellMaterial& material = appearance.material;
    const QColor schemeColor = material.solidColor(scheme);

    Layers result;
    if (translucent && tone == Tone::window) {
        result.effectMaterial = material.effectMaterial;
    }
    result.base = translucent ? withOpacity(schemeColor, tone == Tone::window ? 0.08 : 0.04) : schemeColor;
    result.sheenWhite = withOpacity(Qt::white, dark ? 0.018 : 0.12);
    result.sheenAccent = withOpacity(accent, 0.03);
    result.sheenMode = dark ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_Overlay;
    result.overlay = translucent
                         ? withOpacity(schemeColor, dark ? material.translucentDarkOverlay : material.translucentLightOverlay)
                         : schemeColor;
    return result;
}

ShellGlassSurface::Layers ShellGlassSurface::currentLayers() const
{
    return layers(m_tone, ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this),
                  QGuiApplication::palette().color(QPalette::Highlight));
}

namespace {

QLinearGradient sheenGradient(const QRect& area, const QColor& white, const QColor& accent, const QColor& end)
{
    QLinearGradient sheen(area.topLeft(), area.bottomRight());
    sheen.setColorAt(0.0, white);
    sheen.setColorAt(0.5, accent);
    sheen.setColorAt(1.0, end);
    return sheen;
}

// The colour of `layers` stacked over `effect` where the sheen is `sheen`.
QColor stackedColor(const ShellGlassSurface::Layers& layers, const QColor& effect, const QColor& sheen)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter pixelPainter(&pixel);
    ShellGlassSurface::paintLayers(pixelPainter, pixel.rect(), layers, effect, QBrush(sheen));
    pixelPainter.end();
    return pixel.pixelColor(0, 0);
}

// The one fill a stack over an opaque bottom layer comes to (see paintFlattened), or none when the
// stack's look depends on what lies beneath it.
std::optional<QBrush> flattenedBrush(const QRect& area, const ShellGlassSurface::Layers& layers, const QColor& effect)
{
    const QColor transparent(Qt::transparent);
    if (effect.alpha() != 255 && layers.base.alpha() != 255) {
        return std::nullopt;
    }
    const auto stacked = [&](const QColor& sheen) { return stackedColor(layers, effect, sheen); };
    if (layers.overlay.alpha() == 255) {
        return QBrush(stacked(transparent));
    }
    return QBrush(sheenGradient(area, stacked(layers.sheenWhite), stacked(layers.sheenAccent), stacked(transparent)));
}

// The translucent gradient that gives the stack's picture over an opaque `backdrop` (see paintOverBackdrop).
QBrush overBackdropBrush(const QRect& area, const ShellGlassSurface::Layers& layers, const QColor& backdrop)
{
    // Over a fixed opaque backdrop every layer's blend is linear in the sheen's colour, so the stack
    // is a gradient through its colours at the sheen's stops. Every layer composes alpha the same
    // way: the stack over nothing gives the coverage, the stack over the backdrop the colour, from
    // which the backdrop's share is taken out again.
    const QColor none(Qt::transparent);
    const QRgb under = backdrop.rgb();
    const auto stop = [&](const QColor& sheen) {
        const int alpha = stackedColor(layers, none, sheen).alpha();
        const QRgb over = stackedColor(layers, backdrop, sheen).rgb();
        const auto colour = [&](int value, int beneath) {
            return std::clamp(value - int(std::lround((255 - alpha) * beneath / 255.0)), 0, alpha);
        };
        return QColor::fromRgba(qUnpremultiply(qRgba(colour(qRed(over), qRed(under)), colour(qGreen(over), qGreen(under)),
                                                     colour(qBlue(over), qBlue(under)), alpha)));
    };
    return QBrush(sheenGradient(area, stop(layers.sheenWhite), stop(layers.sheenAccent), stop(none)));
}

} // namespace

void ShellGlassSurface::paintEvent(QPaintEvent* event)
{
    const ShellColorScheme scheme = ShellEnvironment::colorScheme(this);
    const ShellAppearance appearance = ShellEnvironment::appearance(this);
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    // What to paint is worked out once per size and look; a repaint (a keystroke's line in a view
    // over this surface) then fills only its own rectangles from it.
    const Layers layers = ShellGlassSurface::layers(m_tone, scheme, appearance, accent);
    const QColor effect = layers.effectMaterial.has_value()
                              ? ShellVisualEffectBackground::standInColor(*layers.effectMaterial,
                                                                          ShellBlendingMode::behindWindow, this)
                              : QColor(Qt::transparent);
    if (!m_paint || m_paint->size != size() || m_paint->scheme != scheme || m_paint->appearance != appearance
        || m_paint->accent != accent || m_paint->layers != layers || m_paint->effect != effect) {
        PaintCache paint{size(), scheme, appearance, accent, layers, effect, std::nullopt};
        // A terminal's surface is repainted under every frame a busy terminal draws, a panel's under
        // every frame of a fade over the window (the palette's backdrop). Over the window's opaque
        // glass their layers are painted as one translucent gradient instead of one by one.
        if ((m_tone == Tone::terminal || m_tone == Tone::panel) && effect.alpha() == 0
            && layers.base.alpha() != 255) {
            const QColor backdrop = expectedBackdrop(scheme, appearance, accent);
            if (backdrop.alpha() == 255) {
                paint.fill = overBackdropBrush(rect(), layers, backdrop);
            }
        }
        if (!paint.fill) {
            paint.fill = flattenedBrush(rect(), layers, paint.effect);
        }
        m_paint = std::move(paint);
    }
    QPainter painter(this);
    if (m_paint->fill) {
        for (const QRect& part : event->region()) {
            bandedpaint::fillRect(painter, part, *m_paint->fill);
        }
        return;
    }
    // Translucent layers over whatever lies beneath: painted one by one, in the repainted parts only.
    const QBrush sheen(sheenGradient(rect(), m_paint->layers.sheenWhite, m_paint->layers.sheenAccent, Qt::transparent));
    for (const QRect& part : event->region()) {
        paintLayers(painter, part, m_paint->layers, m_paint->effect, sheen);
    }
}

QColor ShellGlassSurface::expectedBackdrop(ShellColorScheme scheme, const ShellAppearance& appearance,
                                           const QColor& accent) const
{
    const Layers window = layers(Tone::window, scheme, appearance, accent);
    const QColor effect = window.effectMaterial.has_value()
                              ? ShellVisualEffectBackground::standInColor(*window.effectMaterial,
                                                                          ShellBlendingMode::behindWindow, this)
                              : QColor(Qt::transparent);
    if (effect.alpha() != 255 && window.base.alpha() != 255) {
        return QColor(Qt::transparent);
    }
    return stackedColor(window, effect, QColor(Qt::transparent));
}

void ShellGlassSurface::paintOverBackdrop(QPainter& painter, const QRect& area, const Layers& layers,
                                          const QColor& backdrop)
{
    bandedpaint::fillRect(painter, area, overBackdropBrush(area, layers, backdrop));
}

void ShellGlassSurface::paintLayers(QPainter& painter, const QRect& area, const Layers& layers, const QColor& effect,
                                    const QBrush& sheen)
{
    if (effect.alpha() != 0) {
        bandedpaint::fillRect(painter, area, effect);
    }
    bandedpaint::fillRect(painter, area, layers.base);
    // An opaque overlay hides the base and the sheen: skip them.
    if (layers.overlay.alpha() < 255) {
        painter.setCompositionMode(layers.sheenMode);
        bandedpaint::fillRect(painter, area, sheen);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    bandedpaint::fillRect(painter, area, layers.overlay);
}

// Over an opaque bottom layer the stack's result no longer depends on what lies beneath, and every
// layer above it blends linearly in the sheen's colour: the whole stack is one opaque gradient
// through the stacked colours of the sheen's stops. That is one plain fill instead of four passes,
// one of them in a blend mode without a fast path, which matters because whatever repaints over
// the surface (a terminal printing at full speed) repaints it too.
void ShellGlassSurface::paintFlattened(QPainter& painter, const QRect& area, const Layers& layers,
                                       const QColor& effect)
{
    if (const std::optional<QBrush> fill = flattenedBrush(area, layers, effect)) {
        bandedpaint::fillRect(painter, area, *fill);
        return;
    }
    paintLayers(painter, area, layers, effect, sheenGradient(area, layers.sheenWhite, layers.sheenAccent, Qt::transparent));
}

ShellSurfaceDivider::ShellSurfaceDivider(Axis axis, QWidget* parent) : QWidget(parent), m_axis(axis)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_axis == Axis::horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QColor ShellSurfaceDivider::lineColor(ShellColorScheme scheme, const ShellAppearance& appearance)
{
    return scheme == ShellColorScheme::dark ? withOpacity(Qt::white, appearance.material.dividerDarkOpacity)
                                            : withOpacity(Qt::black, appearance.material.dividerLightOpacity);
}

void ShellSurfaceDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    bandedpaint::fillRect(painter, rect(), lineColor(ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this)));
}

} // namespace kestrova
