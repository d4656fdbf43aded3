/*
 * Reads record metadata and full records from the sync database through coroutines, and holds the
 * small rules that decide what counts as newer, known or worth retrying. fetchMetadata keeps one
 * page request under way while a worker folds the previous page into the map, which is moved to
 * the worker and back so that one side owns it at a time. Both fetches consult the authorization
 * callback before a request and again after its reply, because the answer can change while a
 * coroutine is suspended.
 */
#include "CloudMetadata.h"

#include "util/Text.h"

#include <QCoro/QCoroFuture>

#include <QtConcurrent/QtConcurrentRun>

namespace ondrel::CloudSync {

namespace {

void check(const CloudAuthorization &authorized)
{
    if (!authorized())
        throw CloudSyncStopped();
}

// One page taken into the map, on a worker (a map of tens of thousands of records costs
// milliseconds to grow). `foreign`: the page names a record outside the allowed set.
struct Ingested {
    RemoteMap map;
    CloudSyncReport report;
    bool foreign = false;
};

// Takes the map by value and collects issues in a report of its own, so the worker shares no
// mutable state with the waiting coroutine.
Ingested ingest(RemoteMap map, const CloudPage &page, const std::optional<QSet<QString>> &allowed)
{
    Ingested out;
    out.map = std::move(map);
    for (const CloudResult &result : page.results) {
        // Tested before the error, so even a failed result under a name outside the set stops the
        // page. Results ahead of it are already in the returned map.
        if (allowed && !allowed->contains(result.name)) {
            out.foreign = true;
            return out;
        }
        if (result.error) {
            out.report.issue(QStringLiteral("Couldn’t read an item from your sync server (") + describe(*result.error)
                             + u')');
            continue;
        }
        if (!result.record)
            continue;
        auto item = remoteItem(*result.record);
        if (!item) {
            out.report.issue(QStringLiteral("Ignored a malformed item from your sync server (")
                             + text::leftGraphemes(result.record->name(), 60) + u')');
            continue;
        }
        const auto held = out.map.constFind(item->name);
        // For a repeated name the later date wins, and on equal dates the first record stays: with
        // dates 10, 12 and 12 the second one is kept.
        if (held != out.map.constEnd() && held->changed >= item->changed)
            continue;
        out.map.insert(item->name, std::move(*item));
    }
    return out;
}

} // namespace

bool throttled(CloudCode code)
{
    return code == CloudCode::requestRateLimited || code == CloudCode::zoneBusy || code == CloudCode::serviceUnavailable;
}

bool throttled(const std::exception &error)
{
    // An exception of another type gives a null pointer here and counts as not throttled.
    const auto *cloud = dynamic_cast<const CloudError *>(&error);
    return cloud && throttled(cloud->code());
}

QCoro::Task<RemoteMap> fetchMetadata(CloudDatabase &database, CloudSyncReport &report, CloudAuthorization authorized,
                                     std::optional<QSet<QString>> allowed)
{
    RemoteMap map;
    try {
        check(authorized);
        // The next page is asked for as soon as the cursor is known: the server gathers it
        // while this one is taken in.
        std::optional<QCoro::Task<CloudPage>> next(database.query(kMetadataKeys, kMetadataPageSize));
        int pages = 0;
        while (next) {
            CloudPage page = co_await *next;
            next.reset();
            ++pages;
            check(authorized);
            if (page.cursor) {
                // The limit applies when page 2000 still carries a cursor, so a listing that ends
                // exactly there passes. At 200 records a page that allows 400,000 records.
                if (pages >= kMaxMetadataPages)
                    throw CloudSyncIssue(CloudSyncText::tooManyPages);
                check(authorized);
                next.emplace(database.queryMore(*page.cursor, kMetadataKeys, kMetadataPageSize));
            }
            // The page is moved away here, so its cursor has to be used before this point.
            QFuture<Ingested> ingesting = QtConcurrent::run(
                [map = std::move(map), page = std::move(page), allowed]() mutable { return ingest(std::move(map), page, allowed); });
            Ingested ingested = co_await ingesting;
            map = std::move(ingested.map);
            for (const QString &issue : std::as_const(ingested.report.issues))
                report.issue(issue);
            if (ingested.foreign) {
                // The request under way finishes before the database may go.
                if (next) {
                    // The outcome of this request no longer matters: its failure is swallowed so
                    // that the issue thrown below is what reaches the caller.
                    try {
                        co_await *next;
                    } catch (...) {
                    }
                }
                throw CloudSyncIssue(CloudSyncText::isolatedTest);
            }
        }
    } catch (const CloudError &e) {
        // Earlier pages are still in the map, because it is moved back before the next page is
        // awaited. Other cloud errors, throttling included, go to the caller, unlike in
        // fetchRecords.
        if (e.code() != CloudCode::unknownItem)
            throw;
    }
    co_return map;
}

// The lists are held by value so that they outlive each suspension, while the database and report
// must stay alive until the task ends. The chunk must be positive or the loop would not advance.
// 250 names with a chunk of 100 go out as 100, 100 and 50.
QCoro::Task<QHash<QString, CloudRecord>> fetchRecords(QStringList names, QStringList keys, int chunk,
                                                      CloudDatabase &database, CloudSyncReport &report,
                                                      CloudAuthorization authorized)
{
    QHash<QString, CloudRecord> records;
    // Grown once: tens of thousands of records are never rehashed on the main thread.
    records.reserve(names.size());
    for (qsizetype at = 0; at < names.size(); at += chunk) {
        check(authorized);
        QList<CloudResult> results;
        try {
            QCoro::Task<QList<CloudResult>> fetching = database.fetch(names.mid(at, chunk), keys);
            results = co_await fetching;
        } catch (const CloudError &e) {
            if (!throttled(e.code()))
                throw;
            report.deferred = true;
            co_return records;
        }
        check(authorized);
        for (CloudResult &result : results) {
            // A throttled single result, unlike a throttled call, becomes an issue and the loop
            // goes on without setting `deferred`.
            if (result.record) {
                records.insert(result.name, std::move(*result.record));
            } else if (result.error && result.error->code() != CloudCode::unknownItem) {
                report.issue(QStringLiteral("Couldn’t download an item from your sync server (")
                             + describe(*result.error) + u')');
            }
        }
    }
    co_return records;
}

bool shouldDownloadCollection(Date changed, std::optional<Date> local, std::optional<Date> deleted)
{
    // With neither date known the collection is new, whatever its date; the comparison below would
    // refuse one equal to distantPast.
    if (!local && !deleted)
        return true;
    // An absent date falls back to distantPast, so the other one decides. The remote date must be
    // strictly later: with a local date of 10 and a deletion at 20, 20 is refused and 21 accepted.
    return changed > std::max(local.value_or(distantPast), deleted.value_or(distantPast));
}

bool collectionAvailable(const Clip &clip, const LibrarySnapshot &local, const LibrarySnapshot &incoming)
{
    if (!clip.collectionID)
        return true;
    const QUuid &id = *clip.collectionID;
    const auto has = [&id](const QList<ClipCollection> &list) {
        return std::any_of(list.cbegin(), list.cend(), [&id](const ClipCollection &c) { return c.id == id; });
    };
    // A tombstone counts as known, so a clip whose collection was deleted on either side still
    // passes. The tombstone maps are optional, hence the test before each lookup.
    return has(local.collections) || has(incoming.collections)
           || (local.collectionTombstones && local.collectionTombstones->contains(id))
           || (incoming.collectionTombstones && incoming.collectionTombstones->contains(id));
}

} // namespace ondrel::CloudSync
