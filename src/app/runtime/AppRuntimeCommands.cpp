// The import and backup commands of the runtime.
#include "AppRuntime.h"
#include "RuntimeServices.h"

#include "archive/ArchivePreparation.h"
#include "archive/SecretText.h"
#include "pasteboard/DropPayload.h"
#include "store/LibraryBackup.h"
#include "transfer/LibraryTransferProgress.h"
#include "util/Errors.h"

#include <QPointer>

namespace ondrel {

namespace {

// Shows an operation's failure as the store's error, with the command's prefix.
std::function<void(const QString &)> reportFailure(QPointer<AppRuntime> runtime, QString prefix)
{
    // The runtime is looked up when the failure arrives, which may be long after the command
    // began; once it is gone the message is dropped.
    return [runtime, prefix = std::move(prefix)](const QString &description) {
        if (runtime)
            runtime->store().setError(prefix + description);
    };
}

std::function<void()> reportCancel(QPointer<AppRuntime> runtime, QString toast)
{
    // A cancelled operation is told as a passing toast, not as the store's error.
    return [runtime, toast = std::move(toast)] {
        if (runtime)
            runtime->store().setToast(toast);
    };
}

// Throws Cancelled once the runtime is gone or the panel was asked to stop.
void stopIfCancelled(const QPointer<AppRuntime> &runtime, const LibraryTransferProgress &progress)
{
    if (!runtime)
        throw Cancelled();
    progress.token().throwIfCancelled();
}

// Files go in one after the other, each awaited before the next starts. Stopping undoes nothing
// here, so files finished earlier stay in the library.
QCoro::Task<void> importFilesRun(QPointer<AppRuntime> runtime, QList<QUrl> files, LibraryTransferProgress &progress)
{
    // `progress` is a plain reference, which says nothing about whether the panel still exists
    // after a wait; this pointer turns null when it is deleted.
    QPointer<LibraryTransferProgress> panel(&progress);
    if (files.isEmpty()) {
        runtime->store().setToast(QStringLiteral("No files imported"));
        co_return;
    }
    const qsizetype total = files.size();
    int imported = 0;
    for (qsizetype i = 0; i < total; ++i) {
        stopIfCancelled(runtime, progress);
        progress.setStatus(QStringLiteral("File %1 of %2").arg(i + 1).arg(total));
        // The import reserves this file's Multi-Clip slot and completes it, filled or dropped.
        QCoro::Task<bool> importing = runtime->clipboard().importFileAsync(
            files.at(i), QString(DropPayload::kFileSource), QString(DropPayload::kFileSourceBundleID), false,
            std::nullopt, false, {}, progress.token());
        const bool saved = co_await importing;
        // Checked before the next round touches `progress` or the toast touches the runtime.
        if (!runtime || !panel)
            throw Cancelled();
        // A file that was not saved is left out of the count and does not stop the others: 3 files
        // with 1 unsaved give "Imported 2 files".
        if (saved)
            ++imported;
    }
    runtime->store().setToast(imported < 1 ? QStringLiteral("No files imported")
                                           : QStringLiteral("Imported %1 files").arg(imported));
}

// The dialogs are held by shared pointer so that they last through the waits, even if the runtime
// goes away meanwhile.
QCoro::Task<void> importFilesCommand(QPointer<AppRuntime> runtime, std::shared_ptr<RuntimeDialogs> dialogs)
{
    QCoro::Task<std::optional<QList<QUrl>>> choosing = dialogs->chooseFiles();
    const std::optional<QList<QUrl>> files = co_await choosing;
    // No value ends the command silently, while an empty list goes on and gets the "No files
    // imported" toast.
    if (!runtime || !files)
        co_return;
    // Too many files refuse the whole selection instead of importing the first ones; exactly the
    // limit is accepted.
    if (files->size() > AppRuntime::kMaxImportedFiles) {
        runtime->store().setError(QStringLiteral("Import up to 200 files at a time."));
        co_return;
    }
    LibraryTransferProgress::start(
        QStringLiteral("Import files"), reportCancel(runtime, QStringLiteral("Import cancelled · completed files kept")),
        reportFailure(runtime, QStringLiteral("Import failed. ")),
        [runtime, files = *files](LibraryTransferProgress &progress) {
            // The list is passed by value, so the coroutine owns its copy and does not depend on
            // this function object staying alive.
            return importFilesRun(runtime, files, progress);
        },
        dialogs->panelOwner());
}

QCoro::Task<void> exportRun(QPointer<AppRuntime> runtime, QString destination, std::optional<QString> password,
                            LibraryTransferProgress &progress)
{
    // Read now because the password is moved away below, and the closing toast still needs to
    // know.
    const bool encrypted = password.has_value();
    progress.setStatus(encrypted ? QStringLiteral("Encrypting backup…") : QStringLiteral("Preparing backup…"));
    stopIfCancelled(runtime, progress);
    QCoro::Task<void> exporting =
        runtime->store().backup().exportTo(std::move(destination), std::move(password), progress.token());
    co_await exporting;
    // The backup is already complete here, so a missing runtime only means there is nobody to show
    // the toast; it is not a cancellation.
    if (!runtime)
        co_return;
    runtime->store().setToast(encrypted ? QStringLiteral("Encrypted library exported")
                                        : QStringLiteral("Library exported"));
}

// Everything is asked before the progress panel opens: the form, then the password if encrypted,
// then the destination. Giving up at any question ends the command without a message.
QCoro::Task<void> exportCommand(QPointer<AppRuntime> runtime, std::shared_ptr<RuntimeDialogs> dialogs)
{
    // The runtime is used unchecked here because nothing has been awaited yet: a QCoro task runs
    // at once, inside the caller's call, until its first wait.
    if (runtime->store().needsRecovery()) {
        runtime->store().setError(QStringLiteral("Recover your library in Settings before exporting a backup."));
        co_return;
    }
    QCoro::Task<RuntimeDialogs::BackupForm> asking = dialogs->chooseBackupForm();
    const RuntimeDialogs::BackupForm form = co_await asking;
    if (!runtime || form == RuntimeDialogs::BackupForm::cancelled)
        co_return;
    std::optional<QString> password;
    if (form == RuntimeDialogs::BackupForm::encrypted) {
        QCoro::Task<std::optional<QString>> prompting = dialogs->backupPassword(true);
        password = co_await prompting;
        if (!runtime || !password)
            co_return;
    }
    const bool encrypted = password.has_value();
    QCoro::Task<std::optional<QUrl>> choosing = dialogs->chooseBackupDestination(
        encrypted ? QStringLiteral("Ondrel-encrypted.ondrel") : QStringLiteral("Ondrel-library.ondrel"),
        encrypted ? QStringLiteral("Includes saved clips and attachments, protected with your password.")
                  : QStringLiteral("Includes saved clips and attachments. This backup is not encrypted; store it privately."));
    const std::optional<QUrl> destination = co_await choosing;
    // A destination that is not a local file counts as none, since the export writes to a path.
    // The password goes no further on this way out, so it is wiped here.
    if (!runtime || !destination || !destination->isLocalFile()) {
        if (password)
            SecretText::wipe(*password);
        co_return;
    }
    // The password moves into the operation and from there into the store, which wipes it.
    auto secret = std::make_shared<std::optional<QString>>(std::move(password));
    LibraryTransferProgress::start(QStringLiteral("Export library"), reportCancel(runtime, QStringLiteral("Export cancelled")),
                                   reportFailure(runtime, QStringLiteral("Export failed. ")),
                                   [runtime, path = destination->toLocalFile(), secret](LibraryTransferProgress &progress) {
                                       // Copies of this function share one password through the
                                       // pointer. Taking it leaves none behind, so the function
                                       // does not hold it while the export runs.
                                       return exportRun(runtime, path, std::exchange(*secret, std::nullopt), progress);
                                   },
                                   dialogs->panelOwner());
}

// Here the password is asked with the panel already open, because only reading the chosen file
// tells whether one is needed.
QCoro::Task<void> importRun(QPointer<AppRuntime> runtime, std::shared_ptr<RuntimeDialogs> dialogs, QString source,
                            LibraryTransferProgress &progress)
{
    QPointer<LibraryTransferProgress> panel(&progress);
    // The coroutine's own token, so cancellation can be tested without going through `progress`
    // after a wait.
    const CancellationToken token = progress.token();
    QCoro::Task<bool> sniffing = ArchivePreparation::needsPasswordAsync(source, token);
    const bool sealed = co_await sniffing;
    if (!runtime || !panel)
        throw Cancelled();
    token.throwIfCancelled();
    std::optional<QString> password;
    if (sealed) {
        QCoro::Task<std::optional<QString>> prompting = dialogs->backupPassword(false);
        password = co_await prompting;
        // Tested before the runtime and the panel: without a password there is nothing to wipe,
        // and declining is not reported as a cancellation.
        if (!password)
            co_return; // declined: the panel closes without a message
        if (!runtime || !panel) {
            SecretText::wipe(*password);
            throw Cancelled();
        }
        // Asked instead of calling throwIfCancelled(), which would leave before the password is
        // wiped.
        if (token.isCancelled()) {
            SecretText::wipe(*password);
            throw Cancelled();
        }
    }
    progress.setStatus(sealed ? QStringLiteral("Unlocking and importing…") : QStringLiteral("Importing…"));
    // For a file that is not sealed the password is still empty. An error thrown by the import
    // leaves this coroutine for the panel that runs it.
    QCoro::Task<void> importing = runtime->store().backup().importFrom(std::move(source), std::move(password), token);
    co_await importing;
}

QCoro::Task<void> importCommand(QPointer<AppRuntime> runtime, std::shared_ptr<RuntimeDialogs> dialogs)
{
    QCoro::Task<std::optional<QUrl>> choosing = dialogs->chooseBackup(QStringLiteral(
        "Adds clips and attachments. Existing clips and settings are preserved. Imported reminders and inline "
        "triggers remain off."));
    const std::optional<QUrl> source = co_await choosing;
    if (!runtime || !source || !source->isLocalFile())
        co_return;
    // The dialogs go into the operation as well, since it may have to ask for the password later.
    LibraryTransferProgress::start(QStringLiteral("Import library"), reportCancel(runtime, QStringLiteral("Import cancelled")),
                                   reportFailure(runtime, QStringLiteral("Import failed. ")),
                                   [runtime, dialogs, path = source->toLocalFile()](LibraryTransferProgress &progress) {
                                       return importRun(runtime, dialogs, path, progress);
                                   },
                                   dialogs->panelOwner());
}

} // namespace

// Does nothing, without a message, while the library needs recovery; the export command shows an
// error in that case.
void AppRuntime::importFiles()
{
    if (m_store->needsRecovery())
        return;
    // The task is dropped on purpose: the coroutine goes on by itself, and this call returns at
    // its first wait.
    importFilesCommand(QPointer<AppRuntime>(this), m_dialogs);
}

void AppRuntime::exportLibrary()
{
    exportCommand(QPointer<AppRuntime>(this), m_dialogs);
}

void AppRuntime::importLibrary()
{
    importCommand(QPointer<AppRuntime>(this), m_dialogs);
}

} // namespace ondrel
