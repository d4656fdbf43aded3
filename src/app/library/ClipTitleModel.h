#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>

namespace ondrel {

class ClipStore;

// The clips on show as a plain list of titles, for the simple list of the library window. It
// holds only identifiers; titles and sources are read from the store by identifier when a row
// is drawn, so a list of any length costs one copy of its identifiers.
class ClipTitleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SourceRole, SelectedRole };

    explicit ClipTitleModel(ClipStore &store, QObject *parent = nullptr);

    void setIDs(const QList<QUuid> &ids);
    const QList<QUuid> &ids() const { return m_ids; }
    void setSelected(const QSet<QUuid> &selected);
    // The store changed these clips' records: their rows are drawn again.
    void recordsChanged();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    ClipStore &m_store;
    QList<QUuid> m_ids;
    QSet<QUuid> m_selected;
};

} // namespace ondrel
