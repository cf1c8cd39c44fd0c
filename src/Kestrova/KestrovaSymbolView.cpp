/*
 * Draws one tinted symbol in a square widget whose side is fixed at construction from the point
 * size. The setters store a new name or colour and ask for a repaint only when the value differs.
 * Painting then looks the symbol up and resolves the colour against the widget each time.
 */
#include "Kestrova/KestrovaSymbolView.h"

#include "Shell/ShellIcon.h"

#include <QPainter>

#include <cmath>

namespace kestrova {

KestrovaSymbolView::KestrovaSymbolView(QString symbolName, double pointSize, ShellThemeColor color, QWidget* parent)
    : QWidget(parent), m_symbolName(std::move(symbolName)), m_pointSize(pointSize), m_color(std::move(color))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void KestrovaSymbolView::setSymbolName(const QString& name)
{
    if (name != m_symbolName) {
        m_symbolName = name;
        update();
    }
}

void KestrovaSymbolView::setColor(const ShellThemeColor& color)
{
    if (!(color == m_color)) {
        m_color = color;
        update();
    }
}

QSize KestrovaSymbolView::sizeHint() const
{
    // Rounded up to whole pixels, which leaves a margin around the symbol: 13 gives 16.25, so a
    // side of 17.
    const int side = int(std::ceil(m_pointSize * 1.25));
    return QSize(side, side);
}

void KestrovaSymbolView::paintSymbol(QPainter& painter, const QString& symbolName, const QRectF& target,
                                     const QColor& color)
{
    if (const std::optional<ShellTemplateImage> image = ShellIconSet::systemSymbols().image(symbolName)) {
        image->paint(painter, target, color);
    }
}

void KestrovaSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF target(0, 0, m_pointSize, m_pointSize);
    // With 13 in a side of 17 the target starts at 2 on both axes.
    target.moveCenter(QRectF(rect()).center());
    paintSymbol(painter, m_symbolName, target, m_color.resolve(this));
}

} // namespace kestrova
