#pragma once

#include "Terminal/TerminalPasteboardPayloadResolver.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QSize>
#include <QTimer>

#include <optional>

namespace kestrova {

// The terminal view of a pane. Beyond the emulator's view it keeps the scrollback length and image
// cache limit it was asked for (re-applying them when the emulator's options drift), slims its
// scroll bar once per size, and pastes copied files and images as quoted paths.
//
// Resizes that follow each other within `liveResizeQuietMs` count as one live resize, which ends
// when the size has been still for that long.
class TavikPaneTerminalView : public TerminalEmulatorView {
    Q_OBJECT

public:
    static constexpr int liveResizeQuietMs = 200;
    static constexpr double scrollerOpacity = 0.46;
    static constexpr int scrollerWidth = 7;

    explicit TavikPaneTerminalView(QWidget* parent = nullptr);

    // Lines at least 0 and bytes at least 1; the emulator is changed only when its options differ,
    // because a new scrollback length redraws every row.
    void applyTerminalOptions(int lines, qint64 bytes);
    std::optional<int> appliedScrollbackLines() const { return m_appliedScrollbackLines; }
    std::optional<qint64> appliedKittyImageCacheLimitBytes() const { return m_appliedKittyImageCacheLimitBytes; }

    // Queues one tuning of the scroll bars for a later turn of the event loop: at most once per size,
    // never during a live resize (unless forced at its end), never twice at once.
    void scheduleScrollerTune(bool force);
    // Every scroll bar in the widget's subtree becomes small, 46% opaque and 7 pixels thick.
    static void tuneScrollers(QWidget* view);

    bool isScrollerTuneScheduled() const { return m_isScrollerTuneScheduled; }
    bool didTuneScrollers() const { return m_didTuneScrollers; }
    QSize lastTunedBoundsSize() const { return m_lastTunedBoundsSize; }
    bool isInLiveResize() const { return m_liveResizeTimer.isActive(); }

    // Asks for a layout pass on a later turn of the event loop.
    void setNeedsLayout();

    // Copied files and images become quoted paths (bracketed when the program asked for it); any
    // other clipboard content is pasted as text.
    void paste() override;
    // Sends an already quoted paste payload; in bracketed mode no ESC of the payload gets through.
    void sendPastePayload(const QByteArray& payload);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPass();
    void liveResizeEnded();

    std::optional<int> m_appliedScrollbackLines;
    std::optional<qint64> m_appliedKittyImageCacheLimitBytes;
    bool m_isScrollerTuneScheduled = false;
    bool m_didTuneScrollers = false;
    QSize m_lastTunedBoundsSize{0, 0};
    QTimer m_liveResizeTimer;
};

} // namespace kestrova
