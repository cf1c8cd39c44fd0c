#include "Kestrova/KestrovaShellView.h"

#include "Kestrova/KestrovaSettingsView.h"

#include "CommandPalette/CommandPaletteOverlay.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaMainContent.h"
#include "Kestrova/KestrovaPanelNotices.h"
#include "Kestrova/KestrovaPermanentDeleteDialog.h"
#include "Kestrova/KestrovaRootContext.h"
#include "Kestrova/KestrovaTerminalPaneView.h"
#include "Kestrova/KestrovaToolbar.h"
#include "Kestrova/KestrovaWorkspacePanelHost.h"
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"
#include "Shell/ShellAppearance.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellLayoutHost.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace kestrova {

// One line per change of the areas, for following a session from outside (off unless enabled with
// QT_LOGGING_RULES="kestrova.shell.info=true").
Q_LOGGING_CATEGORY(lcKestrovaShell, "kestrova.shell", QtWarningMsg)

namespace {

void logState(const KestrovaStore& store)
{
    if (!lcKestrovaShell().isInfoEnabled()) {
        return;
    }
    const std::optional<KestrovaWorkspaceArea> area = store.activeWorkspaceArea();
    QString focusedFolder;
    QString focusedPane;
    if (area && area->terminalLayout.focusedPaneID) {
        focusedPane = area->terminalLayout.focusedPaneID->rawValue;
        focusedFolder = fileNameDisplay::visibleText(
            localfilepath::toLocalText(area->terminalLayout.panes.value(*area->terminalLayout.focusedPaneID).cwdURL));
    }
    qCInfo(lcKestrovaShell).noquote() << QStringLiteral("state areas=%1 active=%2 panes=%3 focused=%4 cwd=%5")
                                             .arg(store.workspaceAreas().size())
                                             .arg(area ? store.indexOfArea(area->id).value_or(-1) : -1)
                                             .arg(area ? area->terminalLayout.panes.size() : 0)
                                             .arg(focusedPane, focusedFolder);
}

// One line each time the keyboard focus lands in a terminal pane: "keys pane=ID". With the state
// lines it tells whether typing now reaches the pane the store calls focused.
void logKeyboardFocus(QWidget* now)
{
    if (!lcKestrovaShell().isInfoEnabled()) {
        return;
    }
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        if (const auto* pane = qobject_cast<KestrovaTerminalPaneView*>(widget)) {
            qCInfo(lcKestrovaShell).noquote() << QStringLiteral("keys pane=%1").arg(pane->pane().id.rawValue);
            return;
        }
    }
}

// The panel model's handler, after the store's: it takes the workspace panel's commands while the
// model lives.
QCoro::Task<AppCommandHandlingResult> handleWorkspacePanelCommand(QPointer<KestrovaWorkspacePanelModel> model,
                                                                  KestrovaCommand command)
{
    const auto* panelCommand = std::get_if<KestrovaCommand::WorkspacePanel>(&command.value);
    if (!model || !panelCommand) {
        co_return AppCommandHandlingResult::unhandled;
    }
    QCoro::Task<void> handling = model->handle(panelCommand->command);
    co_await std::move(handling);
    co_return AppCommandHandlingResult::handled;
}

} // namespace

KestrovaShellView::KestrovaShellView(KestrovaRootContext& context, KestrovaTerminalPaneHosting hosting,
                                     QWidget* parent)
    : QWidget(parent), m_context(context), m_actions(context.commandActions())
{
    setObjectName(QStringLiteral("shellView"));
    // A click on chrome that takes no keys (the toolbar, its buttons, gaps between the panels) leaves
    // them where they were.
    setFocusPolicy(Qt::NoFocus);
    ShellEnvironment::setAppearance(this, ShellAppearance::translucent());
    m_background = new ShellGlassSurface(ShellGlassSurface::Tone::window, this);

    KestrovaStore& store = context.store();
    m_layoutContent = new QWidget(this);
    auto* column = new QVBoxLayout(m_layoutContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    KestrovaToolbar::Actions toolbarActions{
        [this] { sendShellLayoutCommand(ShellLayoutCommand::toggleLeftPanel()); },
        [this] { sendShellLayoutCommand(ShellLayoutCommand::toggleRightPanel()); },
        [this] { send(KestrovaCommand::navigateBack()); },
        [this] { send(KestrovaCommand::navigateForward()); },
        [this] { send(KestrovaCommand::openCommandPalette(CommandPaletteMode::files)); },
    };
    m_toolbar = new KestrovaToolbar({}, std::move(toolbarActions));
    column->addWidget(m_toolbar);

    std::shared_ptr<KestrovaCommandBus> bus = context.commandBus();
    KestrovaFocusCoordinator* coordinator = &context.focusCoordinator();
    m_layoutHost = new ShellLayoutHost(
        store.shellLayout(),
        [this, &store, bus, coordinator]() -> QWidget* {
            auto* panel = new KestrovaWorkspaceTabsPanel(
                store.workspaceAreas(), store.activeWorkspaceAreaID(),
                coordinator->focusedTarget() == KestrovaFocusTarget::leftPanel(), bus);
            m_tabsPanel = panel;
            return panel;
        },
        [this, &store, &context, coordinator]() -> QWidget* {
            auto* host = new KestrovaWorkspacePanelHost(
                &context.workspacePanelModel(), WorkspacePanelTab::files, &context.focusRegistry(),
                store.activeWorkspaceArea(), WorkspacePanelTabBarPlacement::trailing,
                coordinator->focusedTarget() == KestrovaFocusTarget::rightPanel());
            m_workspacePanelHost = host;
            // The panel that held the keys was switched away by its icon.
            connect(host, &KestrovaWorkspacePanelHost::keysLeftWithPanel, this,
                    [this] { returnKeysFromPanel(KestrovaFocusTarget::rightPanel()); });
            return host;
        },
        []() -> QWidget* { return new QWidget(); },
        [this, &store, coordinator, bus, hosting = std::move(hosting)]() -> QWidget* {
            m_mainContent = new KestrovaMainContent(store, *coordinator, bus, hosting);
            return m_mainContent;
        });
    connect(m_layoutHost, &ShellLayoutHost::layoutCommandRequested, this,
            [this](const ShellLayoutCommand& command) { send(KestrovaCommand::shell(command)); });
    column->addWidget(m_layoutHost, 1);
    // The palette lies above the whole window, toolbar included.
    m_paletteOverlay = new CommandPaletteOverlay(
        &store.commandPaletteStore(), [content = m_layoutContent] { return content; }, this);

    connect(&store, &KestrovaStore::shellLayoutChanged, this, &KestrovaShellView::shellLayoutChanged);
    connect(&store, &KestrovaStore::workspaceAreasChanged, this, &KestrovaShellView::areasChanged);
    connect(&store, &KestrovaStore::activeWorkspaceAreaIDChanged, this, [this] {
        updateWorkspacePanelRoots();
        syncWorkspacePanelHost();
        syncTabsPanel();
        syncToolbar();
        logState(m_context.store());
    });
    connect(&store, &KestrovaStore::themeModeChanged, this, &KestrovaShellView::applyThemeMode);
    connect(&KestrovaEditorThemeSetting::shared(), &KestrovaEditorThemeSetting::changed, this,
            &KestrovaShellView::applyStoredEditorTheme);
    connect(coordinator, &KestrovaFocusCoordinator::focusedTargetChanged, this, &KestrovaShellView::syncTabsPanel);
    // Asked again (the keys went elsewhere, or what held them went away): the right panel takes them.
    connect(coordinator, &KestrovaFocusCoordinator::requestedTargetChanged, this, [this, coordinator] {
        if (m_workspacePanelHost && coordinator->requestedTarget() == KestrovaFocusTarget::rightPanel()) {
            m_workspacePanelHost->takeKeys();
        }
    });
    connect(coordinator, &KestrovaFocusCoordinator::focusedTargetChanged, this,
            &KestrovaShellView::syncWorkspacePanelHost);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        logKeyboardFocus(now);
        keyboardFocusChanged(old, now);
    });

    applyThemeMode();
    syncToolbar();
    // What the panel's file operations did is told the way the store tells its own outcomes.
    connect(KestrovaPanelNotices::of(&context.workspacePanelModel()), &KestrovaPanelNotices::posted, &store,
            &KestrovaStore::noticePosted);
    context.workspacePanelModel().setPermanentDeleteConfirmation(
        [view = QPointer<QWidget>(this)](QStringList names) { return askToDeletePermanently(view, std::move(names)); });
}

KestrovaShellView::~KestrovaShellView()
{
    // A child holding the keyboard gives it up while the base class deletes the children, when this
    // object is no longer one: the focus watch must be gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

std::optional<KestrovaFocusTarget> KestrovaShellView::surfaceContaining(const QWidget* widget) const
{
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (const auto* pane = qobject_cast<const KestrovaTerminalPaneView*>(w)) {
            return KestrovaFocusTarget::terminalPane(pane->pane().id);
        }
        if (qobject_cast<const KestrovaEditorSurfacePlaceholder*>(w)) {
            return KestrovaFocusTarget::editorPanel();
        }
        if (qobject_cast<const KestrovaWorkspaceTabsPanel*>(w)) {
            return KestrovaFocusTarget::leftPanel();
        }
        if (qobject_cast<const KestrovaWorkspacePanelHost*>(w)) {
            return KestrovaFocusTarget::rightPanel();
        }
    }
    return std::nullopt;
}

void KestrovaShellView::keyboardFocusChanged(QWidget* old, QWidget* now)
{
    // Wherever the keys went (a click, Tab, a view taking them), the focus model follows, so that
    // the window's keys act on what the user sees focused.
    if (!now || (now != this && !isAncestorOf(now))) {
        return;
    }
    if (now == this || m_toolbar->isAncestorOf(now)) {
        returnKeys(old);
        return;
    }
    const std::optional<KestrovaFocusTarget> surface = surfaceContaining(now);
    if (!surface || m_context.focusCoordinator().focusedTarget() == surface) {
        return;
    }
    send(KestrovaCommand::focusTarget(*surface));
}

void KestrovaShellView::returnKeys(QWidget* old)
{
    // Chrome has nothing to type into: the keys go back to the surface that had them, or else to
    // the one the focus model names. Queued, since the focus is still changing here.
    QMetaObject::invokeMethod(
        this,
        [this, old = QPointer<QWidget>(old)] {
            QWidget* now = QApplication::focusWidget();
            if (now && now != this && !m_toolbar->isAncestorOf(now)) {
                return;
            }
            if (old && old->isVisible() && isAncestorOf(old) && surfaceContaining(old)) {
                old->setFocus(Qt::OtherFocusReason);
            } else if (const std::optional<KestrovaFocusTarget> focused = m_context.focusCoordinator().focusedTarget()) {
                m_context.focusCoordinator().focusTakingKeys(*focused);
            }
        },
        Qt::QueuedConnection);
}

void KestrovaShellView::send(const KestrovaCommand& command)
{
    m_actions.send(command);
}

void KestrovaShellView::sendShellLayoutCommand(const ShellLayoutCommand& command)
{
    send(KestrovaCommand::shell(command));
}

void KestrovaShellView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    handleAppear();
}

void KestrovaShellView::handleAppear()
{
    m_context.store().refreshFocusMap();
    m_context.store().installCommandPaletteProviders(m_context.commandBus());
    registerCommandHandlers();
    updateWorkspacePanelRoots();
    applyStoredEditorTheme();
    logState(m_context.store());
}

void KestrovaShellView::applyStoredEditorTheme()
{
    const std::optional<EditorThemeMode> stored = KestrovaStore::decodeEditorThemeMode(KestrovaEditorThemeSetting::read());
    m_context.store().setEditorThemeMode(stored.value_or(EditorThemeMode::system));
}

void KestrovaShellView::registerCommandHandlers()
{
    if (m_didRegisterCommandHandler) {
        return;
    }
    m_didRegisterCommandHandler = true;
    m_context.registerCommandHandlers();
    if (!m_workspacePanelCommandHandlerToken) {
        m_workspacePanelCommandHandlerToken = m_context.commandBus()->registerHandler(
            [model = QPointer<KestrovaWorkspacePanelModel>(&m_context.workspacePanelModel())](KestrovaCommand command) {
                return handleWorkspacePanelCommand(model, std::move(command));
            });
    }
}

void KestrovaShellView::updateWorkspacePanelRoots()
{
    m_context.workspacePanelModel().updateRoots(m_context.store().activeWorkspaceArea());
}

void KestrovaShellView::shellLayoutChanged()
{
    // The window's own focus widget: the keys are there again once a menu the command came from
    // has closed, or once the window is active again.
    const std::optional<KestrovaFocusTarget> holder = surfaceContaining(window()->focusWidget());
    m_context.store().refreshFocusMap();
    // A side panel going away with the keys (its key, its toolbar button, the window menu's command)
    // hands them back while it is still shown; hidden first, the toolkit would pass them on to the
    // next widget of its chain.
    const bool sidePanel = holder == KestrovaFocusTarget::leftPanel() || holder == KestrovaFocusTarget::rightPanel();
    if (sidePanel && !m_context.focusCoordinator().navigationMap().page(*holder)) {
        returnKeysFromPanel(*holder);
    }
    m_layoutHost->setLayoutState(m_context.store().shellLayout());
    syncToolbar();
}

void KestrovaShellView::returnKeysFromPanel(const KestrovaFocusTarget& panel)
{
    KestrovaFocusCoordinator& coordinator = m_context.focusCoordinator();
    if (const std::optional<KestrovaFocusTarget> before = coordinator.targetBefore(panel)) {
        send(KestrovaCommand::focusTarget(*before));
    } else if (const std::optional<KestrovaFocusTarget> focused = coordinator.focusedTarget();
               focused && !(*focused == panel)) {
        // Nothing before it is still shown: the place the focus model names now.
        send(KestrovaCommand::focusTarget(*focused));
    }
}

void KestrovaShellView::areasChanged()
{
    // Covers a change of the active area's editor visibility too: it is part of the area.
    m_context.store().refreshFocusMap();
    updateWorkspacePanelRoots();
    syncWorkspacePanelHost();
    syncTabsPanel();
    syncToolbar();
    logState(m_context.store());
}

void KestrovaShellView::syncToolbar()
{
    const KestrovaStore& store = m_context.store();
    const NavigationHistorySnapshot snapshot = store.activeNavigationSnapshot();
    m_toolbar->setFlags({store.shellLayout().leftPanel.isVisible, store.shellLayout().rightPanel.isVisible,
                         snapshot.canGoBack(), snapshot.canGoForward()});
}

void KestrovaShellView::syncWorkspacePanelHost()
{
    if (!m_workspacePanelHost) {
        return;
    }
    m_workspacePanelHost->setWorkspaceArea(m_context.store().activeWorkspaceArea());
    m_workspacePanelHost->setFocused(m_context.focusCoordinator().focusedTarget() == KestrovaFocusTarget::rightPanel());
}

void KestrovaShellView::syncTabsPanel()
{
    if (!m_tabsPanel) {
        return;
    }
    const KestrovaStore& store = m_context.store();
    m_tabsPanel->setAreas(store.workspaceAreas());
    m_tabsPanel->setActiveAreaID(store.activeWorkspaceAreaID());
    m_tabsPanel->setFocused(m_context.focusCoordinator().focusedTarget() == KestrovaFocusTarget::leftPanel());
}

void KestrovaShellView::applyThemeMode()
{
    ShellEnvironment::setThemeMode(this, m_context.store().themeMode());
    ShellEnvironment::applySchemePalette(this);
    // An open settings window follows the window it was opened from.
    if (KestrovaSettingsView* settings = KestrovaSettingsView::settingsWindow(); settings && isActiveWindow()) {
        ShellEnvironment::setPreferredColorScheme(settings, ShellEnvironment::colorScheme(this));
    }
}

bool KestrovaShellView::event(QEvent* event)
{
    // The desktop's scheme changed under the "system" mode: the standard widgets follow it too.
    if (event->type() == ShellEnvironment::changeEventType()) {
        ShellEnvironment::applySchemePalette(this);
    }
    return QWidget::event(event);
}

void KestrovaShellView::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    m_paletteOverlay->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace kestrova
