// Deletion of clips with undo: batches kept in memory, newest last.
#include "ClipStore.h"

#include "util/Clock.h"

namespace ondrel {

void ClipStore::setDeletedBatches(QList<QList<Clip>> batches)
{
    m_deletedBatches = std::move(batches);
    const bool canUndo = !m_deletedBatches.isEmpty();
    if (canUndo == m_canUndoDeletion)
        return;
    m_canUndoDeletion = canUndo;
    emit canUndoDeletionChanged(canUndo);
}

bool ClipStore::remove(const QSet<QUuid> &ids)
{
    if (m_needsRecovery || ids.isEmpty())
        return false;
    QList<Clip> batch;
    QList<Clip> kept;
    kept.reserve(m_snapshot.clips.size());
    for (const Clip &c : std::as_const(m_snapshot.clips)) {
        if (ids.contains(c.id))
            batch.append(c);
        else
            kept.append(c);
    }
    if (batch.isEmpty())
        return false;

    QList<QList<Clip>> batches = m_deletedBatches;
    batches.append(batch);
    while (batches.size() > kMaxDeletedBatches)
        batches.removeFirst();
    setDeletedBatches(std::move(batches));
    for (const Clip &c : std::as_const(batch))
        m_snapshot.tombstones.insert(c.id, Clock::now());
    m_snapshot.clips = std::move(kept);
    return saveChange();
}

bool ClipStore::undoDeletion()
{
    if (m_needsRecovery || m_deletedBatches.isEmpty())
        return false;
    QList<QList<Clip>> batches = m_deletedBatches;
    const QList<Clip> batch = batches.takeLast();

    QSet<QUuid> present;
    present.reserve(m_snapshot.clips.size());
    for (const Clip &c : std::as_const(m_snapshot.clips))
        present.insert(c.id);
    QSet<QUuid> collections;
    for (const ClipCollection &c : std::as_const(m_snapshot.collections))
        collections.insert(c.id);

    for (Clip c : batch) {
        if (present.contains(c.id))
            continue;
        c.modifiedAt = Clock::now();
        m_snapshot.tombstones.remove(c.id);
        if (c.collectionID && !collections.contains(*c.collectionID))
            c.collectionID.reset();
        present.insert(c.id);
        m_snapshot.clips.append(std::move(c));
    }
    setDeletedBatches(std::move(batches));
    // The toast says the deletion is undone only when the restored library was written.
    const bool saved = saveChange();
    if (saved)
        setToast(kDeletionUndoneToast);
    return saved;
}

} // namespace ondrel
