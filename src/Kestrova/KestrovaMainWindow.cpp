#include "Kestrova/KestrovaMainWindow.h"

#include "Kestrova/KestrovaCommands.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace kestrova {

KestrovaMainWindow::KestrovaMainWindow(std::unique_ptr<KestrovaRootContext> context, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context ? std::move(context) : std::make_unique<KestrovaRootContext>())
{
    setWindowTitle(QStringLiteral("Kestrova"));
    setMinimumSize(minimumWidth, minimumHeight);
    setCentralWidget(new QWidget(this));

    m_context->registerCommandHandlers();
    KestrovaRootContext* rootContext = m_context.get();
    m_terminalMenu = KestrovaCommands::installTerminalMenu(
        menuBar(), [rootContext]() -> std::optional<KestrovaCommandActions> { return rootContext->commandActions(); });
    m_shortcutMonitor = new KestrovaKeyboardShortcutMonitor(this, m_context->commandBus(), this);
}

KestrovaMainWindow::~KestrovaMainWindow()
{
    // The monitor goes before the context whose bus it holds.
    delete m_shortcutMonitor;
    m_shortcutMonitor = nullptr;
}

void KestrovaMainWindow::closeEvent(QCloseEvent* event)
{
    m_context->windowWillClose();
    QMainWindow::closeEvent(event);
}

} // namespace kestrova
