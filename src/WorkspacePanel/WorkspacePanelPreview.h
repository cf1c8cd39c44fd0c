#pragma once

#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/GitPanelStore.h"
#include "WorkspacePanel/SearchPanelStore.h"
#include "WorkspacePanel/WorkspacePanelCommandBus.h"
#include "WorkspacePanel/WorkspacePanelTabBarPlacement.h"

#include <QWidget>

#include <memory>

namespace kestrova {

class WorkspacePanelStatusLine;
class WorkspacePanelTabButton;

// The workspace panel on sample data with no application behind it: the three panel views with a tab
// bar and a footer showing the last command sent. The bus has no sink; file commands are carried out
// on the sample tree in memory, and every other command only shows in the footer (git work therefore
// stays busy until the preview is built again).
class WorkspacePanelPreview : public QWidget {
    Q_OBJECT
public:
    enum class Panel { files, search, git };
    static constexpr int panelWidth = 300;
    static constexpr int tabBarWidth = 46;

    explicit WorkspacePanelPreview(WorkspacePanelTabBarPlacement placement = WorkspacePanelTabBarPlacement::trailing,
                                   QWidget* parent = nullptr);
    ~WorkspacePanelPreview() override;

    const std::shared_ptr<WorkspacePanelCommandBus>& commandBus() const { return m_commandBus; }
    FileTreePanelStore* fileTreeStore() const { return m_fileTreeStore.get(); }
    SearchPanelStore* searchStore();
    GitPanelStore* gitStore();

    Panel selectedPanel() const { return m_selectedPanel; }
    void selectPanel(Panel panel);
    QWidget* panelView() const { return m_panelView; }
    WorkspacePanelTabButton* tabButton(Panel panel) const;
    QWidget* panelColumn() const { return m_column; }
    QWidget* tabBar() const { return m_tabBar; }
    // The footer's text: the last command, or "No command yet".
    QString footerText() const;

    // A command as the footer shows it: its case and its payload values.
    static QString describe(const WorkspacePanelCommand& command);

private:
    void updateFooter();

    std::shared_ptr<WorkspacePanelCommandBus> m_commandBus;
    std::unique_ptr<FileTreePanelStore> m_fileTreeStore;
    std::unique_ptr<SearchPanelStore> m_searchStore;
    std::unique_ptr<GitPanelStore> m_gitStore;
    Panel m_selectedPanel = Panel::files;
    WorkspacePanelTabBarPlacement m_placement;
    QWidget* m_tabBar;
    QWidget* m_column;
    QWidget* m_panelView = nullptr;
    WorkspacePanelStatusLine* m_footerText;
    QList<WorkspacePanelTabButton*> m_tabButtons;
};

} // namespace kestrova
