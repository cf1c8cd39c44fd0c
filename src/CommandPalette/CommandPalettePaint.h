#pragma once

#include "CommandPaletteDomain/CommandPaletteMode.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace kestrova {

// The colours, fonts and symbols the palette views draw with. Colours follow the colour scheme the
// widget is drawn in. The palette's hairlines and fills are white on the dark scheme and black on the
// light one, where white would vanish into the panel.
namespace CommandPalettePaint {

// The panel's border, and (at a further 0.7) the mode label's.
QColor stroke(const QWidget* widget);
// Behind the key hints, the return badge and the mode label.
QColor subtleFill(const QWidget* widget);
// The selected row's fill and border: the accent colour at 0.22 and 0.42.
QColor selectionFill();
QColor selectionStroke();
// The dimming laid over the window's content while the palette is open.
QColor backdrop();

// Text styles, each fainter than the one before.
QColor primaryText(const QWidget* widget);
QColor secondaryText(const QWidget* widget);
QColor tertiaryText(const QWidget* widget);

// The colour of an entry's icon: blue for files, purple for symbols, orange for commands.
QColor kindColor(CommandPaletteItemKind kind, const QWidget* widget);

// The panel's surface: the opaque colour of the window's material with the glass sheen over it.
void paintPanelSurface(QPainter& painter, const QRectF& rect, double radius, const QWidget* widget);

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// Paints the named symbol so that its shape is about `size` pixels across, centred in `frame`. A name
// without an image paints nothing.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& frame, double size, const QColor& color);
bool hasSymbol(const QString& name);

// A key hint or badge: `text` in 9 px semibold on the subtle fill in a rectangle of radius 4, padded by
// `horizontalPadding` left and right and 2 above and below. Answers its size; paints it with its left
// edge at `left`, centred on `middle`.
QSizeF capsuleSize(const QString& text, double horizontalPadding);
QRectF paintCapsule(QPainter& painter, double left, double middle, const QString& text, double horizontalPadding,
                    const QWidget* widget);

} // namespace CommandPalettePaint

} // namespace kestrova
