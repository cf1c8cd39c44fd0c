/*
 * Draws the store's state as the source-control tab and turns clicks, keys and menu choices into
 * store calls. The list passes a row number and a point to the panel, the panel asks the delegate
 * which part was hit, and one branch picks the store operation. Input handlers leave the rows
 * alone: the store's changed signal leads to render(), which rebuilds them only when the captured
 * inputs differ and otherwise just repaints. With a workspace snapshot, real commit box widgets
 * lie over rows of the list, so whatever moves or resizes rows has to be followed by
 * placeCommitBoxes().
 */
#include "WorkspacePanel/GitPanelView.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "WorkspacePanel/GitCommitBoxView.h"
#include "WorkspacePanel/GitDiffSummaryView.h"
#include "WorkspacePanel/WorkspacePanelFocusRegistration.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace kestrova {

// The list of the source-control tab: clicks go to parts of rows, the context menu to file rows.
class GitPanelListView : public WorkspacePanelListView {
public:
    GitPanelListView(GitPanelView* panel, QWidget* parent) : WorkspacePanelListView(parent), m_panel(panel) { }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A row the first button chooses takes the keys; a header, a check box, the empty part of
        // the list and a press of another button (the row menu acts on its own row) choose nothing
        // and leave them.
        const int row = indexAt(event->position().toPoint()).row();
        if (event->button() == Qt::LeftButton && row >= 0 && m_panel->pressChoosesRow(row, event->position().toPoint())) {
            setFocus(Qt::MouseFocusReason);
        }
        // Stays -1 for another button or a press below the last row, so the release that follows
        // can't match a row.
        m_pressedRow = event->button() == Qt::LeftButton ? row : -1;
        // The base handler isn't called, so Qt's own selection doesn't start; which file is chosen
        // is the store's to say.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int row = indexAt(event->position().toPoint()).row();
        // Only the row has to match. clickRow() tests the release point, so a press on a row's
        // check box let go over the same row's name acts on the name.
        if (event->button() == Qt::LeftButton && row >= 0 && row == m_pressedRow) {
            m_panel->clickRow(row, event->position().toPoint());
        }
        m_pressedRow = -1;
        event->accept();
    }
    // Qt sends press, release, double click, release. The second press arrives here, so
    // m_pressedRow is still -1 at the second release and a double click on a group header folds it
    // once instead of folding and unfolding it.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // The painted diff button has its help text.
            const auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = indexAt(help->pos());
            // The cast holds because the panel's constructor installs a GitPanelListModel on this
            // list.
            const auto* rows = static_cast<const GitPanelListModel*>(model());
            if (index.isValid() && index.row() < rows->rows().size()
                && GitPanelRowDelegate::hitTest(rows->rows().at(index.row()), visualRect(index), help->pos())
                    == GitPanelRowDelegate::Part::diffButton) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Show Diff"), viewport());
            } else {
                QToolTip::hideText();
            }
            // Handled in both cases, so the base view doesn't go on to look for an item tooltip of
            // its own.
            return true;
        }
        return WorkspacePanelListView::viewportEvent(event);
    }
    // Swallowed so that moving with the button down doesn't reach the item view, which would drag
    // out a selection.
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The menu key's menu is the chosen row's, not that of the row under some point of the list.
        if (event->reason() != QContextMenuEvent::Mouse) {
            m_panel->openChosenRowMenu();
            return;
        }
        const int row = indexAt(event->pos()).row();
        if (row >= 0) {
            m_panel->openContextMenu(row, event->globalPos());
        }
    }

private:
    // Not owned: the panel creates the list and passes itself as both panel and parent.
    GitPanelView* m_panel;
    // The row the first button went down on, or -1 when there is none.
    int m_pressedRow = -1;
};

// Builds the widgets from top to bottom, then wires the list before the first render(), which
// already needs the model and the delegate. The delegate gets commitBoxHeight() as a callback, so
// a commit box row is as tall as the widget laid over it.
GitPanelView::GitPanelView(GitPanelStore* store, FocusRegistry* focusRegistry,
                           std::optional<FocusTargetID> focusTargetID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(new GitToolbarView(store, this))
    , m_summary(new GitRepositorySummaryView(this))
    , m_list(new GitPanelListView(this, this))
    , m_model(new GitPanelListModel(this))
    , m_delegate(new GitPanelRowDelegate(
          store, [this](const GitRepositoryID& repository) { return commitBoxHeight(repository); }, this))
    , m_diff(new GitDiffSummaryView(this))
    , m_commitBox(new GitCommitBoxView(store, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new WorkspacePanelHeader(QStringLiteral("Source Control"),
                                             QStringLiteral("point.3.connected.trianglepath.dotted"), {}, {}, this));
    layout->addWidget(m_toolbar);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_diff);
    layout->addWidget(m_commitBox);

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setBottomMargin(8);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
    // The boxes are widgets, not painted rows, so the list doesn't carry them along when its rows
    // move.
    connect(m_list, &WorkspacePanelListView::rowsMoved, this, &GitPanelView::placeCommitBoxes);
    setFocusProxy(m_list);

    if (m_store) {
        connect(m_store, &GitPanelStore::changed, this, &GitPanelView::render);
    }
    new WorkspacePanelFocusRegistration(this, focusRegistry, std::move(focusTargetID), [this] { takeFocus(); });
    // The signal reports only later changes, so the state the store already holds is drawn here.
    render();
}

void GitPanelView::takeFocus()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

// A box stays in the hash while its row is absent from the list, so having a box isn't enough: the
// model must also have a row for it. An unknown repository gives null.
GitRepositoryCommitBoxView* GitPanelView::repositoryCommitBox(const GitRepositoryID& repository) const
{
    GitRepositoryCommitBoxView* box = m_repositoryBoxes.value(repository);
    return box && m_model->commitBoxRow(repository) >= 0 ? box : nullptr;
}

// The height depends on the viewport's width, so it is asked for afresh on each layout. A
// repository without a box gets 0.
int GitPanelView::commitBoxHeight(const GitRepositoryID& repository) const
{
    const GitRepositoryCommitBoxView* box = m_repositoryBoxes.value(repository);
    return box ? box->heightFor(m_list->viewport()->width()) : 0;
}

// Runs on each change of the store, so the work is tiered: toolbar and summary are refreshed each
// time, rows are rebuilt only when their inputs differ, and the list scrolls only when the chosen
// file changes.
void GitPanelView::render()
{
    if (!m_store) {
        return;
    }
    const GitPanelState& state = m_store->state();
    const bool multiRepository = state.workspaceSnapshot.has_value();
    if (multiRepository != m_multiRepository) {
        m_multiRepository = multiRepository;
        m_diff->setVisible(!multiRepository);
        m_commitBox->setVisible(!multiRepository);
    }
    // Above the sections too when a repository was not opened: the header is where that shows.
    m_summary->setVisible(!multiRepository || !state.refusedRepositories.isEmpty());
    m_toolbar->render();
    m_summary->setState(state);
    if (!multiRepository) {
        m_diff->setState(state);
    }

    RowInputs inputs = rowInputs(state);
    // m_rowInputs is empty before the first pass, which counts as different, so the rows are built
    // at least once.
    if (m_rowInputs != inputs) {
        m_rowInputs = std::move(inputs);
        // One commit box per repository section, kept across rebuilds so typing keeps its cursor.
        QSet<GitRepositoryID> sections;
        if (state.workspaceSnapshot) {
            for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
                sections.insert(section.id);
                if (!m_repositoryBoxes.contains(section.id)) {
                    // Parented to the viewport, so the list clips the box and visualRect()
                    // coordinates fit it unchanged.
                    auto* box = new GitRepositoryCommitBoxView(m_store, section.id, m_list->viewport());
                    connect(box, &GitRepositoryCommitBoxView::heightChanged, this, [this] {
                        // The rows must be laid out again first, because placeCommitBoxes() reads
                        // the new row rectangle from the list.
                        m_list->doItemsLayout();
                        placeCommitBoxes();
                    });
                    // Hidden until placeCommitBoxes() has given it a place; otherwise it could
                    // show at the viewport's corner.
                    box->hide();
                    m_repositoryBoxes.insert(section.id, box);
                }
            }
        }
        // Drops the boxes of sections that are gone; without a workspace snapshot the set is empty
        // and they all go. deleteLater() keeps a box alive if one of its own handlers led to this
        // render. erase() already returns the next iterator, hence the ++ only in the other
        // branch.
        for (auto it = m_repositoryBoxes.begin(); it != m_repositoryBoxes.end();) {
            if (!sections.contains(it.key())) {
                it.value()->deleteLater();
                it = m_repositoryBoxes.erase(it);
            } else {
                ++it;
            }
        }
        // Comes after the boxes are created: laying out the rows asks commitBoxHeight() for each
        // box, and a missing one would get a row of height 0.
        m_model->setRows(GitPanelRows::build(state));
        m_list->doItemsLayout();
        placeCommitBoxes();
    }
    const std::pair<std::optional<QString>, std::optional<GitRepositoryID>> selected{
        state.selectedResourceID, m_store->selectedResourceSection()};
    // Scrolling only on a new choice leaves the list where the user scrolled it when just the file
    // status changes. It has to follow the rebuild, since chosenRow() searches the current rows.
    if (selected != m_scrolledResource) {
        m_scrolledResource = selected;
        if (const int row = chosenRow(); row >= 0) {
            m_list->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
        }
    }
    // The delegate reads the store while painting, so state outside RowInputs reaches the screen
    // through this repaint.
    m_list->viewport()->update();
}

// Copies the parts of the state that shape the rows. A field that GitPanelRows::build() comes to
// depend on must be added here too, or its changes would leave old rows standing.
GitPanelView::RowInputs GitPanelView::rowInputs(const GitPanelState& state)
{
    RowInputs inputs;
    inputs.hasWorkspaceSnapshot = state.workspaceSnapshot.has_value();
    if (state.workspaceSnapshot) {
        for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
            inputs.sectionIDs.append(section.id);
            inputs.sectionSnapshots.append(section.snapshot);
        }
    } else {
        inputs.snapshot = state.snapshot;
    }
    inputs.collapsedGroups = state.collapsedGroups;
    inputs.collapsedRepositoryIDs = state.collapsedRepositoryIDs;
    // Status text counts only while the selected repository is folded. With it expanded, a new
    // message leaves the inputs equal and costs a repaint; with it folded, the same message
    // rebuilds the rows.
    if (state.selectedRepositoryID && state.collapsedRepositoryIDs.contains(*state.selectedRepositoryID)) {
        inputs.collapsedSectionStatus = state.statusMessage;
    }
    return inputs;
}

void GitPanelView::placeCommitBoxes()
{
    for (auto it = m_repositoryBoxes.cbegin(); it != m_repositoryBoxes.cend(); ++it) {
        const int row = m_model->commitBoxRow(it.key());
        GitRepositoryCommitBoxView* box = it.value();
        if (row < 0) {
            box->hide();
            continue;
        }
        const QRect rect = m_list->visualRect(m_model->index(row));
        const bool endsSection = m_model->rows().at(row).endsSection;
        // The last row of a section keeps its bottom pixel free of the box. A row at top 200 with
        // height 90 covers 200 to 289; the box gets height 89 and ends at 288.
        box->setGeometry(QRect(0, rect.top(), m_list->viewport()->width(), rect.height() - (endsSection ? 1 : 0)));
        box->show();
    }
}

void GitPanelView::clickRow(int index, const QPoint& point)
{
    if (!m_store || index < 0 || index >= m_model->rows().size()) {
        return;
    }
    // A copy, not a reference: a store call may emit changed before it returns, and render() then
    // replaces the model's rows. The repository header case reads the row again after its first
    // call.
    const GitPanelRow row = m_model->rows().at(index);
    const QRect rect = m_list->visualRect(m_model->index(index));
    const GitPanelRowDelegate::Part part = GitPanelRowDelegate::hitTest(row, rect, point);
    if (part == GitPanelRowDelegate::Part::none) {
        return;
    }
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        if (row.repository) {
            m_store->toggleRepositoryCollapsed(*row.repository);
            m_store->selectRepository(*row.repository);
        }
        break;
    case GitPanelRow::Kind::groupHeader:
        if (part == GitPanelRowDelegate::Part::checkBox) {
            // mode names the operation on offer, not the present state. The header's whole
            // groupResources list goes to the store in one call.
            if (row.mode == GitSectionMode::stage) {
                m_store->stageResources(row.groupResources, row.repository);
            } else {
                m_store->unstageResources(row.groupResources, row.repository);
            }
        } else {
            m_store->toggleGroupCollapsed(row.group);
        }
        break;
    case GitPanelRow::Kind::resource:
        if (part == GitPanelRowDelegate::Part::checkBox) {
            // A staged row shows ticked: clicking unticks it, which unstages.
            if (row.mode == GitSectionMode::unstage) {
                m_store->unstage(row.resource, row.repository);
            } else {
                m_store->stage(row.resource, row.repository);
            }
        } else {
            // The diff button and the rest of the row both end here, since selecting a file is
            // also what shows its diff.
            m_store->selectResource(row.resource, row.repository);
        }
        break;
    case GitPanelRow::Kind::commitBox:
    case GitPanelRow::Kind::moreFiles:
        break;
    }
}

// Searches the current rows on each call, so there is no index to keep up to date. The repository
// is part of the match, which tells apart equal resources in two sections. A chosen file without a
// row gives -1.
int GitPanelView::chosenRow() const
{
    if (!m_store) {
        return -1;
    }
    const QList<GitPanelRow>& rows = m_model->rows();
    for (int row = 0; row < rows.size(); ++row) {
        const GitPanelRow& candidate = rows[row];
        if (candidate.kind == GitPanelRow::Kind::resource && m_store->isSelected(candidate.resource, candidate.repository)) {
            return row;
        }
    }
    return -1;
}

void GitPanelView::openContextMenu(int row, const QPoint& globalPosition)
{
    if (std::unique_ptr<QMenu> menu = makeContextMenu(row)) {
        menu->exec(globalPosition);
    }
}

void GitPanelView::openChosenRowMenu()
{
    // From the keyboard the menu belongs to the chosen row, shown at it, wherever the pointer is.
    const int row = chosenRow();
    if (row < 0) {
        return;
    }
    // Scrolled first because visualRect() depends on the scroll position; the menu of a row out of
    // view would otherwise open away from the list.
    m_list->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
    const QRect rect = m_list->visualRect(m_model->index(row));
    openContextMenu(row, m_list->viewport()->mapToGlobal(QPoint(rect.left() + GitPanelRowDelegate::horizontalPadding, rect.bottom())));
}

// Uses the same hit test as clickRow(), so a press that takes the keys is one whose release at
// that point selects the file.
bool GitPanelView::pressChoosesRow(int index, const QPoint& point) const
{
    if (index < 0 || index >= m_model->rows().size()) {
        return false;
    }
    const GitPanelRow& row = m_model->rows().at(index);
    if (row.kind != GitPanelRow::Kind::resource) {
        return false;
    }
    const GitPanelRowDelegate::Part part = GitPanelRowDelegate::hitTest(row, m_list->visualRect(m_model->index(index)), point);
    return part == GitPanelRowDelegate::Part::row || part == GitPanelRowDelegate::Part::diffButton;
}

std::unique_ptr<QMenu> GitPanelView::makeContextMenu(int index)
{
    if (index < 0 || index >= m_model->rows().size() || m_model->rows().at(index).kind != GitPanelRow::Kind::resource) {
        return nullptr;
    }
    // Copied into the actions: the rows may be rebuilt while the menu is open, and the index could
    // then mean another file.
    const GitPanelRow row = m_model->rows().at(index);
    auto menu = std::make_unique<QMenu>(this);
    QPointer<GitPanelStore> store = m_store;
    menu->addAction(QStringLiteral("Show Diff"), this, [store, row] {
        if (store) {
            store->selectResource(row.resource, row.repository);
        }
    });
    // Goes through discard() and its question, while the other actions call the store directly.
    menu->addAction(QStringLiteral("Rollback..."), this, [this, row] { discard(row); });
    menu->addAction(QStringLiteral("Jump to Source"), this, [store, row] {
        if (store) {
            store->jumpToSource(row.resource, row.repository);
        }
    });
    menu->addSeparator();
    if (row.mode == GitSectionMode::unstage) {
        menu->addAction(QStringLiteral("Unstage"), this, [store, row] {
            if (store) {
                store->unstage(row.resource, row.repository);
            }
        });
    } else {
        menu->addAction(QStringLiteral("Stage"), this, [store, row] {
            if (store) {
                store->stage(row.resource, row.repository);
            }
        });
    }
    return menu;
}

std::unique_ptr<QMessageBox> GitPanelView::makeDiscardQuestion(QWidget* parent, const GitChangedResource& resource)
{
    // Either mark is enough, because for an untracked file a rollback means deletion and the
    // question has to say so.
    const bool untracked = resource.group == GitResourceGroup::untracked || resource.status == GitChangeStatus::untracked;
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, QStringLiteral("Rollback"),
        untracked ? QStringLiteral("Delete the untracked file \u201C%1\u201D?").arg(fileNameDisplay::visibleText(resource.path))
                  : QStringLiteral("Discard the changes to \u201C%1\u201D?").arg(fileNameDisplay::visibleText(resource.path)),
        QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("rollbackQuestion"));
    box->setInformativeText(QStringLiteral("This cannot be undone."));
    // Return and Escape both answer No, so discarding takes a deliberate Yes.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool GitPanelView::askToDiscard(QWidget* parent, const GitChangedResource& resource)
{
    const std::unique_ptr<QMessageBox> box = makeDiscardQuestion(parent, resource);
    return box->exec() == QMessageBox::Yes;
}

void GitPanelView::discard(const GitPanelRow& row)
{
    QPointer<GitPanelView> self = this;
    // The question runs its own event loop, so the store is looked at only after the answer. self
    // is tested before m_store, which is a member of the panel.
    if (!askToDiscard(this, row.resource) || !self || !m_store) {
        return;
    }
    m_store->discard(row.resource, row.repository);
}

// True means the key was used up; false lets it travel on. Nothing is scrolled here, as render()
// brings a newly chosen file into view once the store reports the change.
bool GitPanelView::handleKey(QKeyEvent* event)
{
    if (!m_store || !isUnmodifiedKey(event)) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        m_store->moveSelection(-1);
        return true;
    case Qt::Key_Down:
        m_store->moveSelection(1);
        return true;
    case Qt::Key_Left:
        m_store->setSelectedGroupExpanded(false);
        return true;
    case Qt::Key_Right:
        m_store->setSelectedGroupExpanded(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_store->activateSelection();
        return true;
    case Qt::Key_Menu:
        openChosenRowMenu();
        return true;
    default:
        return false;
    }
}

void GitPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), WorkspacePanelPaint::background(this));
}

} // namespace kestrova
