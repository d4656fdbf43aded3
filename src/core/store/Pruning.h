#pragma once

#include "model/Models.h"
#include "util/Date.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace ondrel {

// The housekeeping rules of the library: which clips pruning may remove, and which attachment
// folders are still referred to.
class Pruning {
public:
    static constexpr qint64 kMinimumLimit = 50;
    static constexpr qint64 kMaximumLimit = 50000;
    static constexpr double kSecondsPerDay = 86400.0;

    // Favourite, pinned, with a valid inline trigger, with an enabled own shortcut, or in a
    // collection: never pruned.
    static bool isProtected(const Clip &clip);

    // Removes clips older than the retention period (by last use) and, with the history limit
    // on, the unprotected clips beyond it, lowest in library order first; records a tombstone
    // valued `now` for each. Returns whether anything changed; the removed identifiers are added
    // to `removed` when given. Never touches the snapshot's list when nothing is removed.
    static bool prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed = nullptr);

    // The clips' attachment paths, clip by clip: its own paths, then those of each of its parts.
    static QStringList reachablePaths(const QList<Clip> &clips);
    static QStringList reachablePaths(const ClipList &clips);
    // Adds the folder keys ("Assets/<folder>") of the clips' reachable paths to `keys`.
    static void addFolderKeys(const QList<Clip> &clips, QSet<QString> &keys);
    static void addFolderKeys(const ClipList &clips, QSet<QString> &keys);
};

} // namespace ondrel
