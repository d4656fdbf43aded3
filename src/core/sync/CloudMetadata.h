#pragma once

#include "CloudDatabase.h"
#include "CloudRecordFormat.h"
#include "CloudSyncReport.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QSet>

#include <optional>

namespace ondrel::CloudSync {

// The metadata of every record, by record name.
using RemoteMap = QHash<QString, RemoteItem>;

inline const QStringList kMetadataKeys = {Field::itemID, Field::category, Field::changed,
                                          Field::deleted, Field::assetKey, Field::assetCount};
inline constexpr int kMetadataPageSize = 200;
inline constexpr int kMaxMetadataPages = 2000;
inline constexpr int kPayloadChunk = 100;
inline constexpr int kAssetChunk = 10;

// Reads the metadata of every record, a page at a time. A database that does not exist yet
// (unknownItem) reads as what was gathered so far.
QCoro::Task<RemoteMap> fetchMetadata(CloudDatabase &database, CloudSyncReport &report, CloudAuthorization authorized,
                                     std::optional<QSet<QString>> allowed = std::nullopt);

// Fetches the named records with the given fields, `chunk` at a time. A throttled chunk sets
// `deferred` and ends the fetch with what arrived; records gone meanwhile are skipped.
QCoro::Task<QHash<QString, CloudRecord>> fetchRecords(QStringList names, QStringList keys, int chunk,
                                                      CloudDatabase &database, CloudSyncReport &report,
                                                      CloudAuthorization authorized);

// Whether the codes mean "try again later".
bool throttled(CloudCode code);
bool throttled(const std::exception &error);

// Whether a live remote collection is newer than what this library knows of it.
bool shouldDownloadCollection(Date changed, std::optional<Date> local, std::optional<Date> deleted);
// Whether the collection of a downloaded clip is known on either side, alive or deleted.
bool collectionAvailable(const Clip &clip, const LibrarySnapshot &local, const LibrarySnapshot &incoming);

} // namespace ondrel::CloudSync
