#pragma once

#include "FocusManagement/FocusRegistry.h"
#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Kestrova/TerminalSessionTerminating.h"

#include <QUrl>

#include <memory>

namespace kestrova {

// The object graph of one main window, built once per window in this order: the focus coordinator,
// the command bus, the focus registry, the workspace panel model (sending on that bus) and the store
// (opening its first area at the home folder; its first pane takes `firstPaneID` when one is given).
// Closing the window ends what its areas hold, as closing each area would.
class KestrovaRootContext {
public:
    explicit KestrovaRootContext(const QUrl& homeURL = homeDirectoryURL(),
                                 std::shared_ptr<TerminalSessionTerminating> sessions = {},
                                 std::optional<TerminalPaneID> firstPaneID = std::nullopt);
    ~KestrovaRootContext();
    KestrovaRootContext(const KestrovaRootContext&) = delete;
    KestrovaRootContext& operator=(const KestrovaRootContext&) = delete;

    KestrovaFocusCoordinator& focusCoordinator() const { return *m_focusCoordinator; }
    FocusRegistry& focusRegistry() const { return *m_focusRegistry; }
    const std::shared_ptr<KestrovaCommandBus>& commandBus() const { return m_commandBus; }
    KestrovaWorkspacePanelModel& workspacePanelModel() const { return *m_workspacePanelModel; }
    KestrovaStore& store() const { return *m_store; }

    // The window's sender for menus and views.
    KestrovaCommandActions commandActions() const { return KestrovaCommandActions::forBus(m_commandBus); }

    // Puts the store's handler on the bus: once per window, never removed. Later calls do nothing.
    void registerCommandHandlers();

    // Ends the sessions of every area of the window; the state stays as it is.
    void windowWillClose();

    static QUrl homeDirectoryURL();

private:
    std::unique_ptr<KestrovaFocusCoordinator> m_focusCoordinator;
    std::unique_ptr<FocusRegistry> m_focusRegistry;
    std::shared_ptr<KestrovaCommandBus> m_commandBus;
    std::unique_ptr<KestrovaWorkspacePanelModel> m_workspacePanelModel;
    std::unique_ptr<KestrovaStore> m_store;
    bool m_handlersRegistered = false;
};

} // namespace kestrova
