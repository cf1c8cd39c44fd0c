#pragma once

#include "Shell/ShellTheme.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestrova {

// The look of a visual-effect layer. The raw values are the material numbers of the desktop
// toolkit these surfaces were first designed for; they are kept so stored values stay comparable.
enum class ShellEffectMaterial : int {
    titlebar = 3,
    sidebar = 7,
    headerView = 10,
    hudWindow = 13,
};

// Whether a visual-effect layer shows what lies behind the window or the window's own content.
enum class ShellBlendingMode { behindWindow, withinWindow };

enum class ShellEffectState { followsWindowActiveState, active, inactive };

// The look of one header bar: height, optional visual-effect material, tint and bottom divider.
struct ShellHeaderStyle {
    double height = ShellTheme::headerHeight;
    std::optional<ShellEffectMaterial> material;
    ShellBlendingMode blendingMode = ShellBlendingMode::withinWindow;
    ShellThemeColor tint;
    double tintOpacity = 0;
    ShellThemeColor divider;
    bool showsBottomDivider = false;

    bool operator==(const ShellHeaderStyle&) const = default;

    // A 44-high style over a material, tinted with the header tint, with the theme's divider.
    static ShellHeaderStyle tinted(ShellEffectMaterial material, ShellBlendingMode blendingMode, double tintOpacity,
                                   bool showsBottomDivider);

    static ShellHeaderStyle plain();
    static ShellHeaderStyle toolbar();
    static ShellHeaderStyle titlebar();
    static ShellHeaderStyle sidebar();
    static ShellHeaderStyle panel();
};

// A visual-effect layer. There is no blur here: a layer that blends behind the window shows the
// desktop through a window that the desktop composites, and the opaque canvas colour of the
// scheme through one it does not; a layer that blends within the window leaves the window's own
// content showing. The layer ignores the mouse.
class ShellVisualEffectBackground : public QWidget {
    Q_OBJECT
public:
    ShellVisualEffectBackground(ShellEffectMaterial material, ShellBlendingMode blendingMode, ShellEffectState state,
                                QWidget* parent = nullptr);

    ShellEffectMaterial material() const { return m_material; }
    ShellBlendingMode blendingMode() const { return m_blendingMode; }
    ShellEffectState state() const { return m_state; }
    bool isEmphasized() const { return false; }

    void setMaterial(ShellEffectMaterial material);
    void setBlendingMode(ShellBlendingMode blendingMode);
    void setState(ShellEffectState state);

    // The colour the layer paints over `widget`'s area; transparent when it lets what lies
    // underneath show.
    static QColor standInColor(ShellEffectMaterial material, ShellBlendingMode blendingMode, const QWidget* widget);
    static void paintLayer(QPainter& painter, const QRect& rect, ShellEffectMaterial material,
                           ShellBlendingMode blendingMode, const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellEffectMaterial m_material;
    ShellBlendingMode m_blendingMode;
    ShellEffectState m_state;
};

// Paints a header style's background: the material layer (when the style has one) and the tint
// at the style's opacity. Fills whatever geometry it is given.
class ShellHeaderSurface : public QWidget {
    Q_OBJECT
public:
    explicit ShellHeaderSurface(const ShellHeaderStyle& style, QWidget* parent = nullptr);

    const ShellHeaderStyle& style() const { return m_style; }
    void setStyle(const ShellHeaderStyle& style);

    // The material layer, present only while the style has a material.
    ShellVisualEffectBackground* effectBackground() const { return m_effect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStyle();

    ShellHeaderStyle m_style;
    QPointer<ShellVisualEffectBackground> m_effect;
    QWidget* m_tintLayer = nullptr;
};

// Content on a header surface, with the style's 1-pixel bottom divider drawn over its lower edge.
// The content fills the segment.
class ShellHeaderSegment : public QWidget {
    Q_OBJECT
public:
    ShellHeaderSegment(const ShellHeaderStyle& style, QWidget* content, QWidget* parent = nullptr);

    const ShellHeaderStyle& style() const { return m_surface->style(); }
    void setStyle(const ShellHeaderStyle& style);
    QWidget* content() const { return m_content; }
    ShellHeaderSurface* surface() const { return m_surface; }
    // The bottom divider, present only while the style shows it.
    QWidget* bottomDivider() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    ShellHeaderSurface* m_surface;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_divider;
};

} // namespace kestrova
