/*
 * Builds and wires the objects behind one window and ends its sessions when the window goes away.
 * Commands reach the store over the shared bus once registerCommandHandlers has run, while file
 * moves and saves pass directly between the panel model and the store.
 */
#include "Kestrova/KestrovaRootContext.h"

#include "FileSystemDomain/LocalFilePath.h"

namespace kestrova {

namespace {

// Both arguments come by value, so the coroutine's frame holds its own copies and does not depend
// on the captures of the handler that started it.
QCoro::Task<AppCommandHandlingResult> handleOnStore(QPointer<KestrovaStore> store, KestrovaCommand command)
{
    // A command that arrives after the window's store is gone is declined.
    if (!store) {
        co_return AppCommandHandlingResult::unhandled;
    }
    co_return store->handle(command);
}

} // namespace

KestrovaRootContext::KestrovaRootContext(const QUrl& homeURL, std::shared_ptr<TerminalSessionTerminating> sessions,
                                         std::optional<TerminalPaneID> firstPaneID)
{
    m_focusCoordinator = std::make_unique<KestrovaFocusCoordinator>();
    m_commandBus = KestrovaCommandBus::create();
    m_focusRegistry = std::make_unique<FocusRegistry>();
    m_workspacePanelModel = std::make_unique<KestrovaWorkspacePanelModel>(m_commandBus);
    // The store gets a bare pointer to the focus coordinator, which the class declares earlier and
    // therefore destroys later.
    m_store = std::make_unique<KestrovaStore>(homeURL, m_focusCoordinator.get(), std::move(sessions), nullptr,
                                              std::move(firstPaneID));
    // The store is destroyed before the panel model, so the handler holds a QPointer and a move
    // reported after that does nothing.
    m_workspacePanelModel->itemMovedHandler = [store = QPointer<KestrovaStore>(m_store.get())](const QUrl& from,
                                                                                               const QUrl& to) {
        if (store) {
            store->fileMoved(from, to);
        }
    };
    QObject::connect(m_store.get(), &KestrovaStore::textFileSaved, m_workspacePanelModel.get(),
                     &KestrovaWorkspacePanelModel::noteFileSaved);
}

KestrovaRootContext::~KestrovaRootContext()
{
    // A window that closed normally has already called this, so the store's teardown can run a
    // second time here.
    windowWillClose();
}

void KestrovaRootContext::registerCommandHandlers()
{
    if (m_handlersRegistered) {
        return;
    }
    m_handlersRegistered = true;
    m_commandBus->registerHandler([store = QPointer<KestrovaStore>(m_store.get())](KestrovaCommand command) {
        return handleOnStore(store, std::move(command));
    });
}

void KestrovaRootContext::windowWillClose()
{
    m_store->tearDownForWindowClose();
}

QUrl KestrovaRootContext::homeDirectoryURL()
{
    // By $HOME's bytes: a home folder whose name is not UTF-8 keeps its name.
    return LocalFilePath::home().fileURL();
}

} // namespace kestrova
