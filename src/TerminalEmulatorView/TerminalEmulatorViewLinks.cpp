#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace kestrova {

bool TerminalEmulatorView::isOpenableHyperlink(const QUrl& url)
{
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

std::uint16_t TerminalEmulatorView::hyperlinkAt(QPointF point) const
{
    if (!gridRect().contains(point.toPoint())) {
        return 0;
    }
    const TerminalPoint cell = cellAt(point);
    const TerminalLine line = emulator().line(cell.row);
    if (cell.column >= line.columns()) {
        return 0;
    }
    return line.hyperlink(cell.column);
}

void TerminalEmulatorView::setHoveredHyperlink(std::uint16_t link)
{
    if (link == m_hoveredLink) {
        return;
    }
    m_hoveredLink = link;
    setCursor(link != 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
    requestRepaint();
}

bool TerminalEmulatorView::openHyperlinkAt(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ControlModifier)) {
        return false;
    }
    const std::uint16_t link = hyperlinkAt(event->position());
    if (link == 0) {
        return false;
    }
    // Only web pages and files go to the desktop's handler; any other scheme could start a program.
    const QUrl url(emulator().hyperlink(link), QUrl::StrictMode);
    if (isOpenableHyperlink(url)) {
        if (m_linkOpener) {
            m_linkOpener(url);
        } else {
            QDesktopServices::openUrl(url);
        }
    }
    return true;
}

void TerminalEmulatorView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHoveredHyperlink(0);
}

} // namespace kestrova
