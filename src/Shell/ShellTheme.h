#pragma once

#include <QColor>

class QWidget;

namespace kestrova {

// The two colour schemes a window is drawn in.
enum class ShellColorScheme { light, dark };

// A colour that resolves to one value in the dark scheme and another in the light scheme. A fixed
// colour has the same value in both.
class ShellThemeColor {
public:
    ShellThemeColor() = default;
    ShellThemeColor(QColor dark, QColor light) : m_dark(dark), m_light(light) { }
    static ShellThemeColor fixed(QColor color) { return ShellThemeColor(color, color); }
    // A pair of opaque 24-bit RGB values, 0xRRGGBB.
    static ShellThemeColor fromRgb(quint32 dark, quint32 light);

    QColor resolve(ShellColorScheme scheme) const { return scheme == ShellColorScheme::dark ? m_dark : m_light; }
    // Resolves for the scheme the widget is drawn in (see ShellEnvironment).
    QColor resolve(const QWidget* widget) const;

    QColor dark() const { return m_dark; }
    QColor light() const { return m_light; }
    bool isDynamic() const { return m_dark != m_light; }

    bool operator==(const ShellThemeColor&) const = default;

private:
    QColor m_dark;
    QColor m_light;
};

// The window's palette of named colours. Each accessor hands out the same process-wide instance
// on every call, created on first use.
namespace ShellTheme {

const ShellThemeColor& canvas();
const ShellThemeColor& clear();
const ShellThemeColor& headerTint();
const ShellThemeColor& pillFill();
const ShellThemeColor& sidebarTint();
const ShellThemeColor& raisedSurface();
const ShellThemeColor& panelTint();
const ShellThemeColor& divider();
// Label colours: text in the scheme's foreground at the opacity of primary and secondary labels.
const ShellThemeColor& primaryText();
const ShellThemeColor& secondaryText();
const ShellThemeColor& accent();

// `canvas` when opaque, else `clear`.
const ShellThemeColor& canvas(bool opaque);

inline constexpr double headerHeight = 44.0;

} // namespace ShellTheme

} // namespace kestrova
