/*
 * Eases a panel's shown fraction between 0 and 1 and asks the owner to lay itself out as the value
 * moves. The single animation is made by the first animated change and reused after that. A change
 * that lands at once sets the fraction without calling relayout, so the caller lays out itself.
 */
#include "Shell/ShellPanelPresence.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

namespace kestrova {

bool ShellPanelPresence::isRunning() const
{
    return m_animation != nullptr && m_animation->state() == QAbstractAnimation::Running;
}

void ShellPanelPresence::set(bool visible, bool animated, QWidget* owner, int milliseconds,
                             const std::function<void()>& relayout)
{
    const double target = visible ? 1.0 : 0.0;
    // Repeating the request under way must not restart it, or the easing would begin anew.
    if (isRunning() && m_animation->endValue().toDouble() == target && animated) {
        return;
    }
    if (m_animation != nullptr) {
        m_animation->stop();
    }
    if (!animated || m_shown == target || !owner->isVisible()) {
        m_shown = target;
        return;
    }
    if (m_animation == nullptr) {
        // Duration and relayout are fixed here by the first animated call; later calls change only
        // the end points.
        m_animation = new QVariantAnimation(owner);
        m_animation->setDuration(milliseconds);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        QVariantAnimation* animation = m_animation;
        QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                         [this, animation, relayout](const QVariant& value) {
                             // Setting new key values on a stopped animation reports a value too:
                             // only a running animation moves the panel.
                             if (animation->state() != QAbstractAnimation::Running) {
                                 return;
                             }
                             m_shown = value.toDouble();
                             relayout();
                         });
        QObject::connect(animation, &QVariantAnimation::finished, owner, relayout);
    }
    // Reversed at 0.4, the panel runs from 0.4 back to 0, without a jump.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace kestrova
