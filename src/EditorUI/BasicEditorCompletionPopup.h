#pragma once

#include "EditorEngine/CompletionState.h"
#include "EditorUI/EditorTheme.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QVariantAnimation;

namespace kestrova {

// The rows the completion popup shows: `kMaximumRows` filtered items of the open session, from
// `firstRow` on, a window that moves with the selection so that the selected item is always among
// them, and which of them is the session's selection. Built from a completion state; nothing is read
// beyond those rows.
class CompletionPopupModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaximumRows = 7;

    enum Role { ItemIDRole = Qt::UserRole + 1, DetailRole, SymbolNameRole, IsSelectedRole };

    explicit CompletionPopupModel(QObject* parent = nullptr);

    void setState(const CompletionState& state);
    const QList<CompletionItem>& items() const { return m_items; }
    // The highlighted row: the session's selected index when it is one of the rows.
    std::optional<int> selectedRow() const { return m_selectedRow; }
    // The index in the session's visible items of the first row shown.
    int firstRow() const { return m_firstRow; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompletionItem> m_items;
    std::optional<int> m_selectedRow;
    int m_firstRow = 0;
};

// Paints one proposal: kind symbol, label, and the detail text when there is one; the selected row
// on a tint of the folding-indicator colour.
class CompletionPopupRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;

    explicit CompletionPopupRowDelegate(QObject* parent = nullptr);

    void setColors(const EditorThemePalette& colors) { m_colors = colors; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    EditorThemePalette m_colors;
};

// The list of completion proposals floating over the text at the caret. It shows the state it was
// given and nothing else: hidden while no session is open or the session has no items; otherwise up
// to seven rows, 260 wide, scrolled to keep the selected item shown. A click on a row calls `onSelect`
// with the item's index in the session's filtered items. Keys never reach it. It appears whole at once
// (in the first frame painted after it opens). Closing on screen, it scales down to 98% around its
// top-left corner while fading out, over 0.12 s, still showing its last rows but
// taking no clicks, and hides at the end; a list opening meanwhile turns it round.
class BasicEditorCompletionPopup final : public QWidget {
    Q_OBJECT
public:
    using Selection = std::function<void(qint64)>;

    static constexpr int kWidth = 260;
    static constexpr int kMinimumWidth = 120;
    static constexpr double kCornerRadius = 7;

    BasicEditorCompletionPopup(const CompletionState& state, const EditorTheme& theme, Selection onSelect,
                               QWidget* parent = nullptr);

    // `availableWidth`: the width of the text area it shows over; the list narrows to fit it (down
    // to kMinimumWidth).
    void rebuild(const CompletionState& state, const EditorTheme& theme, Selection onSelect,
                 int availableWidth = kWidth);

    const CompletionPopupModel& model() const { return *m_model; }
    QListView* listView() const { return m_list; }
    const EditorThemePalette& themeColors() const { return m_colors; }
    static constexpr int kAppearMilliseconds = 120;
    static constexpr double kAppearStartScale = 0.98;
    // 0 when the appearance starts, 1 once it is over (and whenever nothing is running); going down to
    // 0 while it disappears.
    double appearance() const;
    bool isDisappearing() const { return m_disappearing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Border;
    class Transition;

    void select(const QModelIndex& index);
    void startDisappearing();
    void finishDisappearing();

    EditorThemePalette m_colors;
    Selection m_onSelect;
    CompletionPopupModel* m_model;
    CompletionPopupRowDelegate* m_delegate;
    QListView* m_list;
    Border* m_border;
    Transition* m_transition;
    QVariantAnimation* m_appearAnimation;
    bool m_disappearing = false;
};

} // namespace kestrova
