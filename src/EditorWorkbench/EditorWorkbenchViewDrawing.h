#pragma once

#include "Shell/ShellTheme.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace kestrova::editorworkbenchview {

// The scheme's foreground (black on light, white on dark) at an opacity: the faint fills and lines.
QColor foreground(const QWidget* widget, double opacity);
QColor withOpacity(QColor color, double opacity);
// The background of text views in each scheme.
const ShellThemeColor& textBackground();
QFont sizedFont(const QWidget* widget, int pixelSize, QFont::Weight weight);
// Removes a widget from its layout at once and deletes it on the next turn, so that a widget whose
// own handler is still on the stack is never deleted under it.
void discard(QWidget* widget);

} // namespace kestrova::editorworkbenchview
