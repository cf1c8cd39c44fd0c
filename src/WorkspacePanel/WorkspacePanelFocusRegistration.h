#pragma once

#include "FocusManagement/FocusRegistry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kestrova {

// Makes a panel widget a focus target. While the widget is shown, a small target object (the
// coordinator) is registered in the registry under the widget's id; hiding or destroying the widget
// unregisters it. A focus request for the id runs `onFocus`, which gives the panel keyboard focus.
// Without a registry or an id nothing is registered.
//
// The registration refers to the registry weakly, and the registry to the coordinator weakly: neither
// keeps the other alive, and a registry destroyed before the widget is simply forgotten.
//
// Main thread only. Owned by (a child of) the panel widget.
class WorkspacePanelFocusRegistration : public QObject {
    Q_OBJECT
public:
    // The registered target.
    class Coordinator : public FocusableTarget {
    public:
        explicit Coordinator(std::function<void()> onFocus) : m_onFocus(std::move(onFocus)) { }
        ~Coordinator() override;

        // Keeps the registration in step with the arguments: a different registry or id first
        // unregisters the old pair; then, when both are given, registers (again) under the id.
        void update(FocusRegistry* registry, const std::optional<FocusTargetID>& targetID);
        // Removes the entry of the held id from the held registry, when that registry is still alive,
        // and holds neither any more.
        void unregister();
        // Runs onFocus; the request itself is not looked at.
        void receiveFocus(const FocusRequest& request) override;

        void setOnFocus(std::function<void()> onFocus) { m_onFocus = std::move(onFocus); }
        // The registry held, while it is alive.
        FocusRegistry* registry() const;
        const std::optional<FocusTargetID>& targetID() const { return m_targetID; }
        bool isRegistered() const { return registry() != nullptr && m_targetID.has_value(); }

    private:
        std::function<void()> m_onFocus;
        std::weak_ptr<FocusRegistry*> m_registry;
        std::optional<FocusTargetID> m_targetID;
    };

    WorkspacePanelFocusRegistration(QWidget* panel, FocusRegistry* registry, std::optional<FocusTargetID> targetID,
                                    std::function<void()> onFocus);
    ~WorkspacePanelFocusRegistration() override;

    // A new registry or id; applied at once while the panel is shown, else when it is next shown.
    void setTarget(FocusRegistry* registry, std::optional<FocusTargetID> targetID);
    // Later requests run the new callback.
    void setOnFocus(std::function<void()> onFocus) { m_coordinator.setOnFocus(std::move(onFocus)); }

    Coordinator& coordinator() { return m_coordinator; }
    const Coordinator& coordinator() const { return m_coordinator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_panel;
    std::weak_ptr<FocusRegistry*> m_registry;
    std::optional<FocusTargetID> m_targetID;
    Coordinator m_coordinator;
};

} // namespace kestrova
