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

bool Pruning::prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed)
{
    bool changed = false;
    const Preferences &prefs = snapshot.preferences;

    // Retention, computed in double so a huge stored number of days cannot overflow.
    if (prefs.retentionDays > 0) {
        const double maxAge = double(prefs.retentionDays) * kSecondsPerDay;
        QList<bool> marked(snapshot.clips.size(), false);
        bool any = false;
        for (qsizetype i = 0; i < snapshot.clips.size(); ++i) {
            const Clip &c = snapshot.clips.at(i);
            if (!isProtected(c) && now.secondsSince(c.lastUsedAt) > maxAge) {
                marked[i] = true;
                any = true;
            }
        }
        if (any) {
            removeMarked(snapshot, marked, now, removed);
            changed = true;
        }
    }

    const qint64 limit = std::clamp(prefs.limit, kMinimumLimit, kMaximumLimit);
    if (!prefs.limitEnabled || snapshot.clips.size() <= limit)
        return changed;

    qint64 protectedCount = 0;
    for (const Clip &c : std::as_const(snapshot.clips))
        protectedCount += isProtected(c) ? 1 : 0;
    const qint64 keepUnprotected = std::max<qint64>(0, limit - protectedCount);
    QList<bool> marked(snapshot.clips.size(), false);
    qint64 seen = 0;
    bool any = false;
    for (qsizetype i = 0; i < snapshot.clips.size(); ++i) {
        if (isProtected(snapshot.clips.at(i)))
            continue;
        if (++seen > keepUnprotected) {
            marked[i] = true;
            any = true;
        }
    }
    if (any) {
        removeMarked(snapshot, marked, now, removed);
        changed = true;
    }
    return changed;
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
