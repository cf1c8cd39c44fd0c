#include "EditorWorkbench/EditorWorkbenchViewDrawing.h"

#include "Shell/ShellColorScheme.h"

#include <QWidget>

namespace kestrova::editorworkbenchview {

// The scheme's foreground (black on light, white on dark) at an opacity: the faint fills and lines.
QColor foreground(const QWidget* widget, double opacity)
{
    const bool dark = ShellEnvironment::colorScheme(widget) == ShellColorScheme::dark;
    QColor color = dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(float(opacity));
    return color;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The background of text views in each scheme.
const ShellThemeColor& textBackground()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x1E1E1E, 0xFFFFFF);
    return color;
}

QFont sizedFont(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Removes a widget from its layout at once and deletes it on the next turn, so that a widget whose
// own handler is still on the stack is never deleted under it.
void discard(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}


} // namespace kestrova::editorworkbenchview
