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

namespace {

constexpr int horizontalPadding = 10;

// A check box drawn by the list: a rounded square, filled with the accent colour and ticked when on.
void paintCheckBox(QPainter* painter, const QRect& rect, bool checked, const QWidget* widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 3.5, 3.5);
    if (checked) {
        painter->fillPath(path, WorkspacePanelPaint::accent());
        QPen pen(Qt::white, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        const QPointF points[] = {{box.left() + box.width() * 0.25, box.top() + box.height() * 0.52},
                                  {box.left() + box.width() * 0.43, box.top() + box.height() * 0.7},
                                  {box.left() + box.width() * 0.76, box.top() + box.height() * 0.32}};
        painter->drawPolyline(points, 3);
    } else {
        painter->fillPath(path, WorkspacePanelPaint::background(widget));
        painter->setPen(QPen(WorkspacePanelPaint::primary(widget, 0.35), 1));
        painter->drawPath(path);
    }
    painter->restore();
}

void paintChevron(QPainter* painter, bool collapsed, const QRect& frame, const QWidget* widget)
{
    WorkspacePanelPaint::paintSymbol(*painter, collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                     QRectF(frame), 9, WorkspacePanelPaint::secondary(widget));
}

} // namespace

void GitPanelListModel::setRows(QList<GitPanelRow> rows)
{
    beginResetModel();
    // Tens of thousands of rows are let go on a pool thread rather than between two keys typed.
    constexpr qsizetype kRowsReleasedElsewhere = 2000;
    if (m_rows.size() > kRowsReleasedElsewhere) {
        auto released = std::make_shared<QList<GitPanelRow>>(std::exchange(m_rows, {}));
        QThreadPool::globalInstance()->start([released]() mutable { released->clear(); });
    }
    m_rows = std::move(rows);
    m_commitBoxRows.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == GitPanelRow::Kind::commitBox && m_rows.at(i).repository) {
            m_commitBoxRows.insert(*m_rows.at(i).repository, i);
        }
    }
    endResetModel();
}

int GitPanelListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant GitPanelListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const GitPanelRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == GitPanelRow::Kind::resource ? fileNameDisplay::visibleText(row.resource.path) : row.title;
    case Qt::ToolTipRole:
        return row.kind == GitPanelRow::Kind::resource ? QVariant(fileNameDisplay::visibleText(row.resource.path)) : QVariant();
    default:
        return {};
    }
}

GitPanelRowDelegate::GitPanelRowDelegate(const GitPanelStore* store,
                                         std::function<int(const GitRepositoryID&)> commitBoxHeight, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_store(store)
    , m_commitBoxHeight(std::move(commitBoxHeight))
{
}

QSize GitPanelRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = static_cast<const GitPanelListModel*>(index.model());
    const GitPanelRow& row = model->rows().at(index.row());
    int height = 0;
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        height = repositoryHeaderHeight;
        break;
    case GitPanelRow::Kind::groupHeader:
        height = groupHeaderHeight;
        break;
    case GitPanelRow::Kind::resource:
        height = resourceRowHeight + resourceRowSpacing;
        break;
    case GitPanelRow::Kind::commitBox:
        height = row.repository && m_commitBoxHeight ? m_commitBoxHeight(*row.repository) : 0;
        break;
    }
    return QSize(0, height + (row.endsSection ? 1 : 0));
}

QRect GitPanelRowDelegate::checkBoxRect(const GitPanelRow& row, const QRect& rect)
{
    switch (row.kind) {
    case GitPanelRow::Kind::groupHeader: {
        // After the 12-wide chevron and 6 of spacing, centred in the header below its top padding.
        const int top = rect.top() + 4 + (groupHeaderHeight - 4 - checkBoxSide) / 2;
        return QRect(rect.left() + horizontalPadding + 12 + 6, top, checkBoxSide, checkBoxSide);
    }
    case GitPanelRow::Kind::resource: {
        const int top = rect.top() + (resourceRowHeight - checkBoxSide) / 2;
        return QRect(rect.left() + horizontalPadding, top, checkBoxSide, checkBoxSide);
    }
    case GitPanelRow::Kind::repositoryHeader:
    case GitPanelRow::Kind::commitBox:
        break;
    }
    return {};
}

QRect GitPanelRowDelegate::diffButtonRect(const QRect& rect)
{
    return QRect(rect.right() - horizontalPadding - 18 + 1, rect.top() + (resourceRowHeight - 18) / 2, 18, 18);
}

GitPanelRowDelegate::Part GitPanelRowDelegate::hitTest(const GitPanelRow& row, const QRect& rect, const QPoint& point)
{
    if (!rect.contains(point)) {
        return Part::none;
    }
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        return Part::row;
    case GitPanelRow::Kind::groupHeader:
        // A little slack around the small box.
        return checkBoxRect(row, rect).adjusted(-3, -3, 3, 3).contains(point) ? Part::checkBox : Part::row;
    case GitPanelRow::Kind::resource:
        if (point.y() >= rect.top() + resourceRowHeight) {
            return Part::none;
        }
        if (checkBoxRect(row, rect).adjusted(-3, -3, 3, 3).contains(point)) {
            return Part::checkBox;
        }
        if (diffButtonRect(rect).contains(point)) {
            return Part::diffButton;
        }
        return Part::row;
    case GitPanelRow::Kind::commitBox:
        break;
    }
    return Part::none;
}

void GitPanelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const GitPanelListModel*>(index.model());
    if (index.row() >= model->rows().size()) {
        return;
    }
    const GitPanelRow& row = model->rows().at(index.row());
    const QWidget* widget = option.widget;
    painter->save();
    switch (row.kind) {
    case GitPanelRow::Kind::repositoryHeader:
        paintRepositoryHeader(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::groupHeader:
        paintGroupHeader(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::resource:
        paintResource(painter, row, option.rect, widget);
        break;
    case GitPanelRow::Kind::commitBox:
        break;
    }
    if (row.endsSection) {
        painter->fillRect(QRectF(option.rect.left(), option.rect.bottom() + 0.5, option.rect.width(), 0.5),
                          WorkspacePanelPaint::primary(widget, 0.08));
    }
    painter->restore();
}

void GitPanelRowDelegate::paintRepositoryHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                                const QWidget* widget) const
{
    const QRect header(rect.left(), rect.top(), rect.width(), repositoryHeaderHeight);
    if (m_store && row.repository && m_store->state().selectedRepositoryID == row.repository) {
        painter->fillRect(header, WorkspacePanelPaint::accent(0.14));
    }
    const QColor secondary = WorkspacePanelPaint::secondary(widget);
    int x = header.left() + horizontalPadding;
    paintChevron(painter, row.isCollapsed, QRect(x, header.top(), 12, header.height()), widget);
    x += 12 + 7;
    WorkspacePanelPaint::paintSymbol(*painter, QStringLiteral("checkmark.square"), QRectF(x, header.top(), 13, header.height()),
                                     11, secondary);
    x += 13 + 7;
    const QFont countFont = WorkspacePanelPaint::monospaced(10, QFont::DemiBold);
    const QString count = QString::number(row.count);
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    painter->setFont(countFont);
    painter->setPen(secondary);
    painter->drawText(QRect(header.right() - horizontalPadding - countWidth + 1, header.top(), countWidth, header.height()),
                      Qt::AlignRight | Qt::AlignVCenter, count);
    const int textWidth = std::max(0, header.right() - horizontalPadding - countWidth - 7 - x);
    const QFont nameFont = WorkspacePanelPaint::font(12, QFont::DemiBold);
    const QFont branchFont = WorkspacePanelPaint::font(10);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int branchHeight = QFontMetrics(branchFont).height();
    const int top = header.top() + (header.height() - nameHeight - 1 - branchHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(WorkspacePanelPaint::primary(widget));
    painter->drawText(QRect(x, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(row.title, Qt::ElideRight, textWidth));
    painter->setFont(branchFont);
    painter->setPen(secondary);
    painter->drawText(QRect(x, top + nameHeight + 1, textWidth, branchHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(branchFont).elidedText(row.detail, Qt::ElideRight, textWidth));
}

void GitPanelRowDelegate::paintGroupHeader(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                           const QWidget* widget) const
{
    const QRect content(rect.left(), rect.top() + 4, rect.width(), groupHeaderHeight - 4);
    int x = content.left() + horizontalPadding;
    paintChevron(painter, row.isCollapsed, QRect(x, content.top(), 12, content.height()), widget);
    // The group's box never shows ticked: it is an action on the whole group.
    paintCheckBox(painter, checkBoxRect(row, rect), false, widget);
    x += 12 + 6 + checkBoxSide + 6;
    const QFont font = WorkspacePanelPaint::font(11, QFont::DemiBold);
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(WorkspacePanelPaint::primary(widget));
    const int titleWidth = metrics.horizontalAdvance(row.title);
    painter->drawText(QRect(x, content.top(), titleWidth + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter, row.title);
    x += titleWidth + 6;
    painter->setPen(WorkspacePanelPaint::secondary(widget));
    painter->drawText(QRect(x, content.top(), std::max(0, content.right() - x), content.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, QString::number(row.count));
}

void GitPanelRowDelegate::paintResource(QPainter* painter, const GitPanelRow& row, const QRect& rect,
                                        const QWidget* widget) const
{
    const QRect content(rect.left(), rect.top(), rect.width(), resourceRowHeight);
    if (m_store && m_store->state().selectedResourceID == row.resource.id()) {
        painter->fillRect(content, WorkspacePanelPaint::accent(0.28));
    }
    const QColor secondary = WorkspacePanelPaint::secondary(widget);
    paintCheckBox(painter, checkBoxRect(row, rect), row.mode == GitSectionMode::unstage, widget);
    int x = content.left() + horizontalPadding + checkBoxSide + 8;
    painter->setFont(WorkspacePanelPaint::monospaced(10, QFont::Bold));
    painter->setPen(WorkspacePanelPaint::statusColor(row.resource.status, widget));
    painter->drawText(QRect(x, content.top(), 16, content.height()), Qt::AlignCenter, badge(row.resource.status));
    x += 16 + 8;

    const QRect diffButton = diffButtonRect(rect);
    WorkspacePanelPaint::paintSymbol(*painter, QStringLiteral("arrow.left.and.right"), QRectF(diffButton), 10, secondary);
    int right = diffButton.left() - 8;
    const QString counts = GitPanelRows::changeCounts(row.resource);
    if (!counts.isEmpty()) {
        const QFont countsFont = WorkspacePanelPaint::monospaced(10);
        const int countsWidth = QFontMetrics(countsFont).horizontalAdvance(counts);
        painter->setFont(countsFont);
        painter->setPen(secondary);
        painter->drawText(QRect(right - countsWidth, content.top(), countsWidth + 1, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter, counts);
        right -= countsWidth + 8;
    }
    const int textWidth = std::max(0, right - x);
    const QFont nameFont = WorkspacePanelPaint::font(12, QFont::Medium);
    const QFont pathFont = WorkspacePanelPaint::font(10);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int pathHeight = QFontMetrics(pathFont).height();
    const int top = content.top() + (content.height() - nameHeight - 1 - pathHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(WorkspacePanelPaint::primary(widget));
    painter->drawText(QRect(x, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(fileNameDisplay::visibleText(GitPanelRows::fileName(row.resource.path)), Qt::ElideRight, textWidth));
    painter->setFont(pathFont);
    painter->setPen(secondary);
    painter->drawText(QRect(x, top + nameHeight + 1, textWidth, pathHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(pathFont).elidedText(fileNameDisplay::visibleText(row.resource.path), Qt::ElideRight, textWidth));
}

WorkspacePanelBusyIndicator::WorkspacePanelBusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void WorkspacePanelBusyIndicator::showEvent(QShowEvent*)
{
    m_timer.start();
}

void WorkspacePanelBusyIndicator::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void WorkspacePanelBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(WorkspacePanelPaint::secondary(this), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_step * 30 * 16, 270 * 16);
}

GitToolbarView::GitToolbarView(GitPanelStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    struct Entry {
        const char* symbol;
        const char* help;
        void (GitPanelStore::*operation)();
    };
    static const Entry entries[] = {
        {"arrow.clockwise", "Refresh", &GitPanelStore::refresh},
        {"arrow.down.circle", "Fetch", &GitPanelStore::fetch},
        {"arrow.down.to.line.compact", "Pull", &GitPanelStore::pull},
        {"arrow.up.to.line.compact", "Push", &GitPanelStore::push},
        {"tray.and.arrow.down", "Stash changes", &GitPanelStore::stashChanges},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    layout->setSpacing(6);
    for (const Entry& entry : entries) {
        auto* button = new WorkspacePanelIconButton(QString::fromLatin1(entry.symbol), 11, 24,
                                                    QString::fromLatin1(entry.help), this);
        const auto operation = entry.operation;
        connect(button, &QAbstractButton::clicked, this, [this, operation] {
            if (m_store) {
                (m_store.data()->*operation)();
            }
        });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch(1);
    setFixedHeight(34);
    render();
}

void GitToolbarView::render()
{
    const bool busy = m_store && m_store->state().isBusy;
    for (WorkspacePanelIconButton* button : std::as_const(m_buttons)) {
        button->setEnabled(!busy);
    }
}

void GitToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.08));
}

GitRepositorySummaryView::GitRepositorySummaryView(QWidget* parent)
    : QWidget(parent)
    , m_spinner(new WorkspacePanelBusyIndicator(this))
{
    const int height = 10 + QFontMetrics(WorkspacePanelPaint::font(12, QFont::DemiBold)).height() + 3
        + QFontMetrics(WorkspacePanelPaint::font(11)).height() + 10;
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 10, horizontalPadding, 10);
    layout->addStretch(1);
    layout->addWidget(m_spinner);
    m_spinner->hide();
}

void GitRepositorySummaryView::setState(const GitPanelState& state)
{
    const QString title = GitPanelRows::summaryTitle(state);
    const QString count = GitPanelRows::summaryCount(state);
    if (title != m_title || count != m_count) {
        m_title = title;
        m_count = count;
        // The whole line where the header cuts it short.
        setToolTip(GitPanelRows::notOpenedNote(state.refusedRepositories));
        update();
    }
    m_spinner->setVisible(state.isBusy);
}

void GitRepositorySummaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont titleFont = WorkspacePanelPaint::font(12, QFont::DemiBold);
    const QFont countFont = WorkspacePanelPaint::font(11);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int width = std::max(0, (m_spinner->isVisible() ? m_spinner->x() - 8 : this->width() - horizontalPadding)
                                      - horizontalPadding);
    painter.setFont(titleFont);
    painter.setPen(WorkspacePanelPaint::primary(this));
    painter.drawText(QRect(horizontalPadding, 10, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, width));
    painter.setFont(countFont);
    painter.setPen(WorkspacePanelPaint::secondary(this));
    painter.drawText(QRect(horizontalPadding, 10 + titleHeight + 3, width, QFontMetrics(countFont).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_count);
}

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
        m_pressedRow = event->button() == Qt::LeftButton ? row : -1;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int row = indexAt(event->position().toPoint()).row();
        if (event->button() == Qt::LeftButton && row >= 0 && row == m_pressedRow) {
            m_panel->clickRow(row, event->position().toPoint());
        }
        m_pressedRow = -1;
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // The painted diff button has its help text.
            const auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = indexAt(help->pos());
            const auto* rows = static_cast<const GitPanelListModel*>(model());
            if (index.isValid() && index.row() < rows->rows().size()
                && GitPanelRowDelegate::hitTest(rows->rows().at(index.row()), visualRect(index), help->pos())
                    == GitPanelRowDelegate::Part::diffButton) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Show Diff"), viewport());
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return WorkspacePanelListView::viewportEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const int row = indexAt(event->pos()).row();
        if (row < 0) {
            return;
        }
        if (std::unique_ptr<QMenu> menu = m_panel->makeContextMenu(row)) {
            menu->exec(event->globalPos());
        }
    }

private:
    GitPanelView* m_panel;
    int m_pressedRow = -1;
};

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
    connect(m_list, &WorkspacePanelListView::rowsMoved, this, &GitPanelView::placeCommitBoxes);
    setFocusProxy(m_list);

    if (m_store) {
        connect(m_store, &GitPanelStore::changed, this, &GitPanelView::render);
    }
    new WorkspacePanelFocusRegistration(this, focusRegistry, std::move(focusTargetID), [this] { takeFocus(); });
    render();
}

void GitPanelView::takeFocus()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

GitRepositoryCommitBoxView* GitPanelView::repositoryCommitBox(const GitRepositoryID& repository) const
{
    GitRepositoryCommitBoxView* box = m_repositoryBoxes.value(repository);
    return box && m_model->commitBoxRow(repository) >= 0 ? box : nullptr;
}

int GitPanelView::commitBoxHeight(const GitRepositoryID& repository) const
{
    const GitRepositoryCommitBoxView* box = m_repositoryBoxes.value(repository);
    return box ? box->heightFor(m_list->viewport()->width()) : 0;
}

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
    if (m_rowInputs != inputs) {
        m_rowInputs = std::move(inputs);
        // One commit box per repository section, kept across rebuilds so typing keeps its cursor.
        QSet<GitRepositoryID> sections;
        if (state.workspaceSnapshot) {
            for (const GitRepositorySection& section : state.workspaceSnapshot->sections) {
                sections.insert(section.id);
                if (!m_repositoryBoxes.contains(section.id)) {
                    auto* box = new GitRepositoryCommitBoxView(m_store, section.id, m_list->viewport());
                    connect(box, &GitRepositoryCommitBoxView::heightChanged, this, [this] {
                        m_list->doItemsLayout();
                        placeCommitBoxes();
                    });
                    box->hide();
                    m_repositoryBoxes.insert(section.id, box);
                }
            }
        }
        for (auto it = m_repositoryBoxes.begin(); it != m_repositoryBoxes.end();) {
            if (!sections.contains(it.key())) {
                it.value()->deleteLater();
                it = m_repositoryBoxes.erase(it);
            } else {
                ++it;
            }
        }
        m_model->setRows(GitPanelRows::build(state));
        m_list->doItemsLayout();
        placeCommitBoxes();
    }
    if (state.selectedResourceID != m_scrolledResourceID) {
        m_scrolledResourceID = state.selectedResourceID;
        const QList<GitPanelRow>& rows = m_model->rows();
        for (int row = 0; row < rows.size(); ++row) {
            const GitPanelRow& candidate = rows[row];
            if (candidate.kind == GitPanelRow::Kind::resource && candidate.resource.id() == state.selectedResourceID
                && (!candidate.repository || !state.selectedRepositoryID
                    || candidate.repository == state.selectedRepositoryID)) {
                m_list->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
                break;
            }
        }
    }
    m_list->viewport()->update();
}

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
        box->setGeometry(QRect(0, rect.top(), m_list->viewport()->width(), rect.height() - (endsSection ? 1 : 0)));
        box->show();
    }
}

void GitPanelView::clickRow(int index, const QPoint& point)
{
    if (!m_store || index < 0 || index >= m_model->rows().size()) {
        return;
    }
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
            m_store->selectResource(row.resource, row.repository);
        }
        break;
    case GitPanelRow::Kind::commitBox:
        break;
    }
}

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
    const GitPanelRow row = m_model->rows().at(index);
    auto menu = std::make_unique<QMenu>(this);
    QPointer<GitPanelStore> store = m_store;
    menu->addAction(QStringLiteral("Show Diff"), this, [store, row] {
        if (store) {
            store->selectResource(row.resource, row.repository);
        }
    });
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

bool GitPanelView::askToDiscard(QWidget* parent, const GitChangedResource& resource)
{
    const bool untracked = resource.group == GitResourceGroup::untracked || resource.status == GitChangeStatus::untracked;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Rollback"),
                    untracked ? QStringLiteral("Delete the untracked file \u201C%1\u201D?").arg(fileNameDisplay::visibleText(resource.path))
                              : QStringLiteral("Discard the changes to \u201C%1\u201D?").arg(fileNameDisplay::visibleText(resource.path)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(QStringLiteral("This cannot be undone."));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void GitPanelView::discard(const GitPanelRow& row)
{
    QPointer<GitPanelView> self = this;
    if (!askToDiscard(this, row.resource) || !self || !m_store) {
        return;
    }
    m_store->discard(row.resource, row.repository);
}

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
