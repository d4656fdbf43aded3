#include "Pruning.h"

#include "io/AssetPaths.h"
#include "logic/ClipLogic.h"
#include "util/Text.h"

#include <algorithm>

namespace ondrel {

namespace {

// Removes the marked clips (keeping the order of the others) and tombstones them with `now`.
void removeMarked(LibrarySnapshot &snapshot, const QList<bool> &marked, Date now, QList<QUuid> *removed)
{
    QList<ClipRef> kept;
    kept.reserve(snapshot.clips.size());
    for (qsizetype i = 0; i < snapshot.clips.size(); ++i) {
        if (marked.at(i)) {
            snapshot.tombstones.insert(snapshot.clips.at(i).id, now);
            if (removed)
                removed->append(snapshot.clips.at(i).id);
        } else {
            kept.append(snapshot.clips.ref(i));
        }
    }
    snapshot.clips = ClipList(std::move(kept));
}

// Removes the clips at the positions (ascending) the same way: a few one by one (those at the
// bottom of the library move only what lies below them), more in one pass.
void removeAt(LibrarySnapshot &snapshot, const QList<qsizetype> &positions, Date now, QList<QUuid> *removed)
{
    constexpr qsizetype kOneByOne = 32;
    if (positions.size() > kOneByOne) {
        QList<bool> marked(snapshot.clips.size(), false);
        for (const qsizetype i : positions)
            marked[i] = true;
        removeMarked(snapshot, marked, now, removed);
        return;
    }
    for (const qsizetype i : positions) {
        const QUuid id = snapshot.clips.at(i).id;
        snapshot.tombstones.insert(id, now);
        if (removed)
            removed->append(id);
    }
    for (auto i = positions.crbegin(); i != positions.crend(); ++i)
        snapshot.clips.removeAt(*i);
}

template <typename List>
QStringList pathsOf(const List &clips)
{
    QStringList paths;
    for (const Clip &c : clips) {
        paths += c.assetPaths;
        if (c.parts) {
            for (const CombinedPart &p : *c.parts)
                paths += p.assetPaths;
        }
    }
    return paths;
}

} // namespace

bool Pruning::isProtected(const Clip &clip)
{
    return clip.favorite || clip.pinned || (!clip.trigger.isEmpty() && ClipLogic::validTrigger(clip.trigger))
           || (clip.customShortcut && clip.customShortcut->enabled) || clip.collectionID.has_value();
}

void PruningTally::add(const Clip &clip)
{
    if (Pruning::isProtected(clip)) {
        ++protectedClips;
        return;
    }
    // (A date that is not a number is never due, and stays out.)
    if (clip.lastUsedAt < oldestUse)
        oldestUse = clip.lastUsedAt;
}

void PruningTally::remove(const Clip &clip)
{
    if (Pruning::isProtected(clip))
        --protectedClips;
}

PruningTally PruningTally::of(const ClipList &clips)
{
    PruningTally tally;
    for (const Clip &c : clips)
        tally.add(c);
    return tally;
}

bool Pruning::prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed)
{
    PruningTally tally = PruningTally::of(snapshot.clips);
    return prune(snapshot, now, removed, tally);
}

bool Pruning::prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed, PruningTally &tally)
{
    bool changed = false;
    const Preferences &prefs = snapshot.preferences;

    // Retention, computed in double so a huge stored number of days cannot overflow. No
    // unprotected clip was last used before the tally's bound: while the bound is not past the
    // period, no clip is.
    if (prefs.retentionDays > 0) {
        const double maxAge = double(prefs.retentionDays) * kSecondsPerDay;
        if (now.secondsSince(tally.oldestUse) > maxAge) {
            QList<bool> marked(snapshot.clips.size(), false);
            bool any = false;
            PruningTally kept;
            for (qsizetype i = 0; i < snapshot.clips.size(); ++i) {
                const Clip &c = snapshot.clips.at(i);
                if (isProtected(c))
                    continue;
                if (now.secondsSince(c.lastUsedAt) > maxAge) {
                    marked[i] = true;
                    any = true;
                } else {
                    kept.add(c);
                }
            }
            tally.oldestUse = kept.oldestUse;
            if (any) {
                removeMarked(snapshot, marked, now, removed);
                changed = true;
            }
        }
    }

    // The history limit: the unprotected clips beyond what the protected ones leave of it, found
    // from the bottom of the library up.
    const qint64 limit = std::clamp(prefs.limit, kMinimumLimit, kMaximumLimit);
    const qsizetype size = snapshot.clips.size();
    if (!prefs.limitEnabled || size <= limit)
        return changed;
    const qint64 keepUnprotected = std::max<qint64>(0, limit - tally.protectedClips);
    const qint64 excess = (size - tally.protectedClips) - keepUnprotected;
    if (excess <= 0)
        return changed;
    QList<qsizetype> positions;
    for (qsizetype i = size - 1; i >= 0 && positions.size() < excess; --i) {
        if (!isProtected(snapshot.clips.at(i)))
            positions.prepend(i);
    }
    if (positions.isEmpty())
        return changed;
    removeAt(snapshot, positions, now, removed);
    return true;
}

QStringList Pruning::reachablePaths(const QList<Clip> &clips) { return pathsOf(clips); }
QStringList Pruning::reachablePaths(const ClipList &clips) { return pathsOf(clips); }

void Pruning::addFolderKeys(const QList<Clip> &clips, QSet<QString> &keys)
{
    for (const QString &path : reachablePaths(clips))
        keys.insert(AssetPaths::folderKey(path));
}

void Pruning::addFolderKeys(const ClipList &clips, QSet<QString> &keys)
{
    for (const QString &path : reachablePaths(clips))
        keys.insert(AssetPaths::folderKey(path));
}

} // namespace ondrel
