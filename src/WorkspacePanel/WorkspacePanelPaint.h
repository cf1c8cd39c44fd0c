#pragma once

#include "GitDomain/GitChangeStatus.h"
#include "GitDomain/GitDiffLine.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace kestrova {

// The colours, fonts and symbols the panel views draw with. Colours follow the colour scheme the
// widget is drawn in; "primary" and "secondary" are the label colours, the primary one also used at
// low opacity for hairlines and fills.
namespace WorkspacePanelPaint {

QColor primary(const QWidget* widget, double opacity = 1.0);
QColor secondary(const QWidget* widget);
QColor accent(double opacity = 1.0);
QColor green(double opacity = 1.0);
QColor red(double opacity = 1.0);
QColor orange();
// The background behind every panel view.
QColor background(const QWidget* widget);

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal);

// The colour of a change's status letter (the letter itself is `badge(status)`).
QColor statusColor(GitChangeStatus status, const QWidget* widget);
// The prefix shown before a diff line of this kind, its colour and the row's background.
QString diffLinePrefix(GitDiffLineKind kind);
QColor diffLinePrefixColor(GitDiffLineKind kind, const QWidget* widget);
QColor diffLineBackground(GitDiffLineKind kind);

// Paints the named symbol so that its shape is about `size` pixels across, centred in `frame`.
// A name the panel has no image for paints nothing.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& frame, double size, const QColor& color);
bool hasSymbol(const QString& name);

// Gives a text widget (a label, a check box) the text colour, when it has another: called while its
// container paints, so the text follows the colour scheme the container is drawn in.
void applyTextColor(QWidget* widget, const QColor& color);

// A 0.5 pixel hairline along the bottom (or top) edge of `rect`.
void paintHairline(QPainter& painter, const QRectF& rect, const QColor& color, bool atTop = false);

} // namespace WorkspacePanelPaint

} // namespace kestrova
