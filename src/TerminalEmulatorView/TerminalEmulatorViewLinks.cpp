#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "ProcessInfrastructure/DesktopOpener.h"

#include <QFontMetrics>
#include <QFuture>
#include <QMouseEvent>
#include <QPromise>
#include <QScreen>
#include <QThreadPool>
#include <QToolTip>

#include <memory>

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

// The address in lines no wider than `width` (an address has no spaces to wrap at): each line
// ends after its last '/', '?', '&' or '=' when one is in its second half, else where it is full.
QString wrappedToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    QString wrapped;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        int lineWidth = 0;
        while (end < text.size()) {
            const int advance = metrics.horizontalAdvance(text.at(end));
            if (end > start && lineWidth + advance > width) {
                break;
            }
            lineWidth += advance;
            ++end;
        }
        if (end < text.size()) {
            for (qsizetype at = end; at > start + (end - start) / 2; --at) {
                const QChar c = text.at(at - 1);
                if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('&') || c == QLatin1Char('=')) {
                    end = at;
                    break;
                }
            }
            if (text.at(end - 1).isHighSurrogate()) {
                --end; // (never between the halves of a character)
            }
        }
        if (!wrapped.isEmpty()) {
            wrapped += QLatin1Char('\n');
        }
        wrapped += text.mid(start, end - start);
        start = end;
    }
    return wrapped;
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
        // Wrapped to fit the screen, with room for the tooltip's frame.
        const QScreen* shownOn = screen();
        const int width = (shownOn != nullptr ? shownOn->availableGeometry().width() : 800) - 32;
        setToolTip(wrappedToWidth(shownAddress(address), QFontMetrics(QToolTip::font()), std::max(width, 200))
                   + QLatin1Char('\n') + action);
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
            // The desktop's opener is the one the search path's judgment passes, or none: judged on a
            // pool thread, and said where the click was.
            auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
            QFuture<std::optional<std::string>> answer = promise->future();
            promise->start();
            QThreadPool::globalInstance()->start(
                [promise, opening = desktopopener::opening(url.toEncoded().toStdString())] {
                    promise->addResult(desktopopener::open(opening));
                    promise->finish();
                });
            [[maybe_unused]] QFuture<void> told =
                answer.then(this, [this, at = event->globalPosition().toPoint()](std::optional<std::string> problem) {
                    if (problem) {
                        const QString text = tr("The link was not opened: %1").arg(QString::fromStdString(*problem));
                        setToolTip(text);
                        QToolTip::showText(at, text, this);
                    }
                });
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
