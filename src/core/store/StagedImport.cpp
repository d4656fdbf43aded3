#include "StagedImport.h"

#include "ClipStore.h"
#include "io/AssetPaths.h"
#include "LibraryWriter.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QCoro/QCoroFuture>

#include <QPointer>

namespace ondrel {

QCoro::Task<StagedImport::Result> StagedImport::commit(PreparedAsset asset, Clip clip, std::function<bool()> authorized,
                                                      CancellationToken token, bool deduplicate)
{
    ClipStore &store = m_store;
    // A missing test means the caller has nothing to ask again.
    const auto allowed = [&store, &authorized] { return store.mayEdit() && (!authorized || authorized()); };
    token.throwIfCancelled();
    if (!allowed())
        throw FileError(FileError::Code::fileWriteNoPermission);

    QPointer<ClipStore> self(&store);
    const QString directory = store.directory();
    // The folder is in Assets before any written library refers to it: a write running now
    // must not take it for an orphan.
    const AssetHold hold = store.holdAssets({AssetPaths::folderKey(asset.relativePath)});
    std::optional<ClipStore::InsertResult> inserted;
    std::exception_ptr failure;
    try {
        asset.promote(directory);
        token.throwIfCancelled();
        if (!allowed())
            throw FileError(FileError::Code::fileWriteNoPermission);
        clip.assetPaths = {asset.relativePath};
        clip.fingerprint = asset.fingerprint;
        inserted = store.insert(std::move(clip), deduplicate);
        // Pruned at once: the library does not hold it.
        if (!inserted->id)
            throw FileError(FileError::Code::fileWriteUnknown);
        // An equal clip moved to the top keeps its own attachment: this copy is not needed.
        if (inserted->deduplicated)
            asset.rollback(directory);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        SaveTicket saving = inserted->saved;
        const bool saved = co_await saving;
        if (!self)
            throw Cancelled();
        if (saved)
            co_return Result{*inserted->id, inserted->deduplicated};
        failure = std::make_exception_ptr(FileError(FileError::Code::fileWriteUnknown));
        // Not written: the new clip leaves the library again (a de-duplicated clip was there
        // before and stays).
        if (!inserted->deduplicated) {
            const Clip *stored = store.clip(*inserted->id);
            if (stored && stored->assetPaths == QStringList{asset.relativePath})
                store.publish(store.withdraw({*inserted->id}));
        }
    }
    // No written library lists the folder (the write failed, or the clip never stayed): it goes
    // back to staging for the caller's cleanup.
    asset.rollback(directory);
    std::rethrow_exception(failure);
}

} // namespace ondrel
