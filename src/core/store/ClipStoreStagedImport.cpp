// Attachments: the commit of a staged attachment with its clip.
#include "ClipStore.h"

#include "io/AssetPaths.h"
#include "LibraryWriter.h"
#include "PreparedAsset.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QCoro/QCoroFuture>

#include <QPointer>

namespace ondrel {

QCoro::Task<ClipStore::CommitResult> ClipStore::commit(PreparedAsset asset, Clip clip, std::function<bool()> authorized,
                                            CancellationToken token)
{
    // A missing test means the caller has nothing to ask again.
    const auto allowed = [this, &authorized] { return !m_needsRecovery && mayChange() && (!authorized || authorized()); };
    token.throwIfCancelled();
    if (!allowed())
        throw FileError(FileError::Code::fileWriteNoPermission);

    QPointer<ClipStore> self(this);
    const QString folderKey = AssetPaths::folderKey(asset.relativePath);
    // The folder is in Assets before any written library refers to it: a write running now
    // must not take it for an orphan.
    AssetHold hold(m_heldAssets, {folderKey});
    std::optional<InsertResult> inserted;
    std::exception_ptr failure;
    try {
        asset.promote(m_directory);
        token.throwIfCancelled();
        if (!allowed())
            throw FileError(FileError::Code::fileWriteNoPermission);
        clip.assetPaths = {asset.relativePath};
        clip.fingerprint = asset.fingerprint;
        inserted = insert(std::move(clip), true);
        // Pruned at once: the library does not hold it.
        if (!inserted->id)
            throw FileError(FileError::Code::fileWriteUnknown);
        // An equal clip moved to the top keeps its own attachment: this copy is not needed.
        if (inserted->deduplicated)
            asset.rollback(m_directory);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        SaveTicket saving = inserted->saved;
        const bool saved = co_await saving;
        if (!self)
            throw Cancelled();
        if (saved)
            co_return CommitResult{*inserted->id, inserted->deduplicated};
        failure = std::make_exception_ptr(FileError(FileError::Code::fileWriteUnknown));
        // Not written: the new clip leaves the library again (a de-duplicated clip was there
        // before and stays).
        if (!inserted->deduplicated) {
            const qsizetype i = indexOf(*inserted->id);
            if (i >= 0 && m_snapshot.clips.at(i).assetPaths == QStringList{asset.relativePath}) {
                indexRemove(*inserted->id);
                m_snapshot.clips.removeAt(i);
                LibraryChange change;
                change.removed.append(*inserted->id);
                publish(change);
            }
        }
    }
    // No written library lists the folder (the write failed, or the clip never stayed): it goes
    // back to staging for the caller's cleanup.
    asset.rollback(m_directory);
    std::rethrow_exception(failure);
}

} // namespace ondrel
