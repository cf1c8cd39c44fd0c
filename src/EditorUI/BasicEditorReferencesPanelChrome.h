/*
 * Supplies the references panel with colour and font helpers, the symbol painter's declaration and
 * four small self-painting widgets. The resize strip, close button and header keep a pointer to
 * the panel that is also their parent, and read its values afresh at each paint, so a change of
 * theme, title or locations shows once they are repainted. The resize strip also sends data back,
 * turning mouse movement into resizeDragChanged and resizeDragEnded calls. The progress indicator
 * stands apart: it takes its colour through setColor and runs its own timer while shown.
 */
#pragma once

// The painting helpers and the small widgets of the references panel's chrome (resize strip, header,
// close button, progress indicator); private to the panel's implementation files.

#include "EditorUI/BasicEditorReferencesPanel.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrova {

namespace referencespanel {

inline QColor withAlpha(QColor color, double alpha)
{
    // Scales the alpha the colour already has rather than replacing it, so a theme colour at 0.5
    // asked for 0.45 ends at 0.225.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

inline QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized in pixels because the widgets around it are laid out with fixed pixel offsets.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Draws a named symbol fitted into `target`. The chrome icon set lacks a few of the names the panel
// uses; those are drawn here as simple strokes in the same spirit.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& target, QColor color, double weight = 1.6);

// A small indeterminate progress indicator: an arc turning while it is shown.
class ReferencesProgressIndicator final : public QWidget {
public:
    // The timer is a child of the widget and dies with it. It is configured but not started here;
    // showEvent and hideEvent run it, so a hidden indicator causes no wake-ups.
    explicit ReferencesProgressIndicator(QWidget* parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(14, 14);
        m_timer->setInterval(80);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make a full turn, 960 ms at the 80 ms interval. The
            // remainder keeps the angle between 0 and 330.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

    void setColor(QColor color)
    {
        m_color = color;
        update();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_timer->start();
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_timer->stop();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Half of the 2 pixel pen falls outside the circle it follows; the 1.5 pixel inset keeps
        // that half within the widget.
        const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(withAlpha(m_color, 0.25), 2));
        painter.drawEllipse(circle);
        painter.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree with positive angles counter-clockwise, so the
        // negated start makes the 100 degree arc travel clockwise as m_angle grows.
        painter.drawArc(circle, -m_angle * 16, 100 * 16);
    }

private:
    QTimer* m_timer;
    QColor m_color = Qt::gray;
    int m_angle = 0;
};

} // namespace referencespanel

// Strip that turns a left-button drag into height changes of the panel. It applies no change of
// size itself: it reports the distance moved and the end of the drag, and the panel decides what
// to do with them.
class BasicEditorReferencesPanel::ResizeHandle final : public QWidget {
public:
    explicit ResizeHandle(BasicEditorReferencesPanel* panel)
        : QWidget(panel)
        , m_panel(panel)
    {
        setToolTip(QStringLiteral("Resize references"));
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const EditorThemePalette& theme = m_panel->values().theme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), referencespanel::withAlpha(theme.lineNumberColor, 0.2));
        // Centres a 44 by 2 grip in the strip: at a width of 300 it starts at x 128.
        const QRectF capsule((width() - 44) / 2.0, (height() - 2) / 2.0, 44, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(referencespanel::withAlpha(theme.lineNumberColor, 0.45));
        painter.drawRoundedRect(capsule, 1, 1);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pressY = event->globalPosition().y();
            m_dragging = false;
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without a recorded left press there is nothing to measure from, so moves made with
        // another button held are ignored.
        if (!m_pressY) {
            return;
        }
        // Measured in screen coordinates: the strip itself moves while the panel grows.
        const double translation = event->globalPosition().y() - *m_pressY;
        // Movement under one pixel is still a click. Once the drag has begun the test no longer
        // applies, so moving back to the starting point is reported too and the panel can return
        // to its first height.
        if (!m_dragging && std::abs(translation) < 1.0) {
            return;
        }
        m_dragging = true;
        // The value is the whole distance since the press, not the step since the last move;
        // downward is positive.
        m_panel->resizeDragChanged(translation);
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        // A press released without a drag ends silently, so the panel gets resizeDragEnded only
        // after at least one resizeDragChanged.
        if (m_dragging) {
            m_panel->resizeDragEnded();
        }
        m_pressY.reset();
        m_dragging = false;
    }

private:
    BasicEditorReferencesPanel* m_panel;
    // Screen y of the left press, empty while no press is being tracked.
    std::optional<double> m_pressY;
    bool m_dragging = false;
};

// A button that draws just its symbol; press tracking and the clicked signal come from
// QAbstractButton.
class BasicEditorReferencesPanel::CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(BasicEditorReferencesPanel* panel)
        : QAbstractButton(panel)
        , m_panel(panel)
    {
        setToolTip(QStringLiteral("Close references"));
        setFixedSize(22, 22);
        // Keeps a click here from moving keyboard focus onto the button.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF symbol(QRectF(rect()).center() - QPointF(5, 5), QSizeF(10, 10));
        referencespanel::paintSymbol(painter, QStringLiteral("xmark"), symbol, m_panel->values().theme.lineNumberColor);
    }

private:
    BasicEditorReferencesPanel* m_panel;
};

// Paints the symbol, title and location count from left to right. The right end is kept free for
// the close button, a separate widget that this code does not position.
class BasicEditorReferencesPanel::Header final : public QWidget {
public:
    explicit Header(BasicEditorReferencesPanel* panel)
        : QWidget(panel)
        , m_panel(panel)
    {
    }

    static QString countText(qsizetype count) { return QString::number(count); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const BasicEditorReferencesPanelValues& values = m_panel->values();
        const EditorThemePalette& theme = values.theme;
        const QColor foreground = theme.lineNumberColor;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), referencespanel::withAlpha(theme.editorBackground, 0.36));

        double x = 10;
        const double middle = height() / 2.0;
        referencespanel::paintSymbol(painter, QStringLiteral("point.3.connected.trianglepath.dotted"),
                                     QRectF(x, middle - 6, 12, 12), foreground, 1.4);
        x += 12 + 8;

        // The title takes what the count and the close button leave.
        const QString count = countText(values.state.locations.size());
        const QFont countFont = referencespanel::monospaced(10, QFont::DemiBold);
        // Adds 5 pixels on each side of the digits for the plate behind them.
        const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 10;
        // 22 is the fixed width of CloseButton and 10 the margin to its right; a change to the
        // button's size has to be repeated here.
        const double closeLeft = width() - 10 - 22;
        const QFont titleFont = referencespanel::monospaced(11, QFont::DemiBold);
        const QFontMetricsF titleMetrics(titleFont);
        // At a width of 300 with a count plate of 20: closeLeft is 268, x is 30, and the title
        // gets 268 - 8 - 20 - 8 - 30 = 202. In a very narrow panel the result would be negative,
        // hence the floor at zero.
        const double titleRoom = std::max(0.0, closeLeft - 8 - countWidth - 8 - x);
        const QString title = titleMetrics.elidedText(values.state.title, Qt::ElideRight, titleRoom);
        painter.setFont(titleFont);
        painter.setPen(foreground);
        const double titleWidth = titleMetrics.horizontalAdvance(title);
        painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        // The plate follows the title as drawn, so a short title has its count right beside it and
        // an elided one pushes it no further than the close button's gap.
        x += titleWidth + 8;

        const double countHeight = QFontMetricsF(countFont).height() + 2;
        const QRectF plate(x, middle - countHeight / 2.0, countWidth, countHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(referencespanel::withAlpha(theme.textForeground, 0.08));
        painter.drawRoundedRect(plate, 4, 4);
        painter.setFont(countFont);
        painter.setPen(foreground);
        painter.drawText(plate, Qt::AlignCenter, count);
    }

private:
    BasicEditorReferencesPanel* m_panel;
};

} // namespace kestrova
