#pragma once

#include "Kestrova/KestrovaKeyboardShortcutMonitor.h"
#include "Kestrova/KestrovaRootContext.h"

#include <QMainWindow>

#include <memory>

class QMenu;

namespace kestrova {

// A main window: titled "Kestrova", never laid out smaller than 980 x 620, with its own root context,
// its "Terminal" menu and its keyboard shortcut monitor, both reaching this window's bus only.
class KestrovaMainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 620;

    explicit KestrovaMainWindow(std::unique_ptr<KestrovaRootContext> context = nullptr, QWidget* parent = nullptr);
    ~KestrovaMainWindow() override;

    KestrovaRootContext& context() const { return *m_context; }
    QMenu* terminalMenu() const { return m_terminalMenu; }
    KestrovaKeyboardShortcutMonitor* shortcutMonitor() const { return m_shortcutMonitor; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<KestrovaRootContext> m_context;
    QMenu* m_terminalMenu = nullptr;
    KestrovaKeyboardShortcutMonitor* m_shortcutMonitor = nullptr;
};

} // namespace kestrova
