/*
 * Stores a shell appearance as a dynamic property on a widget and resolves it by walking up the
 * parents, so one value covers a whole subtree until a descendant sets its own. A change of the
 * resolved value notifies that subtree.
 */
#include "Shell/ShellAppearance.h"

#include <QWidget>

namespace kestrova {

namespace {

constexpr const char* appearanceProperty = "_kestrova_shellAppearance";

} // namespace

ShellMaterial ShellMaterial::standard()
{
    static const ShellMaterial material{
        ShellEffectMaterial::hudWindow,
        QColor::fromRgbF(0.92f, 0.93f, 0.96f, 1.0f),
        QColor::fromRgbF(0.055f, 0.058f, 0.075f, 1.0f),
        0.58,
        0.46,
        0.10,
        0.16,
    };
    return material;
}

ShellAppearance ShellAppearance::translucent()
{
    static const ShellAppearance appearance{ShellSurfacePresentation::translucent, ShellMaterial::standard()};
    return appearance;
}

ShellAppearance ShellAppearance::solid()
{
    static const ShellAppearance appearance{ShellSurfacePresentation::solid, ShellMaterial::standard()};
    return appearance;
}

namespace ShellEnvironment {

ShellAppearance appearance(const QWidget* widget)
{
    // The nearest value wins: with solid on a window and translucent on a panel inside it, the
    // panel's children get translucent. A null widget skips the loop and gets the default.
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        const QVariant value = current->property(appearanceProperty);
        if (value.isValid()) {
            return value.value<ShellAppearance>();
        }
    }
    return ShellAppearance::translucent();
}

void setAppearance(QWidget* widget, const ShellAppearance& value)
{
    if (widget == nullptr) {
        return;
    }
    // Read before the write, or the new value would be compared with itself. Setting solid under a
    // solid parent notifies nobody, yet is still stored, so the widget stays solid if the parent
    // changes later.
    const bool unchanged = appearance(widget) == value;
    widget->setProperty(appearanceProperty, QVariant::fromValue(value));
    if (!unchanged) {
        ShellEnvironment::notifySubtree(widget);
    }
}

void setThemeMode(QWidget* widget, ShellThemeMode mode)
{
    switch (mode) {
    case ShellThemeMode::system:
        setPreferredColorScheme(widget, std::nullopt);
        break;
    case ShellThemeMode::light:
        setPreferredColorScheme(widget, ShellColorScheme::light);
        break;
    case ShellThemeMode::dark:
        setPreferredColorScheme(widget, ShellColorScheme::dark);
        break;
    }
}

} // namespace ShellEnvironment

} // namespace kestrova
