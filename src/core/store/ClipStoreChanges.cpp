// Changes of the library: adding clips, and the edits of clips and collections.
#include "ClipStore.h"

#include "util/Clock.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <cmath>
#include <limits>

namespace ondrel {

namespace {

// Whether a stored clip holds the same content as a new one: same application and kind, then
// equal fingerprints, or else equal text, attachments, rich text and parts. Compares in place,
// without building anything.
bool sameContent(const Clip &stored, const Clip &added)
{
    if (stored.sourceBundleID != added.sourceBundleID || stored.source != added.source || stored.kind != added.kind)
        return false;
    if (stored.fingerprint && added.fingerprint && *stored.fingerprint == *added.fingerprint)
        return true;
    return stored.text == added.text && stored.assetPaths == added.assetPaths && stored.richText == added.richText
           && stored.parts == added.parts;
}

bool isFinite(Date date) { return std::isfinite(date.toUnix()); }

} // namespace

qsizetype ClipStore::indexOf(const QUuid &id) const
{
    const QList<Clip> &clips = m_snapshot.clips;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        if (clips.at(i).id == id)
            return i;
    }
    return -1;
}

bool ClipStore::saveChange()
{
    emit snapshotChanged(m_snapshot);
    return save();
}

ClipStore::InsertResult ClipStore::insert(Clip clip, bool deduplicate)
{
    InsertResult result;
    if (m_needsRecovery) {
        setError(kRecoverBeforeAddingMessage);
        return result;
    }

    // Whether the clip's identifier is already taken, learnt on the way when de-duplicating.
    std::optional<bool> idTaken;
    if (deduplicate) {
        const QList<Clip> &clips = m_snapshot.clips;
        bool taken = false;
        for (qsizetype i = 0; i < clips.size(); ++i) {
            taken = taken || clips.at(i).id == clip.id;
            if (!sameContent(clips.at(i), clip))
                continue;
            Clip stored = clips.at(i);
            stored.createdAt = Clock::now();
            stored.lastUsedAt = Clock::now();
            stored.modifiedAt = Clock::now();
            m_snapshot.clips.remove(i);
            m_snapshot.clips.prepend(std::move(stored));
            result.id = m_snapshot.clips.constFirst().id;
            result.deduplicated = true;
            result.saved = saveChange();
            return result;
        }
        idTaken = taken;
    }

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
    if (idTaken ? *idTaken : indexOf(clip.id) >= 0)
        clip.id = newUuid();
    const QUuid id = clip.id;
    m_snapshot.clips.prepend(std::move(clip));
    emit snapshotChanged(m_snapshot);
    prune(Clock::now());
    result.saved = save();
    // Pruning keeps the order, so a clip that survived it is still at the top. When protected
    // clips alone fill the history limit the new clip is pruned at once and is not stored.
    if (!m_snapshot.clips.isEmpty() && m_snapshot.clips.constFirst().id == id)
        result.id = id;
    return result;
}

bool ClipStore::update(Clip clip)
{
    if (m_needsRecovery)
        return false;
    const qsizetype i = indexOf(clip.id);
    if (i < 0)
        return false;
    const Clip &stored = m_snapshot.clips.at(i);
    if (stored.text != clip.text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    clip.useCount = stored.useCount;
    clip.lastUsedAt = stored.lastUsedAt;
    clip.modifiedAt = Clock::now();
    m_snapshot.clips[i] = std::move(clip);
    return saveChange();
}

bool ClipStore::update(const QUuid &id, const std::function<void(Clip &)> &edit)
{
    if (m_needsRecovery)
        return false;
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    Clip clip = m_snapshot.clips.at(i);
    edit(clip);
    clip.id = id;
    if (clip.text != m_snapshot.clips.at(i).text) {
        clip.richText.reset();
        clip.parts.reset();
    }
    clip.modifiedAt = Clock::now();
    m_snapshot.clips[i] = std::move(clip);
    return saveChange();
}

bool ClipStore::used(const QUuid &id) { return usedBatch({id}, Clock::now()); }

bool ClipStore::usedBatch(const QSet<QUuid> &ids, Date date)
{
    if (m_needsRecovery || ids.isEmpty() || !isFinite(date))
        return false;
    constexpr qint64 kMaxBeforeUse = std::numeric_limits<qint64>::max() - 1;
    LibrarySnapshot next = m_snapshot;
    bool marked = false;
    for (Clip &c : next.clips) {
        if (!ids.contains(c.id))
            continue;
        c.lastUsedAt = date;
        c.useCount = std::clamp<qint64>(c.useCount, 0, kMaxBeforeUse) + 1;
        c.modifiedAt = date;
        marked = true;
    }
    if (!marked)
        return false;
    setSnapshot(std::move(next));
    return save();
}

bool ClipStore::toggleFavorite(const QUuid &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    Clip &c = m_snapshot.clips[i];
    c.favorite = !c.favorite;
    c.modifiedAt = Clock::now();
    return saveChange();
}

bool ClipStore::togglePin(const QUuid &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    Clip &c = m_snapshot.clips[i];
    c.pinned = !c.pinned;
    c.modifiedAt = Clock::now();
    return saveChange();
}

bool ClipStore::move(const QSet<QUuid> &ids, const std::optional<QUuid> &collectionID,
                     const std::optional<QString> &column)
{
    if (m_needsRecovery)
        return false;
    const ClipCollection *target = nullptr;
    if (collectionID) {
        for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
            if (c.id == *collectionID) {
                target = &c;
                break;
            }
        }
        if (!target)
            return false;
    }
    QString chosen = QStringLiteral("Saved");
    if (target) {
        if (column && target->columns.contains(*column))
            chosen = *column;
        else if (!target->columns.isEmpty())
            chosen = target->columns.constFirst();
    }
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        if (!ids.contains(m_snapshot.clips.at(i).id))
            continue;
        Clip &c = m_snapshot.clips[i];
        c.collectionID = collectionID;
        c.column = chosen;
        c.modifiedAt = Clock::now();
    }
    return saveChange();
}

bool ClipStore::reorder(const QList<QUuid> &ids)
{
    if (m_needsRecovery)
        return false;
    QSet<QUuid> seen;
    seen.reserve(ids.size());
    double number = 0;
    for (const QUuid &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const qsizetype i = indexOf(id);
        if (i >= 0) {
            Clip &c = m_snapshot.clips[i];
            c.manualOrder = number;
            c.modifiedAt = Clock::now();
        }
        number += 1;
    }
    return saveChange();
}

bool ClipStore::addCollection(const QString &name)
{
    static constexpr qsizetype kMaxNameCharacters = 80;
    const QString clean = text::trimmed(name);
    if (clean.isEmpty() || text::graphemeCount(clean) > kMaxNameCharacters)
        return false;
    for (const ClipCollection &c : std::as_const(m_snapshot.collections)) {
        if (QString::compare(c.name, clean, Qt::CaseInsensitive) == 0)
            return false;
    }
    m_snapshot.collections.append(ClipCollection::create(clean));
    return saveChange();
}

bool ClipStore::removeCollection(const QUuid &id)
{
    if (!m_snapshot.collectionTombstones)
        m_snapshot.collectionTombstones = TombstoneMap();
    m_snapshot.collectionTombstones->insert(id, Clock::now());
    m_snapshot.collections.removeIf([&id](const ClipCollection &c) { return c.id == id; });
    for (qsizetype i = 0; i < m_snapshot.clips.size(); ++i) {
        if (m_snapshot.clips.at(i).collectionID != id)
            continue;
        Clip &c = m_snapshot.clips[i];
        c.collectionID.reset();
        c.modifiedAt = Clock::now();
    }
    for (SmartRule &rule : m_snapshot.rules) {
        if (rule.collectionID == id)
            rule.collectionID.reset();
    }
    return saveChange();
}

} // namespace ondrel
