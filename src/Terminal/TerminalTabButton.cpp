/*
 * Draws one terminal tab and turns clicks on it into focus and close callbacks. Values arrive
 * through setValues, which stores copies and refreshes tooltip, size and painting. Pointer entry
 * and exit run an animation whose progress is the one value behind both the hover background and
 * the fading close button. The close button is a child widget that asks its tab for the opacity
 * each time it paints, so the tab has to repaint it whenever that opacity may have changed.
 */
#include "Terminal/TerminalTabButton.h"

#include "Terminal/ChromeIconButtonStyle.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Shell/ShellTheme.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kestrova {

namespace {

// Sets the alpha outright, dropping the theme colour's own.
QColor labelColor(const QWidget* widget, double opacity)
{
    QColor color = ShellTheme::primaryText().resolve(widget);
    color.setAlphaF(float(opacity));
    return color;
}

// Scales the alpha already present: a colour at 0.5 with a factor of 0.7 ends at 0.35.
QColor withAlphaFactor(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

// The tab's close button: the "xmark" symbol at 9 points in a 14 × 14 frame, plain, secondary,
// drawn at the opacity its tab gives it. The whole frame takes clicks.
class TerminalTabCloseButton : public QAbstractButton {
public:
    explicit TerminalTabCloseButton(TerminalTabButton* tab)
        : QAbstractButton(tab)
        , m_tab(tab)
        , m_symbol(ShellIconSet::systemSymbols().image(QStringLiteral("xmark")))
    {
        // Clicking the button leaves the keyboard focus where it is.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(TerminalTabButton::iconSide, TerminalTabButton::iconSide);
        setToolTip(QStringLiteral("Cerrar terminal"));
        setAccessibleName(QStringLiteral("Cerrar terminal"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At opacity 0 only the painting is skipped. The widget is not hidden, so it still
        // receives mouse events.
        const double opacity = m_tab->closeButtonOpacity();
        if (!m_symbol || opacity <= 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        paintTerminalPanelSymbol(painter, *m_symbol, QRectF(rect()), 9, ShellTheme::secondaryText().resolve(this));
    }

private:
    // Also the Qt parent, which deletes this button along with itself.
    TerminalTabButton* m_tab;
    std::optional<ShellTemplateImage> m_symbol;
};

} // namespace

TerminalTabButton::TerminalTabButton(const TerminalTab& terminal, bool isActive, std::function<void()> onFocus,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_symbol(ShellIconSet::systemSymbols().image(QStringLiteral("terminal")))
    , m_closeButton(new TerminalTabCloseButton(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setDuration(hoverAnimationMs);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toDouble();
        update();
        m_closeButton->update();
    });
    // The callback is looked up at click time, so one replaced through setValues takes effect
    // without reconnecting.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
    // Must come after m_closeButton exists, because applyValues updates it.
    setValues(terminal, isActive, std::move(onFocus), std::move(onClose));
}

void TerminalTabButton::setValues(const TerminalTab& terminal, bool isActive, std::function<void()> onFocus,
                                  std::function<void()> onClose)
{
    m_terminal = terminal;
    m_isActive = isActive;
    m_onFocus = std::move(onFocus);
    m_onClose = std::move(onClose);
    applyValues();
}

void TerminalTabButton::applyValues()
{
    setToolTip(fileNameDisplay::visibleText(localfilepath::toLocalText(m_terminal.cwdURL)));
    setAccessibleName(m_terminal.title);
    // The width depends on the title, so a new title needs a new fixed size. The resize that
    // follows puts the close button back at the right edge.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
    m_closeButton->update();
}

double TerminalTabButton::targetBackgroundOpacity() const
{
    if (m_isActive) {
        return activeOpacity;
    }
    return m_isHovering ? hoverOpacity : 0.0;
}

double TerminalTabButton::targetCloseButtonOpacity() const
{
    return m_isActive || m_isHovering ? 1.0 : 0.0;
}

double TerminalTabButton::closeButtonOpacity() const
{
    // An active tab ignores the hover progress, so its button appears at once when the tab is
    // activated instead of fading in.
    return m_isActive ? 1.0 : m_hoverProgress;
}

QFont TerminalTabButton::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QSize TerminalTabButton::sizeHint() const
{
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_terminal.title);
    // A title 50 pixels wide gives 7 + 14 + 6 + 50 + 6 + 14 + 7 = 104. paintEvent and resizeEvent
    // lay the parts out with the same constants, so change them together.
    return QSize(horizontalPadding + iconSide + spacing + titleWidth + spacing + iconSide + horizontalPadding,
                 tabHeight);
}

QRectF TerminalTabButton::backgroundRect() const
{
    return QRectF(rect());
}

void TerminalTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Halfway through the hover animation an inactive tab is filled at 0.06 × 0.5 = 0.03; at rest
    // the value is 0 and no background is drawn.
    const double background = m_isActive ? activeOpacity : hoverOpacity * m_hoverProgress;
    if (background > 0) {
        QPainterPath path;
        path.addRoundedRect(backgroundRect(), cornerRadius, cornerRadius);
        painter.fillPath(path, labelColor(this, background));
    }

    const QRectF iconFrame(horizontalPadding, (height() - iconSide) / 2.0, iconSide, iconSide);
    if (m_symbol) {
        paintTerminalPanelSymbol(painter, *m_symbol, iconFrame, 11,
                                 withAlphaFactor(ShellTheme::secondaryText().resolve(this), 0.7));
    }

    painter.setFont(titleFont());
    painter.setPen((m_isActive ? ShellTheme::primaryText() : ShellTheme::secondaryText()).resolve(this));
    // The space between the icon and the close button, less the spacing on both sides. In a tab
    // 104 wide the icon ends at 21 and the button starts at 83, which leaves 83 - 6 - 21 - 6 = 50,
    // just the title's width.
    const QRectF titleRect(iconFrame.right() + spacing, 0, m_closeButton->x() - spacing - iconFrame.right() - spacing,
                           height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(titleFont()).elidedText(m_terminal.title, Qt::ElideRight, int(titleRect.width()) + 1));
}

void TerminalTabButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_closeButton->move(width() - horizontalPadding - iconSide, (height() - iconSide) / 2);
}

void TerminalTabButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

// Moving onto the close button sends no leave event here, since Qt treats a child as still inside
// its parent; the tab stays hovered.
void TerminalTabButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void TerminalTabButton::setHovering(bool hovering)
{
    if (hovering == m_isHovering) {
        return;
    }
    m_isHovering = hovering;
    m_hoverAnimation.stop();
    // Starting from the present progress avoids a jump: a pointer that leaves at 0.4 fades from
    // 0.4 to 0.
    m_hoverAnimation.setStartValue(m_hoverProgress);
    m_hoverAnimation.setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void TerminalTabButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_isPressed = true;
        // Accepting the press makes this widget receive the matching release, even when the
        // pointer has left it by then.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TerminalTabButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_isPressed) {
        m_isPressed = false;
        QPainterPath shape;
        shape.addRoundedRect(backgroundRect(), cornerRadius, cornerRadius);
        // A release outside the rounded shape, cut-off corners included, ends the press without
        // focusing, so a click can be abandoned by dragging away.
        if (shape.contains(event->position()) && m_onFocus) {
            m_onFocus();
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace kestrova
