#pragma once

#include "Kestrova/KestrovaKeyboardShortcutMonitor.h"
#include "Kestrova/KestrovaRootContext.h"
#include "Kestrova/KestrovaTerminalPaneView.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QMessageBox;

namespace kestrova {

class KestrovaShellView;
class ShellWindowRoot;

// A main window: titled "Kestrova", never laid out smaller than 980 x 620, with its own root context,
// its "Terminal" menu and its keyboard shortcut monitor, both reaching this window's bus only, and the
// key that opens the settings window.
// Its content is the shell view inside the window shell's root, which sets the window up (without a
// system title bar) as soon as it is placed here, before the window is first shown. With no title
// bar to hold a menu bar, the toolbar's menu button opens the "Terminal" menu's items, and their
// keys act on the whole window. Closing it first writes what the editors hold and asks about any
// text that could not be written.
class KestrovaMainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 620;

    static constexpr int contentMinimumWidth = 920;
    static constexpr int contentMinimumHeight = 560;

    explicit KestrovaMainWindow(std::unique_ptr<KestrovaRootContext> context = nullptr,
                                KestrovaTerminalPaneHosting hosting = {}, QWidget* parent = nullptr);
    ~KestrovaMainWindow() override;

    KestrovaRootContext& context() const { return *m_context; }
    QMenu* terminalMenu() const { return m_terminalMenu; }
    // Opens the settings window over this window.
    QAction* settingsAction() const { return m_settingsAction; }
    // Enters or leaves full screen.
    QAction* fullScreenAction() const { return m_fullScreenAction; }
    KestrovaKeyboardShortcutMonitor* shortcutMonitor() const { return m_shortcutMonitor; }
    KestrovaShellView* shellView() const { return m_shellView; }
    ShellWindowRoot* windowRoot() const { return m_windowRoot; }
    // Closes without asking about editor texts that are not on disk (no one is there to answer, as
    // on a termination signal): texts waiting for their autosave are still written, and texts whose
    // save failed or was held back are kept in the recovery folder.
    void closeUnattended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::unique_ptr<KestrovaRootContext> m_context;
    QMenu* m_terminalMenu = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_fullScreenAction = nullptr;
    KestrovaKeyboardShortcutMonitor* m_shortcutMonitor = nullptr;
    KestrovaShellView* m_shellView = nullptr;
    ShellWindowRoot* m_windowRoot = nullptr;
    // The question about unsaved edits on screen, if any.
    QPointer<QMessageBox> m_unsavedEditsQuestion;
    QPointer<QMessageBox> m_runningProgramsQuestion;
    // A close asked for and waiting for the editors' saves or the user's answer; a close allowed.
    bool m_closeRequested = false;
    bool m_closeApproved = false;
};

} // namespace kestrova
