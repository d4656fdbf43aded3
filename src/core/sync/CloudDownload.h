#pragma once

#include "CloudMetadata.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QMap>

namespace ondrel {
class ClipStore;
}

namespace ondrel::CloudSync {

inline const QString kStagingPrefix = QStringLiteral(".cloud-staging-");

// One received attachment file to copy into the staging folder.
struct StageJob {
    QString key;       // record name of its clip
    qsizetype index = 0;
    QString source;    // the received file (never moved or changed)
    QString destination;
};

// The copy of one attachment: `staged` is filled in also when the copy failed.
struct StageOutcome {
    QString key;
    qsizetype index = 0;
    QString staged;
    qint64 size = 0;
    std::optional<QString> error;
};

// Copies every job's file into `root` (created 0700), in order; never throws. Runs on a worker.
QList<StageOutcome> stage(const QList<StageJob> &jobs, const QString &root);

// Places the missing attachments of one downloaded clip from its staged files, all or none,
// after checking that every attachment is present and that they are the set the uploading
// computer declared. False (with one issue) when the clip must be skipped. Runs on a worker.
bool commit(const PendingClip &pending, const QMap<qsizetype, StageOutcome> &staged, CloudSyncReport &report);

// Clips refused for a date that disagrees with their record: record name → the change tag of
// the refused version. Kept by the caller from pass to pass; such a record is not fetched again
// until its tag changes.
using RefusedRecords = QHash<QString, QString>;

// Brings into the library everything the server holds in a newer state: deletions, collections,
// clips with the attachment files this computer lacks; all of it joins the library in one
// change and one write.
QCoro::Task<void> download(RemoteMap remote, ClipStore &store, CloudDatabase &database, CloudSyncReport &report,
                           CloudAuthorization authorized, RefusedRecords *refused = nullptr);

// What the download takes from the metadata, decided on the snapshot (any thread).
struct DownloadChoice {
    TombstoneMap tombstones;
    TombstoneMap collectionTombstones;
    qint64 changes = 0;          // deletions that change this library
    QList<RemoteItem> chosen;    // records whose payload is needed
};
DownloadChoice chooseIncoming(const LibrarySnapshot &snapshot, const RemoteMap &remote,
                              const RefusedRecords &refused = {});

} // namespace ondrel::CloudSync
