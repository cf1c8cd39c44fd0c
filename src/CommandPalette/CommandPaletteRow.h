#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteRankedItems.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace kestrova {

// The palette's results as a flat list model: one row per entry, in the state's order, and which
// position is highlighted. The list paints only the rows in view, so thousands of entries cost no
// more than a screenful.
class CommandPaletteResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    // Rows are handed to the list a batch at a time, further ones as it scrolls to the end of those
    // it has or as the highlight moves past them: a list lays out every row it is given, which for
    // a hundred thousand entries would cost more than ranking them.
    static constexpr int rowBatch = 512;

    // Resets the rows when the entries differ, else only repaints the rows whose highlight changed.
    // Long lists count as different unless they are the very same value: comparing them row by row
    // would read (and so sort) every row. The highlighted row is always among the rows given.
    void setEntries(const CommandPaletteRankedItems& items, qint64 selectedIndex);
    const CommandPaletteRankedItems& items() const { return m_items; }
    qint64 selectedIndex() const { return m_selectedIndex; }
    // Gives the list every row up to `row` it does not have yet; nothing for a row past the entries.
    void showRowsThrough(qint64 row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    CommandPaletteRankedItems m_items;
    qint64 m_selectedIndex = 0;
    int m_shownRows = 0;
};

// One result, painted by the list: the icon tile in the entry's kind colour, the title with the
// subtitle under it, the detail at the trailing end and, on the selected row only, the return badge.
// The selected row sits on the accent colour with a border. The row holds nothing of its own: the
// list's model gives it the entry and whether it is selected, and the list handles clicks.
class CommandPaletteRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Between two rows.
    static constexpr int spacing = 2;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 5;
    static constexpr int elementSpacing = 9;
    static constexpr int iconSide = 28;
    static constexpr double cornerRadius = 7;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of a row showing `item`, without the spacing after it.
    static int height(const CommandPaletteItem& item);
    // The return badge's text.
    static QString returnBadgeText();

    // Paints the row into `rowRect`, which is `height(item)` high.
    static void paintRow(QPainter& painter, const QRect& rowRect, const CommandPaletteItem& item, bool isSelected,
                         const QWidget* widget);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kestrova
