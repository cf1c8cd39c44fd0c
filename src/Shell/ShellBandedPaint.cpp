#include "Shell/ShellBandedPaint.h"

#include <QBrush>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kestrova::bandedpaint {

namespace {

// A region of more rectangles than this is painted in bands of rows alone: each rectangle costs a
// paint of its own, which for an outline is a whole stroke.
constexpr qsizetype kMostClipRectangles = 32;

// The rectangles of `area` the paint device lets the painter paint, in the painter's coordinates:
// `area` itself when it sets no region, or the painter's transform is more than a whole-pixel move.
QRegion paintableParts(const QPainter& painter, const QRect& area)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->systemClip().isEmpty()) {
        return QRegion(area);
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx())
        || transform.dy() != std::floor(transform.dy())) {
        return QRegion(area);
    }
    const QRegion parts = engine->systemClip().translated(-int(transform.dx()), -int(transform.dy())) & area;
    return parts.rectCount() <= kMostClipRectangles ? parts : QRegion(area);
}

// Calls `band` with each band of `rowsPerBand` rows of each paintable rectangle of `area`.
template <typename Band>
void forEachBand(const QPainter& painter, const QRect& area, int rowsPerBand, const Band& band)
{
    for (const QRect& part : paintableParts(painter, area)) {
        for (int top = part.top(); top <= part.bottom(); top += rowsPerBand) {
            band(QRect(part.left(), top, part.width(), std::min(rowsPerBand, part.bottom() + 1 - top)));
        }
    }
}

} // namespace

void fillRect(QPainter& painter, const QRect& area, const QBrush& brush)
{
    forEachBand(painter, area, kFillRows, [&](const QRect& band) { painter.fillRect(band, brush); });
}

void inBands(QPainter& painter, const QRect& area, int rowsPerBand, const std::function<void()>& paint)
{
    // Antialiasing may touch the pixels just outside the shape's area.
    const QRect covered = area.adjusted(-2, -2, 2, 2);
    if (area.height() <= rowsPerBand && paintableParts(painter, covered).rectCount() <= 1) {
        paint();
        return;
    }
    forEachBand(painter, covered, rowsPerBand, [&](const QRect& band) {
        painter.save();
        painter.setClipRect(band, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        paint();
        painter.restore();
    });
}

} // namespace kestrova::bandedpaint
