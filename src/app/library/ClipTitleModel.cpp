/*
 * Serves rows from a list of identifiers and looks each title or source up in the store when a
 * view asks for it. New identifiers reset the whole model, while a new selection or changed
 * records only emit dataChanged, naming the roles affected.
 */
#include "ClipTitleModel.h"

#include "store/ClipStore.h"

namespace ondrel {

ClipTitleModel::ClipTitleModel(ClipStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store) {}

void ClipTitleModel::setIDs(const QList<QUuid> &ids)
{
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

void ClipTitleModel::setSelected(const QSet<QUuid> &selected)
{
    // An equal set emits nothing, so setting the same selection again repaints no row.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // An empty list has no first index, and its last row would come out as -1.
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {SelectedRole});
}

void ClipTitleModel::recordsChanged()
{
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {Qt::DisplayRole, SourceRole});
}

int ClipTitleModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_ids.size()); }

QVariant ClipTitleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const QUuid &id = m_ids.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // A clip the store does not find gives an empty value.
        if (const Clip *clip = m_store.clip(id))
            return clip->title;
        return {};
    case SourceRole:
        if (const Clip *clip = m_store.clip(id))
            return clip->source;
        return {};
    case IdRole:
        return id;
    case SelectedRole:
        return m_selected.contains(id);
    default:
        return {};
    }
}

} // namespace ondrel
