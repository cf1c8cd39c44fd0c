/*
 * Shows the search store's state and turns typing, keys and clicks into calls on that store. Input
 * changes the store, the store emits `changed`, and render copies the state into the field and the
 * list model, whose roles the delegate reads to pick one of three row shapes. The delegate's
 * height constants serve both sizeHint and paint, so the two must change together.
 */
#include "WorkspacePanel/SearchPanelView.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "WorkspacePanel/WorkspacePanelFocusRegistration.h"
#include "WorkspacePanel/WorkspacePanelHeader.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

void SearchResultListModel::setState(const SearchPanelState& state)
{
    // A reset makes an attached view drop its current index and lay out its rows anew, so it is
    // kept for changed rows; a mere step of the highlight takes the cheaper path below.
    if (state.results != m_results || state.cuts != m_cuts) {
        beginResetModel();
        m_results = state.results;
        // Stored only along with new rows: typing changes the state's query while the old results
        // still stand, and shownDetail has to look for the text those rows were found by.
        m_resultsQuery = state.query;
        m_cuts = state.cuts;
        m_selectedID = state.selectedResultID;
        endResetModel();
        return;
    }
    if (state.selectedResultID != m_selectedID) {
        m_selectedID = state.selectedResultID;
        // With no results there is no row a highlight could change, and size - 1 would give an
        // invalid end index. Notice rows do not depend on the highlight and are left out of the
        // range.
        if (!m_results.isEmpty()) {
            emit dataChanged(index(0), index(static_cast<int>(m_results.size()) - 1), {SelectedRole});
        }
    }
}

int SearchResultListModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks with a valid parent for the rows beneath an item, and a flat list has none. At the
    // top, 3 results and 1 cut give 4 rows.
    return parent.isValid() ? 0 : static_cast<int>(m_results.size() + m_cuts.size());
}

const WorkspacePanelSearchResult* SearchResultListModel::resultAt(int row) const
{
    // The pointer leads into m_results, so it holds only until setState next replaces that list.
    return row >= 0 && row < m_results.size() ? &m_results.at(row) : nullptr;
}

QVariant SearchResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Rows past the results are notices: with 3 results, row 4 reads m_cuts.at(1). Roles not
    // answered here give an empty QVariant, which toBool reads as false, so a notice is neither
    // highlighted nor a continuation.
    if (index.row() >= m_results.size()) {
        const WorkspacePanelSearchCut& cut = m_cuts.at(index.row() - m_results.size());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cut.text();
        case NoticeRole:
            return true;
        default:
            return {};
        }
    }
    const WorkspacePanelSearchResult& result = m_results.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return fileNameDisplay::visibleText(result.path);
    case SelectedRole:
        return m_selectedID == result.id;
    case NoticeRole:
        return false;
    case ContinuationRole:
        return isContinuation(index.row());
    default:
        return {};
    }
}

bool SearchResultListModel::isContinuation(int row) const
{
    // Only neighbours are compared, so a path is shown again when another file's result stands
    // between. For the paths a, a, b, a only row 1 is a continuation.
    return row > 0 && row < m_results.size() && m_results.at(row - 1).path == m_results.at(row).path;
}

QString SearchResultListModel::detailText(const WorkspacePanelSearchResult& result)
{
    // Plain digits: no grouping separator in a line number.
    return QString::number(result.line) + QStringLiteral(": ") + result.preview;
}

QString SearchResultListModel::shownDetail(const WorkspacePanelSearchResult& result,
                                           const WorkspacePanelSearchQuery& query, const QFontMetrics& metrics,
                                           int width)
{
    const QString whole = detailText(result);
    if (metrics.horizontalAdvance(whole) <= width) {
        return whole;
    }
    // -1 means there is no match to keep in sight: the query is empty, or the preview does not
    // contain it under the query's case rule. The empty query needs its own test because indexOf
    // would find it at 0.
    const qsizetype match =
        query.text.isEmpty()
            ? -1
            : result.preview.indexOf(query.text, 0, query.isCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    const QString cutAtEnd = metrics.elidedText(whole, Qt::ElideRight, width);
    const QString number = QString::number(result.line) + QStringLiteral(": ");
    // The match is in sight when the end cut leaves it whole.
    if (match < 0 || cutAtEnd.size() - 1 >= number.size() + match + query.text.size()) {
        return cutAtEnd;
    }
    // Cut before the match instead: keep as much of the text before it as fits with the match, up to
    // a third of the width, then as much after it as fits.
    const QString lead = number + QChar(0x2026);
    const int room = width - metrics.horizontalAdvance(lead);
    qsizetype start = match;
    // The third is taken from what the lead leaves over: with a width of 300 and a lead of 30,
    // room is 270 and up to 90 pixels go to the text before the match.
    const int before = room / 3;
    // Measures the whole span from start - 1 up to the match on each step instead of adding up
    // single characters, since kerning can make a text's width differ from the sum of its parts.
    while (start > 0 && metrics.horizontalAdvance(result.preview.mid(start - 1, match - start + 1)) <= before) {
        --start;
    }
    // The rest can still be too wide, in which case a second ellipsis stands at the end.
    return metrics.elidedText(lead + result.preview.mid(start), Qt::ElideRight, width);
}

void SearchResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    // resultAt and resultsQuery exist only on this model type, so nothing is painted when the view
    // shows another model, a proxy over this one included.
    const auto* model = qobject_cast<const SearchResultListModel*>(index.model());
    if (!model) {
        return;
    }
    const QWidget* widget = option.widget;
    if (index.data(SearchResultListModel::NoticeRole).toBool()) {
        // Where the paths begin, in the secondary colour, never highlighted.
        const QRect content = QRect(option.rect.left(), option.rect.top(), option.rect.width(), noticeHeight)
                                  .adjusted(10, 0, -10, 0);
        const QFont font = WorkspacePanelPaint::font(11);
        // The view hands the same painter on to further rows, so the font and pen set here must
        // not stay behind.
        painter->save();
        painter->setFont(font);
        painter->setPen(WorkspacePanelPaint::secondary(widget));
        painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, content.width()));
        painter->restore();
        return;
    }
    const WorkspacePanelSearchResult* found = model->resultAt(index.row());
    if (!found) {
        return;
    }
    const WorkspacePanelSearchResult& result = *found;
    // A further match in the same file shows its line alone: the path stands above it once.
    const bool continuation = index.data(SearchResultListModel::ContinuationRole).toBool();
    // option.rect includes the rowSpacing that sizeHint adds. Taking the height from the constants
    // keeps the highlight off that gap, so neighbouring rows stay apart.
    const QRect row(option.rect.left(), option.rect.top(), option.rect.width(),
                    continuation ? continuationHeight : rowHeight);
    painter->save();
    if (index.data(SearchResultListModel::SelectedRole).toBool()) {
        painter->fillRect(row, WorkspacePanelPaint::accent(0.16));
    }
    const QFont pathFont = WorkspacePanelPaint::font(12, QFont::DemiBold);
    const QFont detailFont = WorkspacePanelPaint::monospaced(11);
    QRect detail;
    if (continuation) {
        detail = row.adjusted(10, 0, -10, 0);
    } else {
        const QRect content = row.adjusted(10, 6, -10, -6);
        const int pathHeight = QFontMetrics(pathFont).height();
        painter->setFont(pathFont);
        painter->setPen(WorkspacePanelPaint::primary(widget));
        painter->drawText(QRect(content.left(), content.top(), content.width(), pathHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(pathFont).elidedText(fileNameDisplay::visibleText(result.path), Qt::ElideRight,
                                                            content.width()));
        // QRect::bottom() is top + height - 1, which is why 2 is subtracted for a gap of 3. The
        // content is 44 - 12 = 32 high, so bottom - top is 31; a path line of 15 leaves 31 - 15 -
        // 2 = 14, the same as 32 - 15 - 3.
        detail = QRect(content.left(), content.top() + pathHeight + 3, content.width(),
                       content.bottom() - content.top() - pathHeight - 2);
    }
    painter->setFont(detailFont);
    painter->setPen(WorkspacePanelPaint::secondary(widget));
    // The metrics must be those of the font set on the painter, or the text would be cut for a
    // width it does not have when drawn.
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                      SearchResultListModel::shownDetail(result, model->resultsQuery(), QFontMetrics(detailFont),
                                                         detail.width()));
    painter->restore();
}

QSize SearchResultRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int height = index.data(SearchResultListModel::NoticeRole).toBool()     ? noticeHeight
                       : index.data(SearchResultListModel::ContinuationRole).toBool() ? continuationHeight
                                                                                       : rowHeight;
    // The gap is part of the item's height: a result takes 48 pixels, a continuation 28 and a
    // notice 30, of which paint leaves the last 4 empty.
    return QSize(0, height + rowSpacing);
}

SearchPanelView::SearchPanelView(SearchPanelStore* store, FocusRegistry* focusRegistry,
                                 std::optional<FocusTargetID> focusTargetID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_field(new QLineEdit(this))
    , m_list(new WorkspacePanelListView(this))
    , m_model(new SearchResultListModel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new WorkspacePanelHeader(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), {}, {}, this));

    auto* fieldBox = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    fieldLayout->addWidget(m_field);
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setClearButtonEnabled(false);
    m_field->setFont(WorkspacePanelPaint::font(13));
    layout->addWidget(fieldBox);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new SearchResultRowDelegate(m_list));
    // Notice rows are lower than result rows.
    m_list->setUniformItemSizes(false);
    m_list->setBottomMargin(8);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
    layout->addWidget(m_list, 1);

    // Key presses meant for the field pass through eventFilter first, so the results can be walked
    // while the cursor stays in the field.
    m_field->installEventFilter(this);

    // textEdited, unlike textChanged, stays silent when render calls setText, so writing the state
    // back does not start another search.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_store) {
            m_store->updateQuery(text, SearchPanelStore::kTypingDelay);
        }
    });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A notice row has no result: a click on it does nothing.
        const WorkspacePanelSearchResult* result = index.isValid() ? m_model->resultAt(index.row()) : nullptr;
        if (m_store && result) {
            m_store->openResult(*result);
        }
    });
    // The store may be null, and the QPointer becomes null if the store is deleted before the
    // view. The checks in the handlers cover both cases, and input then does nothing.
    if (m_store) {
        connect(m_store, &SearchPanelStore::changed, this, &SearchPanelView::render);
    }
    new WorkspacePanelFocusRegistration(this, focusRegistry, std::move(focusTargetID), [this] { takeFocus(); });
    // `changed` reports later changes alone, so the state the store already has is shown by this
    // first call.
    render();
}

void SearchPanelView::takeFocus()
{
    m_list->setFocus(Qt::OtherFocusReason);
    m_field->setFocus(Qt::OtherFocusReason);
}

void SearchPanelView::render()
{
    if (!m_store) {
        return;
    }
    const SearchPanelState& state = m_store->state();
    // Written back only when it differs, so the cursor stays where the user typed.
    if (m_field->text() != state.query.text) {
        m_field->setText(state.query.text);
    }
    // The rows must be up to date before the scroll below, which takes its row number and index
    // from the model.
    m_model->setState(state);
    // render also runs when only the text or the results change. Comparing with the last highlight
    // keeps such a run from pulling the list back from where the user scrolled it.
    if (state.selectedResultID != m_scrolledResultID) {
        m_scrolledResultID = state.selectedResultID;
        const QList<WorkspacePanelSearchResult>& results = m_model->results();
        for (int row = 0; row < results.size(); ++row) {
            if (results[row].id == state.selectedResultID) {
                m_list->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
                break;
            }
        }
    }
}

bool SearchPanelView::handleKey(QKeyEvent* event)
{
    // Answering false sends the key on its usual way, so a key that fails this test still reaches
    // the field for editing.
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
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key counts as taken even with nothing highlighted. openSelectedResult then does
        // nothing, and the field does not see the key either.
        m_store->openSelectedResult();
        return true;
    default:
        return false;
    }
}

void SearchPanelView::keyPressEvent(QKeyEvent* event)
{
    // Key presses arrive here when the panel itself has the focus or when a child widget ignored
    // them.
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SearchPanelView::eventFilter(QObject* watched, QEvent* event)
{
    // The field's own handling of these keys (history, submit) gives way to the panel's.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(event))) {
            // True ends the delivery here, before QLineEdit acts on the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchPanelView::paintEvent(QPaintEvent*)
{
    // A parent paints before its children, so this fill lies beneath the header, the field and the
    // list.
    QPainter painter(this);
    painter.fillRect(rect(), WorkspacePanelPaint::background(this));
}

} // namespace kestrova
