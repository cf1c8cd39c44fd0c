#include "WorkspacePanel/FileTreePanelView.h"

#include "WorkspacePanel/FileTreeRowModel.h"
#include "WorkspacePanel/WorkspacePanelFocusRegistration.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include <QApplication>
#include <QDrag>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace kestrova {

const QString FileTreePanelView::itemIDsMimeType = QStringLiteral("application/x-kestrova-workspace-panel-item-ids");

// One line per change of the rows shown, for following the panel from outside (off unless enabled
// with QT_LOGGING_RULES="kestrova.files.info=true"): "files rows=N editing=NAME names=,a,b,c,".
Q_LOGGING_CATEGORY(lcFileTreePanel, "kestrova.files", QtWarningMsg)

namespace {

// Above the first row and below the last.
constexpr int kListPadding = 6;

} // namespace

// The row list: keys, clicks, the context menu, drags and drops, all handed to the panel view.
class FileTreePanelView::List : public QListView {
public:
    explicit List(FileTreePanelView* view) : QListView(view), m_view(view)
    {
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Only a click on a row (mousePressEvent) or a focus request gives the list the keys: its
        // empty part is no control, and it never takes them by itself when its window activates.
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(false);
        // Drags and drops are the view's own (Qt's item drag and drop stays off): the list only has to
        // hear of them.
        setDragDropMode(QAbstractItemView::NoDragDrop);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setViewportMargins(0, kListPadding, 0, kListPadding - FileTreeItemRow::spacing);
    }

protected:
    // Qt's current index never moves the list: it does not scroll to follow anything.
    void currentChanged(const QModelIndex&, const QModelIndex&) override { }

    void scrollContentsBy(int dx, int dy) override
    {
        QListView::scrollContentsBy(dx, dy);
        m_view->placeInlineField();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        m_view->placeInlineField();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        FileTreePanelStore* store = m_view->m_store;
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (!store || modifiers != Qt::NoModifier) {
            event->ignore();
            return;
        }
        const QString text = event->text();
        switch (event->key()) {
        case Qt::Key_Escape:
            if (store->state().inlineEdit) {
                store->cancelDraft();
            }
            break;
        case Qt::Key_Up:
            store->moveSelection(-1);
            break;
        case Qt::Key_Down:
            store->moveSelection(1);
            break;
        case Qt::Key_Left:
            store->expandOrCollapseSelection(false);
            break;
        case Qt::Key_Right:
            store->expandOrCollapseSelection(true);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            store->activateSelection();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            m_view->deleteShownSelection();
            break;
        default:
            if (text == QStringLiteral("\x08") || text == QStringLiteral("\x7f")) {
                m_view->deleteShownSelection();
                break;
            }
            event->ignore();
            return;
        }
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressedRow.reset();
        m_dragStarted = false;
        const FileTreeItemRowState* row = m_view->rowAt(event->position().toPoint());
        // Only a row chosen with the first button takes the keys: a click on the empty part below the
        // rows, and a press of another button (the row menu acts on its own row and chooses none),
        // leave them where they were, so a Delete typed next never reaches the row selected before.
        if (row && event->button() == Qt::LeftButton) {
            m_view->focusList();
        }
        if (row && event->button() == Qt::LeftButton) {
            m_pressedRow = row->visibleItem.id();
            m_pressPosition = event->position().toPoint();
        }
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        event->accept();
        if (!m_pressedRow || m_dragStarted || !(event->buttons() & Qt::LeftButton)) {
            return;
        }
        if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        const std::optional<qsizetype> index = m_view->m_model->rowOf(*m_pressedRow);
        if (!index) {
            return;
        }
        const FileTreeItemRowState row = m_view->m_model->rows().at(*index);
        if (row.isEditing || row.visibleItem.isInlineDraft) {
            return;
        }
        m_dragStarted = true;
        m_pressedRow.reset();
        m_view->startDrag(row);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        const std::optional<WorkspacePanelItemID> pressed = std::exchange(m_pressedRow, std::nullopt);
        if (event->button() != Qt::LeftButton || !pressed || m_dragStarted) {
            return;
        }
        const FileTreeItemRowState* row = m_view->rowAt(event->position().toPoint());
        if (!row || row->visibleItem.id() != *pressed || row->isEditing) {
            return;
        }
        // Select, then activate: a file opens, a folder opens or closes.
        const FileTreeItemRow::Actions actions = m_view->rowActions(row->visibleItem);
        actions.onSelect();
        actions.onActivate();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const FileTreeItemRowState* row = m_view->rowAt(event->pos());
        if (!row) {
            event->ignore();
            return;
        }
        QMenu* menu = m_view->makeContextMenu(row->visibleItem.id(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        event->accept();
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QListView::paintEvent(event);
        // While the list holds the keys, a frame says so: what a key does goes to the rows inside it.
        if (hasFocus()) {
            paintFocusFrame(viewport());
        }
    }

    void dragEnterEvent(QDragEnterEvent* event) override { m_view->dragOver(event, true); }
    void dragMoveEvent(QDragMoveEvent* event) override { m_view->dragOver(event, false); }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        m_view->dragLeft();
        event->accept();
    }
    void dropEvent(QDropEvent* event) override { m_view->drop(event); }

private:
    FileTreePanelView* m_view;
    std::optional<WorkspacePanelItemID> m_pressedRow;
    QPoint m_pressPosition;
    bool m_dragStarted = false;
};

FileTreePanelView::FileTreePanelView(FileTreePanelStore* store, FocusRegistry* focusRegistry,
                                     std::optional<FocusTargetID> focusTargetID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("fileTreePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new WorkspacePanelHeader(
        QStringLiteral("Files"), QStringLiteral("folder"),
        [this] {
            if (m_store) {
                m_store->beginCreateFile();
            }
        },
        [this] {
            if (m_store) {
                m_store->beginCreateFolder();
            }
        },
        this);
    column->addWidget(m_header);
    m_list = new List(this);
    m_model = new FileTreeRowModel(this);
    m_delegate = new FileTreeItemRow(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    column->addWidget(m_list, 1);

    m_dropAnimation = new QVariantAnimation(this);
    m_dropAnimation->setStartValue(0.0);
    m_dropAnimation->setEndValue(1.0);
    m_dropAnimation->setDuration(120);
    m_dropAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_dropAnimation, &QVariantAnimation::valueChanged, this, &FileTreePanelView::refresh);

    m_focusRegistration = new WorkspacePanelFocusRegistration(this, focusRegistry, std::move(focusTargetID),
                                                              [this] { focusList(); });
    if (m_store) {
        connect(m_store, &FileTreePanelStore::changed, this, &FileTreePanelView::refresh);
    }
    refresh();
}

FileTreePanelView::~FileTreePanelView() = default;

QListView* FileTreePanelView::list() const
{
    return m_list;
}

bool FileTreePanelView::hasKeyboardFocus() const
{
    return m_list->hasFocus();
}

void FileTreePanelView::focusList()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

bool FileTreePanelView::isRowShown(const WorkspacePanelItemID& id) const
{
    const QRect row = rowRect(id);
    return !row.isEmpty() && m_list->viewport()->rect().contains(row);
}

bool FileTreePanelView::deleteShownSelection()
{
    if (!m_store) {
        return false;
    }
    const WorkspacePanelItemIDSet selected = m_store->state().selection.selectedIDs;
    if (selected.empty()) {
        return false;
    }
    // A key deletes only what the user sees marked: a selected row scrolled away, or hidden in a
    // closed folder, is brought into view instead (when it can be) and nothing is deleted.
    for (const WorkspacePanelItemID& id : selected) {
        if (!isRowShown(id)) {
            if (const std::optional<qsizetype> index = m_model->rowOf(id)) {
                m_list->scrollTo(m_model->index(int(*index)), QAbstractItemView::EnsureVisible);
            }
            return false;
        }
    }
    m_store->deleteSelection();
    return true;
}

void FileTreePanelView::refresh()
{
    QList<FileTreeItemRowState> rows;
    if (m_store) {
        const WorkspacePanelState& state = m_store->state();
        std::optional<std::pair<WorkspacePanelItemID, bool>> drop;
        if (state.dropPreview) {
            drop = std::pair(state.dropPreview->destinationID, state.dropPreview->isValid);
        }
        if (drop != m_shownDrop) {
            const bool sameRow = drop && m_shownDrop && drop->first == m_shownDrop->first;
            m_dropPreviousValidity = sameRow ? std::optional<bool>(m_shownDrop->second) : std::nullopt;
            m_shownDrop = drop;
            m_dropAnimation->stop();
            if (drop) {
                m_dropAnimation->start();
            }
        }
        const double transition =
            m_dropAnimation->state() == QAbstractAnimation::Running ? m_dropAnimation->currentValue().toDouble() : 1.0;
        const QList<WorkspacePanelVisibleItem> items = m_store->visibleItems();
        rows.reserve(items.size());
        for (const WorkspacePanelVisibleItem& item : items) {
            rows.append(FileTreeItemRowState{item, state.selection.selectedIDs.contains(item.id()),
                                             state.expandedIDs.contains(item.id()),
                                             state.selection.editingID == item.id(), state.dropPreview, transition,
                                             m_dropPreviousValidity});
        }
    }
    // A reset would send the list back to its top: keep where the user scrolled to.
    const int scrolled = m_list->verticalScrollBar()->value();
    const qsizetype before = m_model->rowCount();
    m_model->setRows(std::move(rows));
    if (m_model->rowCount() != before || m_list->verticalScrollBar()->value() != scrolled) {
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(scrolled);
    }
    scrollSelectionIntoView();
    m_list->viewport()->update();
    syncInlineField();
    logRows();
}

void FileTreePanelView::scrollSelectionIntoView()
{
    if (!m_store) {
        return;
    }
    const WorkspacePanelItemIDSet& selected = m_store->state().selection.selectedIDs;
    if (selected == m_scrolledSelection) {
        return;
    }
    // The row that joined the selection, else any selected row.
    const QList<WorkspacePanelVisibleItem> items = m_store->visibleItems();
    int target = -1;
    for (int row = 0; row < items.size(); ++row) {
        const WorkspacePanelItemID id = items[row].id();
        if (selected.contains(id) && (target < 0 || !m_scrolledSelection.contains(id))) {
            target = row;
            if (!m_scrolledSelection.contains(id)) {
                break;
            }
        }
    }
    // A selection whose row is not shown yet (its folder still loading) is tried again next time.
    if (target < 0 && !selected.empty()) {
        return;
    }
    m_scrolledSelection = selected;
    if (target >= 0) {
        m_list->scrollTo(m_model->index(target), QAbstractItemView::EnsureVisible);
    }
}

void FileTreePanelView::logRows()
{
    if (!lcFileTreePanel().isInfoEnabled()) {
        return;
    }
    QString names = QStringLiteral(",");
    QString editing = QStringLiteral("-");
    for (const FileTreeItemRowState& row : m_model->rows()) {
        names += row.visibleItem.item.name + QLatin1Char(',');
        if (row.isEditing) {
            editing = row.visibleItem.item.name;
        }
    }
    const QString line =
        QStringLiteral("files rows=%1 editing=%2 names=%3").arg(m_model->rowCount()).arg(editing, names);
    if (line != m_lastLoggedRows) {
        m_lastLoggedRows = line;
        qCInfo(lcFileTreePanel).noquote() << line;
    }
}

void FileTreePanelView::syncInlineField()
{
    const FileTreeItemRowState* editing = nullptr;
    for (const FileTreeItemRowState& row : m_model->rows()) {
        if (row.isEditing) {
            editing = &row;
            break;
        }
    }
    if (m_inlineField && (!editing || m_inlineField->itemID() != editing->visibleItem.id())) {
        FileTreeInlineNameField* field = m_inlineField;
        m_inlineField = nullptr;
        // However the naming ended (Return, Escape, the draft dropped by the store), keys the field
        // held go back to what had them when it took them, before it hides; a click elsewhere has
        // given them away already and they stay there.
        const bool heldKeys = field->hasFocus() || QApplication::focusWidget() == nullptr;
        if (heldKeys) {
            returnKeysFrom(*field);
        }
        field->hide();
        field->deleteLater();
    }
    if (!editing) {
        return;
    }
    if (!m_inlineField) {
        m_inlineField = new FileTreeInlineNameField(editing->visibleItem.id(), rowActions(editing->visibleItem),
                                                    m_list->viewport());
        m_inlineField->setObjectName(QStringLiteral("inlineNameField"));
        m_inlineField->setText(editing->visibleItem.item.name);
        m_inlineField->show();
    } else {
        // While naming, the row shows the draft; the field follows it (the draft changes only through
        // the field or a rename of the item itself).
        m_inlineField->syncName(editing->visibleItem.item.name);
    }
    placeInlineField();
}

void FileTreePanelView::returnKeysFrom(const FileTreeInlineNameField& field)
{
    QWidget* before = field.keysBefore();
    if (before != nullptr && before != m_list && before->window() == window() && before->isVisible()
        && before->isEnabled()) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The naming began in the tree, or what held the keys is gone: typing goes on in the list.
    focusList();
}

void FileTreePanelView::placeInlineField()
{
    if (!m_inlineField) {
        return;
    }
    const QRect row = rowRect(m_inlineField->itemID());
    if (row.isEmpty()) {
        m_inlineField->hide();
        return;
    }
    const std::optional<qsizetype> index = m_model->rowOf(m_inlineField->itemID());
    const QRect name = FileTreeItemRow::nameRect(row, m_model->rows().at(*index).visibleItem.depth);
    // The line edit keeps a small margin before its text: step back by it so the text stands where
    // the name stood.
    constexpr int textMargin = 2;
    m_inlineField->setGeometry(name.adjusted(-textMargin, 2, 0, -2));
    m_inlineField->show();
}

QRect FileTreePanelView::rowRect(const WorkspacePanelItemID& id) const
{
    const std::optional<qsizetype> index = m_model->rowOf(id);
    if (!index) {
        return {};
    }
    const QRect slot = m_list->visualRect(m_model->index(int(*index)));
    return QRect(0, slot.top(), m_list->viewport()->width(), FileTreeItemRow::height);
}

const FileTreeItemRowState* FileTreePanelView::rowAt(const QPoint& viewportPosition) const
{
    const QModelIndex index = m_list->indexAt(viewportPosition);
    const FileTreeItemRowState* row = FileTreeRowModel::stateAt(index);
    // The gap below a row belongs to no row, and neither does a notice: it takes no click, menu or drop.
    if (!row || row->visibleItem.isNotice
        || viewportPosition.y() >= m_list->visualRect(index).top() + FileTreeItemRow::height) {
        return nullptr;
    }
    return row;
}

FileTreeItemRow::Actions FileTreePanelView::rowActions(const WorkspacePanelVisibleItem& item)
{
    const QPointer<FileTreePanelStore> store = m_store;
    const WorkspacePanelItemID id = item.id();
    const auto withStore = [store](auto body) {
        return [store, body] {
            if (store) {
                body(*store);
            }
        };
    };
    // New items go into the row's folder: the row itself when it is a folder, else its parent.
    const auto folder = [store, id, isFolder = item.item.isFolder()]() -> std::optional<WorkspacePanelItemID> {
        if (isFolder) {
            return id;
        }
        return WorkspacePanelTreeService::parentID(id, store->state().rootItems);
    };
    FileTreeItemRow::Actions actions;
    actions.onSelect = withStore([id](FileTreePanelStore& s) { s.select(id); });
    actions.onActivate = withStore([item](FileTreePanelStore& s) { s.activate(item); });
    actions.onDraftChange = [store](const QString& text) {
        if (store) {
            store->updateDraftName(text);
        }
    };
    actions.onCommitDraft = withStore([](FileTreePanelStore& s) { s.commitDraft(); });
    actions.onCancelDraft = withStore([](FileTreePanelStore& s) { s.cancelDraft(); });
    actions.onCreateFile = withStore([folder](FileTreePanelStore& s) {
        if (const auto parent = folder()) {
            s.beginCreateFile(parent);
        }
    });
    actions.onCreateFolder = withStore([folder](FileTreePanelStore& s) {
        if (const auto parent = folder()) {
            s.beginCreateFolder(parent);
        }
    });
    actions.onRename = withStore([id](FileTreePanelStore& s) { s.beginRename(id); });
    actions.onDelete = withStore([id](FileTreePanelStore& s) { s.deleteItems({id}); });
    actions.onBeginDrag = withStore([id](FileTreePanelStore& s) { s.beginDrag({id}); });
    actions.onPreviewMove = withStore([id](FileTreePanelStore& s) { s.previewMove(id); });
    actions.onCancelMovePreview = withStore([id](FileTreePanelStore& s) { s.cancelMovePreview(id); });
    actions.onCommitMovePreview = [store, id] { return store ? store->commitMove(id) : false; };
    actions.onReveal = withStore([id](FileTreePanelStore& s) { s.reveal(id); });
    actions.onCopyPath = withStore([id](FileTreePanelStore& s) { s.copyPath(id); });
    actions.onOpenInTerminal = withStore([id](FileTreePanelStore& s) { s.openInTerminal(id); });
    return actions;
}

QMenu* FileTreePanelView::makeContextMenu(const WorkspacePanelItemID& id, QWidget* parent)
{
    const std::optional<qsizetype> index = m_model->rowOf(id);
    if (!index) {
        return nullptr;
    }
    const FileTreeItemRowState row = m_model->rows().at(*index);
    return FileTreeItemRow::makeContextMenu(row, rowActions(row.visibleItem), parent ? parent : this);
}

QMimeData* FileTreePanelView::makeDragMimeData(const WorkspacePanelItemIDSet& ids)
{
    auto* data = new QMimeData;
    QJsonArray array;
    for (const WorkspacePanelItemID& id : ids) {
        array.append(id.rawValue);
    }
    data->setData(itemIDsMimeType, QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!ids.empty()) {
        data->setText(ids.begin()->rawValue);
    }
    return data;
}

std::optional<WorkspacePanelItemIDSet> FileTreePanelView::draggedIDs(const QMimeData* data)
{
    if (!data || !data->hasFormat(itemIDsMimeType)) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data->data(itemIDsMimeType), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    WorkspacePanelItemIDSet ids;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            return std::nullopt;
        }
        ids.insert(WorkspacePanelItemID{value.toString()});
    }
    return ids;
}

const QObject* FileTreePanelView::dragSource(const QDropEvent* event) const
{
    return event->source();
}

bool FileTreePanelView::acceptsDrag(const QMimeData* data, const QObject* source) const
{
    if (!m_store || source == nullptr || source != m_list) {
        return false;
    }
    const std::optional<WorkspacePanelItemIDSet> ids = draggedIDs(data);
    return ids && !ids->empty() && *ids == m_store->activeDraggedItemIDs();
}

QPixmap FileTreePanelView::dragPicture(const FileTreeItemRowState& row) const
{
    const QFont font = WorkspacePanelPaint::font(12);
    const QString name = QFontMetrics(font).elidedText(row.visibleItem.item.name, Qt::ElideMiddle, 240);
    const int width = 8 + FileTreeItemRow::iconWidth + 6 + QFontMetrics(font).horizontalAdvance(name) + 10;
    const QSize size(width, FileTreeItemRow::height - 2);
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    QColor background = WorkspacePanelPaint::background(this);
    background.setAlphaF(0.94f);
    painter.fillPath(plate, background);
    painter.setPen(QPen(WorkspacePanelPaint::primary(this, 0.14), 1));
    painter.drawPath(plate);
    const QColor iconColor = row.isFolder() ? WorkspacePanelPaint::accent() : WorkspacePanelPaint::secondary(this);
    WorkspacePanelPaint::paintSymbol(painter, FileTreeItemRow::iconSymbol(row), QRectF(8, 0, FileTreeItemRow::iconWidth, size.height()), 14,
                                     iconColor);
    painter.setFont(font);
    painter.setPen(WorkspacePanelPaint::primary(this));
    painter.drawText(QRectF(8 + FileTreeItemRow::iconWidth + 6, 0, size.width(), size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, name);
    painter.end();
    return picture;
}

void FileTreePanelView::startDrag(const FileTreeItemRowState& row)
{
    if (!m_store) {
        return;
    }
    // Only this row's item moves, whatever else is selected.
    rowActions(row.visibleItem).onBeginDrag();
    const QPointer<FileTreePanelView> self = this;
    const QPointer<FileTreePanelStore> store = m_store;
    auto* drag = new QDrag(m_list);
    drag->setMimeData(makeDragMimeData(m_store->activeDraggedItemIDs()));
    // The picture under the pointer: the item's icon and name on a small plate, below and to the right
    // of the pointer, so that the row under it and its badge stay in sight.
    drag->setPixmap(dragPicture(row));
    drag->setHotSpot(QPoint(-12, -10));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // Whatever became of the drag, what it recorded is over.
    if (store) {
        store->endDrag();
    }
    if (self) {
        self->m_dragDestination.reset();
    }
}

void FileTreePanelView::dragOver(QDropEvent* event, bool entering)
{
    if (!acceptsDrag(event->mimeData(), dragSource(event))) {
        event->ignore();
        return;
    }
    const FileTreeItemRowState* row = rowAt(event->position().toPoint());
    const std::optional<WorkspacePanelItemID> destination =
        row ? std::optional<WorkspacePanelItemID>(row->visibleItem.id()) : std::nullopt;
    if (m_dragDestination && m_dragDestination != destination) {
        m_store->cancelMovePreview(*m_dragDestination);
    }
    m_dragDestination = destination;
    if (destination) {
        m_store->previewMove(*destination);
    }
    const auto& preview = m_store->state().dropPreview;
    const bool allowed = destination && preview && preview->destinationID == *destination && preview->isValid;
    if (allowed) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (entering) {
        // The list must take the drag to hear of its moves: the refusal is shown on the row.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileTreePanelView::dragLeft()
{
    if (m_dragDestination && m_store) {
        m_store->cancelMovePreview(*m_dragDestination);
    }
    m_dragDestination.reset();
}

void FileTreePanelView::drop(QDropEvent* event)
{
    const std::optional<WorkspacePanelItemID> hovered = std::exchange(m_dragDestination, std::nullopt);
    if (!acceptsDrag(event->mimeData(), dragSource(event))) {
        event->ignore();
        return;
    }
    const FileTreeItemRowState* row = rowAt(event->position().toPoint());
    if (!row) {
        if (hovered) {
            m_store->cancelMovePreview(*hovered);
        }
        event->ignore();
        return;
    }
    // A copy: the store's answer rebuilds the rows.
    const WorkspacePanelItemID destination = row->visibleItem.id();
    if (m_store->commitMove(destination)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileTreePanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), WorkspacePanelPaint::background(this));
}

} // namespace kestrova
