/*
 * Sends to the sync server what it lacks of the local library. The upload first waits until the
 * library is saved, then lets a worker choose the outgoing items and form batches, sends these one
 * after another, and finally sends once more the records whose failure left something to build on.
 * One report gathers counts, issues and the deferred flag along the way. Authorization is asked
 * again around each request, because it can end while a coroutine is suspended. Payload files live
 * in a temporary folder that is removed after sending, on failure as well.
 */
#include "CloudUpload.h"

#include "IncomingChanges.h"
#include "io/BackgroundFileIO.h"
#include "io/FileSystem.h"
#include "store/ClipStore.h"
#include "util/FreeOnWorker.h"
#include "util/Uuid.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

namespace ondrel::CloudSync {

namespace {

void check(const CloudAuthorization &authorized)
{
    if (!authorized())
        throw CloudSyncStopped();
}

// A name the server does not hold is chosen; otherwise the local date must be strictly later.
// Equal dates count as already uploaded, so an unchanged item is not sent on every pass.
bool chosen(const RemoteMap &remote, const QString &name, Date local)
{
    const auto it = remote.constFind(name);
    return it == remote.constEnd() || it->changed < local;
}

const CloudError *cloudError(const std::exception &e) { return dynamic_cast<const CloudError *>(&e); }

// Issues go through issue() so that the limit on their number also holds for the combined list.
// The upload and download counts are not carried over.
void merge(CloudSyncReport &into, const CloudSyncReport &from)
{
    for (const QString &issue : from.issues)
        into.issue(issue);
    into.deferred = into.deferred || from.deferred;
}

// How the batch loop ends.
enum class Flow { goOn, stop };

} // namespace

QString tooLargeIssue(const Outgoing &item) { return label(item.title) + QStringLiteral(" is too large for your sync server"); }

OutgoingChoice chooseOutgoing(const LibrarySnapshot &snapshot, const RemoteMap &remote, const QString &libraryFolder,
                              const QString &payloadFolder)
{
    OutgoingChoice choice;
    for (const Clip &clip : snapshot.clips) {
        if (!chosen(remote, recordName(kClipCategory, clip.id), clip.modifiedAt))
            continue;
        // Items are prepared after the date test, so an unchanged clip costs no preparation. A
        // clip that yields no item is left out while the others go on.
        if (auto item = prepare(clip, libraryFolder, payloadFolder, choice.report))
            choice.items.append(std::move(*item));
    }
    for (const ClipCollection &collection : snapshot.collections) {
        if (!chosen(remote, recordName(kCollectionCategory, collection.id), collection.syncModifiedAt()))
            continue;
        if (auto item = prepare(collection, payloadFolder, choice.report))
            choice.items.append(std::move(*item));
    }
    // A deletion competes under the clip's own record name with its deletion date: if the server's
    // copy changed at 5, a deletion at 8 is sent and one at 5 is not.
    for (auto it = snapshot.tombstones.cbegin(); it != snapshot.tombstones.cend(); ++it) {
        if (chosen(remote, recordName(kClipCategory, it.key()), it.value()))
            choice.items.append(tombstone(kClipCategory, it.key(), it.value()));
    }
    if (snapshot.collectionTombstones) {
        for (auto it = snapshot.collectionTombstones->cbegin(); it != snapshot.collectionTombstones->cend(); ++it) {
            if (chosen(remote, recordName(kCollectionCategory, it.key()), it.value()))
                choice.items.append(tombstone(kCollectionCategory, it.key(), it.value()));
        }
    }
    return choice;
}

QList<QList<Outgoing>> batches(QList<Outgoing> items)
{
    QList<QList<Outgoing>> result;
    QList<Outgoing> current;
    qint64 bytes = 0;
    for (Outgoing &item : items) {
        // Items of 100, 60 and 200 MiB make three batches: 100 + 60 passes the limit of 150, and
        // so does 60 + 200. The test for an empty batch lets the 200 MiB item start one of its own
        // instead of closing a batch with nothing in it.
        if (!current.isEmpty()
            && (current.size() >= kMaxBatchRecords || bytes + item.assetBytes > kMaxBatchAssetBytes)) {
            result.append(std::move(current));
            current = {};
            bytes = 0;
        }
        bytes += item.assetBytes;
        current.append(std::move(item));
    }
    // Closes the last batch. Without items the result stays empty, which the upload takes as
    // nothing to send.
    if (!current.isEmpty())
        result.append(std::move(current));
    return result;
}

std::optional<CloudRecord> resolve(const Outgoing &item, const CloudRecord *sent, const std::exception &error,
                                   CloudSyncReport &report)
{
    const CloudError *cloud = cloudError(error);
    if (!cloud) {
        report.issue(QStringLiteral("Couldn’t upload an item (") + describe(error) + u')');
        return std::nullopt;
    }
    switch (cloud->code()) {
    // The server no longer knows the record, so the retry starts from a blank one under the same
    // name.
    case CloudCode::unknownItem:
        return CloudRecord(item.name);
    // Retried on the copy that was sent, which keeps the server state it was built on.
    case CloudCode::batchRequestFailed:
        return sent ? *sent : CloudRecord(item.name);
    case CloudCode::serverRecordChanged: {
        // Without the server's copy there is nothing to write the local item onto, so a later pass
        // has to settle it.
        if (!cloud->serverRecord()) {
            report.deferred = true;
            return std::nullopt;
        }
        // The later change wins, and a tie goes to the server. With the server at 10:05, a local
        // change of 10:00 is deferred, while one of 10:07 is retried on the server's copy. A
        // server record without a date loses to the local item.
        const Date *server = cloud->serverRecord()->get<Date>(Field::changed);
        if (server && *server >= item.changed) {
            report.deferred = true;
            return std::nullopt;
        }
        return cloud->serverRecord();
    }
    // Adds no issue here, because sendBatches reports the full server itself and ends the upload.
    case CloudCode::quotaExceeded:
        return std::nullopt;
    case CloudCode::limitExceeded:
        report.issue(tooLargeIssue(item));
        return std::nullopt;
    default:
        if (throttled(cloud->code())) {
            report.deferred = true;
            return std::nullopt;
        }
        report.issue(QStringLiteral("Couldn’t upload a ") + item.category + QStringLiteral(" (") + describe(error)
                     + u')');
        return std::nullopt;
    }
}

namespace {

// An item with the record that resolve chose for it; sendRetries writes the item's fields onto
// that record before sending.
struct Retry {
    Outgoing item;
    CloudRecord record;
};

// Answers are matched by name, not by position. Null means the server gave no answer for that
// record, which callers report as not confirmed.
const CloudResult *resultFor(const QList<CloudResult> &results, const QString &name)
{
    for (const CloudResult &r : results) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Sends the batches (formed on a worker: tens of thousands of items are never copied or moved
// one by one on the main thread); false when the upload ended early (quota, throttling).
QCoro::Task<bool> sendBatches(QList<QList<Outgoing>> formed, const RemoteMap &remote, CloudDatabase &database,
                              CloudSyncReport &report, CloudAuthorization authorized, QList<Retry> &retries)
{
    std::deque<QList<Outgoing>> queue;
    for (const QList<Outgoing> &batch : std::as_const(formed))
        queue.push_back(batch);
    // The batches now live in the queue alone; each goes as it is sent.
    formed = {};
    // Counts splits over the whole upload, not for each batch. Splitting 50 records down to single
    // ones takes 49.
    int halvings = 0;
    while (!queue.empty()) {
        check(authorized);
        QList<Outgoing> batch = std::move(queue.front());
        queue.pop_front();
        QHash<QString, CloudRecord> sent;
        QList<CloudRecord> records;
        for (const Outgoing &item : std::as_const(batch)) {
            // A request carries each name once. A later item of the same name in this batch is not
            // sent itself and reads the first one's result below.
            if (sent.contains(item.name))
                continue;
            // Starts from the record read at the beginning of the pass when there is one, so the
            // save builds on the server's copy.
            const auto held = remote.constFind(item.name);
            CloudRecord record = held != remote.constEnd() ? held->record : CloudRecord(item.name);
            populate(item, record);
            // Kept so that resolve can hand back the same record if the request fails as a whole.
            sent.insert(item.name, record);
            records.append(std::move(record));
        }
        check(authorized);
        QList<CloudResult> results;
        std::exception_ptr failure;
        try {
            QCoro::Task<QList<CloudResult>> saving = database.modify(records);
            results = co_await saving;
        } catch (const CloudError &e) {
            if (e.code() == CloudCode::limitExceeded && batch.size() >= 2 && halvings < kMaxHalvings) {
                const qsizetype half = batch.size() / 2;
                // The second half is pushed first, so the first half is sent next and the order
                // stays: 50 refused records become 25 and 25, ahead of the waiting batches.
                queue.push_front(batch.mid(half));
                queue.push_front(batch.first(half));
                ++halvings;
                continue;
            }
            if (e.code() == CloudCode::limitExceeded) {
                // One record, or a batch still refused after every halving: it cannot travel.
                for (const Outgoing &item : std::as_const(batch))
                    report.issue(tooLargeIssue(item));
                continue;
            }
            if (throttled(e.code())) {
                report.deferred = true;
                // Leaves the waiting batches unsent; false also makes the upload skip the retries
                // gathered so far.
                co_return false;
            }
            if (e.code() == CloudCode::quotaExceeded) {
                report.issue(CloudSyncText::serverFull);
                co_return false;
            }
            // Other errors end the upload, which still removes its payload folder before passing
            // them on.
            throw;
        }
        check(authorized);
        for (const Outgoing &item : std::as_const(batch)) {
            const CloudResult *result = resultFor(results, item.name);
            if (!result || (!result->record && !result->error)) {
                report.issue(CloudSyncText::notConfirmed);
                continue;
            }
            if (result->record) {
                ++report.uploaded;
                continue;
            }
            const auto s = sent.constFind(item.name);
            if (auto retry = resolve(item, s != sent.constEnd() ? &*s : nullptr, *result->error, report))
                retries.append({item, std::move(*retry)});
            // Checked after resolve, which returns no retry for this code. A full server would
            // refuse the following batches too, so sending ends here.
            if (result->error->code() == CloudCode::quotaExceeded) {
                report.issue(CloudSyncText::serverFull);
                co_return false;
            }
        }
    }
    co_return true;
}

QCoro::Task<void> sendRetries(QList<Retry> retries, CloudDatabase &database, CloudSyncReport &report,
                              CloudAuthorization authorized)
{
    // Retries go out in groups of at most 50 records: 120 of them make requests of 50, 50 and 20.
    for (qsizetype at = 0; at < retries.size(); at += kMaxBatchRecords) {
        QList<Retry> chunk = retries.mid(at, kMaxBatchRecords);
        check(authorized);
        QList<CloudRecord> records;
        for (Retry &retry : chunk) {
            // Puts the local item's values on the chosen record, which after a conflict is the
            // server's newer copy.
            populate(retry.item, retry.record);
            records.append(retry.record);
        }
        check(authorized);
        QList<CloudResult> results;
        try {
            QCoro::Task<QList<CloudResult>> saving = database.modify(records);
            results = co_await saving;
        } catch (const CloudError &e) {
            // Throttling alone ends the retries quietly. Any other failure of the request, a size
            // limit included, is passed on and not split as in sendBatches.
            if (!throttled(e.code()))
                throw;
            report.deferred = true;
            co_return;
        }
        check(authorized);
        for (const Retry &retry : std::as_const(chunk)) {
            const CloudResult *result = resultFor(results, retry.record.name());
            if (!result || (!result->record && !result->error))
                report.issue(CloudSyncText::notConfirmed);
            else if (result->record)
                ++report.uploaded;
            else if (result->error->code() == CloudCode::serverRecordChanged)
                report.deferred = true;
            else
                report.issue(QStringLiteral("Couldn’t upload an item after a conflict (") + describe(*result->error)
                             + u')');
        }
    }
}

} // namespace

// The map is taken by value because the coroutine outlives the call that starts it. The database
// and the report are references and must stay alive until the task ends.
QCoro::Task<void> upload(RemoteMap remote, ClipStore &store, CloudDatabase &database, CloudSyncReport &report,
                         CloudAuthorization authorized, std::optional<QSet<QString>> allowed)
{
    check(authorized);
    validateRecordNames(store.snapshot(), allowed);
    // The store can be destroyed while this coroutine is suspended; the pointer then turns null
    // and the reference must not be used.
    QPointer<ClipStore> self(&store);
    {
        // Local changes have to be on disk before they travel, so the server does not receive
        // changes that this computer failed to save.
        QCoro::Task<bool> saving = IncomingChanges(store).writeUnwritten();
        const bool saved = co_await saving;
        if (!saved)
            throw CloudSyncIssue(CloudSyncText::libraryNotSaved);
    }
    if (!self)
        throw CloudSyncStopped();
    // A fresh name for each upload, so removing the folder at the end cannot take the payloads of
    // another one.
    const QString folder = QDir::tempPath() + QStringLiteral("/ondrel-sync-") + uuidText(newUuid());
    fs::makePrivateFolders(folder);

    // C++ does not allow co_await in a catch handler, so the exception is kept here until the
    // folder has been removed.
    std::exception_ptr failure;
    try {
        const LibrarySnapshot snapshot = store.snapshot();
        const QString libraryFolder = store.directory();
        struct Chosen {
            QList<QList<Outgoing>> batches;
            CloudSyncReport report;
        };
        // The lambda captures copies, so the worker reads a fixed snapshot and does not touch the
        // store.
        QFuture<Chosen> choosing = QtConcurrent::run([snapshot, remote, libraryFolder, folder] {
            OutgoingChoice choice = chooseOutgoing(snapshot, remote, libraryFolder, folder);
            return Chosen{batches(std::move(choice.items)), std::move(choice.report)};
        });
        Chosen chosen = co_await choosing;
        // The future holds the result as well; letting it go means that batches can be freed as
        // they are sent.
        choosing = {};
        merge(report, chosen.report);
        if (!chosen.batches.isEmpty()) {
            QList<Retry> retries;
            QCoro::Task<bool> sending =
                sendBatches(std::move(chosen.batches), remote, database, report, authorized, retries);
            const bool finished = co_await sending;
            // Retries wait until every batch has been through, and are dropped when sending ended
            // early.
            if (finished && !retries.isEmpty()) {
                QCoro::Task<void> retrying = sendRetries(std::move(retries), database, report, authorized);
                co_await retrying;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Were this frame the map's last holder, the main thread would free tens of thousands of
    // records when the upload ends: a worker drops this hold instead.
    freeOnWorker(std::move(remote));
    // Comes after all sending, because the outgoing records may still need their payload files
    // until then.
    QCoro::Task<void> removing = BackgroundFileIO::remove(folder);
    co_await removing;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ondrel::CloudSync
