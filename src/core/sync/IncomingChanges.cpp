#include "IncomingChanges.h"

#include "store/ClipStore.h"
#include "store/LibraryWriter.h"

#include <QCoro/QCoroFuture>

#include <QPointer>

#include <algorithm>

namespace ondrel {

struct IncomingChanges::Undo {
    struct Step {
        QUuid id;
        ClipRef before;      // null: the clip was added
        ClipRef after;       // null: the clip was removed
        qsizetype index = -1; // where a removed clip stood
    };
    QList<Step> clips;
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
    const bool unwritten =
        store.m_waiting || store.m_running || !store.m_pendingRecords.isEmpty() || !store.m_journalInSync;
    if (!unwritten)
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

} // namespace

QCoro::Task<void> IncomingChanges::apply(LibrarySnapshot incoming, CloudAuthorization authorized)
{
    ClipStore &store = m_store;
    if (!authorized())
        throw CloudSyncStopped();
    if (!store.mayEdit())
        throw CloudSyncIssue(CloudSyncText::incomingNotSaved);

    LibrarySnapshot &s = store.m_snapshot;
    auto undo = std::make_shared<Undo>();
    LibraryChange change;

    // Deletions: the later date of each side.
    mergeDates(incoming.tombstones, s.tombstones, undo->tombstones);
    if (incoming.collectionTombstones && !incoming.collectionTombstones->isEmpty()) {
        undo->collectionTombstonesWereAbsent = !s.collectionTombstones.has_value();
        if (!s.collectionTombstones)
            s.collectionTombstones = TombstoneMap();
        mergeDates(*incoming.collectionTombstones, *s.collectionTombstones, undo->collectionTombstones);
    }
    change.tombstones = !undo->tombstones.isEmpty() || !undo->collectionTombstones.isEmpty();

    // Collections: the incoming one wins on a later or equal sync date; deleted ones go.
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
        std::stable_sort(collections.begin(), collections.end(), [](const ClipCollection &a, const ClipCollection &b) {
            return a.name.normalized(QString::NormalizationForm_C).toStdU32String()
                   < b.name.normalized(QString::NormalizationForm_C).toStdU32String();
        });
        undo->collectionsBefore = s.collections;
        undo->collectionsAfter = collections;
        s.collections = collections;
        change.collections = true;
    }
    QSet<QUuid> live;
    for (const ClipCollection &c : std::as_const(s.collections))
        live.insert(c.id);

    // Clips: strictly later than the stored clip and its deletion.
    QHash<QUuid, ClipRef> replaced;
    QList<ClipRef> added;
    QSet<QUuid> addedIds;
    for (const Clip &c : incoming.clips) {
        const ClipRef current = store.m_byId.value(c.id);
        const Date deletion = s.tombstones.value(c.id, CloudSync::distantPast);
        if (!(c.modifiedAt > (current ? current->modifiedAt : CloudSync::distantPast)) || !(c.modifiedAt > deletion))
            continue;
        Clip copy = c;
        if (copy.collectionID && !live.contains(*copy.collectionID))
            copy.collectionID.reset();
        ClipRef ref = makeClipRef(std::move(copy));
        if (current)
            replaced.insert(c.id, ref);
        else if (!addedIds.contains(c.id)) {
            addedIds.insert(c.id);
            added.append(ref);
        }
    }
    // Stored clips deleted by an incoming tombstone.
    QSet<QUuid> removed;
    for (const Undo::Dated &t : std::as_const(undo->tombstones)) {
        const ClipRef current = store.m_byId.value(t.id);
        if (current && !replaced.contains(t.id) && !(current->modifiedAt > t.after))
            removed.insert(t.id);
    }

    if (!replaced.isEmpty() || !added.isEmpty() || !removed.isEmpty() || !dropped.isEmpty()) {
        std::stable_sort(added.begin(), added.end(),
                         [](const ClipRef &a, const ClipRef &b) { return a->createdAt > b->createdAt; });
        const QList<ClipRef> &refs = s.clips.refs();
        QList<ClipRef> next;
        next.reserve(refs.size() + added.size());
        qsizetype a = 0;
        for (qsizetype i = 0; i < refs.size(); ++i) {
            const ClipRef &ref = refs.at(i);
            while (a < added.size() && added.at(a)->createdAt > ref->createdAt)
                next.append(added.at(a++));
            if (!removed.isEmpty() && removed.contains(ref->id)) {
                undo->clips.append({ref->id, ref, ClipRef(), i});
                continue;
            }
            ClipRef put = replaced.isEmpty() ? ClipRef() : replaced.value(ref->id);
            if (!put && !dropped.isEmpty() && ref->collectionID && dropped.contains(*ref->collectionID)) {
                Clip loose = *ref;
                loose.collectionID.reset();
                put = makeClipRef(std::move(loose));
            }
            if (put) {
                undo->clips.append({ref->id, ref, put, i});
                next.append(put);
            } else {
                next.append(ref);
            }
        }
        while (a < added.size())
            next.append(added.at(a++));
        for (const ClipRef &ref : std::as_const(added))
            undo->clips.append({ref->id, ClipRef(), ref, -1});
        s.clips = ClipList(std::move(next));
        for (const Undo::Step &step : std::as_const(undo->clips)) {
            if (step.after) {
                store.indexInsert(step.after);
                (step.before ? change.updated : change.inserted).append(step.id);
            } else {
                store.indexRemove(step.id);
                change.removed.append(step.id);
            }
        }
    }

    if (change.isEmpty())
        co_return;
    QPointer<ClipStore> self(&store);
    SaveTicket ticket = store.publish(change);
    if (!authorized()) {
        takeBack(*undo, true);
        throw CloudSyncStopped();
    }
    const bool saved = co_await ticket;
    if (!self)
        throw CloudSyncStopped();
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
        for (const ClipRef &ref : s.clips.refs()) {
            const Undo::Step *step = ours.value(ref->id);
            if (!step) {
                next.append(ref);
            } else if (step->before) {
                next.append(step->before);
                store.indexInsert(step->before);
                change.updated.append(ref->id);
            } else {
                store.indexRemove(ref->id);
                change.removed.append(ref->id);
            }
        }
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
