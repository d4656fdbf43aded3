// Backup export and import: the store's side of the backup file.
#include "ClipStore.h"

#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "LibraryWriter.h"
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

QCoro::Task<void> ClipStore::exportLibraryAsync(QString destination, std::optional<QString> password,
                                                CancellationToken token)
{
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    token.throwIfCancelled();
    if (m_needsRecovery)
        refuseWhileRecovering();

    // The backup holds the library as it is at this moment.
    QPointer<ClipStore> self(this);
    QCoro::Task<QString> preparing =
        ArchivePreparation::exportedAsync(m_snapshot, m_directory, destination, secret->value(), token);
    secret.reset();
    const QString temporary = co_await preparing;

    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        if (!self)
            throw Cancelled();
        if (self->m_needsRecovery)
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
QCoro::Task<void> ClipStore::commitImport(PreparedLibraryImport &prepared, CancellationToken token)
{
    token.throwIfCancelled();
    if (m_needsRecovery || !mayChange())
        refuseWhileRecovering();
    const LibrarySnapshot previous = m_snapshot;
    LibrarySnapshot merged = prepared.merged(previous);
    QSet<QString> keys;
    for (const QString &entry : std::as_const(prepared.entryFolders))
        keys.insert(AssetPaths::kFolderName + u'/' + entry);
    AssetHold hold(m_heldAssets, keys);
    prepared.promote(m_directory);
    try {
        token.throwIfCancelled();
        if (m_needsRecovery)
            refuseWhileRecovering();
    } catch (...) {
        prepared.rollback(m_directory);
        throw;
    }

    QSet<QUuid> addedClips;
    for (const Clip &c : merged.clips) {
        if (!m_byId.contains(c.id))
            addedClips.insert(c.id);
    }
    QSet<QUuid> addedCollections;
    for (const ClipCollection &c : std::as_const(merged.collections))
        addedCollections.insert(c.id);
    for (const ClipCollection &c : std::as_const(previous.collections))
        addedCollections.remove(c.id);

    QPointer<ClipStore> self(this);
    const EditResult replaced = replaceLibrary(std::move(merged));
    SaveTicket saving = replaced.saved;
    const bool saved = co_await saving;
    if (!self)
        throw Cancelled();
    if (saved) {
        setToast(QStringLiteral("Imported ") + QString::number(prepared.library.clips.size()) + QStringLiteral(" clips"));
        co_return;
    }

    LibraryChange undo;
    QList<ClipRef> kept;
    kept.reserve(m_snapshot.clips.size());
    for (const ClipRef &ref : m_snapshot.clips.refs()) {
        if (addedClips.contains(ref->id)) {
            indexRemove(ref->id);
            undo.removed.append(ref->id);
        } else {
            kept.append(ref);
        }
    }
    m_snapshot.clips = ClipList(std::move(kept));
    m_snapshot.collections.removeIf([&](const ClipCollection &c) { return addedCollections.contains(c.id); });
    undo.collections = !addedCollections.isEmpty();
    publishUnwritten(undo);
    prepared.rollback(m_directory);
    throw FileError(FileError::Code::fileWriteUnknown);
}

QCoro::Task<void> ClipStore::importLibraryAsync(QString source, std::optional<QString> password,
                                                CancellationToken token,
                                                std::function<QCoro::Task<void>()> afterPreparation)
{
    std::shared_ptr<const SecretText> secret = SecretText::take(password);
    token.throwIfCancelled();
    if (m_needsRecovery)
        refuseWhileRecovering();

    QPointer<ClipStore> self(this);
    QCoro::Task<PreparedLibraryImport> preparing =
        ArchivePreparation::importedAsync(source, m_directory, secret->value(), token);
    secret.reset();
    PreparedLibraryImport prepared = co_await preparing;

    std::exception_ptr failure;
    try {
        if (afterPreparation) {
            QCoro::Task<void> hook = afterPreparation();
            co_await hook;
        }
        if (!self)
            throw Cancelled();
        QCoro::Task<void> committing = self->commitImport(prepared, token);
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
