// Board columns: counting the clips of a column and applying a column edit.
#include "ClipStore.h"

#include "BoardColumns.h"
#include "util/Errors.h"

#include <QCoro/QCoroFuture>

#include <QHash>
#include <QPointer>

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

// The column each stored column name of a collection stands for (or, given the renames of an
// edit, the name it gets), worked out once per distinct name: a collection's clips share a
// handful of names, so a short list beats working out, or hashing, every clip's name. Past
// kRemembered names each further one is worked out on its own.
class ColumnNames {
public:
    static constexpr qsizetype kRemembered = 32;

    ColumnNames(const QStringList &columns, const QHash<QString, QString> *renames = nullptr)
        : m_columns(columns), m_renames(renames)
    {
    }

    // The answer for a stored name; `fresh` tells whether the name was new.
    const QString &of(const QString &stored, bool *fresh = nullptr)
    {
        for (const Name &name : std::as_const(m_names)) {
            if (name.stored == stored) {
                if (fresh)
                    *fresh = false;
                return name.value;
            }
        }
        if (fresh)
            *fresh = true;
        QString value = BoardColumnPlan::effectiveColumn(stored, m_columns);
        if (m_renames)
            value = m_renames->value(value);
        if (m_names.size() >= kRemembered) {
            m_scratch = std::move(value);
            return m_scratch;
        }
        m_names.append({stored, std::move(value)});
        return m_names.constLast().value;
    }

private:
    struct Name {
        QString stored;
        QString value;
    };
    const QStringList &m_columns;
    const QHash<QString, QString> *m_renames;
    QList<Name> m_names;
    QString m_scratch;
};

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
    const auto countIn = [&](const auto &clips) {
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

QCoro::Task<void> ClipStore::updateBoardColumns(QUuid collectionID, QStringList expectedColumns,
                                                QList<BoardColumnDraft> edits, Date now)
{
    if (m_needsRecovery || !m_loaded)
        throw BoardColumnEditError(QStringLiteral("Recover your library in Settings before editing columns."));
    if (refusesChanges())
        throw BoardColumnEditError(m_error);
    const ClipCollection *collection = findCollection(m_snapshot, collectionID);
    if (!collection)
        throw BoardColumnEditError(QStringLiteral("This collection is no longer available."));
    if (collection->columns != expectedColumns)
        throw BoardColumnEditError(QStringLiteral("The board changed. Reopen Edit columns and try again."));
    if (!std::isfinite(now.toUnix()))
        throw BoardColumnEditError(QStringLiteral("The column change has an invalid date."));

    QSet<QString> occupied;
    Date latest = collection->syncModifiedAt();
    ColumnNames effective(collection->columns);
    const auto survey = [&](const auto &clips) {
        for (const Clip &c : clips) {
            if (c.collectionID != collectionID)
                continue;
            bool fresh = false;
            const QString &column = effective.of(c.column, &fresh);
            if (fresh)
                occupied.insert(column);
            latest = std::max(latest, c.modifiedAt);
        }
    };
    survey(m_snapshot.clips);
    for (const QList<Clip> &batch : std::as_const(m_deletedBatches))
        survey(batch);

    const BoardColumnPlan plan = BoardColumnPlan::make(collection->columns, edits, occupied);
    const Date changeDate = std::max(now, latest.addingSeconds(0.001));

    // The library clips that change, with their position and their records before and after.
    struct Rewritten {
        qsizetype at = 0;
        ClipRef before;
        ClipRef after;
    };
    QList<Rewritten> rewritten;
    ColumnNames renames(plan.original, &plan.renames);
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        const Clip &c = m_snapshot.clips.at(i);
        if (c.collectionID != collectionID)
            continue;
        const QString &renamed = renames.of(c.column);
        if (renamed == c.column)
            continue;
        Clip edited = c;
        edited.column = renamed;
        edited.modifiedAt = changeDate;
        rewritten.append({i, m_snapshot.clips.ref(i), makeClipRef(std::move(edited))});
    }
    QList<QList<Clip>> batches = m_deletedBatches;
    bool changed = !rewritten.isEmpty();
    for (QList<Clip> &batch : batches)
        changed = rewriteColumns(batch, collectionID, plan, changeDate) || changed;
    if (!changed && plan.columns == collection->columns)
        co_return;

    const ClipCollection previousCollection = *collection;
    const QList<QList<Clip>> previousBatches = m_deletedBatches;
    LibraryChange change;
    change.collections = true;
    // Nothing changed the list since it was read above: the positions hold.
    for (const Rewritten &r : std::as_const(rewritten)) {
        indexInsert(r.after);
        m_snapshot.clips.replace(r.at, r.after);
        change.updated.append(r.after->id);
    }
    for (ClipCollection &c : m_snapshot.collections) {
        if (c.id == collectionID) {
            c.columns = plan.columns;
            c.modifiedAt = changeDate;
            break;
        }
    }
    setDeletedBatches(batches);
    // The column write keeps the backup copy and runs no cleanup; like every write it reads the
    // file on disk first and never replaces one that cannot be read.
    QPointer<ClipStore> self(this);
    SaveTicket saving = publish(change, false);
    const bool saved = co_await saving;
    if (!self)
        throw Cancelled();
    if (saved)
        co_return;

    // Not written: the edit is taken back where nothing changed it since, found in one pass
    // over the library (the list may have changed while the write ran).
    LibraryChange undo;
    QHash<const Clip *, ClipRef> takenBack;
    takenBack.reserve(rewritten.size());
    for (const Rewritten &r : std::as_const(rewritten))
        takenBack.insert(r.after.get(), r.before);
    for (qsizetype i = 0; i < m_snapshot.clips.size() && !takenBack.isEmpty(); ++i) {
        const auto found = takenBack.constFind(m_snapshot.clips.ref(i).get());
        if (found == takenBack.constEnd())
            continue;
        const ClipRef before = *found;
        takenBack.erase(found);
        indexInsert(before);
        m_snapshot.clips.replace(i, before);
        undo.updated.append(before->id);
    }
    for (ClipCollection &c : m_snapshot.collections) {
        if (c.id == collectionID && c.columns == plan.columns && c.modifiedAt == changeDate) {
            c = previousCollection;
            undo.collections = true;
            break;
        }
    }
    if (m_deletedBatches == batches)
        setDeletedBatches(previousBatches);
    publishUnwritten(undo);
    if (m_lastFailure)
        std::rethrow_exception(m_lastFailure);
    throw FileError(FileError::Code::fileWriteUnknown);
}

} // namespace ondrel
