/*
 * Brings newer remote clips, collections and deletions into the local library. download() drives
 * the pass: chooseIncoming() picks items by date, receive() validates their payloads, and
 * attachments are then fetched only for clips that lack files. stage() copies those files into a
 * staging folder inside the library, and commit() moves them into place clip by clip. What
 * survives is gathered in one LibrarySnapshot and applied at the end through IncomingChanges. The
 * heavy steps run on workers, with authorization asked again between them.
 */
#include "CloudDownload.h"

#include "IncomingChanges.h"
#include "io/AssetPaths.h"
#include "io/AtomicFile.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "store/ClipStore.h"
#include "util/FreeOnWorker.h"
#include "util/Uuid.h"

#include <QCoro/QCoroFuture>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::CloudSync {

namespace {

// The permission a pass began with can be withdrawn while the coroutine is suspended, so this is
// called again after waits and before files are placed.
void check(const CloudAuthorization &authorized)
{
    if (!authorized())
        throw CloudSyncStopped();
}

const QString kCouldNotRead = QStringLiteral("an attachment couldn’t be read");
const QString kNotAFile = QStringLiteral("an attachment isn’t a file");
const QString kTooLarge = QStringLiteral("an attachment is larger than 100 MB");

// Copies a regular file into a new private file (0600, never through a link); false on failure,
// with nothing left behind.
bool copyPrivately(const QString &from, const QString &to)
{
    int in = -1;
    try {
        in = fs::openRegularForReading(from, kMaxAttachmentBytes, fs::Links::refuse);
    } catch (...) {
        return false;
    }
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL makes an existing target a failure, so the unlink at the end can only remove a file
    // made by this call.
    const int out = fs::openPrivateFile(target, O_EXCL);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before it delivered data, so nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (AtomicFile::writeAll(out, buffer.constData(), n) != 0) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Closing can report a write error that was held back until now, so the copy counts only when
    // this succeeds too.
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

// Size of a regular file at the path itself (a link is not followed), else none.
std::optional<qint64> regularSize(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// Workers fill a report of their own, merged here afterwards. `deferred` is only ever raised, and
// `downloaded` is left out because download() adds to it itself.
void mergeReport(CloudSyncReport &into, const CloudSyncReport &from)
{
    for (const QString &issue : from.issues)
        into.issue(issue);
    into.deferred = into.deferred || from.deferred;
}

} // namespace

// Gives one outcome per job, in job order, failed jobs included; a failed one carries an error and
// size 0, and does not stop the others.
QList<StageOutcome> stage(const QList<StageJob> &jobs, const QString &root)
{
    QList<StageOutcome> outcomes;
    outcomes.reserve(jobs.size());
    for (const StageJob &job : jobs) {
        StageOutcome out{job.key, job.index, job.destination, 0, std::nullopt};
        try {
            // Done within the loop, so an empty job list creates no folder and a failure here
            // becomes the error of each job it affects.
            fs::makePrivateFolders(root);
        } catch (...) {
            out.error = kCouldNotRead;
            outcomes.append(out);
            continue;
        }
        struct stat st;
        // These tests exist to give a precise message. copyPrivately() applies the limit and the
        // link rule again when it opens the file, since the source may change in between.
        if (::lstat(QFile::encodeName(job.source).constData(), &st) != 0) {
            out.error = kCouldNotRead;
        } else if (!S_ISREG(st.st_mode)) {
            out.error = kNotAFile;
        } else if (st.st_size > kMaxAttachmentBytes) {
            out.error = kTooLarge;
        } else if (!copyPrivately(job.source, job.destination)) {
            out.error = kCouldNotRead;
        } else {
            out.size = qint64(st.st_size);
        }
        outcomes.append(out);
    }
    return outcomes;
}

// Moves the staged files of one clip into the library, all or none. `missing` holds positions in
// `urls`, which runs parallel to the clip's assetPaths. Nothing moves until every missing file is
// staged, every file has a size and the asset key agrees; false means the clip must not join the
// library, and the reason is in the report.
bool commit(const PendingClip &pending, const QMap<qsizetype, StageOutcome> &staged, CloudSyncReport &report)
{
    const QString title = QStringLiteral("Skipped ") + label(pending.clip.title);
    QHash<QString, qint64> stagedSizes;
    for (const qsizetype index : pending.missing) {
        const auto outcome = staged.constFind(index);
        if (outcome == staged.constEnd()) {
            report.issue(title + QStringLiteral(" · an attachment didn’t download"));
            return false;
        }
        stagedSizes.insert(pending.urls.at(index), outcome->size);
    }
    QList<qint64> sizes;
    for (const QString &url : pending.urls) {
        // A file already at its final path counts before a staged copy, and -1 marks one found in
        // neither place; 0 would not do, being the size of an empty file. The order of `urls` is
        // kept because assetKey() pairs sizes with paths: 10 and 20 bytes on disk with 30 staged
        // third give {10, 20, 30}.
        const auto size = regularSize(url);
        sizes.append(size ? *size : stagedSizes.value(url, -1));
    }
    if (sizes.contains(-1)) {
        report.issue(title + QStringLiteral(" · an attachment is unreadable"));
        return false;
    }
    // An item without an asset key has nothing to compare with, so its sizes are accepted as
    // found.
    if (pending.item.assetKey && assetKey(pending.clip.assetPaths, sizes) != *pending.item.assetKey) {
        report.issue(title + QStringLiteral(" · its attachments changed while syncing"));
        return false;
    }
    QStringList moved;
    for (const qsizetype index : pending.missing) {
        const QString &destination = pending.urls.at(index);
        struct stat st;
        // A path that is taken stays as it is and is not entered in `moved`, so undoing this clip
        // cannot delete a file it did not place.
        if (::lstat(QFile::encodeName(destination).constData(), &st) == 0)
            continue;
        try {
            fs::makePrivateFolders(QFileInfo(destination).absolutePath());
            fs::moveNoReplace(staged.value(index).staged, destination);
        } catch (...) {
            // Takes back the files this clip has placed so far; folders made for them stay.
            for (const QString &file : std::as_const(moved))
                ::unlink(QFile::encodeName(file).constData());
            report.issue(title + QStringLiteral(" · an attachment couldn’t be saved"));
            return false;
        }
        moved.append(destination);
        try {
            // Best effort: the staged copy was already created private, so a failure here is no
            // reason to undo the move.
            fs::setMode(destination, 0600);
        } catch (...) {
        }
    }
    return true;
}

// Compares every remote item with the local library by date and changes neither side. `changes`
// counts just the deletions that matter here; chosen clips and collections are counted by
// download() once they have proved usable.
DownloadChoice chooseIncoming(const LibrarySnapshot &snapshot, const RemoteMap &remote, const RefusedRecords &refused)
{
    DownloadChoice choice;
    QHash<QUuid, Date> clipDates;
    clipDates.reserve(snapshot.clips.size());
    for (const Clip &c : snapshot.clips) {
        // When an identifier occurs twice the newest date counts: with local dates 5 and 8, a
        // remote 7 is not newer.
        auto it = clipDates.find(c.id);
        if (it == clipDates.end())
            clipDates.insert(c.id, c.modifiedAt);
        else if (c.modifiedAt > *it)
            *it = c.modifiedAt;
    }
    QHash<QUuid, Date> collectionDates;
    for (const ClipCollection &c : snapshot.collections) {
        auto it = collectionDates.find(c.id);
        if (it == collectionDates.end())
            collectionDates.insert(c.id, c.syncModifiedAt());
        else if (c.syncModifiedAt() > *it)
            *it = c.syncModifiedAt();
    }
    // An absent map reads as empty. The named local lets the reference below bind to either map
    // without a copy.
    const TombstoneMap noCollectionTombstones;
    const TombstoneMap &collectionTombstones = snapshot.collectionTombstones ? *snapshot.collectionTombstones
                                                                             : noCollectionTombstones;
    // A stable order, so that issue lines come out the same way every time.
    QStringList names = remote.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const RemoteItem &item = *remote.constFind(name); // no copy of the record
        const bool clip = item.category == kClipCategory;
        if (item.deleted && clip) {
            // Passed on in any case, but counted only when newer than the local tombstone and when
            // the library knows the identifier. With a local tombstone at 4, a remote 6 counts and
            // a remote 4 does not; a deletion of a clip never seen here causes no write by itself.
            choice.tombstones.insert(item.id, item.changed);
            if (item.changed > snapshot.tombstones.value(item.id, distantPast)
                && (clipDates.contains(item.id) || snapshot.tombstones.contains(item.id)))
                ++choice.changes;
        } else if (item.deleted) {
            // Unlike a clip's, a collection's deletion counts even when the library has never
            // known the collection.
            choice.collectionTombstones.insert(item.id, item.changed);
            if (item.changed > collectionTombstones.value(item.id, distantPast))
                ++choice.changes;
        } else if (clip) {
            // A refusal holds for one tag only: the same version is not fetched again, while a
            // newly saved one has another tag and is considered afresh.
            const auto known = refused.constFind(name);
            if (known != refused.constEnd() && *known == item.record.tag())
                continue;
            // distantPast stands for a missing clip or tombstone. With the clip at 10 and its
            // tombstone at 12, a remote 11 is passed over and a 13 is chosen; an equal date counts
            // as up to date.
            const Date local = std::max(clipDates.value(item.id, distantPast),
                                        snapshot.tombstones.value(item.id, distantPast));
            if (item.changed > local)
                choice.chosen.append(item);
        } else {
            // Both dates are handed over separately, with none for a missing one, because
            // shouldDownloadCollection() weighs them itself.
            const auto local = collectionDates.constFind(item.id);
            const auto deleted = collectionTombstones.constFind(item.id);
            if (shouldDownloadCollection(item.changed,
                                         local != collectionDates.constEnd() ? std::optional<Date>(*local) : std::nullopt,
                                         deleted != collectionTombstones.constEnd() ? std::optional<Date>(*deleted)
                                                                                    : std::nullopt))
                choice.chosen.append(item);
        }
    }
    return choice;
}

namespace {

// The payloads read and checked on a worker.
struct Received {
    QList<ClipCollection> collections;
    QList<PendingClip> pending;
    CloudSyncReport report;
    // Record names with the tag whose payload date disagreed; download() merges them into the
    // caller's set, which chooseIncoming() consults.
    RefusedRecords refused;
};

// Handles each item on its own: an exception costs that item and adds an issue line, and the loop
// goes on.
Received receive(const QList<RemoteItem> &chosen, const QHash<QString, CloudRecord> &records,
                 const QString &libraryFolder)
{
    Received out;
    for (const RemoteItem &item : chosen) {
        const auto record = records.constFind(item.name);
        if (record == records.constEnd())
            continue;
        try {
            const QByteArray payload = readPayload(*record);
            if (item.category == kCollectionCategory)
                out.collections.append(decodeCollection(item, payload));
            else {
                PendingClip pending = validate(item, payload, libraryFolder);
                // The record's date decides what is newer: a payload that says otherwise would
                // be fetched again on every pass.
                if (pending.clip.modifiedAt != item.changed) {
                    // Entered before the throw, because the handler only writes the issue. Other
                    // validation failures are not entered, so this set does not keep their version
                    // from being fetched again.
                    out.refused.insert(item.name, item.record.tag());
                    throw CloudSyncIssue(QStringLiteral("clip date mismatch"));
                }
                out.pending.append(std::move(pending));
            }
        } catch (const std::exception &e) {
            out.report.issue(QStringLiteral("Skipped a ") + item.category
                             + QStringLiteral(" from your sync server that failed validation (") + describe(e) + u')');
        }
    }
    return out;
}

// The clips of one batch whose files are in place, with the issues of those that were dropped.
struct Committed {
    ClipList clips;
    CloudSyncReport report;
};

} // namespace

// `store`, `database`, `report` and `refused` are used across every wait, so they must outlive the
// task. A null `refused` means that no version is skipped and none is remembered.
QCoro::Task<void> download(RemoteMap remote, ClipStore &store, CloudDatabase &database, CloudSyncReport &report,
                           CloudAuthorization authorized, RefusedRecords *refused)
{
    check(authorized);
    const LibrarySnapshot snapshot = store.snapshot();
    const QString libraryFolder = store.directory();
    struct Decided {
        DownloadChoice choice;
        QStringList payloadNames;
    };
    // The map goes with the worker: were this frame its last holder, the main thread would free
    // tens of thousands of records when the download ends.
    QFuture<Decided> deciding = QtConcurrent::run([snapshot, remote = std::move(remote),
                                                   known = refused ? *refused : RefusedRecords()] {
        Decided out{chooseIncoming(snapshot, remote, known), {}};
        out.payloadNames.reserve(out.choice.chosen.size());
        for (const RemoteItem &item : std::as_const(out.choice.chosen))
            out.payloadNames.append(item.name);
        return out;
    });
    Decided decided = co_await deciding;
    // A future keeps its own hold on the result: dropped at once, so that the result is freed
    // where this code frees it (on a worker), never later on the main thread.
    deciding = {};
    DownloadChoice &choice = decided.choice;
    check(authorized);

    // Filled in stages: deletions now, collections after validation, clips last, once their files
    // are in place. Collections must be in before the sorting below, since collectionAvailable()
    // is given this snapshot as well.
    LibrarySnapshot incoming;
    incoming.tombstones = choice.tombstones;
    incoming.collectionTombstones = choice.collectionTombstones;
    qint64 changes = choice.changes;

    QCoro::Task<QHash<QString, CloudRecord>> fetchingPayloads =
        fetchRecords(std::move(decided.payloadNames), {Field::payload}, kPayloadChunk, database, report, authorized);
    QHash<QString, CloudRecord> payloads = co_await fetchingPayloads;

    // The containers are captured as implicitly shared copies, so no record is duplicated, and
    // this frame keeps its own handles until freeOnWorker().
    QFuture<Received> receiving = QtConcurrent::run(
        [chosen = choice.chosen, payloads, libraryFolder] { return receive(chosen, payloads, libraryFolder); });
    Received received = co_await receiving;
    receiving = {};
    check(authorized);
    mergeReport(report, received.report);
    // Merged as soon as they are known, so that the refusals are kept even if a later step ends
    // the pass.
    if (refused)
        refused->insert(received.refused);
    incoming.collections = received.collections;
    changes += received.collections.size();

    // Clips whose collection neither side knows yet wait for a later pass; those that lack
    // files are noted. A worker looks through them all.
    struct Sorted {
        QList<PendingClip> pending;
        QList<qsizetype> needFiles; // positions in `pending`
        bool deferred = false;
    };
    // The library may have changed while the payloads were on their way, so a new snapshot is
    // taken, here and not on the worker. The lambda is mutable because it moves the clips out of
    // its capture.
    QFuture<Sorted> sorting = QtConcurrent::run(
        [received = std::move(received.pending), local = store.snapshot(), incoming]() mutable {
            Sorted out;
            for (PendingClip &clip : received) {
                if (!collectionAvailable(clip.clip, local, incoming)) {
                    out.deferred = true;
                    continue;
                }
                // Taken before the append, so it is the position the clip is about to get: after
                // two kept clips and one deferred, that is 2.
                if (!clip.missing.isEmpty())
                    out.needFiles.append(out.pending.size());
                out.pending.append(std::move(clip));
            }
            return out;
        });
    Sorted sorted = co_await sorting;
    sorting = {};
    check(authorized);
    report.deferred = report.deferred || sorted.deferred;
    // Refers into `sorted`, which therefore stays put until the clips are no longer needed.
    const QList<PendingClip> &pending = sorted.pending;

    QStringList assetNames;
    for (const qsizetype at : sorted.needFiles)
        assetNames.append(pending.at(at).item.name);
    QCoro::Task<QHash<QString, CloudRecord>> fetchingAssets =
        fetchRecords(assetNames, {Field::assets}, kAssetChunk, database, report, authorized);
    QHash<QString, CloudRecord> assets = co_await fetchingAssets;

    // Only a name so far: stage() creates the folder when there is a job. The new UUID keeps
    // passes from sharing files.
    const QString staging = libraryFolder + u'/' + kStagingPrefix + uuidText(newUuid());
    // Names of clips given up. One bad file drops its whole clip, and the later steps consult this
    // set before they hold folders or commit.
    QSet<QString> failed;
    QList<StageJob> jobs;
    for (const qsizetype at : sorted.needFiles) {
        const PendingClip &clip = pending.at(at);
        const QString &name = clip.item.name;
        const auto record = assets.constFind(name);
        if (record == assets.constEnd()) {
            failed.insert(name);
            continue;
        }
        const CloudAssetList *list = record->get<CloudAssetList>(Field::assets);
        const CloudAssetList files = list ? *list : CloudAssetList();
        // Files and paths are matched by position, so the counts must agree before at(index) is
        // used: two files for three paths drop the clip. An absent field, or one of another type,
        // was read as an empty list and ends here too.
        if (files.size() != clip.clip.assetPaths.size()) {
            failed.insert(name);
            report.issue(QStringLiteral("Skipped ") + label(clip.clip.title)
                         + QStringLiteral(" · its attachments don’t match the clip"));
            continue;
        }
        for (const qsizetype index : clip.missing) {
            const CloudAsset &file = files.at(index);
            if (file.path.isEmpty()) {
                // Jobs already queued for this clip still run, but their copies are never
                // committed, because its name is in this set.
                failed.insert(name);
                report.issue(QStringLiteral("Skipped ") + label(clip.clip.title)
                             + QStringLiteral(" · an attachment is missing on your sync server"));
                break;
            }
            // Name and index keep the staged files apart, as in "r-2" for index 2 of a record
            // named r, and lead each outcome back to its clip.
            jobs.append({name, index, file.path, staging + u'/' + name + u'-' + QString::number(index)});
        }
    }

    IncomingChanges changesIn(store);
    // A handler cannot contain co_await, so the error is kept here and thrown again after the
    // cleanup, which has to wait.
    std::exception_ptr failure;
    try {
        QList<StageOutcome> outcomes;
        if (!jobs.isEmpty()) {
            QFuture<QList<StageOutcome>> copying = QtConcurrent::run([jobs, staging] { return stage(jobs, staging); });
            outcomes = co_await copying;
        }
        QHash<QString, QMap<qsizetype, StageOutcome>> staged;
        for (const StageOutcome &outcome : std::as_const(outcomes)) {
            if (!outcome.error) {
                staged[outcome.key].insert(outcome.index, outcome);
            } else if (!failed.contains(outcome.key)) {
                // Only the first bad file of a clip writes an issue; later ones find the name
                // already present.
                failed.insert(outcome.key);
                report.issue(QStringLiteral("Skipped a clip from your sync server · ") + *outcome.error);
            } else {
                failed.insert(outcome.key);
            }
        }
        check(authorized);

        // Attachments placed for these clips are kept from the orphan cleanup until the library
        // that refers to them is written.
        QSet<QString> folders;
        for (const qsizetype at : sorted.needFiles) {
            const PendingClip &clip = pending.at(at);
            if (failed.contains(clip.item.name))
                continue;
            for (const qsizetype index : clip.missing)
                folders.insert(AssetPaths::folderKey(clip.clip.assetPaths.at(index)));
        }
        changesIn.holdFolders(folders);
        // A clip's files move into the library only while the pass may go on: the check runs
        // before every clip that places files, and a worker commits that clip together with
        // the clips before it that place none.
        for (qsizetype from = 0; from < pending.size();) {
            // The batch ends just after the first clip with files to place. If only C of A, B, C
            // and D has some, the batches are A to C, then D. A failed clip does not end a batch,
            // and as each takes at least one clip, the loop advances.
            qsizetype to = from;
            while (to < pending.size()) {
                const PendingClip &clip = pending.at(to++);
                if (!clip.missing.isEmpty() && !failed.contains(clip.item.name))
                    break;
            }
            check(authorized);
            // Each batch is awaited before the next starts, so commit() sees the files that
            // earlier clips have placed.
            QFuture<Committed> committing = QtConcurrent::run([pending, failed, staged, from, to] {
                Committed out;
                for (qsizetype i = from; i < to; ++i) {
                    const PendingClip &clip = pending.at(i);
                    if (failed.isEmpty() || !failed.contains(clip.item.name)) {
                        // A clip that lacks no file goes through commit() as well, where its sizes
                        // and asset key are still tested.
                        if (commit(clip, staged.value(clip.item.name), out.report))
                            out.clips.append(clip.clip);
                    }
                }
                return out;
            });
            Committed committed = co_await committing;
            committing = {};
            mergeReport(report, committed.report);
            changes += committed.clips.size();
            for (const ClipRef &clip : committed.clips.refs())
                incoming.clips.append(clip);
            from = to;
        }
        // One new deletion, two collections and three committed clips make 6. At 0 nothing is
        // applied, even if `incoming` holds tombstones that were passed on uncounted.
        if (changes > 0) {
            QCoro::Task<void> applying = changesIn.apply(std::move(incoming), authorized);
            co_await applying;
            // Raised only after the changes were applied, so a failed pass reports none of them as
            // downloaded.
            report.downloaded += changes;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike. `pending` refers into `sorted` and must not be used
    // from here on.
    freeOnWorker(std::move(decided), std::move(payloads), std::move(sorted), std::move(assets), std::move(received));
    QCoro::Task<void> removing = BackgroundFileIO::remove(staging);
    co_await removing;
    // The received files were the sources of the staging copies, so they can go only now that
    // copying is over.
    QCoro::Task<void> discarding = database.discardReceivedFiles();
    co_await discarding;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ondrel::CloudSync
