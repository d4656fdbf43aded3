// Deletion of clips with undo: batches kept in memory, newest last.
#include "ClipStore.h"

#include "util/Clock.h"

#include <QPointer>

namespace ondrel {

// The one place that replaces the batches, so m_canUndoDeletion stays in step with them. The
// signal is sent only when the list becomes empty or stops being so, not for each batch.
void ClipStore::setDeletedBatches(QList<QList<Clip>> batches)
{
    m_deletedBatches = std::move(batches);
    const bool canUndo = !m_deletedBatches.isEmpty();
    if (canUndo == m_canUndoDeletion)
        return;
    m_canUndoDeletion = canUndo;
    emit canUndoDeletionChanged(canUndo);
}

// Takes the clips out of the library and keeps copies as one undo batch. Identifiers not in the
// library are ignored; if none is found, no batch, tombstone or change results.
EditResult ClipStore::remove(const QSet<QUuid> &ids)
{
    if (m_needsRecovery || !mayChange())
        return EditResult{EditStatus::refused, QtFuture::makeReadyFuture(false)};
    if (ids.isEmpty())
        return EditResult{EditStatus::unchanged, QtFuture::makeReadyFuture(false)};
    QList<Clip> batch;
    QList<ClipRef> kept;
    kept.reserve(m_snapshot.clips.size());
    LibraryChange change;
    for (const ClipRef &ref : m_snapshot.clips.refs()) {
        if (ids.contains(ref->id)) {
            batch.append(*ref);
            change.removed.append(ref->id);
        } else {
            kept.append(ref);
        }
    }
    if (batch.isEmpty())
        return EditResult{EditStatus::notFound, QtFuture::makeReadyFuture(false)};

    QList<QList<Clip>> batches = m_deletedBatches;
    batches.append(batch);
    // Beyond the limit the oldest batch is dropped and can no longer be undone. Its clips stay
    // deleted and their tombstones remain.
    while (batches.size() > kMaxDeletedBatches)
        batches.removeFirst();
    setDeletedBatches(std::move(batches));
    const Date now = Clock::now();
    for (const Clip &c : std::as_const(batch)) {
        // Each removed clip leaves a tombstone and leaves the index, in step with the list of kept
        // clips set below. An index entry left behind would let lookups find a deleted clip.
        m_snapshot.tombstones.insert(c.id, now);
        indexRemove(c.id);
    }
    m_snapshot.clips = ClipList(std::move(kept));
    change.tombstones = true;
    return finished(change);
}

// Brings back the newest batch. Its clips are appended at the end of the library in their former
// relative order, not put back at their old positions.
EditResult ClipStore::undoDeletion()
{
    if (m_needsRecovery || !mayChange())
        return EditResult{EditStatus::refused, QtFuture::makeReadyFuture(false)};
    if (m_deletedBatches.isEmpty())
        return EditResult{EditStatus::unchanged, QtFuture::makeReadyFuture(false)};
    QList<QList<Clip>> batches = m_deletedBatches;
    const QList<Clip> batch = batches.takeLast();

    // A collection may have been removed since the deletion. The clip is then restored without
    // one, so it does not refer to a collection that is gone.
    QSet<QUuid> collections;
    for (const ClipCollection &c : std::as_const(m_snapshot.collections))
        collections.insert(c.id);

    LibraryChange change;
    change.tombstones = true;
    const Date now = Clock::now();
    for (Clip c : batch) {
        // An identifier that is in the library again is skipped, since restoring it would store
        // two clips under one identifier.
        if (m_byId.contains(c.id))
            continue;
        c.modifiedAt = now;
        // The tombstone has to go with the restore; otherwise the library would list the clip and
        // record it as deleted at the same time.
        m_snapshot.tombstones.remove(c.id);
        if (c.collectionID && !collections.contains(*c.collectionID))
            c.collectionID.reset();
        ClipRef ref = makeClipRef(std::move(c));
        indexInsert(ref);
        change.inserted.append(ref->id);
        m_snapshot.clips.append(std::move(ref));
    }
    // The batch is used up as soon as the clips are back in memory, whether or not the write
    // succeeds later.
    setDeletedBatches(std::move(batches));
    const EditResult result = finished(change);
    // The toast says the deletion is undone only once the restored library is written.
    QPointer<ClipStore> self(this);
    SaveTicket ticket = result.saved;
    ticket.then(this, [self](bool saved) {
        if (self && saved)
            self->setToast(kDeletionUndoneToast);
    });
    return result;
}

} // namespace ondrel
