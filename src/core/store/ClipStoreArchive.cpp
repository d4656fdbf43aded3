// Backup export and import: the store's side of the backup file.
#include "ClipStore.h"

#include "AtomicFile.h"
#include "BackgroundFileIO.h"
#include "archive/ArchivePreparation.h"
#include "archive/SecretText.h"
#include "util/Errors.h"

#include <QPointer>

#include <exception>

namespace ondrel {

namespace {

[[noreturn]] void refuseWhileRecovering() { throw FileError(FileError::Code::fileWriteNoPermission); }

// Merges a prepared import into the store and saves, without any suspension in between, so no
// other change can slip between the merge and its assignment. On failure the previous snapshot
// is published again and the promoted attachment folders go back into staging, unless the
// library file was replaced meanwhile: then it may list them, and they stay in Assets (the next
// successful save removes what no library file refers to).
void commitImport(ClipStore &store, PreparedLibraryImport &prepared, const CancellationToken &token)
{
    const LibrarySnapshot previous = store.snapshot();
    const std::optional<AtomicFile::Identity> fileBefore = AtomicFile::identityOf(store.libraryPath());
    bool assigned = false;
    try {
        token.throwIfCancelled();
        if (store.needsRecovery())
            refuseWhileRecovering();
        LibrarySnapshot merged = prepared.merged(previous);
        prepared.promote(store.directory());
        token.throwIfCancelled();
        if (store.needsRecovery())
            refuseWhileRecovering();
        assigned = true;
        store.setSnapshot(std::move(merged));
        if (!store.save())
            throw FileError(FileError::Code::fileWriteUnknown);
    } catch (...) {
        if (assigned)
            store.setSnapshot(previous);
        if (!assigned || AtomicFile::identityOf(store.libraryPath()) == fileBefore)
            prepared.rollback(store.directory());
        throw;
    }
    store.setToast(QStringLiteral("Imported ") + QString::number(prepared.library.clips.size()) +
                   QStringLiteral(" clips"));
}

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
        commitImport(*self, prepared, token);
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
