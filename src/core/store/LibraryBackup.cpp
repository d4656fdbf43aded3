#include "LibraryBackup.h"

#include "ClipStore.h"
#include "LibraryWriter.h"
#include "io/AssetPaths.h"
#include "io/BackgroundFileIO.h"
#include "archive/ArchivePreparation.h"
#include "archive/SecretText.h"
#include "util/Errors.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <exception>

namespace ondrel {

namespace {

[[noreturn]] void refuseWhileRecovering() { throw FileError(FileError::Code::fileWriteNoPermission); }

} // namespace

QCoro::Task<void> LibraryBackup::exportTo(QString destination, std::optional<QString> password, CancellationToken token)
{
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    token.throwIfCancelled();
    if (m_store.needsRecovery())
        refuseWhileRecovering();

    // The backup holds the library as it is at this moment.
    QPointer<ClipStore> self(&m_store);
    QCoro::Task<QString> preparing =
        ArchivePreparation::exportedAsync(m_store.snapshot(), m_store.directory(), destination, secret->value(), token);
    secret.reset();
    const QString temporary = co_await preparing;

    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        if (!self)
            throw Cancelled();
        if (self->needsRecovery())
            refuseWhileRecovering();
        // Removes the temporary file itself when the rename fails.
        ArchivePreparation::moveIntoPlace(temporary, destination);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> removal = BackgroundFileIO::remove(temporary);
    co_await removal;
    std::rethrow_exception(failure);
}

// Merges a prepared import into the library in one published change, without any suspension
// between reading the library and replacing it, and waits for its write. On failure the
// imported clips and collections are taken out again and the promoted attachment folders go
// back into staging (no written library lists them).
QCoro::Task<void> LibraryBackup::commit(PreparedLibraryImport &prepared, CancellationToken token)
{
    ClipStore &store = m_store;
    token.throwIfCancelled();
    if (!store.mayEdit())
        refuseWhileRecovering();
    const QString directory = store.directory();
    const LibrarySnapshot previous = store.snapshot();
    LibrarySnapshot merged = prepared.merged(previous);
    QSet<QString> keys;
    for (const QString &entry : std::as_const(prepared.entryFolders))
        keys.insert(AssetPaths::kFolderName + u'/' + entry);
    const AssetHold hold = store.holdAssets(std::move(keys));
    prepared.promote(directory);
    try {
        token.throwIfCancelled();
        if (store.needsRecovery())
            refuseWhileRecovering();
    } catch (...) {
        prepared.rollback(directory);
        throw;
    }

    QSet<QUuid> addedClips;
    for (const Clip &c : merged.clips) {
        if (!store.clip(c.id))
            addedClips.insert(c.id);
    }
    QSet<QUuid> addedCollections;
    for (const ClipCollection &c : std::as_const(merged.collections))
        addedCollections.insert(c.id);
    for (const ClipCollection &c : std::as_const(previous.collections))
        addedCollections.remove(c.id);

    QPointer<ClipStore> self(&store);
    const EditResult replaced = store.replaceLibrary(std::move(merged));
    SaveTicket saving = replaced.saved;
    const bool saved = co_await saving;
    if (!self)
        throw Cancelled();
    if (saved) {
        store.setToast(QStringLiteral("Imported ") + QString::number(prepared.library.clips.size()) + QStringLiteral(" clips"));
        co_return;
    }

    LibraryChange undo = store.withdraw(addedClips);
    QList<ClipCollection> collections = store.snapshot().collections;
    collections.removeIf([&](const ClipCollection &c) { return addedCollections.contains(c.id); });
    store.setCollections(std::move(collections));
    undo.collections = !addedCollections.isEmpty();
    store.publishUnwritten(undo);
    prepared.rollback(directory);
    throw FileError(FileError::Code::fileWriteUnknown);
}

QCoro::Task<void> LibraryBackup::importFrom(QString source, std::optional<QString> password, CancellationToken token,
                                            std::function<QCoro::Task<void>()> afterPreparation)
{
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    token.throwIfCancelled();
    if (m_store.needsRecovery())
        refuseWhileRecovering();

    QPointer<ClipStore> self(&m_store);
    QCoro::Task<PreparedLibraryImport> preparing =
        ArchivePreparation::importedAsync(source, m_store.directory(), secret->value(), token);
    secret.reset();
    PreparedLibraryImport prepared = co_await preparing;

    std::exception_ptr failure;
    try {
        if (afterPreparation) {
            QCoro::Task<void> hook = afterPreparation();
            co_await hook;
        }
        // The backup side lives as long as its store.
        if (!self)
            throw Cancelled();
        QCoro::Task<void> committing = commit(prepared, token);
        co_await committing;
    } catch (...) {
        failure = std::current_exception();
    }
    // What is left in staging: nothing after a commit, everything after a failure.
    QCoro::Task<void> cleanup = prepared.cleanupAsync();
    co_await cleanup;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ondrel
