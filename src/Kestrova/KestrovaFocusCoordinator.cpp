/*
 * Holds one window's focus state and tells listeners when it changes. A move asks the navigation
 * map for a target and hands it to focus, which updates the history, the request and the focused
 * target in turn. The setters return early on an equal value, so repeating a focus is silent
 * unless focusTakingKeys is used. A map update can also replace the focused target, without
 * passing through focus.
 */
#include "Kestrova/KestrovaFocusCoordinator.h"

#include <algorithm>

namespace kestrova {

QString KestrovaFocusTarget::description() const
{
    // There is no default case, so compilers can warn when a new kind is left out; the empty
    // string after the switch covers a value outside the enumeration.
    switch (kind) {
    case Kind::terminalPane:
        return QStringLiteral("terminalPane(%1)").arg(paneID.rawValue);
    case Kind::leftPanel:
        return QStringLiteral("leftPanel");
    case Kind::editorPanel:
        return QStringLiteral("editorPanel");
    case Kind::rightPanel:
        return QStringLiteral("rightPanel");
    case Kind::toolbarSearch:
        return QStringLiteral("toolbarSearch");
    }
    return {};
}

QString rawValue(KestrovaFocusDirection direction)
{
    switch (direction) {
    case KestrovaFocusDirection::left:
        return QStringLiteral("left");
    case KestrovaFocusDirection::right:
        return QStringLiteral("right");
    case KestrovaFocusDirection::up:
        return QStringLiteral("up");
    case KestrovaFocusDirection::down:
        return QStringLiteral("down");
    case KestrovaFocusDirection::next:
        return QStringLiteral("next");
    case KestrovaFocusDirection::previous:
        return QStringLiteral("previous");
    }
    return {};
}

KestrovaFocusCoordinator::KestrovaFocusCoordinator(QObject* parent) : QObject(parent) { }

void KestrovaFocusCoordinator::setRequestedTarget(const std::optional<KestrovaFocusTarget>& target)
{
    if (m_requestedTarget == target) {
        return;
    }
    // Stored before the signals go out: a slot that reads the target sees the new one, and a slot
    // that sets the same target again stops at the check above.
    m_requestedTarget = target;
    Q_EMIT requestedTargetChanged();
    Q_EMIT changed();
}

void KestrovaFocusCoordinator::setFocusedTarget(const std::optional<KestrovaFocusTarget>& target)
{
    if (m_focusedTarget == target) {
        return;
    }
    m_focusedTarget = target;
    // Stamped before the signals, so slots asking keysMovedSince already count this move. Setting
    // an equal target does not get here and leaves the moment alone.
    m_keysMovedAt = KestrovaKeysMoment::now();
    Q_EMIT focusedTargetChanged();
    Q_EMIT changed();
}

void KestrovaFocusCoordinator::setNavigationMap(const KestrovaFocusNavigationMap& map)
{
    if (m_navigationMap == map) {
        return;
    }
    m_navigationMap = map;
    Q_EMIT navigationMapChanged();
    Q_EMIT changed();
}

void KestrovaFocusCoordinator::setHistory(const QList<KestrovaFocusTarget>& history, std::optional<qsizetype> index)
{
    if (m_history == history && m_historyIndex == index) {
        return;
    }
    m_history = history;
    m_historyIndex = index;
    Q_EMIT historyChanged();
    Q_EMIT changed();
}

void KestrovaFocusCoordinator::recordHistory(const KestrovaFocusTarget& target)
{
    QList<KestrovaFocusTarget> history = m_history;
    if (m_historyIndex && *m_historyIndex < history.size() - 1) {
        history.resize(*m_historyIndex + 1);
    }
    // Only a repeat of the last entry is skipped. Focusing A, B, B, A records A, B, A, so a target
    // can occur several times.
    if (history.isEmpty() || !(history.last() == target)) {
        history.append(target);
    }
    setHistory(history, history.size() - 1);
}

void KestrovaFocusCoordinator::updateNavigationMap(const QList<KestrovaFocusPage>& pages)
{
    setNavigationMap(KestrovaFocusNavigationMap{pages});
    // Looked up in the new map. When nothing was focused, nothing becomes focused here, even if
    // the map now has pages.
    if (!m_focusedTarget || m_navigationMap.page(*m_focusedTarget)) {
        return;
    }
    setFocusedTarget(pages.isEmpty() ? std::nullopt : std::optional(pages.first().target));
}

void KestrovaFocusCoordinator::move(KestrovaFocusDirection direction)
{
    if (m_navigationMap.pages.isEmpty()) {
        return;
    }
    std::optional<KestrovaFocusTarget> target;
    switch (direction) {
    case KestrovaFocusDirection::next:
        target = m_navigationMap.cyclicTarget(m_focusedTarget, +1);
        break;
    case KestrovaFocusDirection::previous:
        target = m_navigationMap.cyclicTarget(m_focusedTarget, -1);
        break;
    case KestrovaFocusDirection::left:
    case KestrovaFocusDirection::right:
    case KestrovaFocusDirection::up:
    case KestrovaFocusDirection::down:
        target = m_navigationMap.spatialTarget(m_focusedTarget, direction);
        break;
    }
    if (target) {
        focus(*target);
    }
}

void KestrovaFocusCoordinator::focus(const KestrovaFocusTarget& target)
{
    // The history comes first, so a slot run by the two setters can already call targetBefore and
    // find this target recorded.
    recordHistory(target);
    setRequestedTarget(target);
    setFocusedTarget(target);
}

std::optional<KestrovaFocusTarget> KestrovaFocusCoordinator::targetBefore(const KestrovaFocusTarget& target) const
{
    // An empty history gives -1, so the loop is skipped and the answer is none. With A, B, C
    // recorded, the index at 2 and B gone from the map, asking for C passes over C itself and then
    // B, and returns A.
    const qsizetype last = m_historyIndex.value_or(m_history.size() - 1);
    for (qsizetype i = std::min(last, m_history.size() - 1); i >= 0; --i) {
        const KestrovaFocusTarget& candidate = m_history.at(i);
        if (!(candidate == target) && m_navigationMap.page(candidate).has_value()) {
            return candidate;
        }
    }
    return std::nullopt;
}

void KestrovaFocusCoordinator::focusTakingKeys(const KestrovaFocusTarget& target)
{
    // Compared before focus, which makes the two equal. If the target is new, focus emits the
    // request signal itself, and emitting it below as well would make the views act twice.
    const bool alreadyRequested = m_requestedTarget == target;
    focus(target);
    // focus leaves the moment unchanged when the target is already the focused one, yet the keys
    // are being given to it again, so it is stamped here in either case.
    m_keysMovedAt = KestrovaKeysMoment::now();
    if (alreadyRequested) {
        // The views act on the request signal; the request itself did not change.
        Q_EMIT requestedTargetChanged();
    }
}

} // namespace kestrova
