/*
 * Lets a text caret blink by replaying saved pixels: painted() takes the strip before the caret is
 * drawn, and blink() puts it back, with or without the caret filled on top.
 */
#include "EditorUI/BasicEditorCaretStrip.h"

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace kestrova {

QRect BasicEditorCaretStrip::stripOf(const QRectF& caret)
{
    // A caret at x 10 ends at 11.5, aligns to 10 to 12 and widens to 9 to 13.
    return QRectF(caret.left(), caret.top(), 1.5, caret.height()).toAlignedRect().adjusted(-1, 0, 1, 0);
}

std::optional<QRect> BasicEditorCaretStrip::strip() const
{
    return m_kept ? std::optional<QRect>(m_kept->strip.area) : std::nullopt;
}

void BasicEditorCaretStrip::painted(QPainter& painter, const QWidget* viewport, const QRegion& region,
                                    std::optional<QRectF> caret, const State& state)
{
    if (m_kept && region.intersects(m_kept->strip.area)) {
        m_kept.reset();
    }
    if (!caret) {
        return;
    }
    const QRect strip = stripOf(*caret);
    QPaintEngine* engine = painter.paintEngine();
    // A strip partly outside the region would mix in pixels this paint did not draw.
    if (!(QRegion(strip) - region).isEmpty() || engine == nullptr) {
        return;
    }
    if (auto pixels = shellwindowbuffer::take(viewport, engine->paintDevice(), painter.deviceTransform(), strip)) {
        m_kept = Kept{*caret, std::move(*pixels), state};
    }
}

bool BasicEditorCaretStrip::blink(QWidget* viewport, const State& state, bool caretOn, const QColor& color)
{
    if (!m_kept || m_kept->state != state) {
        return false;
    }
    const QRectF caret = m_kept->caret;
    // As the view's paint draws the caret: the same transform, the same fill.
    const auto drawCaret = [&](QPainter& painter) { painter.fillRect(caret, color); };
    // An empty function puts the strip back with no caret over it.
    return shellwindowbuffer::put(viewport, m_kept->strip, caretOn ? drawCaret : std::function<void(QPainter&)>());
}

} // namespace kestrova
