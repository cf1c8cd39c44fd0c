/*
 * Draws a theme preview as four colour bars inside a rounded frame. The static `paint` does the
 * drawing for both the widget and callers with a painter of their own, fetching the colours
 * through `colors` at that moment. The widget stores nothing but its mode, so a changed mode,
 * palette or scheme needs just an `update()`.
 */
#include "EditorUI/EditorThemeSwatch.h"

#include "Shell/ShellColorScheme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace kestrova {

EditorThemeSwatch::EditorThemeSwatch(EditorThemeMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void EditorThemeSwatch::setMode(EditorThemeMode mode)
{
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    update();
}

// The theme object lives for this call alone; the colours are returned by value.
std::array<QColor, 4> EditorThemeSwatch::colors(EditorThemeMode mode)
{
    const std::unique_ptr<EditorTheme> current = theme(mode);
    return {current->editorBackground(), current->keywordColor(), current->stringColor(), current->functionColor()};
}

void EditorThemeSwatch::paint(QPainter& painter, const QRectF& bounds, EditorThemeMode mode, QColor strokeColor)
{
    // In bounds of 36 x 16 at the origin the centre is (18, 8), so the frame starts at (1, 1).
    const QRectF frame(bounds.center().x() - kSize.width() / 2.0, bounds.center().y() - kSize.height() / 2.0,
                       kSize.width(), kSize.height());
    QPainterPath shape;
    shape.addRoundedRect(frame, kCornerRadius, kCornerRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipPath(shape, Qt::IntersectClip);
    const std::array<QColor, 4> fills = colors(mode);
    // 34 / 4 gives bars 8.5 wide.
    const double width = frame.width() / double(fills.size());
    for (std::size_t index = 0; index < fills.size(); ++index) {
        // Each fill reaches to the next one's start so no seam shows between them.
        const double left = frame.left() + width * double(index);
        const double right = index + 1 == fills.size() ? frame.right() : left + width;
        painter.fillRect(QRectF(left, frame.top(), right - left, frame.height()), fills[index]);
    }
    // The stroke is centred on the outline, so with the clip still on its outer half would be
    // lost.
    painter.setClipping(false);

    // Scales the colour's own alpha: an opaque colour ends at 0.16, a half-transparent one at
    // 0.08.
    strokeColor.setAlphaF(strokeColor.alphaF() * kStrokeOpacity);
    QPen pen(strokeColor, kStrokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

QSize EditorThemeSwatch::sizeHint() const
{
    return QSize(int(std::ceil(kSize.width())), int(std::ceil(kSize.height())));
}

QSize EditorThemeSwatch::minimumSizeHint() const
{
    return sizeHint();
}

void EditorThemeSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_mode, ShellTheme::primaryText().resolve(this));
}

bool EditorThemeSwatch::event(QEvent* event)
{
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::PaletteChange) {
        update();
    }
    return QWidget::event(event);
}

} // namespace kestrova
