#pragma once

#include "CloudSyncReport.h"
#include "model/Models.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace ondrel {

class AssetHold;
class ClipStore;

// The store's side of a sync download: what arrived joins the library by identifier, at a cost
// of the items that arrived. The decisions and the new clip records (with their content keys)
// are made on a worker from a snapshot; the main thread then applies them a few hundred clips
// at a time, each step one published change, and returns to its event loop between steps. Each
// step decides again for a clip that changed meanwhile, so an edit made during the download
// wins. Lives for one download.
class IncomingChanges final {
public:
    // The most clips one step applies, and about the most main-thread time it takes.
    static constexpr qsizetype kClipsPerStep = 512;
    static constexpr int kStepBudgetMs = 4;

    explicit IncomingChanges(ClipStore &store);
    ~IncomingChanges();

    // Waits for the write of every change made so far, when any is unwritten. True when the
    // library folder holds the library as it is (nothing was unwritten, or the write
    // succeeded); false while the library needs recovery or when the write failed.
    QCoro::Task<bool> writeUnwritten();

    // Keeps these attachment folders ("Assets/<UUID>") from the orphan cleanup of every write
    // until this object goes away: attachments placed for clips that join the library later.
    void holdFolders(const QSet<QString> &folderKeys);

    // Merges `incoming` (clips, collections and both kinds of tombstones) into the current
    // library: the later change wins per clip, a deletion beats an older edit, collections
    // compare their sync dates. Collections join in the first step, then the deletions with the
    // clips they remove a few hundred a step, then the clips, each where the creation-date order
    // (newest first) puts it; waits for the writes. Throws CloudSyncStopped when `authorized` says no
    // (before anything changed, or between steps: what changed is then taken back), and
    // CloudSyncIssue when a write fails or the library needs recovery: only what this merge
    // changed is taken back.
    QCoro::Task<void> apply(LibrarySnapshot incoming, CloudAuthorization authorized);

    // At most this many clips a step (tests make it small to see many steps).
    void setClipsPerStep(qsizetype clips) { m_clipsPerStep = std::max<qsizetype>(clips, 1); }

private:
    struct Undo;
    struct Prepared;
    static Prepared prepare(const LibrarySnapshot &base, const LibrarySnapshot &incoming);
    void takeBack(const Undo &undo, bool written);

    ClipStore &m_store;
    std::vector<std::unique_ptr<AssetHold>> m_holds;
    qsizetype m_clipsPerStep = kClipsPerStep;
};

} // namespace ondrel
