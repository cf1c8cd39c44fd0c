#pragma once

#include <QRect>

#include <functional>

class QBrush;
class QPainter;

namespace kestrova::bandedpaint {

// Qt's raster engine hands a blend (anything not an opaque plain fill: a translucent colour, a
// gradient, an antialiased edge) of more than about 95 rows to the global thread pool in pieces,
// and waits for them. Every such piece wakes a thread: on an idle machine the hand-off costs more
// than the blend (a translucent fill of a 1400x900 window: 0.39 ms and 0.65 ms of other cores,
// against 0.28 ms in bands on this thread), and on a loaded one each piece waits for a core while
// the window waits for the piece. Painting in bands of rows keeps every blend on this thread.
//
// A clip of more than one rectangle (a widget's repainted region when only parts of the window
// changed, a masked widget) sends every blend through the engine's span clipping, which hands it
// to the pool however few rows it covers. The bands are therefore also cut along the rectangles of
// the region the paint device lets the painter paint (its system clip), so that each paint is
// clipped to one rectangle.

// Rows per band for rectangle fills (one span a row) and for outlines and antialiased shapes (two
// or three a row).
inline constexpr int kFillRows = 64;
inline constexpr int kOutlineRows = 32;

// `painter.fillRect(area, brush)`, band by band.
void fillRect(QPainter& painter, const QRect& area, const QBrush& brush);

// Runs `paint` once for each band of `area` (and the two pixels round it that antialiasing may touch),
// with the painter clipped to the band within any clip it has: for shapes whose rows would be split,
// such as the outline of a large rectangle.
void inBands(QPainter& painter, const QRect& area, int rowsPerBand, const std::function<void()>& paint);

} // namespace kestrova::bandedpaint
