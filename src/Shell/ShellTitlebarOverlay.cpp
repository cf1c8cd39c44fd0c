/*
 * Stacks a glass background, a row, the centre content and a hairline in one bar, and passes mouse
 * events that land on the bar itself to the drag surface. The row's layout places the leading
 * content, the stretching drag surface and the trailing content. The other layers are placed by
 * hand on resize, and the centre also when its size hint changes. A press decides whether the
 * gesture belongs to the drag surface, and the moves and release after it follow that decision.
 */
#include "Shell/ShellTitlebarOverlay.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/WindowDragSurface.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <cmath>

namespace kestrova {

ShellTitlebarOverlay::ShellTitlebarOverlay(double height, bool reservesTrafficLights, QWidget* leading,
                                           QWidget* center, QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      m_height(height),
      m_reservesTrafficLights(reservesTrafficLights),
      m_background(new ShellGlassSurface(ShellGlassSurface::Tone::toolbar, this)),
      m_row(new QWidget(this)),
      m_dragSurface(new WindowDragSurface(true)),
      m_divider(new ShellSurfaceDivider(ShellSurfaceDivider::Axis::horizontal, this)),
      m_leading(leading),
      m_center(center),
      m_trailing(trailing)
{
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(rowInset + (reservesTrafficLights ? trafficLightReserve : 0), 0,
                            rowInset + trailingInset, 0);
    row->setSpacing(0);
    if (leading != nullptr) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    m_dragSurface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_dragSurface, 1);
    if (trailing != nullptr) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    if (center != nullptr) {
        // A child of the bar and not of the row, so the row's layout neither moves it nor makes
        // room for it.
        center->setParent(this);
    }
    m_divider->raise();
    setFixedHeight(int(std::lround(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyForeground();
}

QRect ShellTitlebarOverlay::centerGeometry(QSize barSize, QSize hint, bool expandsHorizontally, bool expandsVertically)
{
    // The window buttons' room is taken off both sides so that the centre stays in the middle of
    // the bar. With a bar of 800 x 44 and a hint of 200 x 28, the room is 612 and the result is
    // 200 x 28 at (300, 8). The lower limit of 0 keeps std::clamp's bounds in order on a narrow
    // bar; an invalid hint of -1 becomes 0.
    const int room = std::max(barSize.width() - 2 * trafficLightReserve, 0);
    const int width = expandsHorizontally ? room : std::clamp(hint.width(), 0, room);
    const int height = expandsVertically ? barSize.height() : std::clamp(hint.height(), 0, barSize.height());
    return QRect((barSize.width() - width) / 2, (barSize.height() - height) / 2, width, height);
}

QSize ShellTitlebarOverlay::sizeHint() const
{
    return QSize(m_row->sizeHint().width(), int(std::lround(m_height)));
}

void ShellTitlebarOverlay::placeCenter()
{
    if (m_center == nullptr) {
        return;
    }
    // Expanding and MinimumExpanding carry ExpandFlag; Preferred does not and keeps to the size
    // hint.
    const QSizePolicy policy = m_center->sizePolicy();
    m_center->setGeometry(centerGeometry(size(), m_center->sizeHint(),
                                         (policy.horizontalPolicy() & QSizePolicy::ExpandFlag) != 0,
                                         (policy.verticalPolicy() & QSizePolicy::ExpandFlag) != 0));
    m_center->raise();
    // Raised last so that centre content as tall as the bar cannot cover the hairline.
    m_divider->raise();
}

void ShellTitlebarOverlay::applyForeground()
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    setFont(font);
    QPalette palette = this->palette();
    const QColor foreground = ShellTheme::secondaryText().resolve(this);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::ButtonText, foreground);
    palette.setColor(QPalette::Text, foreground);
    setPalette(palette);
}

void ShellTitlebarOverlay::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    m_row->setGeometry(rect());
    m_divider->setGeometry(0, height() - 1, width(), 1);
    placeCenter();
    QWidget::resizeEvent(event);
}

bool ShellTitlebarOverlay::event(QEvent* event)
{
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::ParentChange) {
        applyForeground();
    } else if (event->type() == QEvent::LayoutRequest) {
        // The bar has no layout of its own, so Qt sends it this event when the visible centre
        // content changes its size hint.
        placeCenter();
    }
    return QWidget::event(event);
}

// Returns true when the event was sent on. A press or double click sets m_forwarding by its
// position; moves and the release go by that flag alone, so a drag continues after the pointer
// leaves the drag space.
bool ShellTitlebarOverlay::forwardToDragSurface(QMouseEvent* event)
{
    if (m_handingDown) {
        return false;
    }
    const QPointF local = m_dragSurface->mapFrom(this, event->position());
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_forwarding = m_dragSurface->rect().contains(local.toPoint());
    }
    if (!m_forwarding) {
        return false;
    }
    // Cleared before sending, yet this release still goes out, so the drag surface sees the end of
    // the press it was given.
    if (event->type() == QEvent::MouseButtonRelease) {
        m_forwarding = false;
    }
    // A new event is needed because the position must be in the drag surface's coordinates; scene
    // and global positions stay as they were. sendEvent returns only after delivery, so the event
    // can live on the stack and m_handingDown covers exactly that delivery.
    QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
    m_handingDown = true;
    QCoreApplication::sendEvent(m_dragSurface, &forwarded);
    m_handingDown = false;
    return true;
}

// Presses reach the bar itself only where its content let them through. Over the drag space they
// drag the window; elsewhere they stop here.
void ShellTitlebarOverlay::mousePressEvent(QMouseEvent* event)
{
    forwardToDragSurface(event);
    event->accept();
}

void ShellTitlebarOverlay::mouseMoveEvent(QMouseEvent* event)
{
    forwardToDragSurface(event);
    event->accept();
}

void ShellTitlebarOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    forwardToDragSurface(event);
    event->accept();
}

void ShellTitlebarOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    forwardToDragSurface(event);
    event->accept();
}

} // namespace kestrova
