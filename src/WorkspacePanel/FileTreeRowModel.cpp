/*
 * Keeps the visible rows as a flat list of value states. Setting rows compares ids in order to
 * choose between a full reset and a mere repaint, and the index lookup gives back the whole state
 * of a row, which the data roles also read from.
 */
#include "WorkspacePanel/FileTreeRowModel.h"

namespace kestrova {

FileTreeRowModel::FileTreeRowModel(QObject* parent) : QAbstractListModel(parent) { }

void FileTreeRowModel::setRows(QList<FileTreeItemRowState> rows)
{
    const bool sameRows = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                      [](const FileTreeItemRowState& lhs, const FileTreeItemRowState& rhs) {
                          return lhs.visibleItem.id() == rhs.visibleItem.id();
                      });
    if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Equal rows emit nothing, so setting the same rows again costs no repaint.
    if (rows == m_rows) {
        return;
    }
    m_rows = std::move(rows);
    // The list cannot be empty here: two empty lists compare equal and have already returned
    // above, so both indexes are valid.
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

std::optional<qsizetype> FileTreeRowModel::rowOf(const WorkspacePanelItemID& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).visibleItem.id() == id) {
            return row;
        }
    }
    return std::nullopt;
}

const FileTreeItemRowState* FileTreeRowModel::stateAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const FileTreeRowModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->m_rows.size()) {
        return nullptr;
    }
    // The pointer leads into the model's own list and holds only until the next setRows.
    return &model->m_rows.at(index.row());
}

int FileTreeRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FileTreeRowModel::data(const QModelIndex& index, int role) const
{
    const FileTreeItemRowState* row = stateAt(index);
    if (!row) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return row->visibleItem.item.name;
    }
    return {};
}

} // namespace kestrova
