#pragma once

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellHeaderStyle.h"
#include "Shell/ShellTheme.h"
#include "ShellDomain/ShellSurfacePresentation.h"
#include "ShellDomain/ShellThemeMode.h"

#include <QColor>
#include <QMetaType>

class QWidget;

namespace kestrova {

// The window shell's view module.
struct Shell {
    static constexpr const char* version = "0.1.0";
    Shell() = delete;
};

// The colours and opacities of one appearance.
struct ShellMaterial {
    ShellEffectMaterial effectMaterial = ShellEffectMaterial::hudWindow;
    QColor solidLightColor;
    QColor solidDarkColor;
    double translucentLightOverlay = 0;
    double translucentDarkOverlay = 0;
    double dividerLightOpacity = 0;
    double dividerDarkOpacity = 0;

    bool operator==(const ShellMaterial&) const = default;

    // The one material the shell ships.
    static ShellMaterial standard();

    QColor solidColor(ShellColorScheme scheme) const
    {
        return scheme == ShellColorScheme::dark ? solidDarkColor : solidLightColor;
    }
};

// How surfaces are presented (translucent or solid) and with which material.
struct ShellAppearance {
    ShellSurfacePresentation presentation = ShellSurfacePresentation::translucent;
    ShellMaterial material = ShellMaterial::standard();

    bool operator==(const ShellAppearance&) const = default;

    static ShellAppearance translucent();
    static ShellAppearance solid();
};

// The values a widget subtree is drawn with: the shell appearance and the colour scheme. Each is
// set on a widget and read by every descendant; a subtree without one reads the default (the
// translucent appearance; the desktop's colour scheme).
namespace ShellEnvironment {

// The nearest appearance set on the widget or an ancestor, else ShellAppearance::translucent().
ShellAppearance appearance(const QWidget* widget);
// Applies the appearance to the widget's subtree. Setting a value equal to the one the subtree
// already reads changes nothing and repaints nothing.
void setAppearance(QWidget* widget, const ShellAppearance& appearance);

// `system` clears the preference (the subtree follows the desktop); `light` and `dark` fix it.
void setThemeMode(QWidget* widget, ShellThemeMode mode);

} // namespace ShellEnvironment

} // namespace kestrova

Q_DECLARE_METATYPE(kestrova::ShellAppearance)
