/*
 * Builds the preset header looks and the widgets that paint them. A segment stacks a header
 * surface, the caller's content and a divider line; the surface in turn stacks an optional effect
 * layer under a tint layer. A style change runs down from the segment to its surface, which
 * creates, updates or deletes the child layers to match, and the segment then lays out its own
 * children. Colours are resolved against a widget at paint time, so the layers store theme colours
 * rather than final ones.
 */
#include "Shell/ShellHeaderStyle.h"

#include <QPainter>
#include <QResizeEvent>

namespace kestrova {

namespace {

// Fills its area with a theme colour at an opacity, resolved for the scheme it is drawn in.
class ThemeColorLayer : public QWidget {
public:
    ThemeColorLayer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setColor(const ShellThemeColor& color, double opacity)
    {
        if (color == m_color && opacity == m_opacity) {
            return;
        }
        m_color = color;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Resolved on each paint, not in setColor, so a repaint is enough to pick up another
        // colour scheme.
        QColor color = m_color.resolve(this);
        // The opacity scales the colour's own alpha instead of replacing it: a tint with alpha 0.5
        // at opacity 0.24 is painted at 0.12.
        color.setAlphaF(float(color.alphaF() * m_opacity));
        if (color.alpha() == 0) {
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), color);
    }

private:
    ShellThemeColor m_color;
    double m_opacity = 1;
};

} // namespace

ShellHeaderStyle ShellHeaderStyle::tinted(ShellEffectMaterial material, ShellBlendingMode blendingMode,
                                          double tintOpacity, bool showsBottomDivider)
{
    // The values are positional, so their order must follow the field order of ShellHeaderStyle.
    return ShellHeaderStyle{
        ShellTheme::headerHeight, material,           blendingMode, ShellTheme::headerTint(),
        tintOpacity,              ShellTheme::divider(), showsBottomDivider,
    };
}

ShellHeaderStyle ShellHeaderStyle::plain()
{
    // With no material and a tint opacity of 0, a surface in this style has no effect layer and
    // its tint layer paints nothing.
    return ShellHeaderStyle{
        ShellTheme::headerHeight, std::nullopt,          ShellBlendingMode::withinWindow, ShellTheme::clear(), 0,
        ShellTheme::divider(),    false,
    };
}

ShellHeaderStyle ShellHeaderStyle::toolbar()
{
    return tinted(ShellEffectMaterial::headerView, ShellBlendingMode::withinWindow, 0.18, true);
}

ShellHeaderStyle ShellHeaderStyle::titlebar()
{
    return tinted(ShellEffectMaterial::titlebar, ShellBlendingMode::behindWindow, 0.035, false);
}

ShellHeaderStyle ShellHeaderStyle::sidebar()
{
    return ShellHeaderStyle{
        ShellTheme::headerHeight, ShellEffectMaterial::sidebar, ShellBlendingMode::withinWindow, ShellTheme::sidebarTint(),
        0.24,                     ShellTheme::divider(),        true,
    };
}

ShellHeaderStyle ShellHeaderStyle::panel()
{
    return ShellHeaderStyle{
        ShellTheme::headerHeight, ShellEffectMaterial::headerView, ShellBlendingMode::withinWindow, ShellTheme::panelTint(),
        0.12,                     ShellTheme::divider(),           true,
    };
}

ShellVisualEffectBackground::ShellVisualEffectBackground(ShellEffectMaterial material, ShellBlendingMode blendingMode,
                                                         ShellEffectState state, QWidget* parent)
    : QWidget(parent), m_material(material), m_blendingMode(blendingMode), m_state(state)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShellVisualEffectBackground::setMaterial(ShellEffectMaterial material)
{
    if (material != m_material) {
        m_material = material;
        update();
    }
}

void ShellVisualEffectBackground::setBlendingMode(ShellBlendingMode blendingMode)
{
    if (blendingMode != m_blendingMode) {
        m_blendingMode = blendingMode;
        update();
    }
}

void ShellVisualEffectBackground::setState(ShellEffectState state)
{
    // No repaint is requested because painting does not read the state.
    m_state = state;
}

// The material has no influence on the result; only the blending mode and the widget's window
// decide it. ShellGlassSurface also uses this colour, and can flatten its layers into one fill
// when it is opaque.
QColor ShellVisualEffectBackground::standInColor(ShellEffectMaterial, ShellBlendingMode blendingMode,
                                                 const QWidget* widget)
{
    if (blendingMode == ShellBlendingMode::withinWindow) {
        return QColor(Qt::transparent);
    }
    // Behind the window: the desktop shows only through a window it composites.
    const QWidget* window = widget != nullptr ? widget->window() : nullptr;
    if (window != nullptr && window->testAttribute(Qt::WA_TranslucentBackground)) {
        return QColor(Qt::transparent);
    }
    // Also reached with a null widget, which is then passed on to resolve.
    return ShellTheme::canvas().resolve(widget);
}

void ShellVisualEffectBackground::paintLayer(QPainter& painter, const QRect& rect, ShellEffectMaterial material,
                                             ShellBlendingMode blendingMode, const QWidget* widget)
{
    const QColor color = standInColor(material, blendingMode, widget);
    if (color.alpha() != 0) {
        painter.fillRect(rect, color);
    }
}

void ShellVisualEffectBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLayer(painter, rect(), m_material, m_blendingMode, this);
}

ShellHeaderSurface::ShellHeaderSurface(const ShellHeaderStyle& style, QWidget* parent)
    : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must exist before applyStyle runs, which uses it without a null check.
    m_tintLayer = new ThemeColorLayer(this);
    applyStyle();
}

void ShellHeaderSurface::setStyle(const ShellHeaderStyle& style)
{
    if (style == m_style) {
        return;
    }
    m_style = style;
    applyStyle();
}

void ShellHeaderSurface::applyStyle()
{
    if (m_style.material.has_value()) {
        if (m_effect == nullptr) {
            m_effect = new ShellVisualEffectBackground(*m_style.material, m_style.blendingMode, ShellEffectState::active,
                                                       this);
            m_effect->setGeometry(rect());
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_effect->show();
        }
        // Updated in place on every style change.
        m_effect->setMaterial(*m_style.material);
        m_effect->setBlendingMode(m_style.blendingMode);
        m_effect->setState(ShellEffectState::active);
    } else if (m_effect != nullptr) {
        // The QPointer becomes null on deletion, so a later style with a material creates a fresh
        // layer.
        delete m_effect.data();
    }
    static_cast<ThemeColorLayer*>(m_tintLayer)->setColor(m_style.tint, m_style.tintOpacity);
    m_tintLayer->setGeometry(rect());
    // A newly created effect layer starts on top of its siblings, so the tint is raised above it
    // again.
    m_tintLayer->raise();
}

// Paints nothing itself; the child layers supply the whole picture.
void ShellHeaderSurface::paintEvent(QPaintEvent*) { }

void ShellHeaderSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_effect != nullptr) {
        m_effect->setGeometry(rect());
    }
    m_tintLayer->setGeometry(rect());
}

ShellHeaderSegment::ShellHeaderSegment(const ShellHeaderStyle& style, QWidget* content, QWidget* parent)
    : QWidget(parent), m_surface(new ShellHeaderSurface(style, this)), m_content(content)
{
    if (m_content != nullptr) {
        // Reparenting gives the segment ownership of the content and also hides it, hence the show
        // that follows. Content may be null.
        m_content->setParent(this);
        m_content->show();
    }
    // The surface already has this style and returns early; the call is needed for the divider and
    // the first layout.
    setStyle(style);
}

void ShellHeaderSegment::setStyle(const ShellHeaderStyle& style)
{
    m_surface->setStyle(style);
    if (style.showsBottomDivider) {
        if (m_divider == nullptr) {
            m_divider = new ThemeColorLayer(this);
            m_divider->show();
        }
        static_cast<ThemeColorLayer*>(m_divider.data())->setColor(style.divider, 1.0);
    } else if (m_divider != nullptr) {
        // Clears the QPointer too, so layoutChildren skips the divider and a later style can
        // create it again.
        delete m_divider.data();
    }
    layoutChildren();
}

void ShellHeaderSegment::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ShellHeaderSegment::layoutChildren()
{
    m_surface->setGeometry(rect());
    // Keeps the stacking order: surface at the bottom, content above it, divider raised to the
    // top. In a segment 44 pixels high the divider covers row 43.
    m_surface->lower();
    if (m_content != nullptr) {
        m_content->setGeometry(rect());
    }
    if (m_divider != nullptr) {
        // A hairline inside the segment's lower edge; it takes no room from the content.
        m_divider->setGeometry(0, height() - 1, width(), 1);
        m_divider->raise();
    }
}

} // namespace kestrova
