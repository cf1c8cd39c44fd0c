#pragma once

#include <QPointer>

#include <functional>

class QVariantAnimation;
class QWidget;

namespace kestrova {

// How far a panel is shown (0 hidden .. 1 fully shown), animated between the two. The owner lays
// itself out again on every step and at the end through `relayout`.
class ShellPanelPresence {
public:
    double shown() const { return m_shown; }
    bool isRunning() const;

    // Moves towards shown or hidden: at once when not animated, or when the owner is not on screen.
    void set(bool visible, bool animated, QWidget* owner, int milliseconds, const std::function<void()>& relayout);

private:
    double m_shown = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace kestrova
