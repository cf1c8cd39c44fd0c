#include "Kestrova/KestrovaMainWindow.h"

#include "Kestrova/KestrovaCommands.h"
#include "Kestrova/KestrovaKeyTable.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaShellView.h"
#include "Shell/ShellWindowRoot.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

namespace kestrova {

KestrovaMainWindow::KestrovaMainWindow(std::unique_ptr<KestrovaRootContext> context,
                                       KestrovaTerminalPaneHosting hosting, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context ? std::move(context) : std::make_unique<KestrovaRootContext>())
{
    setWindowTitle(QStringLiteral("Kestrova"));
    m_shellView = new KestrovaShellView(*m_context, std::move(hosting));
    m_windowRoot = new ShellWindowRoot(QSize(contentMinimumWidth, contentMinimumHeight), m_shellView);
    setCentralWidget(m_windowRoot);
    // The frame asks for more than the root: the content never lays out below 980 x 620.
    setMinimumSize(minimumWidth, minimumHeight);

    KestrovaRootContext* rootContext = m_context.get();
    const KestrovaCommands::ActionsProvider actions = [rootContext]() -> std::optional<KestrovaCommandActions> {
        return rootContext->commandActions();
    };
    m_terminalMenu = KestrovaCommands::installTerminalMenu(menuBar(), actions);
    // The window has no title bar to hold a menu bar; the key equivalents stay, window-wide.
    menuBar()->hide();
    addActions(m_terminalMenu->actions());
    KestrovaCommands::installWindowShortcuts(this, actions);
    // The settings window belongs to the application, not to this window's state.
    m_settingsAction = new QAction(QStringLiteral("Settings…"), this);
    m_settingsAction->setShortcut(platformKeySequence(KestrovaKeyEquivalent{Qt::Key_Comma, true}));
    connect(m_settingsAction, &QAction::triggered, this, [] { KestrovaSettingsView::showSettingsWindow(); });
    addAction(m_settingsAction);
    m_shortcutMonitor = new KestrovaKeyboardShortcutMonitor(this, m_context->commandBus(), this);
}

KestrovaMainWindow::~KestrovaMainWindow()
{
    // The monitor goes before the context whose bus it holds.
    delete m_shortcutMonitor;
    m_shortcutMonitor = nullptr;
}

void KestrovaMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window shell keeps the title out of the window itself; the desktop still names it.
    setWindowTitle(QStringLiteral("Kestrova"));
    setMinimumSize(minimumWidth, minimumHeight);
}

bool KestrovaMainWindow::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::ActivationChange) {
        // The panels poll for changes made elsewhere only while the window is in front.
        m_context->workspacePanelModel().setWindowActive(isActiveWindow());
    }
    // The shell configures the window again when its flags change; the title and frame minimum stay ours.
    if (event->type() == QEvent::WindowTitleChange && windowTitle().isEmpty()) {
        setWindowTitle(QStringLiteral("Kestrova"));
        QMetaObject::invokeMethod(
            this, [this] { setMinimumSize(minimumWidth, minimumHeight); }, Qt::QueuedConnection);
    }
    return result;
}

void KestrovaMainWindow::closeEvent(QCloseEvent* event)
{
    m_context->windowWillClose();
    QMainWindow::closeEvent(event);
}

} // namespace kestrova
