#pragma once

#include "FocusManagement/FocusRegistry.h"
#include "WorkspacePanel/GitPanelRows.h"
#include "WorkspacePanel/GitPanelStore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QMessageBox;

namespace kestrova {

class GitCommitBoxView;
class GitDiffSummaryView;
class GitRepositoryCommitBoxView;
class WorkspacePanelIconButton;
class WorkspacePanelListView;

// The rows of the source-control list.
class GitPanelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<GitPanelRow> rows);
    const QList<GitPanelRow>& rows() const { return m_rows; }
    // The row of a repository's commit box, or -1.
    int commitBoxRow(const GitRepositoryID& repository) const { return m_commitBoxRows.value(repository, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<GitPanelRow> m_rows;
    QHash<GitRepositoryID, int> m_commitBoxRows;
};

// Paints the rows of the source-control list (check boxes included) from the row and the store's
// state, and says which part of a row a point falls on.
class GitPanelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int repositoryHeaderHeight = 38;
    static constexpr int groupHeaderHeight = 28;
    static constexpr int resourceRowHeight = 32;
    static constexpr int resourceRowSpacing = 2;
    static constexpr int checkBoxSide = 14;
    // The space before a row's first mark and after its last, shared by the views above the list.
    static constexpr int horizontalPadding = 10;

    enum class Part { none, row, checkBox, diffButton };

    // `commitBoxHeight` gives the height of a repository's commit box.
    GitPanelRowDelegate(const GitPanelStore* store, std::function<int(const GitRepositoryID&)> commitBoxHeight,
                        QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static Part hitTest(const GitPanelRow& row, const QRect& rect, const QPoint& point);
    static QRect checkBoxRect(const GitPanelRow& row, const QRect& rect);
    static QRect diffButtonRect(const QRect& rect);

private:
    void paintRepositoryHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect, const QWidget* widget) const;
    void paintGroupHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect, const QWidget* widget) const;
    void paintResource(QPainter* painter, const GitPanelRow& row, const QRect& rect, const QWidget* widget) const;

    QPointer<const GitPanelStore> m_store;
    std::function<int(const GitRepositoryID&)> m_commitBoxHeight;
};

// A small indeterminate progress indicator: a turning arc, 16 across.
class WorkspacePanelBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanelBusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

// The five git buttons under the header: Refresh, Fetch, Pull, Push, Stash changes; all disabled
// while git work is pending.
class GitToolbarView : public QWidget {
    Q_OBJECT
public:
    explicit GitToolbarView(GitPanelStore* store, QWidget* parent = nullptr);

    const QList<WorkspacePanelIconButton*>& buttons() const { return m_buttons; }
    void render();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<GitPanelStore> m_store;
    QList<WorkspacePanelIconButton*> m_buttons;
};

// The single-repository layout's summary: the branch (or what stands for it), the number of
// changed files, and a spinner while git work is pending.
class GitRepositorySummaryView : public QWidget {
    Q_OBJECT
public:
    explicit GitRepositorySummaryView(QWidget* parent = nullptr);

    void setState(const GitPanelState& state);
    const QString& title() const { return m_title; }
    const QString& countLine() const { return m_count; }
    WorkspacePanelBusyIndicator* busyIndicator() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_count;
    WorkspacePanelBusyIndicator* m_spinner;
};

// The Source Control tab. With a workspace snapshot it lists every repository as a collapsible
// section with its groups, files and commit box; without one it shows the primary snapshot's
// summary, groups, the diff preview and the commit box. Every click, key and menu choice calls one
// store operation, and the view follows the store's state. Up, Down, Left, Right and Return
// without a modifier walk the files, fold groups and load a diff, and the menu key opens the chosen
// file's menu; other keys go on to the window.
class GitPanelView : public QWidget {
    Q_OBJECT
public:
    GitPanelView(GitPanelStore* store, FocusRegistry* focusRegistry, std::optional<FocusTargetID> focusTargetID,
                 QWidget* parent = nullptr);

    GitPanelStore* store() const { return m_store; }
    bool isMultiRepositoryLayout() const { return m_multiRepository; }

    GitToolbarView* toolbar() const { return m_toolbar; }
    GitRepositorySummaryView* summary() const { return m_summary; }
    WorkspacePanelListView* list() const { return m_list; }
    GitPanelListModel* model() const { return m_model; }
    GitDiffSummaryView* diffPreview() const { return m_diff; }
    GitCommitBoxView* commitBox() const { return m_commitBox; }
    // The commit box shown in a repository's section, if the section is expanded.
    GitRepositoryCommitBoxView* repositoryCommitBox(const GitRepositoryID& repository) const;

    // The row's context menu: Show Diff, Rollback..., Jump to Source, then Stage or Unstage.
    // Empty for rows other than files.
    std::unique_ptr<QMenu> makeContextMenu(int row);
    // What a click at `point` (viewport coordinates) on a row does.
    void clickRow(int row, const QPoint& point);
    // The row of the highlighted file (in its own section), or -1.
    int chosenRow() const;
    // Opens a row's context menu at a point of the screen, and returns once it closes.
    void openContextMenu(int row, const QPoint& globalPosition);
    // The menu key: the chosen row's context menu, at that row.
    void openChosenRowMenu();
    // Whether a press at `point` on a row chooses that row, and so gives the list the keys: a file's
    // row off its check box. A section's header (it folds the section), a check box (it stages) and
    // the commit box's row choose nothing the keys could act on.
    bool pressChoosesRow(int row, const QPoint& point) const;

    // The question "Rollback..." asks before anything is discarded: a dialog naming the file, with
    // No as the default answer. True only for an explicit Yes.
    static bool askToDiscard(QWidget* parent, const GitChangedResource& resource);
    // That question, not yet shown.
    static std::unique_ptr<QMessageBox> makeDiscardQuestion(QWidget* parent, const GitChangedResource& resource);

    void takeFocus();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void placeCommitBoxes();
    int commitBoxHeight(const GitRepositoryID& repository) const;
    bool handleKey(QKeyEvent* event);
    void discard(const GitPanelRow& row);

    QPointer<GitPanelStore> m_store;
    GitToolbarView* m_toolbar;
    GitRepositorySummaryView* m_summary;
    WorkspacePanelListView* m_list;
    GitPanelListModel* m_model;
    GitPanelRowDelegate* m_delegate;
    GitDiffSummaryView* m_diff;
    GitCommitBoxView* m_commitBox;
    QHash<GitRepositoryID, GitRepositoryCommitBoxView*> m_repositoryBoxes;
    bool m_multiRepository = false;

    // What the rows were last built from; other changes of the state only repaint.
    struct RowInputs {
        bool hasWorkspaceSnapshot = false;
        std::optional<GitStatusSnapshot> snapshot;
        QList<GitRepositoryID> sectionIDs;
        QList<GitStatusSnapshot> sectionSnapshots;
        QSet<GitResourceGroup> collapsedGroups;
        QSet<GitRepositoryID> collapsedRepositoryIDs;
        // The status shown on a collapsed section's header.
        std::optional<QString> collapsedSectionStatus;
        bool operator==(const RowInputs&) const = default;
    };
    static RowInputs rowInputs(const GitPanelState& state);
    std::optional<RowInputs> m_rowInputs;
    // The highlighted resource (and its section) last brought into view.
    std::pair<std::optional<QString>, std::optional<GitRepositoryID>> m_scrolledResource;
};

} // namespace kestrova
