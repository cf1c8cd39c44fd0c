#include "FocusManagement/FocusRegistry.h"

namespace kestrova {

void FocusRegistry::registerTarget(FocusableTarget& target, const FocusTargetID& id)
{
    m_targets.insert(id, target.weakReference());
}

void FocusRegistry::unregisterTarget(const FocusTargetID& id)
{
    m_targets.remove(id);
}

bool FocusRegistry::requestFocus(const FocusTargetID& id, const FocusReason& reason)
{
    const FocusRequest request{QUuid::createUuid(), id, reason};
    m_lastRequest = request;

    std::shared_ptr<FocusableTarget*> target;
    if (const auto it = m_targets.constFind(id); it != m_targets.constEnd()) {
        target = it->lock();
    }
    // From here on no iterator into m_targets is held: the target may change the map.
    if (target) {
        (*target)->receiveFocus(request);
        return true;
    }
    m_targets.remove(id);
    return false;
}

} // namespace kestrova
