/*
 * Turns icon names into tinted pictures drawn from SVG resources. An icon value indexes a table of
 * names, an icon set maps one of those names to a resource path and parses the file on first
 * request, and the resulting image shares that parsed drawing with the set. Painting goes through
 * a process-wide cache of rendered pixels keyed by drawing, so a repeated paint at the same size,
 * colour and pixel ratio only copies an image. Both the sets' parse tables and the pixel cache
 * change without locking, even from const methods, which is why everything has to stay on one
 * thread.
 */
#include "Shell/ShellIcon.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QRgba64>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <cmath>

namespace kestrova {

namespace {

// The strings are plain ASCII literals with static lifetime, so rows can be constexpr and are
// turned into QString only when asked for.
struct IconNames {
    const char* rawValue;
    const char* iconSetName;
    const char* systemSymbolName;
};

// In case order.
constexpr IconNames iconNames[] = {
    {"chevron-left", "chevron-left", "chevron.left"},
    {"chevron-right", "chevron-right", "chevron.right"},
    {"folder", "folder", "folder"},
    {"layout-panel-left", "layout-panel-left", "rectangle.3.group"},
    {"panel-bottom", "panel-bottom", "dock.rectangle"},
    {"panel-left", "panel-left", "sidebar.left"},
    {"panel-right", "panel-right", "sidebar.right"},
    {"magnifyingglass", "search", "magnifyingglass"},
    {"settings", "settings", "gearshape"},
    {"rows-2", "rows-2", "rectangle.split.1x2"},
    {"columns-2", "columns-2", "rectangle.split.2x1"},
};

// The enum value is used directly as the array index, with no bounds check. A new case therefore
// needs its row at the same position in iconNames, and an entry in allCases(), whose array length
// is fixed at 11. For example, search is the eighth enumerator, value 7, and reads the row that
// starts with "magnifyingglass".
const IconNames& namesOf(ShellIcon icon)
{
    return iconNames[icon.value()];
}

const QString resourceFolder = QStringLiteral(":/kestrova/icons/chrome/");

// Expands short file names to full resource paths, so "folder.svg" becomes
// ":/kestrova/icons/chrome/folder.svg". If a name occurs in two rows, the later row replaces the
// earlier one.
QHash<QString, QString> resourceTable(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    QHash<QString, QString> table;
    for (const auto& [name, file] : rows) {
        table.insert(QString::fromLatin1(name), resourceFolder + QString::fromLatin1(file));
    }
    return table;
}

} // namespace

QString ShellIcon::rawValue() const
{
    return QString::fromLatin1(namesOf(*this).rawValue);
}

QString ShellIcon::iconSetName() const
{
    return QString::fromLatin1(namesOf(*this).iconSetName);
}

QString ShellIcon::systemSymbolName() const
{
    return QString::fromLatin1(namesOf(*this).systemSymbolName);
}

// A linear scan over the eleven cases. It compares raw values only, so "search" finds nothing here
// although named() accepts it: the raw value of that icon is "magnifyingglass".
std::optional<ShellIcon> ShellIcon::fromRawValue(QStringView rawValue)
{
    for (ShellIcon icon : allCases()) {
        if (rawValue == QLatin1String(namesOf(icon).rawValue)) {
            return icon;
        }
    }
    return std::nullopt;
}

std::optional<ShellIcon> ShellIcon::named(QStringView name)
{
    // The alias is tested first because "gear" occurs in no row of the table; the symbol name
    // there is "gearshape".
    if (name == u"gear") {
        return ShellIcon(settings);
    }
    // An icon matches on either name, and the first match in case order wins. No name belongs to
    // two different icons at present, so the order has no effect until a new row introduces such a
    // clash.
    for (ShellIcon icon : allCases()) {
        const IconNames& names = namesOf(icon);
        if (name == QLatin1String(names.systemSymbolName) || name == QLatin1String(names.iconSetName)) {
            return icon;
        }
    }
    return std::nullopt;
}

const std::array<ShellIcon, 11>& ShellIcon::allCases()
{
    // Lists the cases in enum order. Both lookups walk this array, so a case left out of it could
    // not be found by name.
    static const std::array<ShellIcon, 11> cases = {back,     forward,  folder,    layout,     panelBottom, panelLeft,
                                                    panelRight, search, settings, splitDown, splitRight};
    return cases;
}

// Raw values differ between icons, so hashing the string agrees with the equality operator, which
// compares the enum value.
size_t qHash(ShellIcon icon, size_t seed)
{
    return qHash(icon.rawValue(), seed);
}

namespace {

// The images a drawing was rendered to, by size, colour and pixel ratio: a row icon is painted on
// every repaint of its row, and rendering the drawing costs far more than copying the pixels. Kept
// per drawing; an entry whose drawing has gone (its address reused by another) starts over.
struct RenderedImages {
    // The ratio is part of the key because equal pixel sizes can stand for different sizes in
    // points: 13 points at ratio 2 and 26 points at ratio 1 both need 26 pixels, but the stored
    // images carry different pixel ratios and would be drawn at different sizes.
    struct Key {
        QSize size;
        QRgba64 color;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    // Weak, so that the cache does not keep a drawing alive after its last image and icon set are
    // gone.
    std::weak_ptr<QSvgRenderer> drawing;
    QList<std::pair<Key, QImage>> images;
};

// Enough for every size and colour one drawing is shown in at a time (a few schemes, states and pixel ratios).
constexpr qsizetype kRenderedImagesPerDrawing = 16;

// One table for the whole process, created on first use. The raw pointer serves only as a key and
// is not dereferenced through this table.
QHash<const QSvgRenderer*, RenderedImages>& renderedImages()
{
    static QHash<const QSvgRenderer*, RenderedImages> images;
    return images;
}

} // namespace

void ShellTemplateImage::paint(QPainter& painter, const QRectF& target, QColor color) const
{
    if (isNull() || target.isEmpty()) {
        return;
    }
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounds up so that a fractional size still gets enough pixels: 13 points at ratio 1.5 is
    // 19.5, which becomes 20 pixels.
    const QSize pixels(qCeil(target.width() * ratio), qCeil(target.height() * ratio));
    // The lookup inserts an empty entry for a drawing not seen before. The reference stays usable
    // below because render() does not touch this table; an insertion there could move the entries.
    RenderedImages& rendered = renderedImages()[m_renderer.get()];
    // True for a fresh entry, whose weak pointer is empty, and for an entry left by a destroyed
    // drawing at the same address. In both cases the entry is bound to the current drawing and old
    // pixels are dropped, so one icon cannot show another's picture.
    if (rendered.drawing.lock() != m_renderer) {
        rendered.drawing = m_renderer;
        rendered.images.clear();
    }
    const RenderedImages::Key key{pixels, color.rgba64(), ratio};
    for (const auto& [seen, image] : rendered.images) {
        if (seen == key) {
            painter.drawImage(target.topLeft(), image);
            return;
        }
    }
    QImage image = render(pixels, color);
    // Has to be set before the image is stored and drawn: it makes 26 pixels at ratio 2 cover 13
    // points instead of 26.
    image.setDevicePixelRatio(ratio);
    // Makes room by dropping the oldest entry. Hits do not move an entry to the back, so the order
    // is that of rendering, not of last use.
    if (rendered.images.size() >= kRenderedImagesPerDrawing) {
        rendered.images.removeFirst();
    }
    rendered.images.append({key, image});
    painter.drawImage(target.topLeft(), image);
}

QImage ShellTemplateImage::render(QSize size, QColor color) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. The fill also matters for the tinting below, which
    // relies on alpha being zero wherever the drawing leaves nothing.
    image.fill(Qt::transparent);
    if (isNull() || size.isEmpty()) {
        return image;
    }
    // Fit the drawing's view box into the image, centred.
    QSizeF drawing = m_renderer->viewBoxF().size();
    // A drawing without a usable view box falls back to the renderer's default size, since an
    // empty size has no aspect ratio to keep.
    if (drawing.isEmpty()) {
        drawing = QSizeF(m_renderer->defaultSize());
    }
    // Example: a 24 × 12 view box in a 26 × 26 image scales to 26 × 13, and the bounds start at y
    // = (26 - 13) / 2 = 6.5.
    QSizeF fitted = drawing.scaled(QSizeF(size), Qt::KeepAspectRatio);
    const QRectF bounds(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&painter, bounds);
    // Only the shape counts: replace every colour of the drawing with the requested one.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the fill by the alpha already in the image. A pixel half covered by an
    // antialiased edge ends up half as opaque as the requested colour, and empty pixels stay
    // empty.
    painter.fillRect(image.rect(), color);
    return image;
}

ShellIconSet::ShellIconSet(Kind kind, QHash<QString, QString> files) : m_kind(kind), m_files(std::move(files)) { }

// Looks in two tables: m_files decides whether the name is known at all, m_parsed holds the result
// of the first load. The caller gets its own image object, so setting its size or description
// leaves the set unchanged, while the drawing itself is shared.
std::optional<ShellTemplateImage> ShellIconSet::image(const QString& name) const
{
    const auto file = m_files.constFind(name);
    if (file == m_files.constEnd()) {
        return std::nullopt;
    }
    auto parsed = m_parsed.constFind(name);
    if (parsed == m_parsed.constEnd()) {
        // Stays null if the file does not open or does not parse, and that null is stored as the
        // remembered failure.
        std::shared_ptr<QSvgRenderer> renderer;
        QFile source(*file);
        if (source.open(QIODevice::ReadOnly)) {
            auto candidate = std::make_shared<QSvgRenderer>(source.readAll());
            if (candidate->isValid()) {
                renderer = std::move(candidate);
            }
        }
        // A file that cannot be read stays absent; it is not read again.
        parsed = m_parsed.insert(name, renderer);
    }
    if (*parsed == nullptr) {
        return std::nullopt;
    }
    ShellTemplateImage image;
    image.m_renderer = *parsed;
    image.m_name = name;
    image.m_isSystemSymbol = m_kind == Kind::systemSymbols;
    // The drawing's own size is only the starting value; makeChromeIconImage() overrides it.
    image.m_size = QSizeF((*parsed)->defaultSize());
    return image;
}

// The keys must equal the iconSetName column of iconNames, while file names are free to differ, as
// with "panel-bottom" and layout-bottombar.svg. A key that does not match makes the button fall
// back to its symbol.
const ShellIconSet& ShellIconSet::chromeIcons()
{
    static const ShellIconSet set(Kind::chromeIcons, resourceTable({
                                                         {"chevron-left", "chevron-left.svg"},
                                                         {"chevron-right", "chevron-right.svg"},
                                                         {"folder", "folder.svg"},
                                                         {"layout-panel-left", "layout-panel-left.svg"},
                                                         {"panel-bottom", "layout-bottombar.svg"},
                                                         {"panel-left", "layout-sidebar.svg"},
                                                         {"panel-right", "layout-sidebar-right.svg"},
                                                         {"search", "search.svg"},
                                                         {"settings", "settings.svg"},
                                                         {"rows-2", "layout-rows.svg"},
                                                         {"columns-2", "layout-columns.svg"},
                                                     }));
    return set;
}

// Covers the systemSymbolName column of iconNames and adds further symbols that have no ShellIcon
// case. This set parses its files separately from chromeIcons(), even where both name the same
// SVG.
const ShellIconSet& ShellIconSet::systemSymbols()
{
    static const ShellIconSet set(Kind::systemSymbols, resourceTable({
                                                           {"chevron.left", "chevron-left.svg"},
                                                           {"chevron.right", "chevron-right.svg"},
                                                           {"folder", "folder.svg"},
                                                           {"rectangle.3.group", "layout.svg"},
                                                           {"dock.rectangle", "layout-bottombar.svg"},
                                                           {"sidebar.left", "layout-sidebar.svg"},
                                                           {"sidebar.right", "layout-sidebar-right.svg"},
                                                           {"magnifyingglass", "search.svg"},
                                                           {"gearshape", "settings.svg"},
                                                           {"rectangle.split.1x2", "layout-rows.svg"},
                                                           {"rectangle.split.2x1", "layout-columns.svg"},
                                                           // The toolbar pill, the update button and the tab strips.
                                                           {"square.grid.2x2", "layout-grid.svg"},
                                                           {"arrow.down.circle.fill", "circle-arrow-down-filled.svg"},
                                                           {"exclamationmark.triangle.fill", "alert-triangle-filled.svg"},
                                                           {"plus", "plus.svg"},
                                                           {"terminal", "terminal-2.svg"},
                                                           {"terminal.fill", "terminal-2-filled.svg"},
                                                           {"xmark", "x.svg"},
                                                           {"xmark.circle.fill", "circle-x-filled.svg"},
                                                           // The command palette: its modes, empty state and entries.
                                                           {"doc.text.magnifyingglass", "file-search.svg"},
                                                           {"number", "hash.svg"},
                                                           {"command", "command.svg"},
                                                           {"sparkle.magnifyingglass", "zoom-question.svg"},
                                                           {"doc.text", "file-text.svg"},
                                                           {"doc.richtext", "file-description.svg"},
                                                           {"curlybraces", "braces.svg"},
                                                           {"chevron.left.forwardslash.chevron.right", "code.svg"},
                                                           {"swift", "brand-swift.svg"},
                                                           {"shippingbox", "package.svg"},
                                                           {"list.bullet.rectangle", "list-details.svg"},
                                                           {"puzzlepiece.extension", "puzzle.svg"},
                                                           {"function", "math-function.svg"},
                                                       }));
    return set;
}

std::optional<ShellTemplateImage> makeChromeIconImage(ShellIcon icon, const QString& description,
                                                      const ShellIconSet& iconSet, const ShellIconSet& symbols)
{
    constexpr double side = 13;
    // The default icon set has a row for each of the eleven icons, so with the defaults the symbol
    // is reached only when an SVG could not be loaded. The description is not used on this path;
    // the image's own stays empty.
    if (std::optional<ShellTemplateImage> image = iconSet.image(icon.iconSetName())) {
        image->setSize(QSizeF(side, side));
        return image;
    }
    if (std::optional<ShellTemplateImage> symbol = symbols.image(icon.systemSymbolName())) {
        symbol->setSize(QSizeF(side, side));
        symbol->setAccessibilityDescription(description);
        return symbol;
    }
    return std::nullopt;
}

} // namespace kestrova
