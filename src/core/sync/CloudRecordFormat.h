#pragma once

#include "CloudDatabase.h"
#include "CloudSyncReport.h"
#include "model/Models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ondrel::CloudSync {

// Every clip and collection is one record of the one type, named by its category and
// identifier; a deletion is a record of the same name marked deleted (a tombstone).
inline const QString kRecordType = QStringLiteral("OndrelItem");
inline const QString kClipCategory = QStringLiteral("clip");
inline const QString kCollectionCategory = QStringLiteral("collection");

namespace Field {
inline const QString itemID = QStringLiteral("itemID");
inline const QString category = QStringLiteral("category");
inline const QString changed = QStringLiteral("changed");
inline const QString deleted = QStringLiteral("deleted");
inline const QString payload = QStringLiteral("payload");
inline const QString assets = QStringLiteral("assets");
inline const QString assetKey = QStringLiteral("assetKey");
inline const QString assetCount = QStringLiteral("assetCount");
} // namespace Field

inline constexpr qint64 kMaxPayloadBytes = 8'000'000;
inline constexpr qsizetype kMaxAttachments = 100;
inline constexpr qint64 kMaxAttachmentBytes = 104'857'600;

// "clip-<UUID>" or "collection-<UUID>".
QString recordName(const QString &category, const QUuid &id);

// One record as read by the metadata fetch.
struct RemoteItem {
    QString name;
    QUuid id;
    QString category;
    Date changed;
    bool deleted = false;
    std::optional<QString> assetKey;
    std::optional<qint64> assetCount;
    // The server's version as read, for a later save onto it.
    CloudRecord record;
};

// One item to write: a live clip or collection (with its payload file) or a tombstone.
struct Outgoing {
    QString name;
    QUuid id;
    QString category;
    Date changed;
    std::optional<QString> payloadPath;
    std::optional<QString> assetKey;
    QStringList assetPaths;   // local files of the attachments, in the clip's order
    qint64 assetBytes = 0;
    QString title;            // for the issue of an item the server finds too large
};

// A downloaded clip that passed its checks and waits for its attachments.
struct PendingClip {
    RemoteItem item;
    Clip clip;
    QStringList urls;          // the local file of every attachment path, in order
    QList<qsizetype> missing;  // indexes whose files this computer lacks (first of a repeated path)
};

// The attachment key: SHA-256 (hex) of "path<TAB>size" lines joined by line feeds.
QString assetKey(const QStringList &paths, const QList<qint64> &sizes);
// The key of no attachments (collections).
QString emptyAssetKey();

// A stored attachment path as a file inside the library's attachment folder, or none when it
// is not exactly "Assets/<UUID>/<file name>" or leads elsewhere (links resolved).
std::optional<QString> safeAssetURL(const QString &path, const QString &libraryFolder);

// Parses one fetched record; none when it is malformed.
std::optional<RemoteItem> remoteItem(const CloudRecord &record);

// Writes the item into a new record or onto the server's copy. Attachments stay as the record
// has them when its key equals the item's.
void populate(const Outgoing &item, CloudRecord &record);

// A live clip as an outgoing item, its payload written into `payloadFolder`; none (with exactly
// one issue in the report) when it cannot be uploaded. Safe on any thread.
std::optional<Outgoing> prepare(const Clip &clip, const QString &libraryFolder, const QString &payloadFolder,
                                CloudSyncReport &report);
// A live collection as an outgoing item; none with its issue when its payload cannot be written.
std::optional<Outgoing> prepare(const ClipCollection &collection, const QString &payloadFolder,
                                CloudSyncReport &report);
Outgoing tombstone(const QString &category, const QUuid &id, Date deleted);

// The payload of a fetched record: 1 to 8,000,000 bytes (CloudSyncIssue otherwise; read errors
// pass through).
QByteArray readPayload(const CloudRecord &record);
// Decodes and checks a clip payload (decoding errors pass through; failed checks are
// CloudSyncIssue).
PendingClip validate(const RemoteItem &item, const QByteArray &payload, const QString &libraryFolder);
// Decodes a collection payload; its identifier must be the item's.
ClipCollection decodeCollection(const RemoteItem &item, const QByteArray &payload);
QByteArray encodeCollection(const ClipCollection &collection);

} // namespace ondrel::CloudSync
