#include "AwaitTask.h"
#include "SyncServer.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "store/LibraryBackup.h"
#include "sync/CloudDownload.h"
#include "sync/CloudMetadata.h"
#include "sync/CloudUpload.h"
#include "sync/CouchDatabase.h"
#include "util/Uuid.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

// One computer: its library and its connection to the shared account.
struct Computer {
    TempLibrary folder;
    TempLibrary downloads;
    std::unique_ptr<ClipStore> store = std::make_unique<ClipStore>(folder.path());
    std::unique_ptr<CouchDatabase> database;
    RemoteMap lastMetadata;

    // One pass: the metadata, the download, the upload on the same metadata.
    CloudSyncReport pass()
    {
        CloudSyncReport report;
        const CloudAuthorization authorized = [] { return true; };
        lastMetadata = finish(fetchMetadata(*database, report, authorized));
        finish(download(lastMetadata, *store, *database, report, authorized));
        finish(upload(lastMetadata, *store, *database, report, authorized));
        return report;
    }

    Clip image(const QString &text, const QByteArray &bytes)
    {
        Clip c = Clip::create(ClipKind::image, text, text, QStringLiteral("Viewer"), QStringLiteral("org.example.viewer"));
        c.assetPaths = {writeAsset(folder.path(), bytes, QStringLiteral("picture.png"))};
        return c;
    }
};

// What both sides must agree on: clips, collections and deletions, and every attachment's bytes.
QStringList stateOf(const Computer &c)
{
    QStringList lines;
    const LibrarySnapshot &s = c.store->snapshot();
    for (const Clip &clip : s.clips) {
        QString line = uuidText(clip.id) + u' ' + clip.text + u' ' + QString::number(clip.modifiedAt.seconds, 'g', 17)
                       + u' ' + (clip.collectionID ? uuidText(*clip.collectionID) : QStringLiteral("-"));
        for (const QString &path : clip.assetPaths)
            line += u' ' + path + u'=' + QString::fromLatin1(c.folder.read(path).toHex().left(16))
                    + QString::number(c.folder.read(path).size());
        lines.append(line);
    }
    for (const ClipCollection &col : s.collections)
        lines.append(QStringLiteral("collection ") + uuidText(col.id) + u' ' + col.name);
    for (auto it = s.tombstones.cbegin(); it != s.tombstones.cend(); ++it)
        lines.append(QStringLiteral("deleted clip ") + uuidText(it.key()));
    if (s.collectionTombstones)
        for (auto it = s.collectionTombstones->cbegin(); it != s.collectionTombstones->cend(); ++it)
            lines.append(QStringLiteral("deleted collection ") + uuidText(it.key()));
    lines.sort();
    return lines;
}

// The library order, one clip a line.
QStringList orderOf(const Computer &c)
{
    QStringList lines;
    for (const Clip &clip : c.store->clips())
        lines.append(clip.text + u' ' + uuidText(clip.id));
    return lines;
}

} // namespace

class TestCloudSyncConvergence : public QObject {
    Q_OBJECT
private slots:
    // Two libraries that create, edit and delete clips and collections (with image
    // attachments, a clip in a new collection, a clip imported from a backup) end as one
    // library through the sync server; then a pass sends nothing.
    void twoLibrariesConverge()
    {
        SyncServer server;
        QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
        const QUrl url = server.createUserDatabase(QStringLiteral("library"), QStringLiteral("sam"), QStringLiteral("pw"));
        Computer a;
        Computer b;
        a.database = std::make_unique<CouchDatabase>(CouchAccount{url, QStringLiteral("sam"), QStringLiteral("pw")},
                                                     a.downloads.path());
        b.database = std::make_unique<CouchDatabase>(CouchAccount{url, QStringLiteral("sam"), QStringLiteral("pw")},
                                                     b.downloads.path());

        // A: a collection with an image clip in it, and a text clip. B: an image clip and a
        // collection of its own.
        QVERIFY(a.store->wait(a.store->addCollection(QStringLiteral("Trip"))));
        const QUuid trip = a.store->snapshot().collections.constFirst().id;
        QVERIFY(a.store->wait(a.store->insert(Clip::create(ClipKind::text, {}, QStringLiteral("address"), {}, {}), false).saved));
        Clip tripImage = a.image(QStringLiteral("beach"), QByteArray(40000, 'b'));
        tripImage.collectionID = trip;
        QVERIFY(a.store->wait(a.store->insert(tripImage, false).saved));
        QVERIFY(a.store->wait(a.store->insert(Clip::create(ClipKind::text, {}, QStringLiteral("note from A"), {}, {}), false).saved));
        QVERIFY(b.store->wait(b.store->insert(b.image(QStringLiteral("chart"), QByteArray(30000, 'c')), false).saved));
        QVERIFY(b.store->wait(b.store->addCollection(QStringLiteral("Work"))));

        for (Computer *c : {&a, &b, &a}) {
            const CloudSyncReport r = c->pass();
            QVERIFY2(r.issues.isEmpty(), qPrintable(r.issues.join(u'\n')));
        }
        QCOMPARE(stateOf(a), stateOf(b));
        QCOMPARE(orderOf(a), orderOf(b));
        QCOMPARE(a.store->clips().size(), 4);
        QCOMPARE(a.store->clips().constLast().text, QStringLiteral("address"));

        // Edits on both sides: A edits the chart clip, B deletes A's note and files a new clip
        // into a new collection, A deletes B's collection and imports a clip from a backup.
        const QUuid chart = b.store->clips().constFirst().id;
        QVERIFY(a.store->wait(a.store->update(chart, [](Clip &c) { c.text = QStringLiteral("chart, edited on A"); })));
        QUuid note;
        for (const Clip &c : b.store->clips())
            if (c.text == u"note from A")
                note = c.id;
        QVERIFY(b.store->wait(b.store->remove({note})));
        QVERIFY(b.store->wait(b.store->addCollection(QStringLiteral("Receipts"))));
        QUuid receipts;
        for (const ClipCollection &col : b.store->snapshot().collections)
            if (col.name == u"Receipts")
                receipts = col.id;
        Clip receipt = b.image(QStringLiteral("receipt"), QByteArray(20000, 'r'));
        receipt.collectionID = receipts;
        QVERIFY(b.store->wait(b.store->insert(receipt, false).saved));
        QUuid work;
        for (const ClipCollection &col : a.store->snapshot().collections)
            if (col.name == u"Work")
                work = col.id;
        QVERIFY(a.store->wait(a.store->removeCollection(work)));
        {
            TempLibrary other;
            ClipStore third(other.path());
            // A clip from a backup was copied long ago: the import puts it at the bottom of A,
            // where its date also puts it on B.
            Clip old = Clip::create(ClipKind::image, QStringLiteral("from backup"), QStringLiteral("from backup"), {}, {});
            old.createdAt = Date::fromUnix(1'600'000'000);
            old.assetPaths = {writeAsset(other.path(), QByteArray(10000, 'o'), QStringLiteral("old.png"))};
            QVERIFY(third.wait(third.insert(old, false).saved));
            const QString file = other.file(QStringLiteral("library.ondrel"));
            finish(third.backup().exportTo(file, std::nullopt));
            finish(a.store->backup().importFrom(file, std::nullopt));
        }
        // B copies A's oldest clip again: it goes to the top there, and must on A too.
        const ClipStore::InsertResult copied =
            b.store->insert(Clip::create(ClipKind::text, {}, QStringLiteral("address"), {}, {}));
        QVERIFY(copied.deduplicated);
        QVERIFY(b.store->wait(copied.saved));
        QCOMPARE(b.store->clips().constFirst().text, QStringLiteral("address"));

        for (Computer *c : {&a, &b, &a, &b}) {
            const CloudSyncReport r = c->pass();
            QVERIFY2(r.issues.isEmpty(), qPrintable(r.issues.join(u'\n')));
            QVERIFY(!r.deferred);
        }
        QCOMPARE(stateOf(a), stateOf(b));
        QCOMPARE(orderOf(a), orderOf(b));
        QCOMPARE(a.store->clips().constFirst().text, QStringLiteral("address"));
        QCOMPARE(a.store->clips().constLast().text, QStringLiteral("from backup"));
        QStringList texts;
        for (const Clip &c : a.store->clips())
            texts.append(c.text);
        texts.sort();
        QCOMPARE(texts, (QStringList{"address", "beach", "chart, edited on A", "from backup", "receipt"}));
        QVERIFY(!b.store->clip(note));
        QVERIFY(a.store->snapshot().tombstones.contains(note));

        // Nothing left to do: a pass on either side moves nothing.
        for (Computer *c : {&a, &b}) {
            const CloudSyncReport r = c->pass();
            QCOMPARE(r.uploaded, 0);
            QCOMPARE(r.downloaded, 0);
        }
        // The files received for the passes are gone with them.
        for (Computer *c : {&a, &b})
            QVERIFY(QDir(c->downloads.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        // The metadata a pass kept is what a full read of every record gives.
        QStringList names = b.lastMetadata.keys();
        const QList<CloudResult> full = finish(b.database->fetch(names, kMetadataKeys));
        QCOMPARE(full.size(), names.size());
        for (const CloudResult &r : full) {
            QVERIFY(r.record);
            const auto item = remoteItem(*r.record);
            QVERIFY(item);
            const RemoteItem &kept = b.lastMetadata.value(r.name);
            QCOMPARE(item->changed, kept.changed);
            QCOMPARE(item->deleted, kept.deleted);
            QCOMPARE(item->assetKey, kept.assetKey);
            QCOMPARE(r.record->tag(), kept.record.tag());
        }
    }
};

ONDREL_TEST(TestCloudSyncConvergence)
#include "TestCloudSyncConvergence.moc"
