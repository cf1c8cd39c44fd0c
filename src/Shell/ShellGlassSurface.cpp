#include "Shell/ShellGlassSurface.h"

#include "Shell/ShellHeaderStyle.h"

#include <QGuiApplication>
#include <QLinearGradient>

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

void ShellGlassSurface::paintEvent(QPaintEvent*)
{
    const Layers layers = currentLayers();
    QPainter painter(this);
    const QRect area = rect();
    if (layers.effectMaterial.has_value()) {
        ShellVisualEffectBackground::paintLayer(painter, area, *layers.effectMaterial, ShellBlendingMode::behindWindow,
                                                this);
    }
    painter.fillRect(area, layers.base);
    // An opaque overlay hides the base and the sheen: skip them.
    if (layers.overlay.alpha() < 255) {
        QLinearGradient sheen(area.topLeft(), area.bottomRight());
        sheen.setColorAt(0.0, layers.sheenWhite);
        sheen.setColorAt(0.5, layers.sheenAccent);
        sheen.setColorAt(1.0, QColor(Qt::transparent));
        painter.setCompositionMode(layers.sheenMode);
        painter.fillRect(area, sheen);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.fillRect(area, layers.overlay);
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
    painter.fillRect(rect(), lineColor(ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this)));
}

} // namespace kestrova
