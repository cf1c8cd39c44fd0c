#pragma once

#include "WorkspacePanel/FileTreeItemRow.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace kestrova {

// The file tree's visible rows as a flat list model, for a list view that paints them with
// FileTreeItemRow. Each row carries everything it shows; the display role is the name.
class FileTreeRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileTreeRowModel(QObject* parent = nullptr);

    // Replaces the rows. The same ids in the same order only repaint; anything else resets the model.
    void setRows(QList<FileTreeItemRowState> rows);
    const QList<FileTreeItemRowState>& rows() const { return m_rows; }
    std::optional<qsizetype> rowOf(const WorkspacePanelItemID& id) const;

    // The row an index of such a model stands for; none for an index of any other model.
    static const FileTreeItemRowState* stateAt(const QModelIndex& index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<FileTreeItemRowState> m_rows;
};

} // namespace kestrova
