#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>

#include <functional>
#include <optional>

class QPaintDevice;
class QPainter;
class QWidget;

namespace kestrova {

// A few pixels of a widget's window buffer, taken while the widget paints and put back later without
// painting any widget: a caret's blink alternates between pictures a paint already made.
struct ShellBufferPixels {
    QRect area;       // in the widget
    QPoint origin;    // the widget's top left in its window when taken
    QRect deviceRect; // the area in the buffer's pixels
    QImage pixels;
};

namespace shellwindowbuffer {

// From inside `widget`'s paint event: the pixels of `area` (widget coordinates) as painted so far.
// `device` and `deviceTransform` are those of a painter on the widget (its engine's paint device);
// none when that paint does not go to the window's own buffer (a grab into a picture of its own).
std::optional<ShellBufferPixels> take(const QWidget* widget, QPaintDevice* device, const QTransform& deviceTransform,
                                      const QRect& area);

// Whether a widget painted after `widget` (one of its children, a later sibling of it or of an
// ancestor) lies over `area` (widget coordinates), by its mask when it has one.
bool coveredFromAbove(const QWidget* widget, QRect area);

// Puts the pixels back where they were taken, lets `over` draw on them (a painter in the widget's
// coordinates, clipped to the area) and shows them on screen. Refused (false, nothing drawn) when the
// widget is hidden or moved in its window, the window is not on screen, a widget lies over the area
// or the buffer is not the one they were taken from.
bool put(QWidget* widget, const ShellBufferPixels& pixels, const std::function<void(QPainter&)>& over = {});

} // namespace shellwindowbuffer

} // namespace kestrova
