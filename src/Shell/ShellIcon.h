#pragma once

#include <QColor>
#include <QHash>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>

class QImage;
class QPainter;
class QRectF;
class QSvgRenderer;

namespace kestrova {

// The icons of the window's chrome buttons. Each has three names: its raw value, its name in the
// chrome icon set and the name of the symbol that stands in when the icon set lacks it. Equality
// and hashing follow the raw value.
class ShellIcon {
public:
    enum Case { back, forward, folder, layout, panelBottom, panelLeft, panelRight, search, settings, splitDown, splitRight };

    constexpr ShellIcon(Case value) : m_case(value) { }

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    QString iconSetName() const;
    QString systemSymbolName() const;

    // Exact, case-sensitive match against the raw values.
    static std::optional<ShellIcon> fromRawValue(QStringView rawValue);
    // Lenient: accepts the symbol name, the icon-set name and, for a few icons, an older alias
    // ("gear" for settings). Case-sensitive; anything else gives no icon.
    static std::optional<ShellIcon> named(QStringView name);

    static const std::array<ShellIcon, 11>& allCases();

    constexpr bool operator==(const ShellIcon&) const = default;

private:
    Case m_case;
};

size_t qHash(ShellIcon icon, size_t seed = 0);

// A monochrome picture: only its shape (the alpha of the drawing) counts, and it is painted in the
// colour the view asks for. Copies share one parsed drawing. Main thread only.
class ShellTemplateImage {
public:
    ShellTemplateImage() = default;

    bool isNull() const { return m_renderer == nullptr; }

    // The name the image was found under.
    const QString& name() const { return m_name; }
    // Whether it came from the symbol stand-ins rather than the chrome icon set.
    bool isSystemSymbol() const { return m_isSystemSymbol; }

    // Points the image is drawn at; the drawing is scaled to fit, keeping its aspect ratio.
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) { m_size = size; }

    // For a symbol image: the text assistive technology reads for it.
    const QString& accessibilityDescription() const { return m_accessibilityDescription; }
    void setAccessibilityDescription(const QString& text) { m_accessibilityDescription = text; }

    // Paints the shape in `color`, fitted and centred in `target`.
    void paint(QPainter& painter, const QRectF& target, QColor color) const;
    // The shape in `color` on a transparent image of `size` device pixels.
    QImage render(QSize size, QColor color) const;

private:
    friend class ShellIconSet;

    std::shared_ptr<QSvgRenderer> m_renderer;
    QString m_name;
    bool m_isSystemSymbol = false;
    QSizeF m_size;
    QString m_accessibilityDescription;
};

// Images addressed by name: a table from name to SVG file. It gives the image of a name in the
// table, or nothing for any other name and for a file that cannot be read as SVG. Each file is
// parsed once, on first use. Main thread only.
class ShellIconSet {
public:
    enum class Kind { chromeIcons, systemSymbols };

    ShellIconSet(Kind kind, QHash<QString, QString> files);

    std::optional<ShellTemplateImage> image(const QString& name) const;
    const QHash<QString, QString>& files() const { return m_files; }
    Kind kind() const { return m_kind; }

    // The chrome icon set, addressed by the icons' icon-set names.
    static const ShellIconSet& chromeIcons();
    // Stand-ins for the platform symbols the views name: every `ShellIcon` symbol name plus the
    // symbols of the toolbars' and tab strips' other controls.
    static const ShellIconSet& systemSymbols();

private:
    Kind m_kind;
    QHash<QString, QString> m_files;
    mutable QHash<QString, std::shared_ptr<QSvgRenderer>> m_parsed;
};

// The image of a chrome button: the icon set's image of `icon.iconSetName()` at 13 × 13, else the
// stand-in symbol of `icon.systemSymbolName()` at 13 points with `description` as its accessibility
// description, else nothing.
std::optional<ShellTemplateImage> makeChromeIconImage(ShellIcon icon, const QString& description,
                                                      const ShellIconSet& iconSet = ShellIconSet::chromeIcons(),
                                                      const ShellIconSet& symbols = ShellIconSet::systemSymbols());

} // namespace kestrova
