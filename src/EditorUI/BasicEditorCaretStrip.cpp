#include "EditorUI/BasicEditorCaretStrip.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QWidget>
#include <QWindow>

#include <cstring>

namespace kestrova {

namespace {

// The window buffer's pixels of `area` (logical, in the window) at its device pixel ratio.
QRect devicePixels(const QRect& area, qreal ratio)
{
    return QTransform::fromScale(ratio, ratio).mapRect(QRectF(area)).toAlignedRect();
}

// Whether `widget` (shown, within its window) paints over `area` in its parent's coordinates: over its
// mask when it has one (a ring along its border paints nothing inside).
bool paintsOver(const QWidget* widget, const QRect& area)
{
    if (widget->isWindow() || !widget->isVisible() || !widget->geometry().intersects(area)) {
        return false;
    }
    const QRegion mask = widget->mask();
    return mask.isEmpty() || mask.intersects(area.translated(-widget->pos()));
}

// Whether a widget drawn after `widget` (its children, a later sibling of it or of an ancestor) lies
// over `area` (in the widget's coordinates): such a widget paints over the strip after the view did.
bool coveredFromAbove(const QWidget* widget, QRect area)
{
    for (const QObject* object : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child != nullptr && paintsOver(child, area)) {
            return true;
        }
    }
    for (const QWidget* current = widget; !current->isWindow() && current->parentWidget() != nullptr;
         current = current->parentWidget()) {
        area.translate(current->pos());
        bool above = false;
        for (const QObject* object : current->parentWidget()->children()) {
            if (object == current) {
                above = true;
                continue;
            }
            const auto* sibling = above ? qobject_cast<const QWidget*>(object) : nullptr;
            if (sibling != nullptr && paintsOver(sibling, area)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

QRect BasicEditorCaretStrip::stripOf(const QRectF& caret)
{
    return QRectF(caret.left(), caret.top(), 1.5, caret.height()).toAlignedRect().adjusted(-1, 0, 1, 0);
}

std::optional<QRect> BasicEditorCaretStrip::strip() const
{
    return m_kept ? std::optional<QRect>(m_kept->strip) : std::nullopt;
}

void BasicEditorCaretStrip::painted(QPainter& painter, const QWidget* viewport, const QRegion& region,
                                    std::optional<QRectF> caret, const State& state)
{
    if (m_kept && region.intersects(m_kept->strip)) {
        m_kept.reset();
    }
    if (!caret) {
        return;
    }
    const QRect strip = stripOf(*caret);
    if (!(QRegion(strip) - region).isEmpty()) {
        return;
    }
    // Only what is painted into the window's own buffer is kept (not a grab into a picture of its own),
    // and only where the painter's pixels are the buffer's at the view's place in the window.
    QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = viewport->backingStore();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || store == nullptr || device != store->paintDevice()
        || device->devType() != QInternal::Image) {
        return;
    }
    const auto* image = static_cast<const QImage*>(device);
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    const QRect deviceRect = devicePixels(strip.translated(origin), image->devicePixelRatio());
    if (painter.deviceTransform().type() > QTransform::TxScale
        || painter.deviceTransform().mapRect(QRectF(strip)).toAlignedRect() != deviceRect
        || !image->rect().contains(deviceRect) || image->depth() % 8 != 0) {
        return;
    }
    m_kept = Kept{*caret, strip, origin, deviceRect, image->copy(deviceRect), state};
}

bool BasicEditorCaretStrip::blink(QWidget* viewport, const State& state, bool caretOn, const QColor& color)
{
    if (!m_kept || m_kept->state != state || !viewport->isVisible()) {
        return false;
    }
    QWidget* window = viewport->window();
    QWindow* handle = window->windowHandle();
    QBackingStore* store = viewport->backingStore();
    if (handle == nullptr || !handle->isExposed() || store == nullptr
        || viewport->mapTo(window, QPoint(0, 0)) != m_kept->origin || coveredFromAbove(viewport, m_kept->strip)) {
        return false;
    }
    const QRect area = m_kept->strip.translated(m_kept->origin);
    const auto fits = [&](const QPaintDevice* device) {
        if (device == nullptr || device->devType() != QInternal::Image) {
            return false;
        }
        const auto* image = static_cast<const QImage*>(device);
        return image->format() == m_kept->pixels.format() && image->rect().contains(m_kept->deviceRect)
               && devicePixels(area, image->devicePixelRatio()) == m_kept->deviceRect;
    };
    // Checked before the buffer is opened: opening it clears the area of a see-through window.
    if (!fits(store->paintDevice())) {
        m_kept.reset();
        return false;
    }
    store->beginPaint(QRegion(area));
    QPaintDevice* device = store->paintDevice();
    const bool drawn = fits(device);
    if (drawn) {
        auto* image = static_cast<QImage*>(device);
        const qsizetype rowBytes = qsizetype(m_kept->deviceRect.width()) * (image->depth() / 8);
        const qsizetype offset = qsizetype(m_kept->deviceRect.left()) * (image->depth() / 8);
        for (int row = 0; row < m_kept->deviceRect.height(); ++row) {
            std::memcpy(image->scanLine(m_kept->deviceRect.top() + row) + offset, m_kept->pixels.constScanLine(row),
                        size_t(rowBytes));
        }
        if (caretOn) {
            // As the view's paint draws it: the same transform, the same fill.
            QPainter painter(image);
            painter.translate(m_kept->origin);
            painter.setClipRect(m_kept->strip);
            painter.fillRect(m_kept->caret, color);
        }
    }
    store->endPaint();
    if (!drawn) {
        // A buffer other than the one checked: the area may have been cleared; it is painted anew.
        const QRect strip = m_kept->strip;
        m_kept.reset();
        viewport->update(strip);
        return true;
    }
    store->flush(QRegion(area));
    return true;
}

} // namespace kestrova
