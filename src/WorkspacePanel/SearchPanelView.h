#pragma once

#include "FocusManagement/FocusRegistry.h"
#include "WorkspacePanel/SearchPanelStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace kestrova {

class WorkspacePanelListView;

// The results of the search tab as a flat list model: one row per result, in the state's order, then
// one notice row per cut root. A notice row is no result: it has no result, is never highlighted and
// takes no click.
class SearchResultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ResultRole = Qt::UserRole + 1, SelectedRole, NoticeRole, ContinuationRole };

    using QAbstractListModel::QAbstractListModel;

    // Resets the rows when the results or cuts differ, else only repaints a changed highlight.
    void setState(const SearchPanelState& state);
    const QList<WorkspacePanelSearchResult>& results() const { return m_results; }
    const QList<WorkspacePanelSearchCut>& cuts() const { return m_cuts; }
    // The result shown in a row, or null for a notice row or a row out of range.
    const WorkspacePanelSearchResult* resultAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The query the shown results were found for.
    const WorkspacePanelSearchQuery& resultsQuery() const { return m_resultsQuery; }
    // Whether the row is a result in the same file as the result above it (ContinuationRole): its
    // path is not shown again.
    bool isContinuation(int row) const;

    // The detail line of a result: its line number in plain digits, ": " and the preview.
    static QString detailText(const WorkspacePanelSearchResult& result);
    // The detail line as it fits `width` in `metrics`: whole when it fits; else cut at the end, or,
    // when the first match of the query would be cut off, cut before it instead ("12: \u2026text"),
    // so that the match is in sight.
    static QString shownDetail(const WorkspacePanelSearchResult& result, const WorkspacePanelSearchQuery& query,
                               const QFontMetrics& metrics, int width);

private:
    QList<WorkspacePanelSearchResult> m_results;
    WorkspacePanelSearchQuery m_resultsQuery;
    QList<WorkspacePanelSearchCut> m_cuts;
    std::optional<QString> m_selectedID;
};

// Paints one result: the path on the first line, the line number and preview on the second, on the
// accent colour while highlighted; a further result in the same file is the second line alone. A
// notice row is one line of secondary text.
class SearchResultRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    static constexpr int continuationHeight = 24;
    static constexpr int noticeHeight = 26;
    static constexpr int rowSpacing = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The Search tab: the header, a search field and the results of the search store. Typing asks the
// store for a search after the typing pause; a click opens a result; Up, Down and Return without a
// modifier walk and open the results from anywhere in the panel. A focus request for its target id
// leaves the cursor in the search field.
class SearchPanelView : public QWidget {
    Q_OBJECT
public:
    SearchPanelView(SearchPanelStore* store, FocusRegistry* focusRegistry, std::optional<FocusTargetID> focusTargetID,
                    QWidget* parent = nullptr);

    SearchPanelStore* store() const { return m_store; }
    QLineEdit* searchField() const { return m_field; }
    WorkspacePanelListView* resultList() const { return m_list; }
    SearchResultListModel* resultModel() const { return m_model; }

    // What a focus request does: the list first, then the field, which keeps the focus.
    void takeFocus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    // Up, Down and Return without a modifier; answers whether the key was taken.
    bool handleKey(QKeyEvent* event);

    QPointer<SearchPanelStore> m_store;
    QLineEdit* m_field;
    WorkspacePanelListView* m_list;
    SearchResultListModel* m_model;
    // The highlighted result last brought into view.
    std::optional<QString> m_scrolledResultID;
};

} // namespace kestrova
