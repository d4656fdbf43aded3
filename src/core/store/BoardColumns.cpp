#include "BoardColumns.h"

#include "ClipStore.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QCoro/QCoroFuture>
#include <qcoro/qcorotimer.h>
#include <QtConcurrent/QtConcurrentRun>

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace ondrel {

namespace {

bool hasRepeats(const QStringList &names)
{
    QSet<QString> seen;
    for (const QString &n : names) {
        if (seen.contains(n))
            return true;
        seen.insert(n);
    }
    return false;
}

// U+0000, or a line break (LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR). A line break
// always stands as a character of its own, so looking at every code unit is enough.
bool hasForbiddenCharacter(const QString &name)
{
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        if (u == 0 || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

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

BoardColumnEditError removedColumnHolds(const QString &column)
{
    return BoardColumnEditError(QStringLiteral("Move the clips from “") + column
                                + QStringLiteral("” to another column before removing it. Clips kept for Undo count too."));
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
        const QString effective = BoardColumnPlan::effectiveColumn(c.column, plan.original);
        const QString &renamed = plan.renames.value(effective);
        if (renamed == c.column)
            continue;
        if (renamed.isEmpty())
            throw removedColumnHolds(effective);
        Clip &edited = clips[i];
        edited.column = renamed;
        edited.modifiedAt = changeDate;
        changed = true;
    }
    return changed;
}

// A library clip the edit rewrites: its position and its records before and after.
struct Rewritten {
    qsizetype at = 0;
    ClipRef before;
    ClipRef after;
};

// The collection's clips whose column the plan changes, rewritten (on a worker: `clips` is a
// copy of the library's list, and the records are immutable).
QList<Rewritten> rewrittenClips(const ClipList &clips, const QUuid &collectionID, const BoardColumnPlan &plan,
                                Date changeDate)
{
    QList<Rewritten> rewritten;
    ColumnNames renames(plan.original, &plan.renames);
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip &c = clips.at(i);
        if (c.collectionID != collectionID)
            continue;
        const QString &renamed = renames.of(c.column);
        if (renamed == c.column)
            continue;
        Clip edited = c;
        edited.column = renamed;
        edited.modifiedAt = changeDate;
        rewritten.append({i, clips.ref(i), makeClipRef(std::move(edited))});
    }
    return rewritten;
}

// The rewrite of the library as it is now, when it changed while the worker ran: the records
// the worker read and nobody changed since take its result at their present position; a clip
// edited, added or moved into the collection meanwhile is rewritten from its present record,
// keeping that edit. A clip that meanwhile went into a column the edit removes stops the edit.
QList<Rewritten> followChanges(const ClipList &clips, const QList<Rewritten> &prepared, const QUuid &collectionID,
                               const BoardColumnPlan &plan, Date changeDate)
{
    QHash<const Clip *, ClipRef> ready;
    ready.reserve(prepared.size());
    for (const Rewritten &r : prepared)
        ready.insert(r.before.get(), r.after);
    QList<Rewritten> rewritten;
    rewritten.reserve(prepared.size());
    ColumnNames renames(plan.original, &plan.renames);
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const ClipRef &ref = clips.ref(i);
        if (const auto found = ready.constFind(ref.get()); found != ready.constEnd()) {
            rewritten.append({i, ref, *found});
            continue;
        }
        if (ref->collectionID != collectionID)
            continue;
        const QString &renamed = renames.of(ref->column);
        if (renamed == ref->column)
            continue;
        if (renamed.isEmpty())
            throw removedColumnHolds(BoardColumnPlan::effectiveColumn(ref->column, plan.original));
        Clip edited = *ref;
        edited.column = renamed;
        edited.modifiedAt = std::max(changeDate, edited.modifiedAt.addingSeconds(0.001));
        rewritten.append({i, ref, makeClipRef(std::move(edited))});
    }
    return rewritten;
}

} // namespace

QList<BoardColumnDraft> BoardColumnDraft::existing(const QStringList &columns)
{
    QList<BoardColumnDraft> drafts;
    drafts.reserve(columns.size());
    for (const QString &c : columns)
        drafts.append(BoardColumnDraft(c, c, newUuid()));
    return drafts;
}

QString BoardColumnPlan::effectiveColumn(const QString &column, const QStringList &columns)
{
    if (columns.contains(column))
        return column;
    return columns.isEmpty() ? QStringLiteral("Saved") : columns.constFirst();
}

BoardColumnPlan BoardColumnPlan::make(const QStringList &original, const QList<BoardColumnDraft> &edits,
                                      const QSet<QString> &occupied)
{
    if (original.isEmpty() || hasRepeats(original))
        throw BoardColumnEditError(QStringLiteral("Reopen the board before editing its columns."));
    if (edits.size() < 1 || edits.size() > kMaxColumns)
        throw BoardColumnEditError(QStringLiteral("Use between 1 and 12 columns."));

    QSet<QUuid> ids;
    for (const BoardColumnDraft &d : edits) {
        if (ids.contains(d.id))
            throw BoardColumnEditError(QStringLiteral("Each column must have its own row."));
        ids.insert(d.id);
    }

    QStringList names;
    names.reserve(edits.size());
    for (const BoardColumnDraft &d : edits) {
        const QString name = text::trimmed(d.name);
        if (name.isEmpty() || text::graphemeCount(name) > kMaxNameCharacters || hasForbiddenCharacter(name))
            throw BoardColumnEditError(QStringLiteral("Give every column a name of 1–40 characters on one line."));
        names.append(name);
    }
    if (hasRepeats(names))
        throw BoardColumnEditError(QStringLiteral("Use a different name for each column."));

    QSet<QString> kept;
    for (const BoardColumnDraft &d : edits) {
        if (!d.originalName)
            continue;
        if (kept.contains(*d.originalName) || !original.contains(*d.originalName))
            throw BoardColumnEditError(QStringLiteral("The board changed. Reopen Edit columns and try again."));
        kept.insert(*d.originalName);
    }
    for (const QString &name : original) {
        if (!kept.contains(name) && occupied.contains(name))
            throw removedColumnHolds(name);
    }

    BoardColumnPlan plan;
    plan.columns = names;
    plan.original = original;
    for (qsizetype i = 0; i < edits.size(); ++i) {
        if (edits.at(i).originalName)
            plan.renames.insert(*edits.at(i).originalName, names.at(i));
    }
    return plan;
}

qint64 BoardColumns::clipCount(const QUuid &collectionID, const QString &column) const
{
    const ClipCollection *collection = findCollection(m_store.snapshot(), collectionID);
    if (!collection)
        return 0;
    qint64 count = 0;
    const auto countIn = [&](const auto &clips) {
        for (const Clip &c : clips) {
            if (c.collectionID == collectionID && BoardColumnPlan::effectiveColumn(c.column, collection->columns) == column)
                ++count;
        }
    };
    countIn(m_store.clips());
    for (const QList<Clip> &batch : m_store.deletedBatches())
        countIn(batch);
    return count;
}

QCoro::Task<void> BoardColumns::update(QUuid collectionID, QStringList expectedColumns, QList<BoardColumnDraft> edits,
                                        Date now)
{
    ClipStore &store = m_store;
    if (store.needsRecovery() || !store.isLoaded())
        throw BoardColumnEditError(QStringLiteral("Recover your library in Settings before editing columns."));
    if (store.refusesChanges())
        throw BoardColumnEditError(store.error());
    const ClipCollection *collection = findCollection(store.snapshot(), collectionID);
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
    const ClipList &clips = store.clips();
    survey(clips);
    for (const QList<Clip> &batch : store.deletedBatches())
        survey(batch);

    const BoardColumnPlan plan = BoardColumnPlan::make(collection->columns, edits, occupied);
    const Date changeDate = std::max(now, latest.addingSeconds(0.001));

    // The records are rewritten on a worker from the library as it is now; the main thread then
    // only puts them in place. Whatever changed meanwhile is looked at again below.
    QPointer<ClipStore> self(&store);
    // The list read is let go on the main thread as soon as the worker is done, whenever the
    // worker's task goes: the store's list is then no longer shared, and putting the records in
    // place copies nothing.
    auto read = std::make_shared<ClipList>(clips);
    QFuture<QList<Rewritten>> rewriting = QtConcurrent::run([read, collectionID, plan, changeDate] {
        return rewrittenClips(*read, collectionID, plan, changeDate);
    });
    QList<Rewritten> prepared = co_await rewriting;
    if (!self)
        throw Cancelled();
    {
        // Whether or not the worker was done before it was awaited, the records go in place in a
        // later turn of the event loop, never within the caller's.
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        if (!self)
            throw Cancelled();
    }
    const bool listUnchanged =
        store.clips().refs().constData() == read->refs().constData() && store.clips().size() == read->size();
    *read = ClipList();
    if (store.needsRecovery() || !store.isLoaded())
        throw BoardColumnEditError(QStringLiteral("Recover your library in Settings before editing columns."));
    if (store.refusesChanges())
        throw BoardColumnEditError(store.error());
    collection = findCollection(store.snapshot(), collectionID);
    if (!collection)
        throw BoardColumnEditError(QStringLiteral("This collection is no longer available."));
    if (collection->columns != plan.original)
        throw BoardColumnEditError(QStringLiteral("The board changed. Reopen Edit columns and try again."));
    // Unchanged (the common case): the positions the worker saw hold.
    const QList<Rewritten> rewritten =
        listUnchanged ? std::move(prepared) : followChanges(store.clips(), prepared, collectionID, plan, changeDate);
    prepared.clear();
    QList<QList<Clip>> batches = store.deletedBatches();
    bool changed = !rewritten.isEmpty();
    for (QList<Clip> &batch : batches)
        changed = rewriteColumns(batch, collectionID, plan, changeDate) || changed;
    if (!changed && plan.columns == collection->columns)
        co_return;

    const ClipCollection previousCollection = *collection;
    const QList<QList<Clip>> previousBatches = store.deletedBatches();
    LibraryChange change;
    change.collections = true;
    change.updated.reserve(rewritten.size());
    // The positions are those of the library as it is now.
    for (const Rewritten &r : std::as_const(rewritten)) {
        store.putClip(r.at, r.after);
        change.updated.append(r.after->id);
    }
    QList<ClipCollection> collections = store.snapshot().collections;
    for (ClipCollection &c : collections) {
        if (c.id == collectionID) {
            c.columns = plan.columns;
            c.modifiedAt = changeDate;
            break;
        }
    }
    store.setCollections(std::move(collections));
    store.setDeletedBatches(batches);
    // The column write keeps the backup copy and runs no cleanup; like every write it reads the
    // file on disk first and never replaces one that cannot be read.
    SaveTicket saving = store.publish(change, false);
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
    for (qsizetype i = 0; i < store.clips().size() && !takenBack.isEmpty(); ++i) {
        const auto found = takenBack.constFind(store.clips().ref(i).get());
        if (found == takenBack.constEnd())
            continue;
        const ClipRef before = *found;
        takenBack.erase(found);
        store.putClip(i, before);
        undo.updated.append(before->id);
    }
    QList<ClipCollection> current = store.snapshot().collections;
    for (ClipCollection &c : current) {
        if (c.id == collectionID && c.columns == plan.columns && c.modifiedAt == changeDate) {
            c = previousCollection;
            undo.collections = true;
            break;
        }
    }
    if (undo.collections)
        store.setCollections(std::move(current));
    if (store.deletedBatches() == batches)
        store.setDeletedBatches(previousBatches);
    store.publishUnwritten(undo);
    if (const std::exception_ptr failure = store.lastWriteFailure())
        std::rethrow_exception(failure);
    throw FileError(FileError::Code::fileWriteUnknown);
}

} // namespace ondrel
