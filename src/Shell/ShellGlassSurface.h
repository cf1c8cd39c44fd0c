#pragma once

#include "Shell/ShellAppearance.h"

#include <QBrush>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace kestrova {

// A painted background of the window, a title strip, a panel or a terminal pane. What it paints is
// a function of its tone, the colour scheme and the shell appearance it is drawn in. It fills its
// geometry and ignores the mouse.
class ShellGlassSurface : public QWidget {
    Q_OBJECT
public:
    enum class Tone { window, toolbar, panel, terminal };

    // The layers, bottom first.
    struct Layers {
        // The material layer behind everything: only a window surface in the translucent presentation.
        std::optional<ShellEffectMaterial> effectMaterial;
        QColor base;
        QColor sheenWhite;
        QColor sheenAccent;
        QPainter::CompositionMode sheenMode = QPainter::CompositionMode_SourceOver;
        QColor overlay;

        bool operator==(const Layers&) const = default;
    };

    explicit ShellGlassSurface(Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    static Layers layers(Tone tone, ShellColorScheme scheme, const ShellAppearance& appearance, QColor accent);
    // The layers this surface paints now.
    Layers currentLayers() const;

    // Paints the layers over `area`, bottom first; `effect` is the colour standing in for the
    // material layer (transparent when there is none).
    static void paintLayers(QPainter& painter, const QRect& area, const Layers& layers, const QColor& effect,
                            const QBrush& sheen);
    // The same picture; a stack with an opaque bottom is painted as one gradient fill.
    static void paintFlattened(QPainter& painter, const QRect& area, const Layers& layers, const QColor& effect);
    // The layers over no effect as one translucent fill: over an opaque `backdrop` it gives the
    // picture the layers paint over it, and over colours near it one within a level or two (the
    // sheen's blend modes are not plain alpha blending; the error grows with the distance from
    // `backdrop` and the accent's saturation).
    static void paintOverBackdrop(QPainter& painter, const QRect& area, const Layers& layers, const QColor& backdrop);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The colour a terminal surface expects beneath it: the window's glass without its sheen, or
    // nothing when the window lets the desktop through.
    QColor expectedBackdrop(ShellColorScheme scheme, const ShellAppearance& appearance, const QColor& accent) const;

    // What the surface paints, worked out for one size and look.
    struct PaintCache {
        QSize size;
        ShellColorScheme scheme;
        ShellAppearance appearance;
        QColor accent;
        Layers layers;
        QColor effect;
        // The one fill the stack comes to, or none when its layers are painted one by one.
        std::optional<QBrush> fill;
    };

    Tone m_tone;
    std::optional<PaintCache> m_paint;
};

// A hairline, one pixel across its axis, in black (light scheme) or white (dark scheme) at the
// material's divider opacity. A horizontal divider runs left to right and is 1 pixel tall.
class ShellSurfaceDivider : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    explicit ShellSurfaceDivider(Axis axis, QWidget* parent = nullptr);

    Axis axis() const { return m_axis; }
    static QColor lineColor(ShellColorScheme scheme, const ShellAppearance& appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Axis m_axis;
};

} // namespace kestrova
