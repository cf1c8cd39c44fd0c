/*
 * Keeps a pane's emulator options, scroll bars and pastes as the application wants them. Resizes
 * and LayoutRequest events both end in a layout pass, which restores the remembered options and
 * asks for a scroll bar tuning. The tuning runs from the event loop and posts one more layout
 * request; the size it recorded stops that pass from queuing another while the size is unchanged.
 * A paste goes through the payload resolver first.
 */
#include "Terminal/TavikPaneTerminalView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace kestrova {

TavikPaneTerminalView::TavikPaneTerminalView(QWidget* parent)
    : TerminalEmulatorView(parent)
{
    m_liveResizeTimer.setSingleShot(true);
    m_liveResizeTimer.setInterval(liveResizeQuietMs);
    connect(&m_liveResizeTimer, &QTimer::timeout, this, &TavikPaneTerminalView::liveResizeEnded);
}

void TavikPaneTerminalView::applyTerminalOptions(int lines, qint64 bytes)
{
    lines = std::max(0, lines);
    bytes = std::max<qint64>(1, bytes);
    // An optional without a value differs from every number, so the first call sets the limit
    // whatever the emulator holds. Later calls also ask the emulator, which catches a value
    // changed elsewhere.
    if (m_appliedScrollbackLines != lines || scrollbackLines() != lines) {
        setScrollbackLines(lines);
    }
    m_appliedScrollbackLines = lines;
    if (m_appliedKittyImageCacheLimitBytes != bytes || imageCacheLimitBytes() != bytes) {
        setImageCacheLimitBytes(bytes);
    }
    m_appliedKittyImageCacheLimitBytes = bytes;
}

void TavikPaneTerminalView::setNeedsLayout()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool TavikPaneTerminalView::event(QEvent* event)
{
    const bool result = TerminalEmulatorView::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        layoutPass();
    }
    return result;
}

void TavikPaneTerminalView::resizeEvent(QResizeEvent* event)
{
    TerminalEmulatorView::resizeEvent(event);
    if (event->size() != event->oldSize()) {
        // Restarts the quiet period before the layout pass, so that the pass already sees a live
        // resize and leaves scroll bars alone once they were tuned.
        m_liveResizeTimer.start();
    }
    layoutPass();
}

void TavikPaneTerminalView::layoutPass()
{
    // Tests whether values were ever given, not whether they are zero: a scrollback of 0 lines is
    // re-applied too.
    if (m_appliedScrollbackLines && m_appliedKittyImageCacheLimitBytes) {
        applyTerminalOptions(*m_appliedScrollbackLines, *m_appliedKittyImageCacheLimitBytes);
    }
    scheduleScrollerTune(false);
}

void TavikPaneTerminalView::liveResizeEnded()
{
    scheduleScrollerTune(true);
}

void TavikPaneTerminalView::scheduleScrollerTune(bool force)
{
    // The first tuning goes through even during a live resize. Forcing skips this test but not the
    // next one, so a tuning already queued serves the forced request too.
    if (!force && m_didTuneScrollers && (isInLiveResize() || size() == m_lastTunedBoundsSize)) {
        return;
    }
    if (m_isScrollerTuneScheduled) {
        return;
    }
    m_isScrollerTuneScheduled = true;
    QPointer<TavikPaneTerminalView> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self) {
            return;
        }
        self->m_isScrollerTuneScheduled = false;
        self->m_didTuneScrollers = true;
        self->m_lastTunedBoundsSize = self->size();
        tuneScrollers(self);
        // The scroll bar's new width changes the text area.
        QCoreApplication::postEvent(self, new QEvent(QEvent::LayoutRequest));
    }, Qt::QueuedConnection);
}

void TavikPaneTerminalView::tuneScrollers(QWidget* view)
{
    const QObjectList children = view->children();
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr) {
            continue;
        }
        if (auto* scrollBar = qobject_cast<QScrollBar*>(widget)) {
            scrollBar->setAttribute(Qt::WA_MacSmallSize);
            // Reuses the effect set earlier: a bar owns one effect, and setting another deletes
            // the one before.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(scrollBar->graphicsEffect());
            if (effect == nullptr) {
                effect = new QGraphicsOpacityEffect(scrollBar);
                scrollBar->setGraphicsEffect(effect);
            }
            effect->setOpacity(scrollerOpacity);
            if (scrollBar->orientation() == Qt::Vertical) {
                scrollBar->setFixedWidth(scrollerWidth);
            } else {
                scrollBar->setFixedHeight(scrollerWidth);
            }
        }
        tuneScrollers(widget);
    }
}

void TavikPaneTerminalView::paste()
{
    TerminalPasteboardPayloadResolver resolver;
    resolver.imageStore = TerminalClipboardImageStore::makeDefault();
    resolver.quoting = TerminalPasteboardPayloadResolver::quotingForShell(QString::fromUtf8(processExecutable()));
    const std::optional<QByteArray> payload = resolver.resolve(QGuiApplication::clipboard()->mimeData());
    // No value leads to the text paste; an empty payload still counts as a value and sends
    // nothing.
    if (!payload) {
        TerminalEmulatorView::paste();
        return;
    }
    sendPastePayload(*payload);
}

void TavikPaneTerminalView::sendPastePayload(const QByteArray& payload)
{
    if (payload.isEmpty()) {
        return;
    }
    // Inside the markers with the controls left out, as every paste.
    send(QByteArrayView(emulator().bracketPaste(payload)));
}

} // namespace kestrova
