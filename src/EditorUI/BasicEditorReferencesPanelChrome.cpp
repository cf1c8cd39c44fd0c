/*
 * Paints one symbol, picked by name, into a target rectangle: four names have strokes laid out as
 * fractions of an inset box, any other name is looked up with editorSymbolImage, and a name that
 * has no image there leaves the target untouched.
 */
#include "EditorUI/BasicEditorReferencesPanelChrome.h"

#include "EditorUI/EditorChromeSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrova::referencespanel {

void paintSymbol(QPainter& painter, const QString& name, const QRectF& target, QColor color, double weight)
{
    // Paired with the restore at the end, so the pen, brush and antialiasing set here do not reach
    // the caller, which goes on painting with the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Insets the strokes by 12% on each side so that round caps and line width have room: a 10 by
    // 10 target gives a 7.6 by 7.6 box starting 1.2 in from its corner.
    const QRectF box = target.adjusted(target.width() * 0.12, target.height() * 0.12, -target.width() * 0.12,
                                       -target.height() * 0.12);
    if (name == u"chevron.down") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left(), box.top() + box.height() * 0.3);
        path.lineTo(box.center().x(), box.top() + box.height() * 0.75);
        path.lineTo(box.right(), box.top() + box.height() * 0.3);
        painter.drawPath(path);
    } else if (name == u"chevron.right") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.3, box.top());
        path.lineTo(box.left() + box.width() * 0.75, box.center().y());
        path.lineTo(box.left() + box.width() * 0.3, box.bottom());
        painter.drawPath(path);
    } else if (name == u"arrow.turn.down.right") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.2, box.top());
        path.lineTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.65);
        path.lineTo(box.right(), box.top() + box.height() * 0.65);
        // Starts a second stroke for the arrow head. Its middle point is the end of the shaft, so
        // the two meet exactly at the box's right edge.
        path.moveTo(box.right() - box.width() * 0.3, box.top() + box.height() * 0.35);
        path.lineTo(box.right(), box.top() + box.height() * 0.65);
        path.lineTo(box.right() - box.width() * 0.3, box.top() + box.height() * 0.95);
        painter.drawPath(path);
    } else if (name == u"point.3.connected.trianglepath.dotted") {
        const QPointF a(box.left() + box.width() * 0.15, box.bottom() - box.height() * 0.15);
        const QPointF b(box.center().x(), box.top() + box.height() * 0.12);
        const QPointF c(box.right() - box.width() * 0.15, box.bottom() - box.height() * 0.15);
        QPen dotted = pen;
        dotted.setWidthF(weight * 0.7);
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawLine(a, b);
        painter.drawLine(b, c);
        painter.drawLine(c, a);
        // The dotted pen is dropped before the corner discs, which would otherwise get a dotted
        // outline around their fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double radius = box.width() * 0.14;
        for (const QPointF& point : {a, b, c}) {
            painter.drawEllipse(point, radius, radius);
        }
    } else if (const std::optional<ShellTemplateImage> image = editorSymbolImage(name)) {
        // Images are fitted into the whole target, not the inset box, and the stroke weight plays
        // no part for them.
        image->paint(painter, target, color);
    }
    painter.restore();
}

} // namespace kestrova::referencespanel
