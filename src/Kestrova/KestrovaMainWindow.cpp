#include "Kestrova/KestrovaMainWindow.h"

#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"
#include "Kestrova/KestrovaCommands.h"
#include "Kestrova/KestrovaKeyTable.h"
#include "Kestrova/KestrovaRunningProgramsDialog.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Shell/ShellClickFocus.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellPlainText.h"
#include "Shell/ShellDialogKeys.h"
#include "Shell/ShellPopupTheme.h"
#include "Shell/ShellWindowChrome.h"
#include "Shell/ShellWindowRoot.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <memory>

namespace kestrova {

KestrovaMainWindow::KestrovaMainWindow(std::unique_ptr<KestrovaRootContext> context,
                                       KestrovaTerminalPaneHosting hosting, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context ? std::move(context) : std::make_unique<KestrovaRootContext>())
{
    setWindowTitle(QStringLiteral("Kestrova"));
    // Context menus in the colours of the window they open over.
    ShellPopupTheme::install();
    // Keys typed as a dialog closes reach the window that has the keys again.
    ShellDialogKeys::install();
    // A click moves the keys only to what takes text or acts on a selection it shows.
    ShellClickFocus::install();
    // Tooltips carry what servers, project files and programs say: shown as the words they are.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        shellplaintext::installToolTipGate(*application);
    }
    m_shellView = new KestrovaShellView(*m_context, std::move(hosting));
    // Editor texts that are not on disk are asked about over this window before they go away.
    m_context->store().unsavedEditsPrompt = [self = QPointer<KestrovaMainWindow>(this)](
                                                const QList<EditorWorkbenchUnsavedDocument>& documents,
                                                EditorWorkbenchUnsavedEditsAnswer answer) {
        if (self && self->m_unsavedEditsQuestion && self->m_unsavedEditsQuestion->isVisible()) {
            // One question at a time: a close asked for while the user is still answering (a key
            // that reaches the window's commands past the question) is let go, as a click on the
            // window behind it would be.
            answer(EditorWorkbenchUnsavedEditsChoice::cancel);
        } else if (self) {
            // A dialog is a window of its own: it takes the scheme the window's content is drawn in.
            QMessageBox* box = askAboutUnsavedEdits(self, documents, std::move(answer));
            self->m_unsavedEditsQuestion = box;
            ShellEnvironment::setPreferredColorScheme(box, ShellEnvironment::colorScheme(self->shellView()));
            ShellEnvironment::applySchemePalette(box);
        } else {
            answer(EditorWorkbenchUnsavedEditsChoice::cancel);
        }
    };
    // Programs still running in panes are named over this window before an area or the window ends them.
    m_context->store().runningProgramsPrompt = [self = QPointer<KestrovaMainWindow>(this)](
                                                   const KestrovaRunningPrograms& running, std::function<void(bool)> answer) {
        if (!self || (self->m_runningProgramsQuestion && self->m_runningProgramsQuestion->isVisible())) {
            // One question at a time, as for unsaved edits.
            answer(false);
            return;
        }
        QMessageBox* box = askAboutRunningPrograms(self, running, std::move(answer));
        self->m_runningProgramsQuestion = box;
        ShellEnvironment::setPreferredColorScheme(box, ShellEnvironment::colorScheme(self->shellView()));
        ShellEnvironment::applySchemePalette(box);
    };
    m_windowRoot = new ShellWindowRoot(QSize(contentMinimumWidth, contentMinimumHeight), m_shellView);
    setCentralWidget(m_windowRoot);
    // The frame asks for more than the root: the content never lays out below 980 x 620.
    setMinimumSize(minimumWidth, minimumHeight);

    KestrovaRootContext* rootContext = m_context.get();
    const KestrovaCommands::ActionsProvider actions = [rootContext]() -> std::optional<KestrovaCommandActions> {
        return rootContext->commandActions();
    };
    // The frameless window has no title bar to hold a menu bar (none is made: a menu bar loads every
    // image plugin at start for its icons): the toolbar's menu button opens the same items, and
    // their keys act window-wide.
    m_terminalMenu = KestrovaCommands::installTerminalMenu(this, actions);
    addActions(m_terminalMenu->actions());
    KestrovaCommands::installWindowShortcuts(this, actions);
    // The settings window belongs to the application, not to this window's state.
    m_settingsAction = new QAction(QStringLiteral("Settings…"), this);
    m_settingsAction->setShortcut(KestrovaKeyTable::key(KestrovaKeyAction::openSettings));
    connect(m_settingsAction, &QAction::triggered, this,
            [this] {
                KestrovaSettingsView* settings = KestrovaSettingsView::showSettingsWindow(m_shellView);
                // What is typed from now on is the settings window's, though it is not active yet.
                if (KestrovaMainContent* content = m_shellView->mainContent()) {
                    content->holdKeysForWindow(settings);
                }
            });
    addAction(m_settingsAction);
    m_fullScreenAction = new QAction(QStringLiteral("Full Screen"), this);
    m_fullScreenAction->setCheckable(true);
    m_fullScreenAction->setShortcut(KestrovaKeyTable::key(KestrovaKeyAction::toggleFullScreen));
    connect(m_fullScreenAction, &QAction::triggered, this, [this] { ShellWindowChrome::toggleFullScreen(this); });
    addAction(m_fullScreenAction);
    m_shellView->toolbar()->setMenuContent([this](QMenu* menu) {
        menu->setTitle(m_terminalMenu->title());
        menu->addSection(m_terminalMenu->title());
        menu->addActions(m_terminalMenu->actions());
        menu->addSeparator();
        menu->addAction(m_fullScreenAction);
        menu->addAction(m_settingsAction);
    });
    // Terminals let the window's keys through to these actions.
    TerminalEmulatorView::setApplicationKeys(KestrovaKeyTable::windowKeyCombinations());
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
    if (event->type() == QEvent::WindowStateChange && m_fullScreenAction) {
        m_fullScreenAction->setChecked(isFullScreen());
    }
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
    if (!m_closeApproved) {
        // The editors' texts go to disk first, and the user is asked about any that cannot; the
        // window closes once that is settled (at once when nothing had to wait).
        if (m_closeRequested) {
            event->ignore();
            return;
        }
        m_closeRequested = true;
        const auto deciding = std::make_shared<bool>(true);
        const QPointer<KestrovaMainWindow> self(this);
        m_context->store().requestWindowClose(
            [self, deciding] {
                if (!self) {
                    return;
                }
                self->m_closeRequested = false;
                self->m_closeApproved = true;
                if (!*deciding) {
                    self->close();
                }
            },
            [self] {
                if (self) {
                    self->m_closeRequested = false;
                }
            });
        *deciding = false;
        if (!m_closeApproved) {
            event->ignore();
            return;
        }
    }
    m_context->windowWillClose();
    QMainWindow::closeEvent(event);
}

void KestrovaMainWindow::closeUnattended()
{
    // What cannot be saved outlives the process, for the next launch to offer.
    m_context->store().keepUnsavedEditorTexts();
    m_closeApproved = true;
    close();
}

} // namespace kestrova
