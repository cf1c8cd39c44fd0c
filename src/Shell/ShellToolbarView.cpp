/*
 * Draws a window toolbar in three layers of use: a general bar, a pill-shaped button, and a
 * ready-made toolbar that fills the bar with navigation, title and panel buttons. The bar puts its
 * centre content on a drag surface between the two sides and derives its margins, height and
 * hairline from the style and flags in one place. In the ready-made toolbar clicks only run the
 * callbacks it was given; the owner reports the new state back through the setters, which update
 * the buttons and the layout menu. Lines and pills look up their colours on each paint, while text
 * colours are stored in the palette and have to be set again when the scheme changes.
 */
#include "Shell/ShellToolbarView.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/WindowDragSurface.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace kestrova {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// The 1-pixel line along the bar's bottom edge, in the style's divider colour.
class ToolbarHairline : public QWidget {
public:
    // Lets presses on the bottom pixel row through to the content beneath the line.
    explicit ToolbarHairline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setColor(const ShellThemeColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color.resolve(this)); }

private:
    ShellThemeColor m_color;
};

// A vertical line 1 wide and 18 high in the theme's divider colour, with 4 of room on each side.
class ToolbarSeparator : public QWidget {
public:
    ToolbarSeparator()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(9, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(4, 0, 1, height()), ShellTheme::divider().resolve(this));
    }
};

QFont mediumFont(const QFont& base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

// A horizontal stack with spacing 6, vertically centred, holding the given widgets.
QWidget* stack(std::initializer_list<QWidget*> widgets)
{
    // The container starts without a parent and takes over the widgets as they are added, so the
    // caller has to give it a parent. The widgets must not be null. Beside a ToolbarSeparator the
    // spacing of 6 adds to its own 4, which leaves 10 pixels between the line and its neighbour.
    auto* container = new QWidget;
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ShellToolbarView::spacing);
    for (QWidget* widget : widgets) {
        row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    return container;
}

} // namespace

ShellToolbarView::ShellToolbarView(QWidget* leading, QWidget* center, QWidget* trailing, const ShellHeaderStyle& style,
                                   bool reservesTrafficLights, bool showBottomHairline, QWidget* parent)
    : QWidget(parent),
      m_style(style),
      m_reservesTrafficLights(reservesTrafficLights),
      m_showBottomHairline(showBottomHairline),
      m_background(new ShellHeaderSurface(style, this)),
      m_row(new QHBoxLayout(this)),
      m_leading(leading),
      m_center(center),
      m_trailing(trailing),
      m_centerSurface(new WindowDragSurface(true))
{
    // The background is not in the layout; it has to stay beneath the content and gets its size in
    // resizeEvent.
    m_background->lower();
    m_row->setSpacing(spacing);
    if (leading != nullptr) {
        m_row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    // The centre is laid on a drag surface that takes all the width the sides leave, and the
    // full height of the bar.
    auto* centerRow = new QHBoxLayout(m_centerSurface);
    centerRow->setContentsMargins(0, 0, 0, 0);
    if (center != nullptr) {
        // The content is a child of the drag surface, so mouse presses it ignores go up to that
        // surface. Stretch 1 gives it the full width, while the vertical alignment holds it to its
        // hinted height.
        centerRow->addWidget(center, 1, Qt::AlignVCenter);
    }
    m_centerSurface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // No alignment is passed here, unlike for the sides: an aligned item would keep its hinted
    // height and leave strips above and below that do not drag.
    m_row->addWidget(m_centerSurface, 1);
    if (trailing != nullptr) {
        m_row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    // No member points to the hairline; applyLayout and resizeEvent find it by its object name and
    // use the result unchecked, so it has to exist before applyLayout runs. The class has no
    // Q_OBJECT, so findChild sees it as a plain QWidget and only the name tells it apart: no other
    // direct child may use that name.
    auto* hairline = new ToolbarHairline(this);
    hairline->setObjectName(QStringLiteral("bottomHairline"));
    applyForeground();
    applyLayout();
}

// The background keeps a style of its own and has to be given the new one as well; applyLayout
// then takes the height and divider colour from m_style.
void ShellToolbarView::setStyle(const ShellHeaderStyle& style)
{
    if (style == m_style) {
        return;
    }
    m_style = style;
    m_background->setStyle(style);
    applyLayout();
}

void ShellToolbarView::setReservesTrafficLights(bool reserves)
{
    if (reserves != m_reservesTrafficLights) {
        m_reservesTrafficLights = reserves;
        applyLayout();
    }
}

void ShellToolbarView::setShowBottomHairline(bool show)
{
    if (show != m_showBottomHairline) {
        m_showBottomHairline = show;
        applyLayout();
    }
}

QSize ShellToolbarView::sizeHint() const
{
    // The width comes from the layout through the base class. The height is rounded the same way
    // as in applyLayout, so the hint and the fixed height agree.
    return QSize(QWidget::sizeHint().width(), int(std::lround(m_style.height)));
}

// Brings everything that depends on the style or the flags up to date, so each setter stores its
// value first and then calls this. It can be run again at any time.
void ShellToolbarView::applyLayout()
{
    m_row->setContentsMargins(horizontalInset + (m_reservesTrafficLights ? trafficLightReserve : 0), 0,
                              horizontalInset + trailingInset, 0);
    // Has to come before the hairline is placed, because that reads height(): a bar that becomes
    // 44 high puts the line at y 43.
    setFixedHeight(int(std::lround(m_style.height)));
    auto* hairline = findChild<ToolbarHairline*>(QStringLiteral("bottomHairline"), Qt::FindDirectChildrenOnly);
    hairline->setColor(m_style.divider);
    hairline->setVisible(drawsBottomHairline());
    hairline->setGeometry(0, height() - 1, width(), 1);
    hairline->raise();
    update();
}

// The font and palette set here pass down to child widgets that have not set their own. The colour
// is resolved once and stored, so this runs again whenever the scheme may have changed.
void ShellToolbarView::applyForeground()
{
    setFont(mediumFont(font(), 12));
    QPalette palette = this->palette();
    const QColor foreground = ShellTheme::secondaryText().resolve(this);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::ButtonText, foreground);
    palette.setColor(QPalette::Text, foreground);
    setPalette(palette);
}

void ShellToolbarView::resizeEvent(QResizeEvent* event)
{
    // The layout moves the content by itself; the background and the hairline are outside it and
    // follow here.
    m_background->setGeometry(rect());
    auto* hairline = findChild<ToolbarHairline*>(QStringLiteral("bottomHairline"), Qt::FindDirectChildrenOnly);
    hairline->setGeometry(0, height() - 1, width(), 1);
    QWidget::resizeEvent(event);
}

bool ShellToolbarView::event(QEvent* event)
{
    // The constructor may run before the bar has its final parent, so the colours looked up then
    // are refreshed when a parent is set.
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::ParentChange) {
        applyForeground();
    }
    return QWidget::event(event);
}

ToolbarPill::ToolbarPill(const QString& systemName, const QString& title, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent),
      m_systemName(systemName),
      m_action(std::move(action)),
      m_symbol(ShellIconSet::systemSymbols().image(systemName))
{
    setText(title);
    setToolTip(title);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(pillHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Mouse events the button ignores, such as a right press, end here and do not go on to the bar
    // around it.
    setAttribute(Qt::WA_NoMousePropagation);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action may be empty, as it is for the pill in ExplorerDomainToolbar; a click then
        // does nothing.
        if (m_action) {
            m_action();
        }
    });
}

void ToolbarPill::setTitle(const QString& title)
{
    setText(title);
    setToolTip(title);
    // The size hint includes the title's width, so the layout has to measure the pill again.
    updateGeometry();
    update();
}

// Measuring, eliding and painting all use this font. If one of them used another, a title could be
// shortened although it fits, or be cut off.
QFont ToolbarPill::titleFont() const
{
    return mediumFont(font(), 12);
}

// What is left of the width after both paddings, the symbol and the gap. It goes negative on a
// very narrow pill, so callers limit it to 0.
int ToolbarPill::titleRoom() const
{
    return width() - 2 * horizontalPadding - symbolSize - spacing;
}

QString ToolbarPill::displayedTitle() const
{
    return QFontMetrics(titleFont()).elidedText(text(), Qt::ElideMiddle, std::max(titleRoom(), 0));
}

QColor ToolbarPill::fillColor() const
{
    // The hover colour takes the place of the normal fill and is not laid over it: white at 0.08
    // in the dark scheme, black at 0.08 in the light one.
    if (m_hovering) {
        return withOpacity(ShellTheme::primaryText().resolve(this), 0.08);
    }
    return ShellTheme::pillFill().resolve(this);
}

QSize ToolbarPill::sizeHint() const
{
    // One pixel more than the advance: eliding measures the laid-out line, which may round up.
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(text()) + 1;
    return QSize(2 * horizontalPadding + symbolSize + spacing + titleWidth, pillHeight);
}

// Leaves room for the symbol and a lone ellipsis, so a layout short of space can shrink the title
// down to that.
QSize ToolbarPill::minimumSizeHint() const
{
    const int ellipsis = QFontMetrics(titleFont()).horizontalAdvance(QStringLiteral("…"));
    return QSize(2 * horizontalPadding + symbolSize + spacing + ellipsis, pillHeight);
}

void ToolbarPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = ShellTheme::primaryText().resolve(this);
    // The capsule, with its outline drawn just inside the border.
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    // Half the height makes both ends half circles: a pill 28 high has a capsule of 27.5 and a
    // radius of 13.75. The 0.5 pen reaches 0.25 to each side of the path, which the inset of 0.25
    // exactly allows for, so the outline is not clipped.
    const double radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fillColor());
    painter.setPen(QPen(withOpacity(label, 0.08), 0.5));
    painter.drawPath(path);

    // Rounded down to a whole pixel so that an odd difference does not blur the symbol: 7.5
    // becomes 7.
    const double symbolTop = std::floor((height() - symbolSize) / 2.0);
    // Without a symbol its space stays empty, and the title keeps its place.
    if (m_symbol.has_value()) {
        m_symbol->paint(painter, QRectF(horizontalPadding, symbolTop, symbolSize, symbolSize), label);
    }
    painter.setFont(titleFont());
    painter.setPen(label);
    const QRect titleRect(horizontalPadding + symbolSize + spacing, 0, std::max(titleRoom(), 0), height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, displayedTitle());
}

void ToolbarPill::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarPill::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ExplorerDomainToolbar::ExplorerDomainToolbar(const QString& title, Action onOpenFolder, Action onBack,
                                             Action onForward, bool canBack, bool canForward, Action onToggleLeft,
                                             Action onToggleRight, Action onToggleBottom, bool leftVisible,
                                             bool rightVisible, bool bottomVisible, QWidget* parent)
    : QWidget(parent),
      m_title(title),
      m_onToggleLeft(std::move(onToggleLeft)),
      m_onToggleRight(std::move(onToggleRight)),
      m_onToggleBottom(std::move(onToggleBottom)),
      m_canBack(canBack),
      m_canForward(canForward),
      m_leftVisible(leftVisible),
      m_rightVisible(rightVisible),
      m_bottomVisible(bottomVisible)
{
    // Wraps a copy of the callback, so the button always gets a callable function and an empty
    // callback simply does nothing.
    const auto call = [](const Action& action) {
        return [action] {
            if (action) {
                action();
            }
        };
    };
    m_openFolder = new ShellChromeButton(ShellIcon::folder, tr("Open Folder"), true, false, call(onOpenFolder));
    m_back = new ShellChromeButton(ShellIcon::back, tr("Back"), canBack, false, call(onBack));
    m_forward = new ShellChromeButton(ShellIcon::forward, tr("Forward"), canForward, false, call(onForward));
    m_pill = new ToolbarPill(QStringLiteral("square.grid.2x2"), title, nullptr);
    m_search = new ShellChromeButton(ShellIcon::search, tr("Search"), true, false, nullptr);
    m_layoutMenu = new ShellChromeMenuButton(ShellIcon::layout, tr("Layout"), false, nullptr);
    // The three toggles are wrapped from the members, because the constructor's parameters of the
    // same purpose were already moved from in the initializer list.
    m_leftToggle = new ShellChromeButton(ShellIcon::panelLeft, tr("Toggle Left Panel"), true, leftVisible,
                                         call(m_onToggleLeft));
    m_rightToggle = new ShellChromeButton(ShellIcon::panelRight, tr("Toggle Right Panel"), true, rightVisible,
                                          call(m_onToggleRight));
    m_bottomToggle = new ShellChromeButton(ShellIcon::panelBottom, tr("Toggle Bottom Panel"), true, bottomVisible,
                                           call(m_onToggleBottom));

    QWidget* leading = stack({m_openFolder, m_back, m_forward, new ToolbarSeparator, m_pill, m_search});
    auto* center = new QWidget;
    // Keeps at least 24 pixels between the two groups of buttons. This empty widget ignores
    // presses, so they reach the drag surface beneath it and the gap can move the window.
    center->setMinimumWidth(24);
    center->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QWidget* trailing = stack({m_layoutMenu, m_leftToggle, m_rightToggle, m_bottomToggle});
    m_toolbar = new ShellToolbarView(leading, center, trailing, ShellHeaderStyle::toolbar(), true, true, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The toolbar fixed its own height while it was constructed, so height() is already right
    // here, before any layout or show.
    setFixedHeight(m_toolbar->height());
    // Also gives the layout menu its first content; it was created with none.
    applyPanelFlags();
}

void ExplorerDomainToolbar::setTitle(const QString& title)
{
    m_title = title;
    m_pill->setTitle(title);
}

void ExplorerDomainToolbar::setNavigation(bool canBack, bool canForward)
{
    m_canBack = canBack;
    m_canForward = canForward;
    m_back->setEnabled(canBack);
    m_forward->setEnabled(canForward);
}

// Nothing in the click path here changes these flags. The owner calls this after a panel is shown
// or hidden, otherwise the toggles and the menu texts keep the old state.
void ExplorerDomainToolbar::setPanelVisibility(bool leftVisible, bool rightVisible, bool bottomVisible)
{
    m_leftVisible = leftVisible;
    m_rightVisible = rightVisible;
    m_bottomVisible = bottomVisible;
    applyPanelFlags();
}

void ExplorerDomainToolbar::applyPanelFlags()
{
    m_leftToggle->setActive(m_leftVisible);
    m_rightToggle->setActive(m_rightVisible);
    m_bottomToggle->setActive(m_bottomVisible);
    // The menu items are built from the flags as they are now.
    const auto call = [](const Action& action) {
        return [action] {
            if (action) {
                action();
            }
        };
    };
    // Local copies, so that the function below captures values and not this object's members. A
    // menu built later shows the state of the last applyPanelFlags call, which is why each flag
    // change has to install new content. With left true and bottom false it offers "Hide Left
    // Panel" and "Show Bottom Panel".
    const bool left = m_leftVisible;
    const bool right = m_rightVisible;
    const bool bottom = m_bottomVisible;
    const Action toggleLeft = m_onToggleLeft;
    const Action toggleRight = m_onToggleRight;
    const Action toggleBottom = m_onToggleBottom;
    m_layoutMenu->setContent([=](QMenu* menu) {
        menu->addAction(left ? tr("Hide Left Panel") : tr("Show Left Panel"), call(toggleLeft));
        menu->addAction(right ? tr("Hide Right Panel") : tr("Show Right Panel"), call(toggleRight));
        menu->addSeparator();
        menu->addAction(bottom ? tr("Hide Bottom Panel") : tr("Show Bottom Panel"), call(toggleBottom));
    });
}

void ExplorerDomainToolbar::resizeEvent(QResizeEvent* event)
{
    // Only the width follows this widget; the toolbar keeps its own fixed height, and its
    // resizeEvent then places the background and hairline.
    m_toolbar->setGeometry(0, 0, width(), m_toolbar->height());
    QWidget::resizeEvent(event);
}

} // namespace kestrova
