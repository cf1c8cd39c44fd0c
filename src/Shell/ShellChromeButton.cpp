/*
 * Draws and runs two small icon buttons, one that calls a function when clicked and one that opens
 * a menu when pressed, plus the icon view the second holds as a child. In the first, the setters
 * for visible values store them and go through applyValues(), which rebuilds the texts and image
 * and asks for a repaint. Colours are not cached: paintEvent() works them out from the flags and
 * the theme, so a hover or environment change needs only update(). The menu button paints just its
 * background and leaves the icon to the child view.
 */
#include "Shell/ShellChromeButton.h"

#include "Shell/ShellColorScheme.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrova {

namespace {

ShellIcon iconNamedOrSettings(const QString& name)
{
    return ShellIcon::named(name).value_or(ShellIcon::settings);
}

// The label colour (black or white) at an opacity.
QColor labelColor(const QWidget* widget, double opacity)
{
    QColor color = ShellTheme::primaryText().resolve(widget);
    // Replaces the resolved colour's own alpha rather than scaling it.
    color.setAlphaF(float(opacity));
    return color;
}

void paintRoundedBackground(QPainter& painter, const QRectF& rect, QColor color)
{
    // An idle button has background opacity 0, so no path is built for it.
    if (color.alpha() == 0) {
        return;
    }
    QPainterPath path;
    path.addRoundedRect(rect, ShellChromeButton::cornerRadius, ShellChromeButton::cornerRadius);
    painter.fillPath(path, color);
}

} // namespace

ShellChromeButton::ShellChromeButton(ShellIcon icon, const QString& help, bool isEnabled, bool isActive,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    // Presses stay here, enabled or not: they never reach a window-drag surface underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    // Connected once; m_action is read at click time, so a later setAction() or setValues() takes
    // effect without reconnecting. An empty function makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
    setValues(icon, help, isEnabled, isActive, std::move(action));
}

ShellChromeButton::ShellChromeButton(const QString& iconName, const QString& help, bool isEnabled, bool isActive,
                                     std::function<void()> action, QWidget* parent)
    : ShellChromeButton(iconNamedOrSettings(iconName), help, isEnabled, isActive, std::move(action), parent)
{
}

void ShellChromeButton::setValues(ShellIcon icon, const QString& help, bool isEnabled, bool isActive,
                                  std::function<void()> action)
{
    m_action = std::move(action);
    m_icon = icon;
    m_help = help;
    setEnabled(isEnabled);
    m_isActive = isActive;
    // Comes last because it builds the tooltip and image from the members stored above.
    applyValues();
}

void ShellChromeButton::setChromeIcon(ShellIcon icon)
{
    m_icon = icon;
    applyValues();
}

void ShellChromeButton::setHelp(const QString& help)
{
    m_help = help;
    applyValues();
}

void ShellChromeButton::setActive(bool active)
{
    m_isActive = active;
    applyValues();
}

void ShellChromeButton::applyValues()
{
    setToolTip(m_help);
    setAccessibleName(m_help);
    m_image = makeChromeIconImage(m_icon, m_help);
    // Without an image the description is cleared, so none lingers from an earlier icon.
    setAccessibleDescription(m_image.has_value() ? m_image->accessibilityDescription() : QString());
    update();
}

double ShellChromeButton::viewAlpha() const
{
    return isEnabled() ? 1.0 : disabledAlpha;
}

QColor ShellChromeButton::contentTint() const
{
    return m_isActive ? ShellTheme::accent().resolve(this) : ShellTheme::secondaryText().resolve(this);
}

double ShellChromeButton::backgroundOpacity() const
{
    // Pressed is tested first, so it wins over hover: 0.14 while held under the pointer, not 0.08.
    if (isDown()) {
        return pressedOpacity;
    }
    if (m_isHovering && isEnabled()) {
        return hoverOpacity;
    }
    return 0;
}

void ShellChromeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies into everything drawn below, so a disabled button's icon is drawn at 0.35 of its
    // tint's own alpha.
    painter.setOpacity(viewAlpha());
    paintRoundedBackground(painter, QRectF(rect()), labelColor(this, backgroundOpacity()));
    if (m_image.has_value()) {
        // A 13-wide image in the 26-wide button starts at floor(6.5) = 6.
        const QSizeF size = m_image->size();
        // Centred on whole pixels, so straight strokes stay sharp.
        const QRectF target(QPointF(std::floor((width() - size.width()) / 2), std::floor((height() - size.height()) / 2)),
                            size);
        m_image->paint(painter, target, contentTint());
    }
}

void ShellChromeButton::enterEvent(QEnterEvent* event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShellChromeButton::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ShellChromeButton::changeEvent(QEvent* event)
{
    // A direct setEnabled() call bypasses applyValues(), yet the alpha and the hover background
    // depend on the flag.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

bool ShellChromeButton::event(QEvent* event)
{
    if (event->type() == ShellEnvironment::changeEventType()) {
        update();
    }
    return QAbstractButton::event(event);
}

ShellIconImageView::ShellIconImageView(ShellIcon icon, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_foreground(ShellTheme::secondaryText()), m_image(imageFor(icon))
{
    // Presses pass through to the widget underneath, which lets a click on the menu button's icon
    // open its menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
}

void ShellIconImageView::setIcon(ShellIcon icon)
{
    m_icon = icon;
    m_image = imageFor(icon);
    update();
}

void ShellIconImageView::setForeground(const ShellThemeColor& color)
{
    if (color != m_foreground) {
        m_foreground = color;
        update();
    }
}

// The two sets are searched under different names of the same icon. Whichever image is found is
// sized to 13 × 13; if neither set has one, the result is empty and paintEvent() draws nothing.
std::optional<ShellTemplateImage> ShellIconImageView::imageFor(ShellIcon icon, const ShellIconSet& iconSet,
                                                               const ShellIconSet& symbols)
{
    std::optional<ShellTemplateImage> image = iconSet.image(icon.iconSetName());
    if (!image.has_value()) {
        image = symbols.image(icon.systemSymbolName());
    }
    if (image.has_value()) {
        image->setSize(QSizeF(side, side));
    }
    return image;
}

void ShellIconImageView::paintEvent(QPaintEvent*)
{
    if (!m_image.has_value()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_image->paint(painter, QRectF(rect()), m_foreground.resolve(this));
}

// The menu and label are created in the initialiser list because setActive() and setContent() in
// the body use them. Both are children of the button, which deletes them with itself.
ShellChromeMenuButton::ShellChromeMenuButton(ShellIcon icon, const QString& help, bool isActive, Content content,
                                             QWidget* parent)
    : QAbstractButton(parent), m_menu(new QMenu(this)), m_label(new ShellIconImageView(icon, this))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_NoMousePropagation);
    setToolTip(help);
    setAccessibleName(help);
    setActive(isActive);
    setContent(std::move(content));
    // Uses pressed rather than clicked, so the menu opens without waiting for the release.
    connect(this, &QAbstractButton::pressed, this, &ShellChromeMenuButton::openMenu);
}

ShellChromeMenuButton::ShellChromeMenuButton(const QString& iconName, const QString& help, bool isActive,
                                             Content content, QWidget* parent)
    : ShellChromeMenuButton(iconNamedOrSettings(iconName), help, isActive, std::move(content), parent)
{
}

void ShellChromeMenuButton::setActive(bool active)
{
    m_isActive = active;
    m_label->setForeground(active ? ShellTheme::accent() : ShellTheme::secondaryText());
}

void ShellChromeMenuButton::setContent(Content content)
{
    m_content = std::move(content);
    // Clearing before the builder runs keeps old items from piling up; an empty builder leaves an
    // empty menu.
    m_menu->clear();
    if (m_content) {
        m_content(m_menu);
    }
}

void ShellChromeMenuButton::openMenu()
{
    // The menu takes the pointer from here on; the button does not stay pressed.
    setDown(false);
    // Opens with its corner at the button's bottom left, (0, 26) in button coordinates, and
    // returns without waiting for a choice.
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void ShellChromeMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBackground(painter, QRectF(rect()), labelColor(this, backgroundOpacity()));
}

void ShellChromeMenuButton::enterEvent(QEnterEvent* event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShellChromeMenuButton::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ShellChromeMenuButton::resizeEvent(QResizeEvent* event)
{
    // Integer division keeps the label on whole pixels: (26 − 13) / 2 = 6.
    m_label->move((width() - m_label->width()) / 2, (height() - m_label->height()) / 2);
    QAbstractButton::resizeEvent(event);
}

} // namespace kestrova
