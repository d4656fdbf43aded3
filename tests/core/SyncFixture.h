/*
 * Sets up sync tests in which computers, each a temporary library with its own store, exchange
 * data through a cloud database. Clips and collections get fixed identifiers and chosen dates, so
 * a test can build the same record on two sides. Uploading and downloading both fetch the remote
 * metadata first and pass it to the sync phase, and finish() runs each task to its end before the
 * helper returns.
 */
#pragma once

#include "StoreTestHelpers.h"

#include "sync/CloudDownload.h"
#include "sync/CloudMetadata.h"
#include "sync/CloudRecordFormat.h"
#include "sync/CloudUpload.h"
#include "sync/MemoryDatabase.h"

#include <QDir>
#include <QTemporaryDir>

namespace ondrel::test {

// Pads n with zeros to twelve decimal digits, so 7 ends in 000000000007; n must not be negative,
// or the text is no UUID.
inline QUuid syncId(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

inline Clip syncClip(int n, double modified)
{
    Clip c = makeClip(QStringLiteral("text %1").arg(n), Date(modified));
    c.id = syncId(n);
    c.title = QStringLiteral("Clip %1").arg(n);
    return c;
}

inline ClipCollection syncCollection(int n, const QString &name, double modified)
{
    ClipCollection c = ClipCollection::create(name);
    c.id = syncId(n);
    c.modifiedAt = Date(modified);
    return c;
}

// An image clip whose attachment files are written into the library.
inline Clip clipWithFiles(const QString &library, int n, double modified, const QList<QByteArray> &files)
{
    Clip c = syncClip(n, modified);
    c.kind = ClipKind::image;
    for (qsizetype i = 0; i < files.size(); ++i)
        c.assetPaths.append(writeAsset(library, files.at(i), QStringLiteral("image-%1.png").arg(i)));
    return c;
}

// Counts the authorization checks of a phase; says no from the `failAt`-th on (0: never).
struct CountedAuthorization {
    int asked = 0;
    int failAt = 0;
    bool off = false;
    CloudAuthorization check()
    {
        // The closure points at this object, which must outlive it. The count rises before the
        // test: with failAt 3, calls 1 and 2 pass and later ones fail. Setting off refuses from
        // the next call.
        return [this] {
            ++asked;
            return !off && (failAt == 0 || asked < failAt);
        };
    }
};

// One computer: a library folder with its store.
struct Computer {
    TempLibrary folder;
    // Declared after the folder, so the store is destroyed before its directory.
    std::unique_ptr<ClipStore> store = std::make_unique<ClipStore>(folder.path());

    // A failed QVERIFY returns from here only; the calling test runs on.
    void seed(const LibrarySnapshot &library) { QVERIFY(test::seed(*store, library)); }
    void seed(const QList<Clip> &clips) { QVERIFY(test::seed(*store, clips)); }
    QString path() const { return folder.path(); }
};

inline CloudSync::RemoteMap metadata(CloudDatabase &db)
{
    CloudSyncReport report;
    CountedAuthorization auth;
    return finish(CloudSync::fetchMetadata(db, report, auth.check()));
}

// Uploads everything of `from` that the database lacks.
inline CloudSyncReport uploadAll(Computer &from, CloudDatabase &db)
{
    CloudSyncReport report;
    CountedAuthorization auth;
    // The metadata fetch fills a report of its own, so this one covers the upload alone.
    finish(CloudSync::upload(metadata(db), *from.store, db, report, auth.check()));
    return report;
}

// Reads the metadata and downloads into `to`.
inline CloudSyncReport downloadAll(Computer &to, CloudDatabase &db)
{
    CloudSyncReport report;
    CountedAuthorization auth;
    const CloudSync::RemoteMap remote = finish(CloudSync::fetchMetadata(db, report, auth.check()));
    finish(CloudSync::download(remote, *to.store, db, report, auth.check()));
    return report;
}

inline QStringList stagingFolders(const QString &library)
{
    return QDir(library).entryList({CloudSync::kStagingPrefix + u'*'}, QDir::AllEntries | QDir::Hidden);
}

// Looks in the shared temporary directory, so folders of other processes can appear too.
inline QStringList payloadFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("ondrel-sync-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace ondrel::test
