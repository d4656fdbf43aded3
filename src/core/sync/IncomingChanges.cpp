#include "IncomingChanges.h"

#include "store/ClipStore.h"
#include "store/LibraryWriter.h"
#include "util/FreeOnWorker.h"

#include <QCoro/QCoroFuture>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace ondrel {

struct IncomingChanges::Undo {
    struct Step {
        QUuid id;
        ClipRef before;      // null: the clip was added
        ClipRef after;       // null: the clip was removed
        qsizetype index = -1; // where a removed or moved clip stood
    };
    // One step for each clip: what it was before this merge and what the merge left there.
    QList<Step> clips;
    QHash<QUuid, qsizetype> stepOf;
    struct Dated {
        QUuid id;
        std::optional<Date> before;
        Date after;
    };
    QList<Dated> tombstones;
    QList<Dated> collectionTombstones;
    bool collectionTombstonesWereAbsent = false;
    std::optional<QList<ClipCollection>> collectionsBefore;
    QList<ClipCollection> collectionsAfter;

    void record(const QUuid &id, const ClipRef &before, const ClipRef &after, qsizetype index)
    {
        const auto held = stepOf.constFind(id);
        if (held != stepOf.constEnd() && clips.at(*held).after == before) {
            clips[*held].after = after;
            return;
        }
        stepOf.insert(id, clips.size());
        clips.append({id, before, after, index});
    }
};

// What the worker decided from the snapshot the merge started from.
struct IncomingChanges::Prepared {
    // A clip tombstone later than the stored one; `stored` the clip it deletes, if any.
    struct Deletion {
        QUuid id;
        Date date;
        ClipRef stored;
        QList<quint64> storedKeys;
    };
    QList<Deletion> deletions;
    // A clip that wins over what was stored: replacements in the order they came, then new
    // clips newest first.
    struct Arrival {
        ClipRef ref;
        QList<quint64> keys;
        ClipRef stored;
        QList<quint64> storedKeys;
    };
    QList<Arrival> arrivals;
    QSet<QUuid> arriving;
};

IncomingChanges::IncomingChanges(ClipStore &store) : m_store(store) {}
IncomingChanges::~IncomingChanges() = default;

void IncomingChanges::holdFolders(const QSet<QString> &folderKeys)
{
    if (!folderKeys.isEmpty())
        m_holds.push_back(std::make_unique<AssetHold>(m_store.m_heldAssets, folderKeys));
}

QCoro::Task<bool> IncomingChanges::writeUnwritten()
{
    ClipStore &store = m_store;
    if (!store.mayWrite())
        co_return false;
    // A rewrite folding a journal that already holds every change is not waited for.
    if (!store.hasUnsavedChanges())
        co_return true;
    QPointer<ClipStore> self(&store);
    SaveTicket ticket = store.publish(LibraryChange());
    const bool saved = co_await ticket;
    co_return self && saved;
}

namespace {

template <typename List>
void mergeDates(const TombstoneMap &incoming, TombstoneMap &into, List &undoList)
{
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        const auto current = into.constFind(it.key());
        if (current != into.constEnd() && !(it.value() > current.value()))
            continue;
        undoList.append({it.key(), current != into.constEnd() ? std::optional<Date>(current.value()) : std::nullopt,
                         it.value()});
        into.insert(it.key(), it.value());
    }
}

// Whether `clip` is later than the stored clip and than its deletion.
bool wins(const Clip &clip, const ClipRef &stored, Date deletion)
{
    return clip.modifiedAt > (stored ? stored->modifiedAt : CloudSync::distantPast) && clip.modifiedAt > deletion;
}

} // namespace

IncomingChanges::Prepared IncomingChanges::prepare(const LibrarySnapshot &base, const LibrarySnapshot &incoming)
{
    Prepared out;
    QHash<QUuid, ClipRef> stored;
    stored.reserve(base.clips.size());
    for (const ClipRef &ref : base.clips.refs())
        stored.insert(ref->id, ref);
    const auto deletion = [&](const QUuid &id) {
        return std::max(base.tombstones.value(id, CloudSync::distantPast),
                        incoming.tombstones.value(id, CloudSync::distantPast));
    };

    // The latest version of each clip that wins.
    QHash<QUuid, qsizetype> chosenAt;
    QList<ClipRef> chosen;
    for (const ClipRef &c : incoming.clips.refs()) {
        if (!wins(*c, stored.value(c->id), deletion(c->id)))
            continue;
        const auto held = chosenAt.constFind(c->id);
        if (held == chosenAt.constEnd()) {
            chosenAt.insert(c->id, chosen.size());
            chosen.append(c);
        } else if (c->modifiedAt > chosen.at(*held)->modifiedAt) {
            chosen[*held] = c;
        }
    }
    QList<Prepared::Arrival> added;
    out.arrivals.reserve(chosen.size());
    for (const ClipRef &c : std::as_const(chosen)) {
        // The incoming records are shared, never changed: they join the library as they are.
        Prepared::Arrival arrival;
        arrival.ref = c;
        arrival.keys = ClipStore::contentKeys(*c);
        arrival.stored = stored.value(c->id);
        out.arriving.insert(c->id);
        if (arrival.stored) {
            arrival.storedKeys = ClipStore::contentKeys(*arrival.stored);
            out.arrivals.append(std::move(arrival));
        } else {
            added.append(std::move(arrival));
        }
    }
    std::stable_sort(added.begin(), added.end(), [](const Prepared::Arrival &a, const Prepared::Arrival &b) {
        return a.ref->createdAt > b.ref->createdAt;
    });
    out.arrivals.append(std::move(added));

    for (auto it = incoming.tombstones.cbegin(); it != incoming.tombstones.cend(); ++it) {
        const auto held = base.tombstones.constFind(it.key());
        if (held != base.tombstones.constEnd() && !(it.value() > held.value()))
            continue;
        Prepared::Deletion d{it.key(), it.value(), stored.value(it.key()), {}};
        if (d.stored)
            d.storedKeys = ClipStore::contentKeys(*d.stored);
        out.deletions.append(std::move(d));
    }
    return out;
}

QCoro::Task<void> IncomingChanges::apply(LibrarySnapshot incoming, CloudAuthorization authorized)
{
    ClipStore &store = m_store;
    if (!authorized())
        throw CloudSyncStopped();
    if (!store.mayEdit())
        throw CloudSyncIssue(CloudSyncText::incomingNotSaved);
    QPointer<ClipStore> self(&store);

    QFuture<Prepared> preparing =
        QtConcurrent::run([base = store.m_snapshot, incoming] { return prepare(base, incoming); });
    Prepared prepared = co_await preparing;
    preparing = {}; // its hold on the result would free it here, on the main thread
    auto undo = std::make_shared<Undo>();
    // Whichever way the merge ends, a worker frees what it prepared and what it kept for undo.
    struct Release {
        Prepared &prepared;
        std::shared_ptr<Undo> &undo;
        ~Release() { freeOnWorker(std::move(prepared), std::move(undo)); }
    } release{prepared, undo};
    if (!self || !authorized())
        throw CloudSyncStopped();
    if (!store.mayEdit())
        throw CloudSyncIssue(CloudSyncText::incomingNotSaved);

    LibrarySnapshot &s = store.m_snapshot;
    QList<SaveTicket> tickets;

    // The store's indexes, kept with its clips as ClipStore::indexInsert and indexRemove keep
    // them, from content keys computed on the worker (`storedKeys`: those of the record in
    // the index, when they are known).
    const auto index = [&store](const ClipRef &ref, const QList<quint64> &keys, const QList<quint64> *storedKeys) {
        const auto found = store.m_byId.find(ref->id);
        if (found == store.m_byId.end()) {
            store.m_byId.insert(ref->id, ref);
            store.m_tally.add(*ref);
            for (const quint64 key : keys)
                store.m_byContent.insert(key, ref->id);
            return;
        }
        store.m_tally.remove(**found);
        store.m_tally.add(*ref);
        const QList<quint64> before = storedKeys ? *storedKeys : ClipStore::contentKeys(**found);
        if (before != keys) {
            for (const quint64 key : before)
                store.m_byContent.remove(key, ref->id);
            for (const quint64 key : keys)
                store.m_byContent.insert(key, ref->id);
        }
        *found = ref;
    };
    const auto unindex = [&store](const QUuid &id, const QList<quint64> *storedKeys) {
        const auto found = store.m_byId.constFind(id);
        if (found == store.m_byId.constEnd())
            return;
        for (const quint64 key : storedKeys ? *storedKeys : ClipStore::contentKeys(**found))
            store.m_byContent.remove(key, id);
        store.m_tally.remove(**found);
        store.m_byId.erase(found);
    };

    // Clips that replace stored ones (`replaced`, by identifier) and new ones (`added`) join the
    // library as one step, each where the creation-date order puts it (newest first): a
    // replacement created when the stored clip was, or whose new date still falls between its
    // neighbours', keeps its place; any other one moves. One pass over the list of references,
    // no sort of the library.
    struct Put {
        ClipRef ref;
        const Prepared::Arrival *arrival;
        ClipRef current;
    };
    const auto putClips = [&](const QHash<QUuid, Put> &replaced, QList<Put> &added, LibraryChange &change) {
        const QList<ClipRef> &refs = s.clips.refs();
        // Whether the clip at `i` is replaced by one created at another time.
        const auto redated = [&](qsizetype i) {
            const auto put = replaced.isEmpty() ? replaced.constEnd() : replaced.constFind(refs.at(i)->id);
            return put != replaced.constEnd() && put->ref->createdAt != refs.at(i)->createdAt;
        };
        const auto replace = [&](qsizetype i, const Put &put) {
            const ClipRef before = refs.at(i);
            undo->record(before->id, before, put.ref, i);
            index(put.ref, put.arrival->keys, put.arrival->stored == before ? &put.arrival->storedKeys : nullptr);
            change.updated.append(before->id);
        };
        // Replacements whose place stays, by position; the others join the clips to place.
        QList<std::pair<qsizetype, const Put *>> staying;
        QList<Put> placing = added;
        QSet<QUuid> leaving;
        for (qsizetype i = 0; !replaced.isEmpty() && i < refs.size(); ++i) {
            const auto put = replaced.constFind(refs.at(i)->id);
            if (put == replaced.constEnd())
                continue;
            const Date date = put->ref->createdAt;
            if (date == refs.at(i)->createdAt
                || ((i == 0 || (!redated(i - 1) && !(date > refs.at(i - 1)->createdAt)))
                    && (i + 1 == refs.size() || (!redated(i + 1) && date > refs.at(i + 1)->createdAt)))) {
                staying.append({i, &*put});
            } else {
                placing.append(*put);
                leaving.insert(put->ref->id);
            }
        }
        std::stable_sort(placing.begin(), placing.end(),
                         [](const Put &a, const Put &b) { return a.ref->createdAt > b.ref->createdAt; });
        // A list nobody else holds takes the clips in place when none moves and the new ones all
        // go below the last clip, as a first sync adds them: no copy of the whole library.
        const bool inPlace = !refs.isEmpty() && refs.isDetached() && leaving.isEmpty()
                             && (placing.isEmpty() || !(placing.constFirst().ref->createdAt > refs.constLast()->createdAt));
        if (inPlace) {
            for (const auto &[i, put] : std::as_const(staying)) {
                replace(i, *put);
                s.clips.replace(i, put->ref);
            }
            for (const Put &put : std::as_const(placing))
                s.clips.append(put.ref);
        } else {
            QList<ClipRef> next;
            next.reserve(refs.size() + added.size());
            qsizetype a = 0;
            qsizetype kept = 0; // the next of `staying`
            for (qsizetype i = 0; i < refs.size(); ++i) {
                const ClipRef &ref = refs.at(i);
                if (!leaving.isEmpty() && leaving.contains(ref->id)) {
                    replace(i, replaced.value(ref->id));
                    continue;
                }
                const Put *stays = kept < staying.size() && staying.at(kept).first == i ? staying.at(kept++).second : nullptr;
                const Date date = stays ? stays->ref->createdAt : ref->createdAt;
                while (a < placing.size() && placing.at(a).ref->createdAt > date)
                    next.append(placing.at(a++).ref);
                if (!stays) {
                    next.append(ref);
                    continue;
                }
                replace(i, *stays);
                next.append(stays->ref);
            }
            while (a < placing.size())
                next.append(placing.at(a++).ref);
            s.clips = ClipList(std::move(next));
        }
        for (const Put &put : std::as_const(placing)) {
            if (leaving.contains(put.ref->id)) {
                change.moved.append(put.ref->id);
                continue;
            }
            undo->record(put.ref->id, ClipRef(), put.ref, -1);
            index(put.ref, put.arrival->keys, nullptr);
            change.inserted.append(put.ref->id);
        }
    };

    // Every step publishes one change and returns to the event loop; each decides again on the
    // library as it is then. First the collections (a collection that goes takes its clips out of
    // it in the same step), then the deletions with the clips they remove, a few hundred a step
    // (a deletion and its clip go together), then the clips that join or replace stored ones.
    enum class Phase { collections, deletions, clips, done };
    Phase phase = Phase::collections;
    qsizetype deletionAt = 0;
    qsizetype at = 0;
    bool firstStep = true;
    const QList<Prepared::Deletion> &deletions = prepared.deletions;
    const QList<Prepared::Arrival> &arrivals = prepared.arrivals;
    // The indexes grow once, not by rehashing along the way.
    if (store.m_byId.capacity() < store.m_byId.size() + arrivals.size())
        store.m_byId.reserve(store.m_byId.size() + arrivals.size());
    if (store.m_byContent.capacity() < store.m_byContent.size() + arrivals.size())
        store.m_byContent.reserve(store.m_byContent.size() + arrivals.size());
    undo->stepOf.reserve(arrivals.size() + deletions.size());
    undo->clips.reserve(arrivals.size() + deletions.size());

    // The step's budget: at most m_clipsPerStep items, and about kStepBudgetMs of main-thread time.
    const auto withinBudget = [this](const QElapsedTimer &clock, qsizetype taken) {
        return taken < m_clipsPerStep && (taken == 0 || taken % 32 != 0 || clock.elapsed() < kStepBudgetMs);
    };

    while (phase != Phase::done) {
        if (!firstStep) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                throw CloudSyncStopped();
            if (std::any_of(tickets.cbegin(), tickets.cend(),
                            [](const SaveTicket &t) { return t.isFinished() && !t.result(); })) {
                takeBack(*undo, false);
                throw CloudSyncIssue(CloudSyncText::incomingNotSaved);
            }
            if (!authorized()) {
                takeBack(*undo, true);
                throw CloudSyncStopped();
            }
            if (!store.mayEdit()) {
                takeBack(*undo, true);
                throw CloudSyncIssue(CloudSyncText::incomingNotSaved);
            }
        }
        firstStep = false;
        QElapsedTimer clock;
        clock.start();
        LibraryChange change;

        if (phase == Phase::collections) {
            phase = Phase::deletions;
            if (incoming.collectionTombstones && !incoming.collectionTombstones->isEmpty()) {
                undo->collectionTombstonesWereAbsent = !s.collectionTombstones.has_value();
                if (!s.collectionTombstones)
                    s.collectionTombstones = TombstoneMap();
                mergeDates(*incoming.collectionTombstones, *s.collectionTombstones, undo->collectionTombstones);
            }
            change.tombstones = !undo->collectionTombstones.isEmpty();

            // The incoming collection wins on a later or equal sync date; deleted ones go.
            QList<ClipCollection> collections = s.collections;
            bool collectionsChanged = false;
            for (const ClipCollection &c : std::as_const(incoming.collections)) {
                const auto held = std::find_if(collections.begin(), collections.end(),
                                               [&c](const ClipCollection &x) { return x.id == c.id; });
                if (held == collections.end()) {
                    collections.append(c);
                    collectionsChanged = true;
                } else if (c.syncModifiedAt() >= held->syncModifiedAt() && !(*held == c)) {
                    *held = c;
                    collectionsChanged = true;
                }
            }
            QSet<QUuid> dropped;
            if (s.collectionTombstones) {
                const TombstoneMap &gone = *s.collectionTombstones;
                collections.removeIf([&](const ClipCollection &c) {
                    const auto t = gone.constFind(c.id);
                    if (t == gone.constEnd() || c.syncModifiedAt() > t.value())
                        return false;
                    dropped.insert(c.id);
                    return true;
                });
            }
            if (collectionsChanged || !dropped.isEmpty()) {
                std::stable_sort(collections.begin(), collections.end(),
                                 [](const ClipCollection &a, const ClipCollection &b) {
                                     return a.name.normalized(QString::NormalizationForm_C).toStdU32String()
                                            < b.name.normalized(QString::NormalizationForm_C).toStdU32String();
                                 });
                undo->collectionsBefore = s.collections;
                undo->collectionsAfter = collections;
                s.collections = collections;
                change.collections = true;
            }
            // The clips of a collection that went leave it in the same step.
            if (!dropped.isEmpty()) {
                const QList<ClipRef> &refs = s.clips.refs();
                QList<ClipRef> next;
                next.reserve(refs.size());
                for (qsizetype i = 0; i < refs.size(); ++i) {
                    const ClipRef &ref = refs.at(i);
                    if (ref->collectionID && dropped.contains(*ref->collectionID)) {
                        Clip loose = *ref;
                        loose.collectionID.reset();
                        const ClipRef put = makeClipRef(std::move(loose));
                        undo->record(ref->id, ref, put, i);
                        store.indexInsert(put);
                        change.updated.append(ref->id);
                        next.append(put);
                        continue;
                    }
                    next.append(ref);
                }
                s.clips = ClipList(std::move(next));
            }
        } else if (phase == Phase::deletions) {
            // Deletions: the later date of each side; a clip goes with its tombstone.
            QHash<QUuid, const Prepared::Deletion *> deleting;
            for (qsizetype taken = 0; deletionAt < deletions.size() && withinBudget(clock, taken); ++deletionAt, ++taken) {
                const Prepared::Deletion &d = deletions.at(deletionAt);
                const auto current = s.tombstones.constFind(d.id);
                if (current != s.tombstones.constEnd() && !(d.date > current.value()))
                    continue;
                undo->tombstones.append(
                    {d.id, current != s.tombstones.constEnd() ? std::optional<Date>(current.value()) : std::nullopt,
                     d.date});
                s.tombstones.insert(d.id, d.date);
                change.tombstones = true;
                const ClipRef clip = store.m_byId.value(d.id);
                if (clip && !prepared.arriving.contains(d.id) && !(clip->modifiedAt > d.date))
                    deleting.insert(d.id, &d);
            }
            if (deletionAt >= deletions.size())
                phase = Phase::clips;
            if (!deleting.isEmpty()) {
                const QList<ClipRef> &refs = s.clips.refs();
                QList<ClipRef> next;
                next.reserve(refs.size() - deleting.size());
                for (qsizetype i = 0; i < refs.size(); ++i) {
                    const ClipRef &ref = refs.at(i);
                    if (const Prepared::Deletion *d = deleting.value(ref->id)) {
                        undo->record(ref->id, ref, ClipRef(), i);
                        unindex(ref->id, d->stored == ref ? &d->storedKeys : nullptr);
                        change.removed.append(ref->id);
                        continue;
                    }
                    next.append(ref);
                }
                s.clips = ClipList(std::move(next));
            }
        } else {
            QSet<QUuid> live;
            for (const ClipCollection &c : std::as_const(s.collections))
                live.insert(c.id);
            QHash<QUuid, Put> replaced;
            QList<Put> added;
            for (qsizetype taken = 0; at < arrivals.size() && withinBudget(clock, taken); ++at, ++taken) {
                const Prepared::Arrival &arrival = arrivals.at(at);
                const QUuid &id = arrival.ref->id;
                const ClipRef current = store.m_byId.value(id);
                if (!wins(*arrival.ref, current, s.tombstones.value(id, CloudSync::distantPast)))
                    continue;
                ClipRef ref = arrival.ref;
                if (ref->collectionID && !live.contains(*ref->collectionID)) {
                    Clip loose = *ref;
                    loose.collectionID.reset();
                    ref = makeClipRef(std::move(loose));
                }
                if (current)
                    replaced.insert(id, {ref, &arrival, current});
                else
                    added.append({ref, &arrival, ClipRef()});
            }
            if (at >= arrivals.size())
                phase = Phase::done;
            if (!replaced.isEmpty() || !added.isEmpty())
                putClips(replaced, added, change);
        }
        if (!change.isEmpty())
            tickets.append(store.publish(change));
    }

    if (tickets.isEmpty())
        co_return;
    if (!authorized()) {
        takeBack(*undo, true);
        throw CloudSyncStopped();
    }
    bool saved = true;
    for (SaveTicket ticket : std::as_const(tickets)) {
        const bool written = co_await ticket;
        if (!self)
            throw CloudSyncStopped();
        saved = saved && written;
    }
    if (!saved) {
        takeBack(*undo, false);
        throw CloudSyncIssue(CloudSyncText::incomingNotSaved);
    }
}

void IncomingChanges::takeBack(const Undo &undo, bool written)
{
    ClipStore &store = m_store;
    LibrarySnapshot &s = store.m_snapshot;
    LibraryChange change;

    // Clips: only those that still hold what this merge put there.
    QHash<QUuid, const Undo::Step *> ours;
    QList<const Undo::Step *> putBack;
    for (const Undo::Step &step : undo.clips) {
        if (!step.before && !step.after)
            continue; // added and taken away again within the merge
        if (step.after) {
            if (store.m_byId.value(step.id) == step.after)
                ours.insert(step.id, &step);
        } else if (!store.m_byId.contains(step.id)) {
            putBack.append(&step);
        }
    }
    if (!ours.isEmpty() || !putBack.isEmpty()) {
        QList<ClipRef> next;
        next.reserve(s.clips.size() + putBack.size());
        // A clip the merge moved by its new creation date goes back to where it stood.
        QList<const Undo::Step *> moveBack;
        for (const ClipRef &ref : s.clips.refs()) {
            const Undo::Step *step = ours.value(ref->id);
            if (!step) {
                next.append(ref);
            } else if (step->before && step->before->createdAt != ref->createdAt) {
                moveBack.append(step);
                store.indexInsert(step->before);
                change.updated.append(ref->id);
                change.moved.append(ref->id);
            } else if (step->before) {
                next.append(step->before);
                store.indexInsert(step->before);
                change.updated.append(ref->id);
            } else {
                store.indexRemove(ref->id);
                change.removed.append(ref->id);
            }
        }
        std::sort(moveBack.begin(), moveBack.end(),
                  [](const Undo::Step *a, const Undo::Step *b) { return a->index < b->index; });
        for (const Undo::Step *step : std::as_const(moveBack))
            next.insert(std::clamp<qsizetype>(step->index, 0, next.size()), step->before);
        for (const Undo::Step *step : std::as_const(putBack)) {
            next.insert(std::clamp<qsizetype>(step->index, 0, next.size()), step->before);
            store.indexInsert(step->before);
            change.inserted.append(step->id);
        }
        s.clips = ClipList(std::move(next));
    }
    const auto restore = [&change](TombstoneMap &map, const QList<Undo::Dated> &list) {
        for (const Undo::Dated &t : list) {
            const auto current = map.constFind(t.id);
            if (current == map.constEnd() || current.value() != t.after)
                continue;
            if (t.before)
                map.insert(t.id, *t.before);
            else
                map.remove(t.id);
            change.tombstones = true;
        }
    };
    restore(s.tombstones, undo.tombstones);
    if (s.collectionTombstones) {
        restore(*s.collectionTombstones, undo.collectionTombstones);
        if (undo.collectionTombstonesWereAbsent && s.collectionTombstones->isEmpty())
            s.collectionTombstones.reset();
    }
    if (undo.collectionsBefore && s.collections == undo.collectionsAfter) {
        s.collections = *undo.collectionsBefore;
        change.collections = true;
    }
    if (written)
        store.publish(change);
    else
        store.publishUnwritten(change);
}

} // namespace ondrel
