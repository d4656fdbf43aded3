#pragma once

#include "capture/CaptureSession.h"
#include "model/Models.h"
#include "util/CancellationToken.h"
#include "util/Date.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace ondrel {

class CancellationToken;
struct BoardColumnDraft;
struct PreparedAsset;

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
    // Adds a clip at the top of the library, prunes and saves. With `deduplicate`, the first
    // stored clip of the same application, source and kind whose fingerprint (or else text,
    // attachments, rich text and parts) is equal is re-dated and moved to the top instead, with
    // nothing filed or pruned. Otherwise the enabled smart rules file the clip (the last
    // matching collection wins; a rule only ever sets the favourite flag). While the library
    // needs recovery nothing changes and `error` asks for the recovery.
    InsertResult insert(Clip clip, bool deduplicate = true);

    static inline const QString kRecoverBeforeAddingMessage =
        QStringLiteral("Recover your library in Settings before adding clips.");
    static inline const QString kDeletionUndoneToast = QStringLiteral("Deletion undone");
    static constexpr qsizetype kMaxDeletedBatches = 20;

    // Edits of clips already in the library. Each works by identifier on the current snapshot,
    // changes only its own fields and saves; the result is whether the library file was
    // written (false too when there was nothing to do). `update`, `usedBatch`, `used`, `move`
    // and `reorder` do nothing while the library needs recovery; the toggles and the collection
    // operations change memory and their save writes nothing.
    //
    // Replaces the stored clip with the same identifier by `clip` (an edited text drops the
    // stored rich text and parts). The use marks (`useCount`, `lastUsedAt`) stay those of the
    // stored clip: they belong to `usedBatch`, and a caller's older copy must not count back.
    bool update(Clip clip);
    // Applies `edit` to the current stored clip with that identifier (the form for a caller that
    // changes a few fields: it never writes back fields it did not touch). `modifiedAt` is set
    // to now afterwards; an edited text drops rich text and parts as in `update`.
    bool update(const QUuid &id, const std::function<void(Clip &)> &edit);
    bool used(const QUuid &id);
    bool usedBatch(const QSet<QUuid> &ids, Date date);
    bool toggleFavorite(const QUuid &id);
    bool togglePin(const QUuid &id);
    bool move(const QSet<QUuid> &ids, const std::optional<QUuid> &collectionID, const std::optional<QString> &column);
    bool reorder(const QList<QUuid> &ids);
    bool addCollection(const QString &name);
    bool removeCollection(const QUuid &id);

    // Deletes the clips as one batch kept for undo (at most 20 batches) with a tombstone each.
    bool remove(const QSet<QUuid> &ids);
    // Puts the newest batch back at the end of the library. True when the restored library was
    // saved; "Deletion undone" is shown only then.
    bool undoDeletion();

    // A combined clip built from library clips and inserted without de-duplication.
    struct CombineResult {
        // The clip as built (rules applied by the insert change only the stored copy); none
        // when fewer than two of the identifiers name library clips.
        std::optional<Clip> clip;
        InsertResult insertion;
        bool stored() const { return clip.has_value() && insertion.stored(); }
    };
    // In list order (repeats dropped).
    CombineResult combine(const QList<QUuid> &ids, const QString &separator);
    // The clips of the set, from the bottom of the library to the top.
    CombineResult combine(const QSet<QUuid> &ids, const QString &separator);

    // Writes an attachment at once into Assets/<new UUID>/ and returns its stored path. Throws
    // FileError fileWriteNoPermission (needs recovery), fileWriteOutOfSpace (over 100 MiB),
    // fileWriteInvalidFileName, or the file system's error.
    QString storeAsset(const QByteArray &data, const QString &extension, const std::optional<QString> &name);
    // Promotes a staged attachment and inserts its clip (with de-duplication) as one step.
    // Returns the identifier under which the clip is stored. On failure memory and the library
    // file agree again, the attachment is back in its staging folder unless the file on disk
    // lists it, and the error is thrown: Cancelled, FileError fileWriteNoPermission (needs
    // recovery, or `authorized` answered no), the move error, or fileWriteUnknown when the clip
    // was not stored.
    QUuid commit(const PreparedAsset &asset, Clip clip, const std::function<bool()> &authorized,
                 const CancellationToken &token);

    // Board columns: the clips (live and kept for undo) whose effective column in the
    // collection is `column`.
    qint64 boardColumnClipCount(const QUuid &collectionID, const QString &column) const;
    // Applies a column edit to the collection, its clips and the clips kept for undo, and writes
    // the library (never over a file that cannot be read). Throws BoardColumnEditError or the
    // write's error; on failure nothing changes.
    void updateBoardColumns(const QUuid &collectionID, const QStringList &expectedColumns,
                            const QList<BoardColumnDraft> &edits, Date now);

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
    // Combines the session's clips in slot order and ends the session. Returns the combined
    // clip only when it was stored; otherwise the session goes on.
    std::optional<Clip> finishCaptureSession();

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
    // The save's steps; throws the error that made it fail. The file on disk is read first and
    // never overwritten when it cannot be read; with `housekeeping` the previous file becomes
    // the backup and unreferenced attachments are removed afterwards.
    void write(const LibrarySnapshot &snapshot, bool housekeeping = true);
    // Saves after an edit; false while nothing may be written.
    bool saveChange();
    qsizetype indexOf(const QUuid &id) const;
    void setDeletedBatches(QList<QList<Clip>> batches);
    // The clips of library.json as it is on disk now: empty when there is no file, none when it
    // cannot be read or decoded.
    std::optional<QList<Clip>> clipsOnDisk() const;
    // After a commit failed: makes memory agree with the library file and moves the attachment
    // back to its staging folder unless the file on disk lists it.
    void settleFailedCommit(const PreparedAsset &asset, const LibrarySnapshot &remembered,
                            const std::optional<InsertResult> &inserted, std::optional<QUuid> &storedID);
    // Deletes every entry of Assets that no clip (library, undo batches, backup) refers to.
    // `keys` are the attachment folders of the library just written.
    void cleanOrphans(QSet<QString> keys, const std::optional<QSet<QString>> &backupKeys);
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
