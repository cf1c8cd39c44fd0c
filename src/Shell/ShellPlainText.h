#pragma once

#include <QString>

class QApplication;
class QPoint;
class QWidget;

namespace kestrova::shellplaintext {

// What a language server, a project's files or a program's output say is shown word for word: text
// that Qt would take for rich text is escaped first, so no tag in it is drawn, and none names a file
// or an address that would be opened to draw it (an image from a FIFO would hold the window forever).
// Text that Qt already shows as it is comes back unchanged, and so does a `paragraph`: text that went
// through here once (a tooltip set from it, then shown by the gate) is not escaped a second time.
QString forDisplay(const QString& text);

// The text as rich text that draws its characters alone, line breaks and runs of spaces kept and
// long lines wrapped, however it looks.
QString paragraph(const QString& text);

// A tooltip shown through `forDisplay`.
void showToolTip(const QPoint& globalPosition, const QString& text, QWidget* widget);

// Every tooltip a widget was given with setToolTip goes through `forDisplay` from now on.
void installToolTipGate(QApplication& application);

} // namespace kestrova::shellplaintext
