// Board columns: counting the clips of a column and applying a column edit.
#include "ClipStore.h"

#include "BoardColumns.h"

#include <cmath>

namespace ondrel {

namespace {

const ClipCollection *findCollection(const LibrarySnapshot &snapshot, const QUuid &id)
{
    for (const ClipCollection &c : snapshot.collections) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Gives every clip of the collection its column under the plan's new names; the others stay.
// Returns whether any clip changed.
bool rewriteColumns(QList<Clip> &clips, const QUuid &collectionID, const BoardColumnPlan &plan, Date changeDate)
{
    bool changed = false;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip &c = clips.at(i);
        if (c.collectionID != collectionID)
            continue;
        const QString &renamed = plan.renames.value(BoardColumnPlan::effectiveColumn(c.column, plan.original));
        if (renamed == c.column)
            continue;
        Clip &edited = clips[i];
        edited.column = renamed;
        edited.modifiedAt = changeDate;
        changed = true;
    }
    return changed;
}

} // namespace

qint64 ClipStore::boardColumnClipCount(const QUuid &collectionID, const QString &column) const
{
    const ClipCollection *collection = findCollection(m_snapshot, collectionID);
    if (!collection)
        return 0;
    qint64 count = 0;
    const auto countIn = [&](const QList<Clip> &clips) {
        for (const Clip &c : clips) {
            if (c.collectionID == collectionID && BoardColumnPlan::effectiveColumn(c.column, collection->columns) == column)
                ++count;
        }
    };
    countIn(m_snapshot.clips);
    for (const QList<Clip> &batch : m_deletedBatches)
        countIn(batch);
    return count;
}

void ClipStore::updateBoardColumns(const QUuid &collectionID, const QStringList &expectedColumns,
                                   const QList<BoardColumnDraft> &edits, Date now)
{
    if (m_needsRecovery)
        throw BoardColumnEditError(QStringLiteral("Recover your library in Settings before editing columns."));
    const ClipCollection *collection = findCollection(m_snapshot, collectionID);
    if (!collection)
        throw BoardColumnEditError(QStringLiteral("This collection is no longer available."));
    if (collection->columns != expectedColumns)
        throw BoardColumnEditError(QStringLiteral("The board changed. Reopen Edit columns and try again."));
    if (!std::isfinite(now.toUnix()))
        throw BoardColumnEditError(QStringLiteral("The column change has an invalid date."));

    QSet<QString> occupied;
    Date latest = collection->syncModifiedAt();
    const auto survey = [&](const QList<Clip> &clips) {
        for (const Clip &c : clips) {
            if (c.collectionID != collectionID)
                continue;
            occupied.insert(BoardColumnPlan::effectiveColumn(c.column, collection->columns));
            latest = std::max(latest, c.modifiedAt);
        }
    };
    survey(m_snapshot.clips);
    for (const QList<Clip> &batch : std::as_const(m_deletedBatches))
        survey(batch);

    const BoardColumnPlan plan = BoardColumnPlan::make(collection->columns, edits, occupied);
    const Date changeDate = std::max(now, latest.addingSeconds(0.001));

    LibrarySnapshot next = m_snapshot;
    bool changed = rewriteColumns(next.clips, collectionID, plan, changeDate);
    QList<QList<Clip>> batches = m_deletedBatches;
    for (QList<Clip> &batch : batches)
        changed = rewriteColumns(batch, collectionID, plan, changeDate) || changed;
    if (!changed && plan.columns == collection->columns)
        return;

    for (ClipCollection &c : next.collections) {
        if (c.id == collectionID) {
            c.columns = plan.columns;
            c.modifiedAt = changeDate;
            break;
        }
    }
    // The store's own write: the file on disk is read first and never replaced when it cannot
    // be read. Unlike a save it keeps the backup copy and runs no cleanup.
    write(next, false);
    setSnapshot(std::move(next));
    setDeletedBatches(std::move(batches));
}

} // namespace ondrel
