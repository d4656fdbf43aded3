/*
 * Drives the download side of cloud sync against in-memory databases, from paged metadata through
 * choosing, fetching and staging to the merge into a store. The typical path seeds computer a,
 * uploads it to a MemoryDatabase, sometimes alters the stored record, then downloads into computer
 * b and checks its store, its folder and the report. Smaller tests call a single stage directly
 * with hand-built records or snapshots. A slot ending in _data fills a table, and Qt Test runs the
 * slot of the same name once per row. The sync calls are coroutines, which finish() runs to their
 * result or exception.
 */
#include "SyncFixture.h"
#include "TestRegistry.h"

#include "sync/IncomingChanges.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

// A database that answers every query with pages of one record, with a cursor until `pages`
// pages were given (or forever).
class PagedDatabase final : public CloudDatabase {
public:
    // With 0 pages the cursor never ends; a positive count ends it on that page.
    explicit PagedDatabase(int pages) : m_pages(pages) {}
    // Counts first queries and cursor queries together, since both go through next(), so it equals
    // the number of pages given out.
    int queries = 0;
    QCoro::Task<CloudPage> query(QStringList, int) override { co_return next(); }
    QCoro::Task<CloudPage> queryMore(QString, QStringList, int) override { co_return next(); }
    // Reading metadata needs only the two query calls, so fetch and modify answer with empty
    // lists.
    QCoro::Task<QList<CloudResult>> fetch(QStringList, QStringList) override { co_return {}; }
    QCoro::Task<QList<CloudResult>> modify(QList<CloudRecord>) override { co_return {}; }
    QCoro::Task<void> discardReceivedFiles() override { co_return; }

private:
    CloudPage next()
    {
        // Counting comes first, so page 1 holds syncId(1) and page 2 holds syncId(2). No record
        // name repeats, which is why pageLimit can compare the size of the resulting map with the
        // number of pages.
        ++queries;
        CloudRecord r(recordName(kClipCategory, syncId(queries)));
        r.load(Field::itemID, uuidText(syncId(queries)));
        r.load(Field::category, kClipCategory);
        r.load(Field::changed, Date(1));
        CloudPage page;
        page.results.append({r.name(), r, std::nullopt});
        // With 2000 pages, queries 1 to 1999 carry a cursor and query 2000 carries none.
        if (m_pages == 0 || queries < m_pages)
            page.cursor = QString::number(queries);
        return page;
    }
    int m_pages;
};

// Builds the smallest record these tests treat as well formed: its name is derived from the same
// category and id that its fields carry, and it has no asset fields.
CloudRecord liveRecord(const QString &category, const QUuid &id, double changed)
{
    CloudRecord r(recordName(category, id));
    r.load(Field::itemID, uuidText(id));
    r.load(Field::category, category);
    r.load(Field::changed, Date(changed));
    r.load(Field::deleted, 0.0);
    return r;
}

// Turns a record into the parsed form that the choosing and validating steps take. The result of
// remoteItem() is dereferenced unchecked, so callers must pass values that parse; malformed
// records are built by hand in malformedRecords.
RemoteItem remote(const QString &category, const QUuid &id, double changed, bool deleted = false)
{
    CloudRecord r = liveRecord(category, id, changed);
    r.load(Field::deleted, deleted ? 1.0 : 0.0);
    return *remoteItem(r);
}

} // namespace

// Lets a RemoteItem be a column of the choices table, whose values travel as QVariant. The macro
// has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(ondrel::CloudSync::RemoteItem)

class TestCloudDownload : public QObject {
    Q_OBJECT
private slots:
    // 450 records come through the cursor in pages of 200.
    void readsEveryPage()
    {
        Computer a;
        QList<Clip> all;
        for (int i = 1; i <= 450; ++i)
            all.append(syncClip(i, 100));
        a.seed(all);
        MemoryDatabase db;
        uploadAll(a, db);
        const RemoteMap map = metadata(db);
        QCOMPARE(map.size(), 450);
        // The database counts calls over its whole life. Reading 450 records takes three queries
        // (200, 200 and 50); the other one comes from the upload, before there was anything to
        // page through.
        QCOMPARE(db.calls(QStringLiteral("query")), 1 + 3);
        // The last record has to keep its own date as well, so a final page that was counted but
        // not parsed would show up here.
        QCOMPARE(map.value(recordName(kClipCategory, syncId(450))).changed, Date(100));
    }

    void pageLimit_data()
    {
        // The two rows sit on either side of the limit: 2000 pages are accepted when the last one
        // ends the listing, but a cursor that still asks for page 2001 is an error.
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("stops");
        QTest::newRow("2,000 pages, the last without a cursor") << 2000 << false;
        QTest::newRow("a cursor on the 2,000th page") << 0 << true;
    }
    void pageLimit()
    {
        QFETCH(int, pages);
        QFETCH(bool, stops);
        PagedDatabase db(pages);
        CloudSyncReport report;
        CountedAuthorization auth;
        // Both outcomes are checked against the row: a normal return is right only when stops is
        // false, an issue only when it is true.
        try {
            const RemoteMap map = finish(fetchMetadata(db, report, auth.check()));
            QVERIFY(!stops);
            QCOMPARE(map.size(), pages);
        } catch (const CloudSyncIssue &e) {
            QVERIFY(stops);
            QCOMPARE(e.message(), CloudSyncText::tooManyPages);
            // Exactly 2000 queries means that the limit is applied before another page is
            // requested, not after it has arrived.
            QCOMPARE(db.queries, 2000);
        }
    }

    // No database yet reads as empty, without an issue.
    void missingDatabaseIsEmpty()
    {
        MemoryDatabase db;
        db.setExists(false);
        CloudSyncReport report;
        CountedAuthorization auth;
        // A missing database must give an empty result rather than an exception, since finish()
        // would rethrow one here.
        QVERIFY(finish(fetchMetadata(db, report, auth.check())).isEmpty());
        QVERIFY(report.issues.isEmpty());
    }

    // Malformed records are named in an issue and change nothing.
    void malformedRecords_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("bad itemID") << QStringLiteral("itemID");
        QTest::newRow("unknown category") << QStringLiteral("category");
        QTest::newRow("assetCount 101") << QStringLiteral("count");
        QTest::newRow("name and id apart") << QStringLiteral("name");
        QTest::newRow("long name") << QStringLiteral("long");
    }
    void malformedRecords()
    {
        QFETCH(QString, fault);
        Computer b;
        b.seed(QList<Clip>{syncClip(9, 100)});
        const LibrarySnapshot before = b.store->snapshot();
        MemoryDatabase db;
        // The record starts out valid for clip 1, and the row then spoils one aspect of it. For
        // "name", the record is called after clip 2 while its itemID still says clip 1.
        QString name = recordName(kClipCategory, syncId(1));
        if (fault == u"name")
            name = recordName(kClipCategory, syncId(2));
        if (fault == u"long")
            name = QString(80, u'x');
        CloudRecord r(name);
        r.load(Field::itemID, fault == u"itemID" ? QStringLiteral("1234") : uuidText(syncId(1)));
        r.load(Field::category, fault == u"category" ? QStringLiteral("rule") : kClipCategory);
        r.load(Field::changed, Date(500));
        r.load(Field::assetCount, fault == u"count" ? 101.0 : 0.0);
        db.put(r);
        const CloudSyncReport report = downloadAll(b, db);
        // The issue quotes at most 60 characters of the record name, so the 80-character name in
        // the last row appears shortened.
        QCOMPARE(report.issues, QStringList{QStringLiteral("Ignored a malformed item from your sync server (")
                                            + name.left(60) + u')'});
        QCOMPARE(report.downloaded, 0);
        QCOMPARE(b.store->snapshot().clips.size(), before.clips.size());
        QCOMPARE(b.store->clips().at(0), before.clips.at(0));
        // The metadata alone is enough to reject the record, so its payload must not be requested.
        QCOMPARE(db.calls(QStringLiteral("fetch")), 0);
    }

    // 250 records in chunks of 100; a throttled third chunk keeps the first two.
    void throttledThirdChunk()
    {
        MemoryDatabase db;
        QStringList names;
        for (int i = 1; i <= 250; ++i) {
            db.put(liveRecord(kClipCategory, syncId(i), 1));
            names.append(recordName(kClipCategory, syncId(i)));
        }
        // The scripted outcomes are used up in call order, and nullopt lets a call succeed. The
        // chunks hold 100, 100 and 50 names, so the failure hits the last 50.
        db.scriptCalls({std::nullopt, std::nullopt, CloudCode::serviceUnavailable});
        CloudSyncReport report;
        CountedAuthorization auth;
        const auto records = finish(fetchRecords(names, {Field::changed}, 100, db, report, auth.check()));
        // Throttling is not thrown: the caller gets the 200 records fetched so far, and the
        // deferred flag says that the rest has to wait for another pass.
        QCOMPARE(records.size(), 200);
        QVERIFY(report.deferred);
        // The refused third call leaves no entry here, so only the two full chunks are listed.
        QCOMPARE(db.fetchSizes(), (QList<qsizetype>{100, 100}));
    }

    void collectionDecisions_data()
    {
        // A table column needs a plain value, so a negative number stands for an absent date; the
        // lambda in collectionDecisions turns it into nullopt.
        QTest::addColumn<double>("local");   // < 0: none
        QTest::addColumn<double>("deleted"); // < 0: none
        QTest::addColumn<bool>("download");
        QTest::newRow("unknown") << -1.0 << -1.0 << true;
        QTest::newRow("equal date") << 100.0 << -1.0 << false;
        QTest::newRow("one second later") << 99.0 << -1.0 << true;
        // The remote date of 100 is later than the local 50, but the deletion at 150 is later
        // still and wins.
        QTest::newRow("later local deletion") << 50.0 << 150.0 << false;
    }
    void collectionDecisions()
    {
        QFETCH(double, local);
        QFETCH(double, deleted);
        QFETCH(bool, download);
        const auto opt = [](double d) { return d < 0 ? std::nullopt : std::optional<Date>(Date(d)); };
        // The remote side is fixed at 100 and the rows vary only what is known locally. The
        // comparison is strict: a local date of 99 downloads, 100 does not.
        QCOMPARE(shouldDownloadCollection(Date(100), opt(local), opt(deleted)), download);
    }

    void collectionAvailability()
    {
        LibrarySnapshot local;
        LibrarySnapshot incoming;
        Clip clip = syncClip(1, 1);
        // A clip that belongs to no collection never has to wait for one.
        QVERIFY(collectionAvailable(clip, local, incoming));
        clip.collectionID = syncId(7);
        QVERIFY(!collectionAvailable(clip, local, incoming));
        // A deletion counts as knowing the collection. The clip need not wait for a collection
        // that will not come.
        incoming.collectionTombstones->insert(syncId(7), Date(1));
        QVERIFY(collectionAvailable(clip, local, incoming));
        // Clears the incoming deletion, so that the next result can come only from the local
        // collection.
        incoming = LibrarySnapshot();
        local.collections = {syncCollection(7, QStringLiteral("Work"), 1)};
        QVERIFY(collectionAvailable(clip, local, incoming));
    }

    // Which remote records the download takes.
    void choices_data()
    {
        // The rows keep two results apart: chosen means the record still has to be fetched,
        // changes counts deletions that would alter the library and need no fetch.
        QTest::addColumn<RemoteItem>("item");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("changes");
        // The library: clip 1 at 100, clip 2 deleted at 200, collection 5 at 100.
        QTest::newRow("equal date") << remote(kClipCategory, syncId(1), 100) << false << 0;
        QTest::newRow("one second later") << remote(kClipCategory, syncId(1), 101) << true << 0;
        QTest::newRow("older than the deletion here") << remote(kClipCategory, syncId(2), 150) << false << 0;
        QTest::newRow("newer than the deletion here") << remote(kClipCategory, syncId(2), 250) << true << 0;
        QTest::newRow("new clip") << remote(kClipCategory, syncId(3), 1) << true << 0;
        // There is nothing to fetch for a deletion, so it is not chosen, yet it counts as a change
        // because clip 1 is present and older (100 against 150).
        QTest::newRow("deletion of a clip here") << remote(kClipCategory, syncId(1), 150, true) << false << 1;
        // Clip 4 is not in the library, so its deletion changes nothing here; it is still
        // recorded, as the tombstone check in choices shows.
        QTest::newRow("deletion of an unknown clip") << remote(kClipCategory, syncId(4), 150, true) << false << 0;
        QTest::newRow("newer collection") << remote(kCollectionCategory, syncId(5), 101) << true << 0;
        QTest::newRow("collection deletion") << remote(kCollectionCategory, syncId(5), 101, true) << false << 1;
    }
    void choices()
    {
        QFETCH(RemoteItem, item);
        QFETCH(bool, chosen);
        QFETCH(int, changes);
        LibrarySnapshot library;
        library.clips = QList<Clip>{syncClip(1, 100)};
        library.tombstones.insert(syncId(2), Date(200));
        library.collections = {syncCollection(5, QStringLiteral("Work"), 100)};
        const DownloadChoice choice = chooseIncoming(library, {{item.name, item}});
        QCOMPARE(choice.chosen.size(), chosen ? 1 : 0);
        QCOMPARE(choice.changes, changes);
        // A remote deletion is kept as a tombstone whether or not it affects anything in the
        // library. The two maps are added up because clips and collections are recorded
        // separately.
        QCOMPARE(choice.tombstones.size() + choice.collectionTombstones.size(), item.deleted ? 1 : 0);
    }

    // A new collection arrives with its clips (one with an image) in one pass; a clip whose
    // collection nobody knows waits for a later pass.
    void newCollectionWithItsClips()
    {
        Computer a;
        const QByteArray image(3000, 'q');
        LibrarySnapshot library;
        library.collections = {syncCollection(10, QStringLiteral("Trip"), 100)};
        Clip first = syncClip(1, 100);
        first.collectionID = syncId(10);
        Clip second = clipWithFiles(a.path(), 2, 101, {image});
        second.collectionID = syncId(10);
        Clip orphan = syncClip(3, 102);
        // Collection 99 exists on neither side. The upload still takes this clip, which is why 4
        // items go up: one collection and three clips.
        orphan.collectionID = syncId(99);
        library.clips = QList<Clip>{first, second, orphan};
        a.seed(library);
        MemoryDatabase db;
        QCOMPARE(uploadAll(a, db).uploaded, 4);

        Computer b;
        const CloudSyncReport report = downloadAll(b, db);
        QVERIFY2(report.issues.isEmpty(), qPrintable(report.issues.join(u'\n')));
        // The collection and its two clips make 3. The orphan raises no issue and shows only
        // through the deferred flag.
        QCOMPARE(report.downloaded, 3);
        QVERIFY(report.deferred);
        // This is a reference into the store, so it must not be used after the store is reset
        // below.
        const LibrarySnapshot &got = b.store->snapshot();
        QCOMPARE(got.collections.size(), 1);
        QCOMPARE(got.clips.size(), 2);
        QVERIFY(b.store->clip(syncId(1))->collectionID == syncId(10));
        QVERIFY(!b.store->clip(syncId(3)));
        const QString file = b.path() + u'/' + second.assetPaths.at(0);
        QCOMPARE(b.folder.read(second.assetPaths.at(0)), image);
        // Attachments are readable by their owner only, and so is the folder that holds them,
        // whatever the umask of the process.
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(modeOf(QFileInfo(file).absolutePath()), 0700);
        QVERIFY(stagingFolders(b.path()).isEmpty());
        // Nothing newer: a second download changes nothing.
        QCOMPARE(downloadAll(b, db).downloaded, 0);
        // Written: a new store on the folder reads the same library.
        QVERIFY(b.store->flush());
        b.store.reset();
        ClipStore reopened(b.path());
        QCOMPARE(reopened.clips().size(), 2);
        QCOMPARE(reopened.snapshot().collections.size(), 1);
    }

    // Faults of one clip's files: the clip stays out with one issue, nothing is left staged.
    void attachmentFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("issue");
        QTest::newRow("asset without a file")
            << QStringLiteral("lost") << QStringLiteral("Skipped “Clip 1” · an attachment is missing on your sync server");
        QTest::newRow("fewer files than paths")
            << QStringLiteral("count") << QStringLiteral("Skipped “Clip 1” · its attachments don’t match the clip");
        QTest::newRow("other size than declared")
            << QStringLiteral("size") << QStringLiteral("Skipped “Clip 1” · its attachments changed while syncing");
    }
    void attachmentFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, issue);
        Computer a;
        const Clip clip = clipWithFiles(a.path(), 1, 100, {"first file", "second file", "third file"});
        a.seed(QList<Clip>{clip});
        MemoryDatabase db;
        uploadAll(a, db);
        const QString name = recordName(kClipCategory, clip.id);
        // Index 1 is the middle of three files, so the fault lies neither in the first nor in the
        // last one handled.
        if (fault == u"lost")
            db.loseAsset(name, 1);
        if (fault == u"count" || fault == u"size") {
            CloudRecord r = *db.read(name);
            CloudAssetList files = *r.get<CloudAssetList>(Field::assets);
            // The asset list shrinks to two files while the clip's payload still names three
            // paths.
            if (fault == u"count") {
                files.removeLast();
            } else {
                // Adds 6 bytes to the database's own copy of the third file, so it no longer has
                // the size declared at upload. The QFile closes at the end of this block, so the
                // bytes are on disk before modify() is called.
                QFile f(files[2].path);
                QVERIFY(f.open(QIODevice::Append));
                f.write("longer");
            }
            r.set(Field::assets, files);
            finish(db.modify({r}));
        }
        Computer b;
        const CloudSyncReport report = downloadAll(b, db);
        QCOMPARE(report.issues, QStringList{issue});
        QCOMPARE(report.downloaded, 0);
        QVERIFY(!b.store->clip(clip.id));
        QVERIFY(stagingFolders(b.path()).isEmpty());
        // No file and no empty folder of the clip may remain, even though its other files were
        // sound. The list is also empty if Assets was never created.
        QCOMPARE(QDir(b.folder.file(QStringLiteral("Assets"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // A clip whose payload date disagrees with its record is refused, and not fetched again
    // until the record changes.
    void dateMismatchIsRefusedOnce()
    {
        Computer a;
        a.seed(QList<Clip>{syncClip(1, 100)});
        MemoryDatabase db;
        uploadAll(a, db);
        const QString name = recordName(kClipCategory, syncId(1));
        CloudRecord r = *db.read(name);
        // Only the record's date moves to 150; the encoded clip inside still says 100.
        r.set(Field::changed, Date(150));
        finish(db.modify({r}));

        Computer b;
        RefusedRecords refused;
        // Every pass gets a fresh report but shares the same refused set, which is what lets the
        // second pass know about the first refusal.
        const auto pass = [&] {
            CloudSyncReport report;
            CountedAuthorization auth;
            finish(download(metadata(db), *b.store, db, report, auth.check(), &refused));
            return report;
        };
        QCOMPARE(pass().issues, QStringList{QStringLiteral(
                                    "Skipped a clip from your sync server that failed validation (clip date mismatch)")});
        QVERIFY(!b.store->clip(syncId(1)));
        // Taken after the first pass, so an equal count later proves that the second pass fetched
        // nothing.
        const int fetches = db.calls(QStringLiteral("fetch"));
        QVERIFY(pass().issues.isEmpty());
        QCOMPARE(db.calls(QStringLiteral("fetch")), fetches);
        // Another computer writes the clip again: its new version is fetched.
        a.seed(QList<Clip>{syncClip(1, 200)});
        uploadAll(a, db);
        const CloudSyncReport report = pass();
        QVERIFY(report.issues.isEmpty());
        QCOMPARE(b.store->clip(syncId(1))->modifiedAt, Date(200));
    }

    // Sync switched off once the copy has begun, or the pass gone stale once the first clip's
    // files are in the library: no later clip's files move, nothing joins the library, and the
    // staging folder goes.
    void stoppedWhileCopying_data()
    {
        QTest::addColumn<int>("clipsWithFiles");
        QTest::addColumn<QString>("stop");
        // Holds the number of files placed per clip in ascending order, since the test does not
        // depend on which clip is copied first. There is one entry more than clipsWithFiles
        // because a clip without files is added.
        QTest::addColumn<QList<int>>("placed");
        QTest::newRow("switched off once the copy began") << 1 << QStringLiteral("copying") << QList<int>{0, 0};
        QTest::newRow("stale after the first clip's files") << 3 << QStringLiteral("files placed") << QList<int>{0, 0, 0, 2};
    }
    void stoppedWhileCopying()
    {
        QFETCH(int, clipsWithFiles);
        QFETCH(QString, stop);
        QFETCH(QList<int>, placed);
        Computer a;
        QList<Clip> clips;
        for (int n = 1; n <= clipsWithFiles; ++n)
            clips.append(clipWithFiles(a.path(), n, 100, {QByteArray("image ") + QByteArray::number(n), "second file"}));
        // This clip has nothing to copy, so it shows that even a clip that is ready at once stays
        // out when the pass is stopped.
        clips.append(syncClip(clipsWithFiles + 1, 100));
        a.seed(clips);
        MemoryDatabase db;
        uploadAll(a, db);
        Computer b;
        const RemoteMap map = metadata(db);
        CloudSyncReport report;
        const QString library = b.path();
        // The files of each clip that are in the library.
        const auto inLibrary = [library, clips] {
            QList<int> files;
            for (const Clip &c : clips) {
                files.append(0);
                for (const QString &path : c.assetPaths)
                    files.last() += QFileInfo::exists(library + u'/' + path) ? 1 : 0;
            }
            return files;
        };
        // Authorization is answered from what is on disk rather than from a call count. It holds
        // until a staging folder appears, or until a first attachment is in the library, so the
        // stop point does not shift if checks are added elsewhere.
        const CloudAuthorization authorized = [&] {
            if (stop == u"copying")
                return stagingFolders(library).isEmpty();
            return inLibrary() == QList<int>(clips.size(), 0);
        };
        QVERIFY_THROWS_EXCEPTION(CloudSyncStopped, finish(download(map, *b.store, db, report, authorized)));
        // At most one clip's files, both of them, and no other.
        QList<int> files = inLibrary();
        std::sort(files.begin(), files.end());
        QCOMPARE(files, placed);
        // Files that were already moved do not make their clip part of the library; the clips
        // would join only in the merge, which is not reached.
        QVERIFY(b.store->clips().isEmpty());
        QVERIFY(stagingFolders(b.path()).isEmpty());
        QCOMPARE(report.downloaded, 0);
    }

    void commits_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("issue");
        QTest::addColumn<QStringList>("placed");
        QTest::newRow("all staged") << QString() << QString() << QStringList{"0", "1", "2"};
        QTest::newRow("file already present stays") << QStringLiteral("present") << QString() << QStringList{"0", "1", "2"};
        // A missing file is found before the first move, so nothing is placed although two files
        // were staged.
        QTest::newRow("one not staged") << QStringLiteral("unstaged")
                                        << QStringLiteral("Skipped “Clip 1” · an attachment didn’t download") << QStringList();
        // File 1 is the one that was there before and is left alone; file 0 is not placed beside
        // it.
        QTest::newRow("present file of another size") << QStringLiteral("size")
                                                     << QStringLiteral("Skipped “Clip 1” · its attachments changed while syncing")
                                                     << QStringList{"1"};
        // The first two moves succeed and have to be undone when the third fails, hence the empty
        // list.
        QTest::newRow("third move fails") << QStringLiteral("third")
                                          << QStringLiteral("Skipped “Clip 1” · an attachment couldn’t be saved") << QStringList();
    }
    void commits()
    {
        QFETCH(QString, fault);
        QFETCH(QString, issue);
        QFETCH(QStringList, placed);
        TempLibrary library;
        TempLibrary staging;
        QDir().mkpath(library.file(QStringLiteral("Assets")));
        Clip clip = syncClip(1, 100);
        QList<qint64> sizes;
        QMap<qsizetype, StageOutcome> staged;
        for (int i = 0; i < 3; ++i) {
            const QString path = QStringLiteral("Assets/%1/f%2.png").arg(uuidText(syncId(100 + i))).arg(i);
            clip.assetPaths.append(path);
            // The sizes are 10, 11 and 12 bytes with different letters, so a file that ends up in
            // the wrong place can be told apart.
            const QByteArray bytes = QByteArray(10 + i, char('a' + i));
            sizes.append(bytes.size());
            staging.write(QString::number(i), bytes);
            staged.insert(i, {QStringLiteral("clip"), i, staging.file(QString::number(i)), bytes.size(), std::nullopt});
        }
        if (fault == u"present")
            library.write(clip.assetPaths.at(1), QByteArray(11, 'z'));
        if (fault == u"size")
            library.write(clip.assetPaths.at(1), QByteArray(99, 'z'));
        if (fault == u"unstaged")
            staged.remove(2);
        // A plain file takes the place of the third attachment's folder, so the folder cannot be
        // created and the move fails.
        if (fault == u"third")
            library.write(QStringLiteral("Assets/") + uuidText(syncId(102)), "a file where the folder goes");
        auto item = remote(kClipCategory, clip.id, 100);
        // The key is built from the staged sizes, which makes them the declared sizes that commit
        // compares with. The record's date of 100 matches the clip's, as validation requires.
        item.assetKey = assetKey(clip.assetPaths, sizes);
        PendingClip pending = validate(item, coding::encodeClip(clip), library.path());
        CloudSyncReport report;
        QCOMPARE(commit(pending, staged, report), issue.isEmpty());
        QCOMPARE(report.issues, issue.isEmpty() ? QStringList() : QStringList{issue});
        for (int i = 0; i < 2; ++i) {
            const QString file = library.file(clip.assetPaths.at(i));
            QCOMPARE(QFileInfo::exists(file), placed.contains(QString::number(i)));
        }
        if (fault == u"present") {
            // A present file of the right size is accepted as it is: it keeps its content, and the
            // staged copy is not moved.
            QCOMPARE(library.read(clip.assetPaths.at(1)), QByteArray(11, 'z'));
            QVERIFY(QFileInfo::exists(staging.file(QStringLiteral("1"))));
        }
        if (issue.isEmpty())
            QCOMPARE(modeOf(library.file(clip.assetPaths.at(0))), 0600);
    }

    // A merge that cannot be written, or that loses its authorization right after it was made,
    // leaves the library as it was.
    void failedApply_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("write fails") << QStringLiteral("save");
        QTest::newRow("switched off after the change") << QStringLiteral("auth");
        QTest::newRow("switched off between steps") << QStringLiteral("auth between steps");
        QTest::newRow("switched off after a clip moved") << QStringLiteral("auth after a move");
    }
    void failedApply()
    {
        QFETCH(QString, fault);
        Computer b;
        LibrarySnapshot library;
        // Clip 1 arrives created later than clip 5: the merge moves it above.
        library.clips = QList<Clip>{syncClip(5, 100), syncClip(1, 100), syncClip(2, 100)};
        b.seed(library);
        // Gets the seeded library written before the failing override is installed, so that only
        // the write of the merge can fail.
        QVERIFY(b.store->flush());
        const ClipList before = b.store->clips();
        LibrarySnapshot incoming;
        incoming.clips = QList<Clip>{syncClip(1, 200), syncClip(3, 200)};
        incoming.tombstones.insert(syncId(2), Date(300));
        incoming.collections = {syncCollection(4, QStringLiteral("New"), 1)};
        // Declared outside the condition so that the override stays in force during apply() and
        // ends at the explicit reset below.
        std::unique_ptr<AtomicFile::WriteOverride> full;
        if (fault == u"save")
            full = std::make_unique<AtomicFile::WriteOverride>([](int, const char *, qint64) -> qint64 {
                // Behaves like a write to a full disk: -1 with errno set, on every call.
                errno = ENOSPC;
                return -1;
            });
        CountedAuthorization auth;
        if (fault == u"auth")
            auth.failAt = 2;
        IncomingChanges changes(*b.store);
        if (fault == u"auth between steps") {
            // The deletions, then one clip, then the switch-off.
            auth.failAt = 4;
            // With one clip per step the merge is split up and authorization is checked in
            // between, so it can be withdrawn while the store is half merged.
            changes.setClipsPerStep(1);
        }
        bool sawMove = false;
        if (fault == u"auth after a move") {
            // The deletions, clip 1 moved to the top, then the switch-off.
            auth.failAt = 5;
            changes.setClipsPerStep(1);
            // Watches for the moment when clip 1 is really on top. Without this proof, the test
            // would also pass if the merge had been stopped before moving anything, and the
            // undoing of a move would go untested.
            QObject::connect(b.store.get(), &ClipStore::snapshotChanged, b.store.get(),
                             [&](const LibrarySnapshot &s, const LibraryChange &change) {
                                 // Once true it stays true, since undoing the merge may signal
                                 // further changes in which clip 1 is no longer first.
                                 sawMove = sawMove
                                           || (change.moved.contains(syncId(1)) && s.clips.constFirst().id == syncId(1));
                             });
        }
        try {
            finish(changes.apply(incoming, auth.check()));
            QFAIL("applied");
        } catch (const CloudSyncIssue &e) {
            // The two exceptions must not be mixed up: a failed write is an issue to report, while
            // withdrawn authorization is a plain stop.
            QCOMPARE(fault, QStringLiteral("save"));
            QCOMPARE(e.message(), CloudSyncText::incomingNotSaved);
        } catch (const CloudSyncStopped &) {
            QVERIFY(fault.startsWith(u"auth"));
        }
        full.reset();
        QCOMPARE(sawMove, fault == u"auth after a move");
        QCOMPARE(b.store->clips().size(), before.size());
        // Compares position by position, so a clip that is restored but left in the wrong place
        // fails too.
        for (qsizetype i = 0; i < before.size(); ++i)
            QCOMPARE(b.store->clips().at(i), before.at(i));
        QVERIFY(b.store->snapshot().collections.isEmpty());
        QVERIFY(!b.store->snapshot().tombstones.contains(syncId(2)));
    }

    // The merge by identifier: a newer clip replaces, an older one does not, a deletion removes
    // an older clip and keeps a newer one, new clips join by creation date.
    void applyMergesByIdentifier()
    {
        Computer b;
        LibrarySnapshot library;
        Clip one = syncClip(1, 100);
        one.createdAt = Date(30);
        Clip two = syncClip(2, 100);
        two.createdAt = Date(20);
        Clip three = syncClip(3, 500);
        three.createdAt = Date(10);
        library.clips = QList<Clip>{one, two, three};
        b.seed(library);
        LibrarySnapshot incoming;
        // A copy of the clip that keeps its creation date of 30, so it takes the same place after
        // being replaced.
        Clip newer = one;
        newer.modifiedAt = Date(200);
        newer.text = QStringLiteral("newer");
        Clip older = two;
        older.modifiedAt = Date(50);
        older.text = QStringLiteral("older");
        Clip added = syncClip(4, 100);
        added.createdAt = Date(25);
        incoming.clips = QList<Clip>{newer, older, added};
        // Clip 2 was changed at 100, before this deletion at 150, and goes; clip 3 was changed at
        // 500 and outlives the same date.
        incoming.tombstones.insert(syncId(2), Date(150));
        incoming.tombstones.insert(syncId(3), Date(150));
        CountedAuthorization auth;
        IncomingChanges changes(*b.store);
        finish(changes.apply(incoming, auth.check()));
        QStringList texts;
        for (const Clip &c : b.store->clips())
            texts.append(c.text);
        // The newest creation date comes first: 30 for the replaced clip, 25 for the added one, 10
        // for clip 3. The added clip thus lands between two existing ones instead of at an end.
        QCOMPARE(texts, (QStringList{"newer", "text 4", "text 3"}));
        QCOMPARE(b.store->snapshot().tombstones.value(syncId(2)), Date(150));
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc code has to be included after
// it.
ONDREL_TEST(TestCloudDownload)
#include "TestCloudDownload.moc"
