#include "Shell/ShellWindowBuffer.h"

#include <QBackingStore>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstring>

namespace kestrova::shellwindowbuffer {

namespace {

// The buffer's pixels of `area` (logical, in the window) at its device pixel ratio.
QRect devicePixels(const QRect& area, qreal ratio)
{
    return QTransform::fromScale(ratio, ratio).mapRect(QRectF(area)).toAlignedRect();
}

// Whether `widget` (shown, within its window) paints over `area` in its parent's coordinates.
bool paintsOver(const QWidget* widget, const QRect& area)
{
    if (widget->isWindow() || !widget->isVisible() || !widget->geometry().intersects(area)) {
        return false;
    }
    const QRegion mask = widget->mask();
    return mask.isEmpty() || mask.intersects(area.translated(-widget->pos()));
}

// The buffer as an image the pixels fit, or null.
QImage* bufferFor(QPaintDevice* device, const ShellBufferPixels& pixels)
{
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    const bool fits = image->format() == pixels.pixels.format() && image->rect().contains(pixels.deviceRect)
                      && devicePixels(pixels.area.translated(pixels.origin), image->devicePixelRatio())
                             == pixels.deviceRect;
    return fits ? image : nullptr;
}

} // namespace

std::optional<ShellBufferPixels> take(const QWidget* widget, QPaintDevice* device, const QTransform& deviceTransform,
                                      const QRect& area)
{
    QBackingStore* store = widget->backingStore();
    if (device == nullptr || store == nullptr || device != store->paintDevice()
        || device->devType() != QInternal::Image || area.isEmpty()) {
        return std::nullopt;
    }
    const auto* image = static_cast<const QImage*>(device);
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    const QRect deviceRect = devicePixels(area.translated(origin), image->devicePixelRatio());
    // The painter's pixels must be the buffer's at the widget's place in the window.
    if (deviceTransform.type() > QTransform::TxScale || deviceTransform.mapRect(QRectF(area)).toAlignedRect() != deviceRect
        || !image->rect().contains(deviceRect) || image->depth() % 8 != 0) {
        return std::nullopt;
    }
    return ShellBufferPixels{area, origin, deviceRect, image->copy(deviceRect)};
}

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

bool put(QWidget* widget, const ShellBufferPixels& pixels, const std::function<void(QPainter&)>& over)
{
    if (!widget->isVisible()) {
        return false;
    }
    QWidget* window = widget->window();
    QWindow* handle = window->windowHandle();
    QBackingStore* store = widget->backingStore();
    if (handle == nullptr || !handle->isExposed() || store == nullptr
        || widget->mapTo(window, QPoint(0, 0)) != pixels.origin || coveredFromAbove(widget, pixels.area)) {
        return false;
    }
    // Checked before the buffer is opened: opening it clears the area of a see-through window.
    if (bufferFor(store->paintDevice(), pixels) == nullptr) {
        return false;
    }
    const QRect area = pixels.area.translated(pixels.origin);
    store->beginPaint(QRegion(area));
    QImage* image = bufferFor(store->paintDevice(), pixels);
    if (image != nullptr) {
        const int bytes = image->depth() / 8;
        const auto rowBytes = size_t(pixels.deviceRect.width()) * size_t(bytes);
        const auto offset = size_t(pixels.deviceRect.left()) * size_t(bytes);
        for (int row = 0; row < pixels.deviceRect.height(); ++row) {
            std::memcpy(image->scanLine(pixels.deviceRect.top() + row) + offset, pixels.pixels.constScanLine(row),
                        rowBytes);
        }
        if (over) {
            // The transform a paint of the widget has: its place in the window, at the buffer's ratio.
            QPainter painter(image);
            painter.translate(pixels.origin);
            painter.setClipRect(pixels.area);
            over(painter);
        }
    }
    store->endPaint();
    if (image == nullptr) {
        // Another buffer than the one checked: the area may have been cleared; it is painted anew.
        widget->update(pixels.area);
        return true;
    }
    store->flush(QRegion(area));
    return true;
}

} // namespace kestrova::shellwindowbuffer
