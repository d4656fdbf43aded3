/*
 * Three menu commands and drops on the windows end up as coroutines on the main thread that nobody
 * awaits. Since the service can be destroyed while one is suspended, each carries a QPointer to it
 * and tests that before using the service again. A command coroutine asks its questions first,
 * then gives LibraryTransferProgress::start a run coroutine with callbacks for cancel and failure;
 * the run stops by throwing Cancelled or an error. Drops have no panel: dropped() judges each item
 * at once and passes file and text imports to runLater(), which catches their errors itself.
 */
#include "TransferService.h"

#include "LibraryTransferProgress.h"
#include "TransferDialogs.h"
#include "archive/ArchivePreparation.h"
#include "archive/SecretText.h"
#include "clipboard/ClipboardService.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "store/LibraryBackup.h"
#include "util/Errors.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace ondrel {

namespace {

// Runs a drop import by itself on the main thread; an error other than cancellation goes to the
// store's error line with the given prefix.
template <typename Start>
void runLater(QPointer<TransferService> service, QString prefix, Start start)
{
    // The zero timer lets the drop event return before the work starts. With the service as its
    // context, the timer never fires once the service is destroyed. The lambda is mutable so that
    // the prefix and the start function can be moved on.
    QTimer::singleShot(0, service, [service, prefix = std::move(prefix), start = std::move(start)]() mutable {
        if (!service)
            return;
        // This coroutine lambda captures nothing and takes its values as parameters, because
        // parameters are kept in the coroutine frame. Captures would live in the lambda object, a
        // temporary that is gone after the first suspension.
        [](QPointer<TransferService> service, QString prefix, Start start) -> QCoro::Task<void> {
            try {
                // The bool result is dropped: an import that ends in false without throwing sets
                // no error here.
                QCoro::Task<bool> work = start(*service);
                co_await work;
            } catch (const Cancelled &) {
            } catch (const std::exception &e) {
                // The service may have gone during the await, and the store is reached only
                // through it.
                if (!service)
                    co_return;
                // The program's own errors carry their text as a QString; other exceptions give
                // only what(), whose bytes are read in the local encoding.
                const auto *own = dynamic_cast<const Error *>(&e);
                service->store().setError(prefix + (own ? own->description() : QString::fromLocal8Bit(e.what())));
            }
        }(service, std::move(prefix), std::move(start));
    });
}

// Shows an operation's failure as the store's error, with the command's prefix.
std::function<void(const QString &)> reportFailure(QPointer<TransferService> service, QString prefix)
{
    // The callback holds a weak pointer, so a panel that calls it after the service is gone
    // changes nothing.
    return [service, prefix = std::move(prefix)](const QString &description) {
        if (service)
            service->store().setError(prefix + description);
    };
}

// Puts the toast on the store when the user cancels; like reportFailure(), it does nothing once
// the service is gone.
std::function<void()> reportCancel(QPointer<TransferService> service, QString toast)
{
    return [service, toast = std::move(toast)] {
        if (service)
            service->store().setToast(toast);
    };
}

// Throws Cancelled once the service is gone or the panel was asked to stop.
void stopIfCancelled(const QPointer<TransferService> &service, const LibraryTransferProgress &progress)
{
    if (!service)
        throw Cancelled();
    progress.token().throwIfCancelled();
}

// Imports one file after the other, awaiting each before the next starts, so a cancel or an error
// ends the loop and leaves the earlier imports alone. The toast counts just the files whose import
// gave true: of three files with one false, it says "Imported 2 files".
QCoro::Task<void> importFilesRun(QPointer<TransferService> service, QList<QUrl> files, LibraryTransferProgress &progress)
{
    // `progress` is a plain reference and can't tell whether the panel was destroyed during a
    // suspension; this pointer can.
    QPointer<LibraryTransferProgress> panel(&progress);
    if (files.isEmpty()) {
        service->store().setToast(QStringLiteral("No files imported"));
        co_return;
    }
    const qsizetype total = files.size();
    int imported = 0;
    for (qsizetype i = 0; i < total; ++i) {
        stopIfCancelled(service, progress);
        // The index starts at 0 and the text at 1: the first of three files shows as "File 1 of
        // 3".
        progress.setStatus(QStringLiteral("File %1 of %2").arg(i + 1).arg(total));
        // The import reserves this file's Multi-Clip slot and completes it, filled or dropped.
        QCoro::Task<bool> importing = service->clipboard().importFileAsync(
            files.at(i), QString(DropPayload::kFileSource), QString(DropPayload::kFileSourceBundleID), false,
            std::nullopt, false, {}, progress.token());
        const bool saved = co_await importing;
        // Both are tested right after the await, since the next round uses the panel and the final
        // toast uses the service.
        if (!service || !panel)
            throw Cancelled();
        if (saved)
            ++imported;
    }
    service->store().setToast(imported < 1 ? QStringLiteral("No files imported")
                                           : QStringLiteral("Imported %1 files").arg(imported));
}

// The dialogs come as a shared pointer by value, so the coroutine frame keeps them alive while the
// chooser is open, even when the service goes away.
QCoro::Task<void> importFilesCommand(QPointer<TransferService> service, std::shared_ptr<CommandDialogs> dialogs)
{
    QCoro::Task<std::optional<QList<QUrl>>> choosing = dialogs->chooseFiles();
    const std::optional<QList<QUrl>> files = co_await choosing;
    // No value means the chooser was dismissed, which ends the command silently. An empty list
    // goes on to importFilesRun(), which reports that nothing was imported.
    if (!service || !files)
        co_return;
    // Too many files are refused as a whole, not cut to the limit: 200 pass, 201 import none.
    if (files->size() > TransferService::kMaxImportedFiles) {
        service->store().setError(QStringLiteral("Import up to 200 files at a time."));
        co_return;
    }
    LibraryTransferProgress::start(
        QStringLiteral("Import files"), reportCancel(service, QStringLiteral("Import cancelled · completed files kept")),
        reportFailure(service, QStringLiteral("Import failed. ")),
        [service, files = *files](LibraryTransferProgress &progress) {
            // The list is passed by value, so the run keeps its own copy in its frame and doesn't
            // depend on this lambda after it first suspends.
            return importFilesRun(service, files, progress);
        },
        dialogs->panelOwner());
}

// The password alone decides the form of the backup: a value gives an encrypted one, nullopt a
// plain one.
QCoro::Task<void> exportRun(QPointer<TransferService> service, QString destination, std::optional<QString> password,
                            LibraryTransferProgress &progress)
{
    // Noted before the password is moved away, because the final toast needs it.
    const bool encrypted = password.has_value();
    progress.setStatus(encrypted ? QStringLiteral("Encrypting backup…") : QStringLiteral("Preparing backup…"));
    stopIfCancelled(service, progress);
    QCoro::Task<void> exporting =
        service->store().backup().exportTo(std::move(destination), std::move(password), progress.token());
    co_await exporting;
    // The export has finished and only the toast is left, so a missing service ends the run
    // quietly, not as a cancel.
    if (!service)
        co_return;
    service->store().setToast(encrypted ? QStringLiteral("Encrypted library exported")
                                        : QStringLiteral("Library exported"));
}

// Asks for the form, then for a password if the form needs one, then for the destination.
// Dismissing any of these ends the command without a message and before a panel opens.
QCoro::Task<void> exportCommand(QPointer<TransferService> service, std::shared_ptr<CommandDialogs> dialogs)
{
    // Tested before the first dialog, so the user doesn't answer questions for an export that
    // would be refused.
    if (service->store().needsRecovery()) {
        service->store().setError(QStringLiteral("Recover your library in Settings before exporting a backup."));
        co_return;
    }
    QCoro::Task<CommandDialogs::BackupForm> asking = dialogs->chooseBackupForm();
    const CommandDialogs::BackupForm form = co_await asking;
    if (!service || form == CommandDialogs::BackupForm::cancelled)
        co_return;
    // Stays without a value for a plain backup; from here on, its presence tells the two forms
    // apart.
    std::optional<QString> password;
    if (form == CommandDialogs::BackupForm::encrypted) {
        QCoro::Task<std::optional<QString>> prompting = dialogs->backupPassword(true);
        password = co_await prompting;
        // Declining the password ends the export. It must not fall through, since a missing
        // password would mean an unencrypted backup.
        if (!service || !password)
            co_return;
    }
    const bool encrypted = password.has_value();
    QCoro::Task<std::optional<QUrl>> choosing = dialogs->chooseBackupDestination(
        encrypted ? QStringLiteral("Ondrel-encrypted.ondrel") : QStringLiteral("Ondrel-library.ondrel"),
        encrypted ? QStringLiteral("Includes saved clips and attachments, protected with your password.")
                  : QStringLiteral("Includes saved clips and attachments. This backup is not encrypted; store it privately."));
    const std::optional<QUrl> destination = co_await choosing;
    // The export works on a path, so a destination that is not a local file is treated like a
    // dismissed dialog. The password goes no further on this branch and is wiped here.
    if (!service || !destination || !destination->isLocalFile()) {
        if (password)
            SecretText::wipe(*password);
        co_return;
    }
    // The password moves into the operation and from there into the store, which wipes it.
    auto secret = std::make_shared<std::optional<QString>>(std::move(password));
    LibraryTransferProgress::start(QStringLiteral("Export library"), reportCancel(service, QStringLiteral("Export cancelled")),
                                   reportFailure(service, QStringLiteral("Export failed. ")),
                                   [service, path = destination->toLocalFile(), secret](LibraryTransferProgress &progress) {
                                       // Copies of this lambda share one password, and the
                                       // exchange takes it out, leaving nullopt behind. The
                                       // function must therefore run only once: a second call
                                       // would find no password and export without encryption.
                                       return exportRun(service, path, std::exchange(*secret, std::nullopt), progress);
                                   },
                                   dialogs->panelOwner());
}

// Looks into the source to learn whether it is sealed, asks for the password only if it is, and
// then imports. The dialogs are passed along for that question.
QCoro::Task<void> importRun(QPointer<TransferService> service, std::shared_ptr<CommandDialogs> dialogs, QString source,
                            LibraryTransferProgress &progress)
{
    QPointer<LibraryTransferProgress> panel(&progress);
    // A copy of the token, so that it can be asked after a suspension without going through the
    // panel.
    const CancellationToken token = progress.token();
    QCoro::Task<bool> sniffing = ArchivePreparation::needsPasswordAsync(source, token);
    const bool sealed = co_await sniffing;
    // Tested before the prompt, so that no password is asked for an import that has already been
    // stopped.
    if (!service || !panel)
        throw Cancelled();
    token.throwIfCancelled();
    std::optional<QString> password;
    if (sealed) {
        QCoro::Task<std::optional<QString>> prompting = dialogs->backupPassword(false);
        password = co_await prompting;
        if (!password)
            co_return; // declined: the panel closes without a message
        if (!service || !panel) {
            SecretText::wipe(*password);
            throw Cancelled();
        }
        // throwIfCancelled() would leave at once with the password still in memory, so the token
        // is queried and the password wiped before the throw.
        if (token.isCancelled()) {
            SecretText::wipe(*password);
            throw Cancelled();
        }
    }
    progress.setStatus(sealed ? QStringLiteral("Unlocking and importing…") : QStringLiteral("Importing…"));
    // For an unsealed source the password is still nullopt here.
    QCoro::Task<void> importing = service->store().backup().importFrom(std::move(source), std::move(password), token);
    co_await importing;
}

// Only the file is chosen before the panel opens. Whether a password is needed depends on the
// file's content, so importRun() asks for it later, over the running panel.
QCoro::Task<void> importCommand(QPointer<TransferService> service, std::shared_ptr<CommandDialogs> dialogs)
{
    QCoro::Task<std::optional<QUrl>> choosing = dialogs->chooseBackup(QStringLiteral(
        "Adds clips and attachments. Existing clips and settings are preserved. Imported reminders and inline "
        "triggers remain off."));
    const std::optional<QUrl> source = co_await choosing;
    if (!service || !source || !source->isLocalFile())
        co_return;
    LibraryTransferProgress::start(QStringLiteral("Import library"), reportCancel(service, QStringLiteral("Import cancelled")),
                                   reportFailure(service, QStringLiteral("Import failed. ")),
                                   [service, dialogs, path = source->toLocalFile()](LibraryTransferProgress &progress) {
                                       return importRun(service, dialogs, path, progress);
                                   },
                                   dialogs->panelOwner());
}

} // namespace

// Store and clipboard are held by reference and must outlive the service. The dialogs are filled
// in when none are given, so the commands use them without a null test.
TransferService::TransferService(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.dialogs)
        m_deps.dialogs = std::make_shared<TransferDialogs>();
}

void TransferService::importFiles()
{
    if (m_deps.store.needsRecovery())
        return;
    // A QCoro task runs at once up to its first suspension and goes on by itself when the returned
    // Task is dropped, so this returns while the chooser is still open.
    importFilesCommand(QPointer<TransferService>(this), m_deps.dialogs);
}

void TransferService::exportLibrary()
{
    exportCommand(QPointer<TransferService>(this), m_deps.dialogs);
}

void TransferService::importLibrary()
{
    importCommand(QPointer<TransferService>(this), m_deps.dialogs);
}

bool TransferService::dropped(const QMimeData &data)
{
    if (m_deps.store.needsRecovery())
        return false;
    const DropPayload::Items drop = DropPayload::items(data);
    // An oversized drop is refused as a whole, before any item is looked at.
    if (drop.tooMany) {
        m_deps.store.setError(QStringLiteral("Drop up to 200 items at a time."));
        return false;
    }
    const QPointer<TransferService> self(this);
    const QString dropSource = QString(DropPayload::kDropSource);
    const QString dropBundle = QString(DropPayload::kDropSourceBundleID);
    bool started = false;
    // A `break` below leaves only the switch, so a refused item doesn't stop those after it: an
    // unreadable file followed by good text sets an error and still returns true.
    for (const DropPayload::Item &item : drop.items) {
        switch (item.kind) {
        case DropPayload::Item::Kind::file: {
            const auto url = DropPayload::fileUrl(QVariant(item.data));
            if (!url) {
                m_deps.store.setError(QStringLiteral("Couldn’t read the dropped file."));
                break;
            }
            // The URL is copied into the lambda, which runs after this function has returned and
            // the drop's data may be gone. The prefix is empty, so a failure shows its own
            // description alone.
            runLater(self, QString(), [url = *url](TransferService &rt) {
                return rt.clipboard().importFileAsync(url, QString(DropPayload::kFileSource),
                                                      QString(DropPayload::kFileSourceBundleID), false, std::nullopt,
                                                      false);
            });
            started = true;
            break;
        }
        case DropPayload::Item::Kind::png:
        case DropPayload::Item::Kind::tiff:
            // Images are handed over during the drop itself, not through runLater(), so the call's
            // own result tells whether an import started.
            if (item.data.isEmpty())
                m_deps.store.setError(QStringLiteral("Couldn’t read the dropped image."));
            else if (m_deps.clipboard.importImageData(item.data, dropSource, dropBundle))
                started = true;
            break;
        case DropPayload::Item::Kind::rtf:
            if (item.data.isEmpty()) {
                m_deps.store.setError(QStringLiteral("Couldn’t read the formatted text. Try dropping plain text."));
                break;
            }
            // Formatted text goes in with an empty plain text beside it; the plain text case below
            // passes its text and nullopt for the formatted part.
            runLater(self, QStringLiteral("Couldn’t read the formatted text. "),
                     [rtf = item.data, dropSource, dropBundle](TransferService &rt) {
                         return rt.clipboard().saveDroppedTextAsync(QString(), rtf, dropSource, dropBundle);
                     });
            started = true;
            break;
        case DropPayload::Item::Kind::text: {
            // Measured before it is decoded: oversized text is refused unread.
            if (DropPayload::tooLarge(item)) {
                m_deps.store.setError(QStringLiteral("Couldn’t read the dropped text. ") +
                                  FileError(FileError::Code::fileReadTooLarge).description());
                break;
            }
            const auto text = DropPayload::text(item.data);
            if (!text) {
                m_deps.store.setError(QStringLiteral("Couldn’t read the dropped text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the dropped text. "),
                     [text = *text, dropSource, dropBundle](TransferService &rt) {
                         return rt.clipboard().saveDroppedTextAsync(text, std::nullopt, dropSource, dropBundle);
                     });
            started = true;
            break;
        }
        }
    }
    return started;
}

} // namespace ondrel
