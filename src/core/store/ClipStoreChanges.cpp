// Changes of the library: adding clips, and the edits of clips, collections, rules and
// preferences.
#include "ClipStore.h"

#include "capture/CapturePreferences.h"
#include "util/Clock.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace ondrel {

namespace {

// Whether a stored clip holds the same content as a new one: same application and kind, then
// equal fingerprints, or else equal text, attachments, rich text and parts. Compares in place,
// without building anything.
bool sameContent(const Clip &stored, const Clip &added)
{
    if (stored.kind != added.kind || stored.sourceBundleID != added.sourceBundleID || stored.source != added.source)
        return false;
    // Equal fingerprints settle the match alone. Different or missing ones do not rule it out: the
    // contents are then compared field by field.
    if (stored.fingerprint && added.fingerprint && *stored.fingerprint == *added.fingerprint)
        return true;
    return stored.text == added.text && stored.assetPaths == added.assetPaths && stored.richText == added.richText
           && stored.parts == added.parts;
}

bool isFinite(Date date) { return std::isfinite(date.toUnix()); }

// The result of an edit that published nothing. Its future is already finished with false, so a
// caller that waits for the save gets its answer at once.
EditResult notDone(EditStatus status) { return EditResult{status, QtFuture::makeReadyFuture(false)}; }

} // namespace

// Positions come back in ascending order, and identifiers the library does not hold are left out.
// They stay valid only until a clip is added, removed or moved.
QList<qsizetype> ClipStore::positionsOf(const QSet<QUuid> &ids) const
{
    QList<qsizetype> positions;
    // A few identifiers are found through the index; many in one pass over the library.
    if (ids.size() <= 16) {
        for (const QUuid &id : ids) {
            const qsizetype i = indexOf(id);
            if (i >= 0)
                positions.append(i);
        }
        // The set yields its identifiers in no fixed order; sorting gives callers the same
        // ascending order as the full pass below.
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    const ClipList &clips = m_snapshot.clips;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        if (ids.contains(clips.at(i).id))
            positions.append(i);
    }
    return positions;
}

// Adds a clip at the top of the library, or with deduplicate moves an equal stored clip there
// instead. A result without an identifier means that the clip is not in the library: the change
// was refused, or pruning took the clip at once. The identifier is set before the write has
// finished, so callers that need the clip on disk must wait for saved.
ClipStore::InsertResult ClipStore::insert(Clip clip, bool deduplicate)
{
    InsertResult result;
    if (m_needsRecovery) {
        setError(kRecoverBeforeAddingMessage);
        return result;
    }
    if (!m_loaded)
        return result;
    // The journal is full while rewrites fail: the save error stays on show.
    if (refusesChanges())
        return result;

    if (deduplicate) {
        // The first equal clip in library order, among the few stored under the same keys.
        const ClipList &clips = m_snapshot.clips;
        qsizetype first = -1;
        for (const quint64 key : contentKeys(clip)) {
            // The keys only narrow the search: clips with different content can share one, so
            // sameContent decides. Candidates do not come in library order, hence the lowest
            // position is kept: matches at 7 and then 3 give 3.
            for (auto it = m_byContent.constFind(key); it != m_byContent.constEnd() && it.key() == key; ++it) {
                if (!sameContent(**it, clip))
                    continue;
                const qsizetype at = clips.indexOf(*it);
                if (at >= 0 && (first < 0 || at < first))
                    first = at;
            }
        }
        if (first >= 0) {
            const qsizetype i = first;
            // The stored clip survives with its identifier, use count, favorite mark and
            // collection; only its dates are renewed. The added clip is dropped, and the smart
            // rules below are not run on this path.
            Clip stored = clips.at(i);
            const Date now = Clock::now();
            stored.createdAt = now;
            stored.lastUsedAt = now;
            stored.modifiedAt = now;
            ClipRef ref = makeClipRef(std::move(stored));
            indexInsert(ref);
            // Removal must come before the prepend, which shifts the positions: a clip found at 3
            // would then be at 4, and removeAt(3) would take its neighbour.
            m_snapshot.clips.removeAt(i);
            m_snapshot.clips.prepend(ref);
            LibraryChange change;
            change.updated.append(ref->id);
            change.moved.append(ref->id);
            result.id = ref->id;
            result.deduplicated = true;
            result.saved = publish(change);
            return result;
        }
    }

    // Rules run in list order and each sees the clip as earlier ones left it. When several match,
    // the last one with a collection wins, while favorite can only be switched on.
    for (const SmartRule &rule : std::as_const(m_snapshot.rules)) {
        if (!rule.matches(clip))
            continue;
        if (rule.collectionID)
            clip.collectionID = rule.collectionID;
        if (rule.favorite)
            clip.favorite = true;
    }

    // Two clips with one identifier would make the library file unreadable: a clip whose
    // identifier is already taken (a copy of a stored clip) is added under a new one.
    if (m_byId.contains(clip.id))
        clip.id = newUuid();
    const QUuid id = clip.id;
    ClipRef ref = makeClipRef(std::move(clip));
    // From here the index and the list must agree: the clip enters both before pruning, so it
    // counts towards the history limit like the others.
    indexInsert(ref);
    m_snapshot.clips.prepend(std::move(ref));
    LibraryChange change;
    change.inserted.append(id);
    pruneInto(Clock::now(), change);
    // Pruning keeps the order, so a clip that survived it is still at the top. When protected
    // clips alone fill the history limit the new clip is pruned at once and is not stored.
    if (!m_snapshot.clips.isEmpty() && m_snapshot.clips.constFirst().id == id) {
        result.id = id;
    } else {
        // The clip was never announced, so its insertion and removal are both struck from the
        // change. Older clips pruned in the same pass stay listed as removed. The identifier is
        // kept aside in m_tombstonedUnpublished, and result.id stays empty, which commit treats as
        // a failure.
        change.inserted.removeAll(id);
        change.removed.removeAll(id);
        m_tombstonedUnpublished.append(id);
    }
    result.saved = publish(change);
    return result;
}

// Replaces a whole stored clip with the caller's copy, found by its identifier. Returns notFound
// without adding anything when the clip has left the library since the copy was made.
EditResult ClipStore::update(Clip clip)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(clip.id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    const Clip &stored = m_snapshot.clips.at(i);
    // Rich text and parts describe the old text. Kept beside a new one, they would show or paste
    // content that no longer matches it.
    if (stored.text != clip.text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    // The caller's copy may be older than the latest use, so the usage figures are taken from the
    // library. Otherwise saving an edit could turn a count of 5 back to 3.
    clip.useCount = stored.useCount;
    clip.lastUsedAt = stored.lastUsedAt;
    clip.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(clip), change);
    return finished(change);
}

EditResult ClipStore::update(const QUuid &id, const std::function<void(Clip &)> &edit)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    // The edit works on a copy, so the stored clip and its index entries stay as they were until
    // replaceClipAt puts the new version in.
    Clip clip = m_snapshot.clips.at(i);
    edit(clip);
    // An edit may not change the identity: position i was found under this identifier, and another
    // one could collide with a second clip.
    clip.id = id;
    if (clip.text != m_snapshot.clips.at(i).text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    clip.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(clip), change);
    return finished(change);
}

// Applies one edit to several clips and publishes them as a single change with one shared
// modification time. Identifiers not in the library are skipped; notFound is returned only if no
// clip was updated.
EditResult ClipStore::updateEach(const QSet<QUuid> &ids, const std::function<void(Clip &)> &edit)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    LibraryChange change;
    const Date now = Clock::now();
    for (const qsizetype i : positionsOf(ids)) {
        const Clip &stored = m_snapshot.clips.at(i);
        Clip c = stored;
        edit(c);
        c.id = stored.id;
        // The text is put back after the edit, so a batch edit can change marks, titles and the
        // like but not text. That is why rich text and parts are not reset here as in update.
        c.text = stored.text;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::used(const QUuid &id) { return usedBatch({id}, Clock::now()); }

EditResult ClipStore::usedBatch(const QSet<QUuid> &ids, Date date)
{
    // A date that is infinite or not a number is refused before any clip is touched, because it
    // would be stored as both the last use and the modification time.
    if (m_needsRecovery || !mayChange() || !isFinite(date))
        return notDone(EditStatus::refused);
    if (ids.isEmpty())
        return notDone(EditStatus::unchanged);
    constexpr qint64 kMaxBeforeUse = std::numeric_limits<qint64>::max() - 1;
    LibraryChange change;
    for (const qsizetype i : positionsOf(ids)) {
        Clip c = m_snapshot.clips.at(i);
        c.lastUsedAt = date;
        // The clamp keeps the addition from overflowing and repairs negative counts: -3 becomes 0
        // and then 1, 5 becomes 6, and a count already at the maximum is lowered by one and raised
        // again, so it stays there.
        c.useCount = std::clamp<qint64>(c.useCount, 0, kMaxBeforeUse) + 1;
        c.modifiedAt = date;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::toggleFavorite(const QUuid &id)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    // The clip is copied, changed and handed to replaceClipAt instead of being altered in the
    // list, so the change is recorded for publishing.
    Clip c = m_snapshot.clips.at(i);
    c.favorite = !c.favorite;
    c.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(c), change);
    return finished(change);
}

EditResult ClipStore::togglePin(const QUuid &id)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return notDone(EditStatus::notFound);
    Clip c = m_snapshot.clips.at(i);
    c.pinned = !c.pinned;
    c.modifiedAt = Clock::now();
    LibraryChange change;
    replaceClipAt(i, std::move(c), change);
    return finished(change);
}

// Puts clips into a collection, or takes them out of theirs when collectionID is empty. The target
// is looked up first, so an unknown collection returns notFound with no clip changed.
EditResult ClipStore::move(const QSet<QUuid> &ids, const std::optional<QUuid> &collectionID,
                           const std::optional<QString> &column)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    const ClipCollection *target = nullptr;
    if (collectionID) {
        for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
            if (c.id == *collectionID) {
                target = &c;
                break;
            }
        }
        if (!target)
            return notDone(EditStatus::notFound);
    }
    QString chosen = QStringLiteral("Saved");
    if (target) {
        if (column && target->columns.contains(*column))
            chosen = *column;
        else if (!target->columns.isEmpty())
            chosen = target->columns.constFirst();
    }
    LibraryChange change;
    const Date now = Clock::now();
    for (const qsizetype i : positionsOf(ids)) {
        Clip c = m_snapshot.clips.at(i);
        c.collectionID = collectionID;
        c.column = chosen;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

// Writes the given order into manualOrder; the order of the library list itself does not change.
// Clips that are not named keep the number they had.
EditResult ClipStore::reorder(const QList<QUuid> &ids)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    // Each identifier's number is its first position in the list.
    QHash<QUuid, double> numbers;
    numbers.reserve(ids.size());
    double number = 0;
    for (const QUuid &id : ids) {
        // A repeated identifier neither moves nor uses up a number: B, A, B, C gives B 0, A 1 and
        // C 2. An identifier missing from the library does use one, which leaves a gap but keeps
        // the order.
        if (numbers.contains(id))
            continue;
        numbers.insert(id, number);
        number += 1;
    }
    LibraryChange change;
    const Date now = Clock::now();
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        const auto found = numbers.constFind(m_snapshot.clips.at(i).id);
        if (found == numbers.constEnd())
            continue;
        Clip c = m_snapshot.clips.at(i);
        c.manualOrder = *found;
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    if (change.updated.isEmpty())
        return notDone(EditStatus::notFound);
    return finished(change);
}

EditResult ClipStore::addCollection(const QString &name)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    static constexpr qsizetype kMaxNameCharacters = 80;
    const QString clean = text::trimmed(name);
    // The length is counted in visible characters after trimming, so an emoji built from several
    // code points counts as one. 80 characters are accepted, 81 refused, and so is a name of
    // spaces alone.
    if (clean.isEmpty() || text::graphemeCount(clean) > kMaxNameCharacters)
        return notDone(EditStatus::refused);
    for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
        // Names must differ by more than case: with "Work" present, "work" is refused.
        if (QString::compare(c.name, clean, Qt::CaseInsensitive) == 0)
            return notDone(EditStatus::refused);
    }
    m_snapshot.collections.append(ClipCollection::create(clean));
    LibraryChange change;
    change.collections = true;
    return finished(change);
}

// Removes a collection but keeps its clips and rules, which only lose their link to it. All of
// this goes out as one change, so no published state has clips pointing at the removed collection.
EditResult ClipStore::removeCollection(const QUuid &id)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    const bool known = std::any_of(m_snapshot.collections.cbegin(), m_snapshot.collections.cend(),
                                   [&id](const ClipCollection &c) { return c.id == id; });
    // An unknown identifier must not leave a tombstone that deletes it elsewhere.
    if (!known)
        return notDone(EditStatus::notFound);
    // The map is optional and may not exist yet; it is created when a collection is first removed.
    if (!m_snapshot.collectionTombstones)
        m_snapshot.collectionTombstones = TombstoneMap();
    m_snapshot.collectionTombstones->insert(id, Clock::now());
    m_snapshot.collections.removeIf([&id](const ClipCollection &c) { return c.id == id; });
    LibraryChange change;
    change.collections = true;
    change.tombstones = true;
    const Date now = Clock::now();
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        // An empty collectionID also differs from id, so clips outside any collection are skipped
        // here.
        if (m_snapshot.clips.at(i).collectionID != id)
            continue;
        Clip c = m_snapshot.clips.at(i);
        c.collectionID.reset();
        c.modifiedAt = now;
        replaceClipAt(i, std::move(c), change);
    }
    for (SmartRule &rule : m_snapshot.rules) {
        if (rule.collectionID == id) {
            // The rule stays and can still mark favorites; insert skips the collection step for a
            // rule without one.
            rule.collectionID.reset();
            change.rules = true;
        }
    }
    return finished(change);
}

EditResult ClipStore::updatePreferences(const std::function<void(Preferences &)> &edit)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    Preferences next = m_snapshot.preferences;
    edit(next);
    // Normalizing comes before the comparison, so an edit whose effect is normalized away counts
    // as unchanged and causes no write.
    next = CapturePreferences::normalized(std::move(next));
    const Preferences &before = m_snapshot.preferences;
    if (next == before)
        return notDone(EditStatus::unchanged);
    // This must be worked out before the assignment below: before refers to the stored preferences
    // and would show the new values afterwards.
    const bool prune = next.limit != before.limit || next.limitEnabled != before.limitEnabled
                       || next.retentionDays != before.retentionDays;
    m_snapshot.preferences = std::move(next);
    LibraryChange change;
    change.preferences = true;
    // The history is pruned only when a limit or the retention time changed, and after the new
    // preferences are in place. Clips dropped by it travel in the same change as the preferences.
    if (prune)
        pruneInto(Clock::now(), change);
    return finished(change);
}

EditResult ClipStore::updateRules(const std::function<void(QList<SmartRule> &)> &edit)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    QList<SmartRule> next = m_snapshot.rules;
    edit(next);
    // The rules are not compared with the old ones, so this publishes even if the edit changed
    // nothing. New rules act on clips inserted later; stored clips are not run through them again.
    m_snapshot.rules = std::move(next);
    LibraryChange change;
    change.rules = true;
    return finished(change);
}

EditResult ClipStore::updateCollections(const std::function<void(QList<ClipCollection> &)> &edit)
{
    if (!mayChange())
        return notDone(EditStatus::refused);
    QList<ClipCollection> next = m_snapshot.collections;
    edit(next);
    // The edit worked on a copy, so an edit without effect can be dropped here with nothing
    // published or written.
    if (next == m_snapshot.collections)
        return notDone(EditStatus::unchanged);
    m_snapshot.collections = std::move(next);
    LibraryChange change;
    change.collections = true;
    return finished(change);
}

EditResult ClipStore::replaceLibrary(LibrarySnapshot library)
{
    if (m_needsRecovery || !mayChange())
        return notDone(EditStatus::refused);
    m_snapshot = std::move(library);
    // The index still refers to the clips of the old library. It must be rebuilt before
    // publishing, or lookups by identifier and by content would miss the new clips.
    rebuildIndex();
    return finished(LibraryChange::everything());
}

} // namespace ondrel
