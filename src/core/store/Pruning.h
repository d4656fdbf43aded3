#pragma once

#include "model/Models.h"
#include "util/Date.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>

namespace ondrel {

// What pruning needs to know of a library without a pass over it, kept by the library's owner
// with every record that joins or leaves it (`add`, `remove`; an edit is both): how many clips
// are protected, and a date no later than the last use of any unprotected clip. A clip that
// leaves, or is used again, leaves that date where it was: it stays a lower bound, so pruning
// by age walks the library only once the bound says a clip may be due, and makes it exact then.
struct PruningTally {
    qint64 protectedClips = 0;
    Date oldestUse = Date(std::numeric_limits<double>::infinity());

    void add(const Clip &clip);
    void remove(const Clip &clip);
    static PruningTally of(const ClipList &clips);
};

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
    // to `removed`, in library order, when given. Never touches the snapshot's list when nothing
    // is removed.
    static bool prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed = nullptr);
    // The same with the library's tally (kept by its owner, see PruningTally): nothing is walked
    // unless a clip is due, and then only as far as the due clips are. Its bound is made exact
    // when age is checked clip by clip; the owner removes the pruned clips from it as usual.
    static bool prune(LibrarySnapshot &snapshot, Date now, QList<QUuid> *removed, PruningTally &tally);

    // The clips' attachment paths, clip by clip: its own paths, then those of each of its parts.
    static QStringList reachablePaths(const QList<Clip> &clips);
    static QStringList reachablePaths(const ClipList &clips);
    // Adds the folder keys ("Assets/<folder>") of the clips' reachable paths to `keys`.
    static void addFolderKeys(const QList<Clip> &clips, QSet<QString> &keys);
    static void addFolderKeys(const ClipList &clips, QSet<QString> &keys);
};

} // namespace ondrel
