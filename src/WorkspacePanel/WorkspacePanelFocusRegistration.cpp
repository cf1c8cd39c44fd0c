/*
 * Ties a focus target's registration to the visibility of its panel. The outer object remembers
 * the wanted registry and id even while the panel is hidden; the coordinator holds the pair it was
 * last updated with and forgets it on unregistering. Show and hide events, the constructor and
 * setTarget all end in the coordinator's update() or unregister().
 */
#include "WorkspacePanel/WorkspacePanelFocusRegistration.h"

#include <QEvent>
#include <QWidget>

namespace kestrova {

namespace {

FocusRegistry* alive(const std::weak_ptr<FocusRegistry*>& reference)
{
    // The shared pointer owns a slot holding the registry's address, not the registry, so the
    // result is for immediate use and not for keeping.
    const std::shared_ptr<FocusRegistry*> registry = reference.lock();
    return registry ? *registry : nullptr;
}

std::weak_ptr<FocusRegistry*> referTo(FocusRegistry* registry)
{
    return registry ? registry->weakReference() : std::weak_ptr<FocusRegistry*>();
}

} // namespace

WorkspacePanelFocusRegistration::Coordinator::~Coordinator()
{
    unregister();
}

FocusRegistry* WorkspacePanelFocusRegistration::Coordinator::registry() const
{
    return alive(m_registry);
}

void WorkspacePanelFocusRegistration::Coordinator::update(FocusRegistry* registry,
                                                          const std::optional<FocusTargetID>& targetID)
{
    // A held registry that has been destroyed counts as none.
    if (alive(m_registry) != registry || m_targetID != targetID) {
        // Needs the old pair, so it runs before the members are overwritten. It also clears
        // m_targetID, so `targetID` must not refer to that member.
        unregister();
    }
    m_registry = referTo(registry);
    m_targetID = targetID;
    if (registry && targetID) {
        registry->registerTarget(*this, *targetID);
    }
}

void WorkspacePanelFocusRegistration::Coordinator::unregister()
{
    // Once the pair is cleared below, a second call finds nothing to remove, so repeated calls are
    // harmless.
    if (FocusRegistry* registry = alive(m_registry); registry && m_targetID) {
        registry->unregisterTarget(*m_targetID);
    }
    m_registry.reset();
    m_targetID.reset();
}

void WorkspacePanelFocusRegistration::Coordinator::receiveFocus(const FocusRequest&)
{
    if (m_onFocus) {
        m_onFocus();
    }
}

WorkspacePanelFocusRegistration::WorkspacePanelFocusRegistration(QWidget* panel, FocusRegistry* registry,
                                                                 std::optional<FocusTargetID> targetID,
                                                                 std::function<void()> onFocus)
    : QObject(panel)
    , m_panel(panel)
    , m_registry(referTo(registry))
    , m_targetID(std::move(targetID))
    , m_coordinator(std::move(onFocus))
{
    panel->installEventFilter(this);
    // A panel that is already visible sends no further Show event, so it is registered here.
    if (panel->isVisible()) {
        m_coordinator.update(registry, m_targetID);
    }
}

WorkspacePanelFocusRegistration::~WorkspacePanelFocusRegistration()
{
    m_coordinator.unregister();
}

void WorkspacePanelFocusRegistration::setTarget(FocusRegistry* registry, std::optional<FocusTargetID> targetID)
{
    m_registry = referTo(registry);
    m_targetID = std::move(targetID);
    if (m_panel && m_panel->isVisible()) {
        m_coordinator.update(registry, m_targetID);
    } else {
        // The new pair stays in the outer members until the next Show event applies it.
        m_coordinator.unregister();
    }
}

bool WorkspacePanelFocusRegistration::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel) {
        if (event->type() == QEvent::Show) {
            m_coordinator.update(alive(m_registry), m_targetID);
        } else if (event->type() == QEvent::Hide) {
            m_coordinator.unregister();
        }
    }
    // The event is only observed: the base filter returns false, so the panel still receives it.
    return QObject::eventFilter(watched, event);
}

} // namespace kestrova
