#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QToolTip>

namespace kestrova {

namespace {

// The address a link leads to, as a tooltip shows it: percent-encoded, so that what a program
// printed (control characters, right-to-left marks, markup) can neither hide nor disguise where a
// Ctrl+click goes, and cut in the middle when it is very long.
QString shownAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    QString shown = url.isValid() ? url.toString(QUrl::FullyEncoded)
                                  : QString::fromLatin1(QUrl::toPercentEncoding(address, "/:?#[]@!$&'()*+,;=~"));
    constexpr qsizetype kLongest = 400;
    if (shown.size() > kLongest) {
        shown = shown.left(kLongest / 2) + QChar(0x2026) + shown.right(kLongest / 2 - 1);
    }
    return shown;
}

} // namespace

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
    // The link's text may say anything; the tooltip says where it leads.
    if (link != 0) {
        const QString address = emulator().hyperlink(link);
        const QUrl url(address, QUrl::StrictMode);
        const QString action = !url.isValid()             ? tr("Not a valid link address")
                               : isOpenableHyperlink(url) ? tr("Ctrl+click to open")
                                                          : tr("Only web and file links open");
        setToolTip(shownAddress(address) + QLatin1Char('\n') + action);
    } else {
        setToolTip(QString());
        QToolTip::hideText();
    }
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
