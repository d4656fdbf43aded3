#pragma once

#include "CloudSyncReport.h"
#include "model/Models.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QString>

#include <memory>

namespace ondrel {

class AssetHold;
class ClipStore;

// The store's side of a sync download: what arrived joins the library by identifier, as one
// change and one write, at a cost of the items that arrived. Lives for one download.
class IncomingChanges final {
public:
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
    // compare their sync dates. Publishes once and waits for the write. Throws
    // CloudSyncStopped when `authorized` says no (before anything changed, or right after the
    // change, which is then taken back), and CloudSyncIssue when the write fails or the library
    // needs recovery: only what this merge changed is taken back.
    QCoro::Task<void> apply(LibrarySnapshot incoming, CloudAuthorization authorized);

private:
    struct Undo;
    void takeBack(const Undo &undo, bool written);

    ClipStore &m_store;
    std::vector<std::unique_ptr<AssetHold>> m_holds;
};

} // namespace ondrel
