#pragma once

#include "EditorUI/BasicEditorKeystrokeTiming.h"

#include "Shell/ShellWindowBuffer.h"

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;
class QWidget;

namespace kestrova {

// The caret's blink drawn straight into the window's buffer. A paint of the text view keeps, just
// before the caret goes on, the strip under the caret as it is then: whatever lies beneath the view
// and the glyphs, with no caret. A blink puts that strip back (the caret off), or puts it back and lays
// the caret over it (the caret on), and shows those few pixels: no paint event reaches any widget, so
// neither the view nor the widgets beneath it (the window's glass, the editor's background) are drawn
// again twice a second, and the picture is the one a paint would give.
//
// The kept strip holds only while nothing painted over it since: a paint of the view over part of it
// drops it, one over all of it keeps it again. A blink is refused, and the caller repaints the usual
// way, when nothing is kept, when the view shows something else (text, caret, selection, scroll), when
// the view moved in its window or another widget lies over the strip. Main thread only.
class BasicEditorCaretStrip {
public:
    using State = BasicEditorKeystrokeTiming::Signature;

    // The pixels a caret drawn as `caret` (viewport coordinates, 1.5 wide) touches, with a pixel
    // either side for its antialiased edges.
    static QRect stripOf(const QRectF& caret);

    // From the view's paint event, with its painter, once everything but the caret is drawn: `caret`
    // is where the caret goes (viewport coordinates), none when no caret could be drawn.
    void painted(QPainter& painter, const QWidget* viewport, const QRegion& region, std::optional<QRectF> caret,
                 const State& state);
    // Shows a blink: the kept strip, with the caret filled in `color` over it when `caretOn`. False
    // when refused; nothing was drawn then.
    bool blink(QWidget* viewport, const State& state, bool caretOn, const QColor& color);
    // The strip kept, in the viewport's coordinates.
    std::optional<QRect> strip() const;

private:
    struct Kept {
        QRectF caret; // in the viewport
        ShellBufferPixels strip;
        State state;
    };
    std::optional<Kept> m_kept;
};

} // namespace kestrova
