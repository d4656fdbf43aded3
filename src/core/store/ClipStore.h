#pragma once

#include "capture/CaptureSession.h"
#include "model/Models.h"
#include "util/CancellationToken.h"
#include "util/Date.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace ondrel {

// The one library store of the running application. It owns the library folder: it opens
// library.json, keeps library.backup.json as a copy of the previous readable file, never
// overwrites a file it cannot read, recovers from a chosen file, prunes and removes
// attachment folders that nothing refers to any more. It lives on the main thread and takes no
// locks; every change of the library is published as a whole snapshot (cheap to copy: the lists
// inside are implicitly shared).
//
// A lock file in the library folder keeps a second running copy from opening the same library;
// a store that could not take it stays in the needs-recovery state and writes nothing.
class ClipStore final : public QObject {
    Q_OBJECT
    // A null text means "no message".
    Q_PROPERTY(QString error READ error WRITE setError RESET clearError NOTIFY errorChanged)
    Q_PROPERTY(QString toast READ toast WRITE setToast RESET clearToast NOTIFY toastChanged)
    Q_PROPERTY(bool needsRecovery READ needsRecovery NOTIFY needsRecoveryChanged)
    Q_PROPERTY(bool canUndoDeletion READ canUndoDeletion NOTIFY canUndoDeletionChanged)
    Q_PROPERTY(bool captureSessionRunning READ captureSessionRunning NOTIFY captureSessionChanged)

public:
    static inline const QString kLibraryFileName = QStringLiteral("library.json");
    static inline const QString kBackupFileName = QStringLiteral("library.backup.json");
    static inline const QString kRecoveryMarkerName = QStringLiteral("recovery-assets-preserved");
    static inline const QString kLockFileName = QStringLiteral("library.lock");
    static inline const QString kRecoveryMarkerText =
        QStringLiteral("Recovery assets are preserved for manual review.");
    static inline const QString kOpenFailedPrefix = QStringLiteral(
        "Your library could not be opened. The original is preserved and saving is paused. Recover it in Settings. ");
    static inline const QString kSaveFailedPrefix = QStringLiteral("Changes could not be saved. ");
    static inline const QString kRecoveryFailedPrefix = QStringLiteral("Recovery failed. ");
    static inline const QString kRecoveredToast = QStringLiteral("Library recovered · original preserved");
    static inline const QString kOpenElsewhereMessage = QStringLiteral(
        "Your library is already open in another running copy of Ondrel, so this copy can’t change it. "
        "Quit the other copy, then open Ondrel again.");

    // Opens the library in `directory` (created 0700 with its Assets folder on first run). Never
    // fails: a library that cannot be opened gives a store in the needs-recovery state.
    explicit ClipStore(const QString &directory, QObject *parent = nullptr);
    ~ClipStore() override;

    const QString &directory() const { return m_directory; }
    QString libraryPath() const;
    QString backupPath() const;
    QString assetsPath() const;

    // The whole library. Setting it publishes at once and does not save.
    const LibrarySnapshot &snapshot() const { return m_snapshot; }
    void setSnapshot(LibrarySnapshot snapshot);
    const QList<Clip> &clips() const { return m_snapshot.clips; }

    // Calls `f` at once with the current snapshot, then with every new one while `receiver`
    // lives.
    template <typename F>
    QMetaObject::Connection subscribe(const QObject *receiver, F &&f)
    {
        auto fn = std::forward<F>(f);
        fn(m_snapshot);
        return connect(this, &ClipStore::snapshotChanged, receiver, std::move(fn));
    }

    QString error() const { return m_error; }
    void setError(const QString &error);
    void clearError() { setError(QString()); }
    QString toast() const { return m_toast; }
    void setToast(const QString &toast);
    void clearToast() { setToast(QString()); }

    // True after opening failed (or another copy holds the library): nothing is saved or pruned
    // and nothing may be added until a recovery succeeds.
    bool needsRecovery() const { return m_needsRecovery; }
    // False when another running copy held the library's lock at opening.
    bool ownsLibrary() const { return m_ownsLibrary; }

    bool canUndoDeletion() const { return m_canUndoDeletion; }
    // Deletions kept for undo (memory only); their attachments are kept by the orphan cleanup.
    const QList<QList<Clip>> &deletedBatches() const { return m_deletedBatches; }

    // Writes the snapshot: the previous readable library.json becomes library.backup.json, the
    // new library.json replaces it atomically (0600), then unreferenced attachment folders are
    // removed. Returns true when the library was written. On failure `error` holds
    // "Changes could not be saved. " and the reason; the snapshot in memory is unchanged.
    bool save();

    // Replaces the library with the document at `path` (a library file chosen by the user).
    // Throws the read or decoding error, FileError fileReadCorruptFile for repeated identifiers
    // or an attachment path outside the attachment folder, the marker's write error, the move
    // error, or FileError fileWriteUnknown when the final save fails (the chosen library then
    // stays in memory and the store needs recovery again).
    void recover(const QString &path);
    // The same for a file URL (as an open panel gives it); any other URL fails to read.
    void recover(const QUrl &url) { recover(url.isLocalFile() ? url.toLocalFile() : QString()); }

    // Removes clips past the retention period and beyond the history limit (protected clips
    // never), with a tombstone valued `now` for each; changes memory only and never saves. Does
    // nothing while the library needs recovery.
    void prune(Date now);

    // What an insertion did. Callers check `stored()` rather than the store's error line, which
    // may still show an older, unrelated failure.
    struct InsertResult {
        // The new clip, or the equal clip that was moved to the top; none when the library
        // holds neither after the insertion (needs recovery, or pruned at once).
        std::optional<QUuid> id;
        // An equal clip was moved to the top instead of adding one.
        bool deduplicated = false;
        // The library file was written.
        bool saved = false;
        bool stored() const { return id.has_value() && saved; }
    };
    // Adds a clip at the top of the library (with de-duplication and the smart rules), prunes
    // and saves.
    InsertResult insert(Clip clip, bool deduplicate = true);

    // Multi-Clip: the running session (memory only), none when no session runs.
    const std::optional<CaptureSession> &captureSession() const { return m_captureSession; }
    bool captureSessionRunning() const { return m_captureSession.has_value(); }
    void beginCaptureSession();
    void cancelCaptureSession();
    // The next slot's ticket, or none when no session runs or it is full.
    std::optional<QUuid> reserveCapture();
    // Fills the ticket's slot with the saved clip, or drops the slot when nothing was saved.
    void completeCapture(const std::optional<QUuid> &ticket, const std::optional<QUuid> &clipID);
    // Reserve, insert and complete in one step.
    InsertResult insertCaptured(Clip clip, bool deduplicate = true);

    // The file URL of a stored attachment path inside the attachment folder, or none when the
    // path is malformed or leads outside it (links resolved).
    std::optional<QUrl> assetURL(const QString &relativePath) const;

    // Backup export and import (ClipStoreArchive.cpp). Both run on the main thread; the file
    // work runs on a background thread. Cancelling `token` stops them at their next check with
    // Cancelled. The password (none for a plain backup) is wiped from memory after use; pass it
    // with std::move so that no other copy of its characters stays behind.
    //
    // Writes the library as it is now to a backup file: a hidden temporary file beside
    // `destination` is renamed over it, so the destination holds the old file or the whole new
    // one. FileError fileWriteNoPermission while the library needs recovery.
    QCoro::Task<void> exportLibraryAsync(QString destination, std::optional<QString> password,
                                         CancellationToken token = CancellationToken());
    // Merges a backup file into the library in one published change followed by a save, and
    // shows "Imported <n> clips". On any failure the library, its file and Assets are as before.
    // `afterPreparation` (optional) is awaited between the background work and the commit.
    QCoro::Task<void> importLibraryAsync(QString source, std::optional<QString> password,
                                         CancellationToken token = CancellationToken(),
                                         std::function<QCoro::Task<void>()> afterPreparation = {});

signals:
    void snapshotChanged(const LibrarySnapshot &snapshot);
    void errorChanged(const QString &error);
    void toastChanged(const QString &toast);
    void needsRecoveryChanged(bool needsRecovery);
    void canUndoDeletionChanged(bool canUndoDeletion);
    void captureSessionChanged();

private:
    void open();
    void enterNeedsRecovery(const QString &message);
    void setNeedsRecovery(bool value);
    // The save's steps; throws the error that made it fail.
    void write();
    // Deletes every entry of Assets that no clip (library, undo batches, backup) refers to.
    void cleanOrphans(const std::optional<QList<Clip>> &backupClips);
    QString pathInLibrary(const QString &name) const;

    QString m_directory;
    LibrarySnapshot m_snapshot;
    QString m_error;
    QString m_toast;
    bool m_needsRecovery = false;
    bool m_ownsLibrary = false;
    bool m_canUndoDeletion = false;
    QList<QList<Clip>> m_deletedBatches;
    std::optional<CaptureSession> m_captureSession;
    std::unique_ptr<QLockFile> m_lock;
    // The content of library.json this store last read or wrote (its SHA-256) with its clips:
    // while the file on disk still holds exactly that, a save knows it is readable without
    // decoding it again.
    struct WrittenLibrary;
    std::unique_ptr<WrittenLibrary> m_written;
};

} // namespace ondrel
