#pragma once

#include "ChangeJournal.h"
#include "LibraryWriter.h"
#include "Pruning.h"
#include "model/Models.h"
#include "util/CancellationToken.h"
#include "util/Date.h"

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QHash>
#include <QMultiHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QLockFile;
class QThreadPool;
class QTimer;

namespace ondrel {

class AssetHold;
class BoardColumns;
class ClipCombiner;
class LibraryBackup;
class MultiClip;
class StagedImport;

// The outcome of the write that covers a change: true once the library folder holds it (its
// record flushed to the change journal, or the library rewritten with it), false when that
// write failed (the store's `error` says why) or nothing may be written. A caller
// that needs to know awaits it (`co_await ticket`); the store settles it on the main thread.
using SaveTicket = QFuture<bool>;

// What an edit did at once. `done` edits were applied and published; their `saved` ticket tells
// whether the file holds them. `unchanged` (nothing to do), `notFound` (no such clip or
// collection) and `refused` (not allowed now, e.g. while the library needs recovery) changed
// nothing and wrote nothing; their ticket is already settled false.
enum class EditStatus { done, unchanged, notFound, refused };

struct EditResult {
    EditStatus status = EditStatus::unchanged;
    SaveTicket saved;
    bool applied() const { return status == EditStatus::done; }
};

// The final word on an edit, once its write is settled.
struct EditOutcome {
    enum class Status { done, unchanged, notFound, refused, notSaved };
    Status status = Status::unchanged;
    // The store's error when the write failed.
    QString error;
};

// The one library store of the running application. It owns the library folder: it opens
// library.json, keeps library.backup.json as a copy of the previous readable file, never
// overwrites a file it cannot read, recovers from a chosen file, prunes and removes
// attachment folders that nothing refers to any more.
//
// It lives on the main thread and takes no locks. Every clip is one shared record
// (`ClipRef`): publishing, subscribing and a change cost the changed clips, never a copy of the
// library. A change is applied and published at once together with its description, from
// which the main thread makes the change's journal record (shared clip records, nothing
// encoded). One writer thread appends the records to the change journal and flushes them: a
// change is saved then, at a cost that does not grow with the library. The same thread
// rewrites library.json from an immutable snapshot now and then, folding the journal in (see
// ChangeJournal.h). Changes made while the writer works are covered by its next batch (never
// more than one waits). The main thread never encodes, decodes or writes the library.
//
// A lock file in the library folder keeps a second running copy from opening the same library;
// a store that could not take it stays in the needs-recovery state and writes nothing.
//
// Work built on the library has its own collaborator, which lives with the store and changes
// the library only through the few calls below marked for them: Multi-Clip (`MultiClip`),
// combined clips (`ClipCombiner`), board columns (`BoardColumns`), backups (`LibraryBackup`)
// and the commit of imported attachments (`StagedImport`).
class ClipStore final : public QObject {
    Q_OBJECT
    // A null text means "no message".
    Q_PROPERTY(QString error READ error WRITE setError RESET clearError NOTIFY errorChanged)
    Q_PROPERTY(QString toast READ toast WRITE setToast RESET clearToast NOTIFY toastChanged)
    Q_PROPERTY(bool needsRecovery READ needsRecovery NOTIFY needsRecoveryChanged)
    Q_PROPERTY(bool canUndoDeletion READ canUndoDeletion NOTIFY canUndoDeletionChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    static inline const QString kLibraryFileName = QStringLiteral("library.json");
    static inline const QString kBackupFileName = QStringLiteral("library.backup.json");
    static inline const QString kRecoveryMarkerName = QStringLiteral("recovery-assets-preserved");
    static inline const QString kLockFileName = QStringLiteral("library.lock");
    static inline const QString kJournalFileName = changejournal::kFileName;
    // How long the library stays without changes before the journal is folded into it: a long
    // idle. Copies made in a spell of work come seconds to a few minutes apart, and each would
    // otherwise cost a rewrite of the whole library (45 MB at 50,000 clips); after ten minutes
    // without a change the user has stepped away, so a day of use folds a handful of times. The
    // journal's size bound (changejournal::kFoldBytes) and quitting fold it as well.
    static constexpr int kFoldDelayMs = 10 * 60 * 1000;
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
    static inline const QString kRecoverBeforeAddingMessage =
        QStringLiteral("Recover your library in Settings before adding clips.");
    static inline const QString kDeletionUndoneToast = QStringLiteral("Deletion undone");
    static constexpr qsizetype kMaxDeletedBatches = 20;

    // How the library file is read at opening: at once on the calling thread, or on a worker
    // while the caller goes on (the store is `loaded` when it finishes; until then it refuses
    // every edit and shows the empty library, but takes captures: see `acceptsCaptures`).
    enum class Loading { now, inBackground };

    // Opens the library in `directory` (created 0700 with its Assets folder on first run). Never
    // fails: a library that cannot be opened gives a store in the needs-recovery state.
    explicit ClipStore(const QString &directory, QObject *parent = nullptr);
    ClipStore(const QString &directory, Loading loading, QObject *parent = nullptr);
    // Waits for the running write and writes what is still unwritten.
    ~ClipStore() override;

    const QString &directory() const { return m_directory; }
    QString libraryPath() const;
    QString backupPath() const;
    QString assetsPath() const;

    bool isLoaded() const { return m_loaded; }
    // Whether `insert` takes a clip: once loaded, or while loading as soon as the library's
    // files are read and checked and its preferences known (before its clips are decoded). A
    // clip inserted before the load ends is journalled at once as a capture entry (saved when
    // its ticket says so) and kept aside; when the load ends it joins the library as the
    // journal's replay would join it (see changejournal::sameContent and the lines after it):
    // an equal stored clip is re-dated and moved to the top, otherwise the clip is added at the
    // top. When the load fails instead, the clips wait (`capturesWaiting`) and join the library
    // a recovery brings.
    bool acceptsCaptures() const { return m_loaded || m_capturesEarly; }
    const QList<ClipRef> &capturesWaiting() const { return m_earlyCaptures; }

    // The whole library, immutable; copies share it.
    const LibrarySnapshot &snapshot() const { return m_snapshot; }
    const ClipList &clips() const { return m_snapshot.clips; }
    // The stored clip with this identifier (O(1)), or null. Valid until the next change;
    // `clipRef` keeps it alive beyond that.
    const Clip *clip(const QUuid &id) const;
    ClipRef clipRef(const QUuid &id) const;
    // Its position in library order, or -1.
    qsizetype indexOf(const QUuid &id) const;

    // Calls `f` at once with the current snapshot (and a reset change), then with every new
    // one and what changed, while `receiver` lives. `f` takes the snapshot, or the snapshot
    // and the change.
    template <typename F>
    QMetaObject::Connection subscribe(const QObject *receiver, F &&f)
    {
        auto fn = std::forward<F>(f);
        if constexpr (std::is_invocable_v<F, const LibrarySnapshot &, const LibraryChange &>) {
            fn(m_snapshot, LibraryChange::everything());
            return connect(this, &ClipStore::snapshotChanged, receiver, std::move(fn));
        } else {
            fn(m_snapshot);
            return connect(this, &ClipStore::snapshotChanged, receiver,
                           [fn = std::move(fn)](const LibrarySnapshot &s, const LibraryChange &) { fn(s); });
        }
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

    // Asks for a rewrite of the library as it is now (the journal folded in): the previous
    // readable library.json becomes library.backup.json, the new library.json replaces it
    // atomically (0600), the journal starts again empty, then unreferenced attachment folders
    // are removed. On failure `error` holds "Changes could not be saved. " and the reason; the
    // journal and the library in memory keep every change for the next rewrite.
    SaveTicket save();
    // Blocks until every change made so far is in library.json or has failed (quit, and
    // tests): the journal is folded in. True when the last write succeeded.
    bool flush();
    QString journalPath() const;
    // The idle after which the journal is folded into library.json (kFoldDelayMs), and the
    // journal's size at which it is folded at once (changejournal::kFoldBytes): for tests and
    // benchmarks.
    void setFoldDelay(int milliseconds);
    void setFoldBound(qint64 bytes) { m_foldBytes = bytes; }
    // True while the journal has reached its bound (rewrites keep failing): every change is
    // refused with the save error until a rewrite succeeds.
    bool refusesChanges() const { return m_journalBytes >= changejournal::kMaxBytes; }
    // Blocks until `ticket` is settled and returns it (the writer's work finishes on the main
    // thread's behalf). For quitting and tests; everything else awaits the ticket.
    bool wait(const SaveTicket &ticket);
    // Settles an edit: its final outcome once its write is known.
    bool wait(const EditResult &result) { return result.applied() && wait(result.saved); }
    QCoro::Task<EditOutcome> outcome(EditResult result);

    // Replaces the library with the document at `path` (a library file chosen by the user).
    // Throws the read or decoding error, FileError fileReadCorruptFile for repeated identifiers
    // or an attachment path outside the attachment folder, the marker's write error, the move
    // error, or FileError fileWriteUnknown when the final save fails (the chosen library then
    // stays in memory and the store needs recovery again). Reading, checking and moving run on
    // a worker.
    QCoro::Task<void> recover(QString path);
    // The same for a file URL (as an open panel gives it); any other URL fails to read.
    QCoro::Task<void> recover(QUrl url);

    // Removes clips past the retention period and beyond the history limit (protected clips
    // never), with a tombstone valued `now` for each; publishes once and journals the change
    // with the next write, without asking for one. Does nothing while the library needs
    // recovery.
    void prune(Date now);

    // What an insertion did. `stored()` needs the write to be settled (await `saved` first).
    struct InsertResult {
        // The new clip, or the equal clip that was moved to the top; none when the library
        // holds neither after the insertion (needs recovery, or pruned at once).
        std::optional<QUuid> id;
        // An equal clip was moved to the top instead of adding one.
        bool deduplicated = false;
        // The write that covers the insertion.
        SaveTicket saved = QtFuture::makeReadyFuture(false);
        bool stored() const { return id.has_value() && saved.isFinished() && saved.result(); }
    };
    // Adds a clip at the top of the library, prunes and asks for a write; publishes once. Before
    // the load ends see `acceptsCaptures` (only with `deduplicate`; the result's id is the new
    // clip's, and may become an equal stored clip's once loaded). With
    // `deduplicate`, the first stored clip of the same application, source and kind whose
    // fingerprint (or else text, attachments, rich text and parts) is equal is re-dated and
    // moved to the top instead, with nothing filed or pruned. Otherwise the enabled smart rules
    // file the clip (the last matching collection wins; a rule only ever sets the favourite
    // flag). While the library needs recovery nothing changes and `error` asks for the recovery.
    InsertResult insert(Clip clip, bool deduplicate = true);

    // Edits of clips already in the library. Each works by identifier on the current snapshot,
    // changes only its own fields, publishes and asks for a write. `update`, `usedBatch`,
    // `used`, `move` and `reorder` are refused while the library needs recovery; the toggles and
    // the collection operations change memory and their write does nothing.
    //
    // Replaces the stored clip with the same identifier by `clip` (an edited text drops the
    // stored rich text and parts). The use marks (`useCount`, `lastUsedAt`) stay those of the
    // stored clip: they belong to `usedBatch`, and a caller's older copy must not count back.
    EditResult update(Clip clip);
    // Applies `edit` to the current stored clip with that identifier (the form for a caller that
    // changes a few fields: it never writes back fields it did not touch). `modifiedAt` is set
    // to now afterwards; an edited text drops rich text and parts as in `update`.
    EditResult update(const QUuid &id, const std::function<void(Clip &)> &edit);
    // The same edit on every clip of `ids` the library holds, as one change and one save (the
    // identifier and text stay as they were). notFound when it holds none of them.
    EditResult updateEach(const QSet<QUuid> &ids, const std::function<void(Clip &)> &edit);
    EditResult used(const QUuid &id);
    EditResult usedBatch(const QSet<QUuid> &ids, Date date);
    EditResult toggleFavorite(const QUuid &id);
    EditResult togglePin(const QUuid &id);
    EditResult move(const QSet<QUuid> &ids, const std::optional<QUuid> &collectionID, const std::optional<QString> &column);
    EditResult reorder(const QList<QUuid> &ids);
    EditResult addCollection(const QString &name);
    EditResult removeCollection(const QUuid &id);

    // Typed edits of the rest of the library. `edit` changes a copy of the current value; the
    // result is published and written when it differs. Preferences are normalised afterwards;
    // a changed history limit or retention period prunes nothing until the next added clip.
    EditResult updatePreferences(const std::function<void(Preferences &)> &edit);
    // The same edit published at once but not written by itself: the next write of the
    // library (a `save`, or the write of any later change) covers it. For the settings, which
    // write the preferences at their own moments. Its ticket is settled false.
    EditResult updatePreferencesUnwritten(const std::function<void(Preferences &)> &edit);
    EditResult updateRules(const std::function<void(QList<SmartRule> &)> &edit);
    EditResult updateCollections(const std::function<void(QList<ClipCollection> &)> &edit);
    // Replaces the whole library with one built from the current snapshot without waiting in
    // between (a merge), publishing a reset. Refused while the library needs recovery.
    EditResult replaceLibrary(LibrarySnapshot library);

    // Deletes the clips as one batch kept for undo (at most 20 batches) with a tombstone each.
    EditResult remove(const QSet<QUuid> &ids);
    // Puts the newest batch back at the end of the library. "Deletion undone" is shown once the
    // restored library is written.
    EditResult undoDeletion();

    // The collaborators, for as long as the store lives.
    MultiClip &multiClip() { return *m_multiClip; }
    const MultiClip &multiClip() const { return *m_multiClip; }
    ClipCombiner &combiner() { return *m_combiner; }
    BoardColumns &boardColumns() { return *m_boardColumns; }
    const BoardColumns &boardColumns() const { return *m_boardColumns; }
    LibraryBackup &backup() { return *m_backup; }
    StagedImport &stagedImport() { return *m_stagedImport; }

    // The file URL of a stored attachment path inside the attachment folder, or none when the
    // path is malformed or leads outside it (links resolved).
    std::optional<QUrl> assetURL(const QString &relativePath) const;

signals:
    void snapshotChanged(const LibrarySnapshot &snapshot, const LibraryChange &change);
    void errorChanged(const QString &error);
    void toastChanged(const QString &toast);
    void needsRecoveryChanged(bool needsRecovery);
    void canUndoDeletionChanged(bool canUndoDeletion);
    void loadedChanged(bool loaded);
    void acceptsCapturesChanged(bool accepts);
    // A write finished (successfully or not); for status lines and tests.
    void writeFinished(bool saved);

private:
    // The collaborators' view of the store: the changes they assemble from its records are
    // applied here, which keeps the indexes right, and published like every other change.
    friend class BoardColumns;
    friend class LibraryBackup;
    friend class StagedImport;
    friend class IncomingChanges;
    // Edits are allowed: loaded, not needing recovery, the journal not full.
    bool mayEdit() const { return !m_needsRecovery && mayChange(); }
    // Puts `ref` at position `i` of the library in place of the clip with its identifier.
    void putClip(qsizetype i, ClipRef ref);
    // Takes the clips among `ids` out of the library, with no tombstone and nothing kept for
    // undo (an addition taken back); the change lists them in library order.
    LibraryChange withdraw(const QSet<QUuid> &ids);
    void setCollections(QList<ClipCollection> collections);
    void setDeletedBatches(QList<QList<Clip>> batches);
    // Publishes the change and asks for a write covering it: its journal record, or a rewrite
    // when it cannot be journalled. A write without `housekeeping` keeps the backup copy and
    // runs no cleanup.
    SaveTicket publish(const LibraryChange &change, bool housekeeping = true);
    // Publishes a change that is not written (an edit taken back after its write failed): the
    // journal no longer matches memory until the next rewrite.
    void publishUnwritten(const LibraryChange &change);
    // Applies a preferences edit (normalised; it never prunes) without
    // publishing it; none when nothing changed or changes are refused.
    std::optional<LibraryChange> changePreferences(const std::function<void(Preferences &)> &edit);
    // The error of the last failed write, if any.
    std::exception_ptr lastWriteFailure() const { return m_lastFailure; }
    // Keeps the attachment folders from the orphan cleanup of every write while the hold lives.
    AssetHold holdAssets(QSet<QString> folderKeys);

    struct Head;
    struct Opened;
    // The files are read and checked: capture may start.
    void headKnown(Head head);
    InsertResult insertEarly(Clip clip);
    // A clip captured before the load joins the library (see acceptsCaptures); adds what it did
    // to `change`.
    void joinCapture(const Clip &clip, LibraryChange &change);
    void joinWaitingCaptures(LibraryChange &change);
    // The position of the first stored clip with the same content, or -1.
    qsizetype firstEqual(const Clip &clip) const;
    void openFolder();
    void finishOpening(std::shared_ptr<Opened> opened);
    void enterNeedsRecovery(const QString &message);
    void setNeedsRecovery(bool value);
    void setLoaded(bool value);
    // Adds the change's record to the next batch without asking for a write (pruning).
    void journalOnly(const LibraryChange &change);
    // Records the change for the writer; false when it cannot be journalled.
    bool recordChange(const LibraryChange &change);
    void requestFold();
    bool hasUnfoldedChanges() const;
    // Whether a change is not yet durable: published but not appended to the journal (or
    // appending now), or waiting for a rewrite because the journal could not take it. A fold
    // of a journal that holds everything does not count.
    bool hasUnsavedChanges() const;
    void replaceAll(LibrarySnapshot snapshot, const LibraryChange &change);
    EditResult finished(const LibraryChange &change, bool housekeeping = true);
    // The writer: starts the next write when one is waiting and none runs; settles a finished
    // one on the main thread.
    void startWrite();
    void queueWrite();
    void settleWrite(quint64 job);
    bool mayWrite() const { return !m_needsRecovery && m_ownsLibrary && m_loaded; }
    // Journal appends may run: loaded, or taking captures while loading (rewrites wait for the
    // load).
    bool mayAppend() const { return !m_needsRecovery && m_ownsLibrary && (m_loaded || m_capturesEarly); }
    // Edits are refused: not loaded yet, or the journal is full.
    bool mayChange() const { return m_loaded && !refusesChanges(); }
    void rebuildIndex();
    // The keys under which a clip is found by content: its kind, application, source and
    // content (text, attachments, rich text, parts), and where it has one its fingerprint.
    static QList<quint64> contentKeys(const Clip &clip);
    static QMultiHash<quint64, QUuid> buildContentIndex(const ClipList &clips);
    void indexInsert(const ClipRef &ref);
    void indexRemove(const QUuid &id);
    void replaceClipAt(qsizetype i, Clip clip, LibraryChange &change);
    // Turns one flag of the clip over.
    EditResult toggle(const QUuid &id, bool Clip::*flag);
    // Positions of the stored clips among `ids`, in library order.
    QList<qsizetype> positionsOf(const QSet<QUuid> &ids) const;
    void pruneInto(Date now, LibraryChange &change);
    QString pathInLibrary(const QString &name) const;

    QString m_directory;
    LibrarySnapshot m_snapshot;
    // Every clip of the library by identifier: its shared record.
    QHash<QUuid, ClipRef> m_byId;
    // The same clips' identifiers by content (see contentKeys), so that an insertion finds an
    // equal stored clip without a pass over the library. Kept with m_byId.
    QMultiHash<quint64, QUuid> m_byContent;
    // What pruning needs to know of the same clips (kept with m_byId), so that an added clip is
    // pruned without a pass over the library.
    PruningTally m_tally;
    QString m_error;
    QString m_toast;
    bool m_needsRecovery = false;
    bool m_ownsLibrary = false;
    bool m_loaded = false;
    bool m_capturesEarly = false;
    // Clips captured before the load ended, in order, until they join the library.
    QList<ClipRef> m_earlyCaptures;
    bool m_canUndoDeletion = false;
    QList<QList<Clip>> m_deletedBatches;
    std::unique_ptr<QLockFile> m_lock;

    // The writer's state. `m_written` is the library file as this store last read or wrote it
    // (so a write knows it is readable without decoding it again).
    std::unique_ptr<QThreadPool> m_writerPool;
    std::shared_ptr<const WrittenLibrary> m_written;
    std::shared_ptr<HeldAssets> m_heldAssets;
    struct Waiting;
    std::shared_ptr<Waiting> m_waiting;   // changes not yet covered by a started write
    std::shared_ptr<Waiting> m_running;   // the write in progress
    // Work handed to the writer's thread: done once its result is in (the main thread then
    // settles it from a queued call, or at once when it waits).
    struct Handoff;
    std::shared_ptr<Handoff> m_runningHandoff;
    quint64 m_jobCounter = 0;
    bool m_startQueued = false;
    std::shared_ptr<Handoff> m_loading;
    // Reads the library in the background, so that the writer is free to journal captures.
    std::unique_ptr<QThreadPool> m_loaderPool;
    // The error of the last failed write.
    std::exception_ptr m_lastFailure;

    // The journal. `m_journal` is used on the writer's thread only (and on the main thread
    // before any write starts). The rest is the main thread's view of it: records not yet handed
    // to the writer; whether every change since the files' state is journalled or pending (no:
    // the next write must rewrite the library); the serial of the last change that was not;
    // the journal's size as the writer last reported it; whether it holds changes that
    // library.json lacks.
    std::shared_ptr<changejournal::Writer> m_journal;
    QList<changejournal::Record> m_pendingRecords;
    bool m_journalInSync = true;
    quint64 m_changeSerial = 0;
    quint64 m_unjournaledSerial = 0;
    qint64 m_journalBytes = 0;
    bool m_journalHoldsChanges = false;
    bool m_foldRequested = false;
    int m_foldDelayMs = kFoldDelayMs;
    qint64 m_foldBytes = changejournal::kFoldBytes;
    int m_foldFailures = 0;
    QTimer *m_foldTimer = nullptr;
    // Clips tombstoned by the change being published without being listed in it.
    QList<QUuid> m_tombstonedUnpublished;

    std::unique_ptr<MultiClip> m_multiClip;
    std::unique_ptr<ClipCombiner> m_combiner;
    std::unique_ptr<BoardColumns> m_boardColumns;
    std::unique_ptr<LibraryBackup> m_backup;
    std::unique_ptr<StagedImport> m_stagedImport;
};

} // namespace ondrel
