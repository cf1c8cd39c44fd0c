#include "Shell/ShellBandedPaint.h"

#include <QBrush>
#include <QPainter>

#include <algorithm>

namespace kestrova::bandedpaint {

void fillRect(QPainter& painter, const QRect& area, const QBrush& brush)
{
    for (int top = area.top(); top <= area.bottom(); top += kFillRows) {
        painter.fillRect(QRect(area.left(), top, area.width(), std::min(kFillRows, area.bottom() + 1 - top)), brush);
    }
}

void inBands(QPainter& painter, const QRect& area, int rowsPerBand, const std::function<void()>& paint)
{
    if (area.height() <= rowsPerBand) {
        paint();
        return;
    }
    // Antialiasing may touch the pixels just outside the shape's area.
    const QRect covered = area.adjusted(-2, -2, 2, 2);
    for (int top = covered.top(); top <= covered.bottom(); top += rowsPerBand) {
        painter.save();
        painter.setClipRect(QRect(covered.left(), top, covered.width(), std::min(rowsPerBand, covered.bottom() + 1 - top)),
                            painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        paint();
        painter.restore();
    }
}

} // namespace kestrova::bandedpaint
