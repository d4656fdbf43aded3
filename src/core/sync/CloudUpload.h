#pragma once

#include "CloudMetadata.h"

#include <QCoro/QCoroTask>

namespace ondrel {
class ClipStore;
}

namespace ondrel::CloudSync {

inline constexpr qsizetype kMaxBatchRecords = 50;
inline constexpr qint64 kMaxBatchAssetBytes = 157'286'400;
inline constexpr int kMaxHalvings = 64;

// Writes every clip, collection and deletion that the server lacks in its current state (by the
// metadata read at the start of the pass), in batches; conflicts are retried once on the
// server's copy. Throttling ends it quietly with the report deferred.
QCoro::Task<void> upload(RemoteMap remote, ClipStore &store, CloudDatabase &database, CloudSyncReport &report,
                         CloudAuthorization authorized, std::optional<QSet<QString>> allowed = std::nullopt);

// At most 50 records and 150 MiB of attachments a batch (an item with more travels alone).
QList<QList<Outgoing>> batches(QList<Outgoing> items);

// What to do with one record that failed inside a batch: the record to retry on, or none.
std::optional<CloudRecord> resolve(const Outgoing &item, const CloudRecord *sent, const std::exception &error,
                                   CloudSyncReport &report);

// The issue of an item the server finds too large.
QString tooLargeIssue(const Outgoing &item);

// The items the upload would send for this library against this metadata, their payloads in
// `payloadFolder`. Safe on any thread (it reads the immutable snapshot only).
struct OutgoingChoice {
    QList<Outgoing> items;
    CloudSyncReport report; // the issues of items that could not be prepared
};
OutgoingChoice chooseOutgoing(const LibrarySnapshot &snapshot, const RemoteMap &remote, const QString &libraryFolder,
                              const QString &payloadFolder);

} // namespace ondrel::CloudSync
