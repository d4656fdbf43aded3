/*
 * Drives the upload half of the sync against a database in memory that can be told to fail. A test
 * seeds a computer's store, runs the upload with a map of what the server is known to hold, and
 * then looks at the report, the batches saved and the records stored. Two steps are also tested
 * alone: batches(), which divides the items into requests, and resolve(), which decides what
 * becomes of one failed record. The map passed in matters throughout: an empty one means that
 * nothing is known to be there, a fresh one lets unchanged items be skipped, and an outdated one
 * brings about a conflict.
 */
#include "StepGate.h"
#include "SyncFixture.h"
#include "TestRegistry.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The clips are numbered from 1, so clip 1 is at index 0; tests look them up again with syncId()
// and the same number.
QList<Clip> clips(int count, double modified = 7.0e8)
{
    QList<Clip> out;
    for (int i = 1; i <= count; ++i)
        out.append(syncClip(i, modified));
    return out;
}

// Runs one upload to its end and hands back its report. Tests that expect an exception call
// CloudSync::upload() themselves, since the report would be lost here when it is thrown.
CloudSyncReport upload(Computer &computer, MemoryDatabase &db, CountedAuthorization &auth,
                       const RemoteMap &remote)
{
    CloudSyncReport report;
    finish(CloudSync::upload(remote, *computer.store, db, report, auth.check()));
    return report;
}

} // namespace

class TestCloudUpload : public QObject {
    Q_OBJECT
private slots:
    // A batch is closed when the next item would bring it over 50 records or over 150 MiB,
    // whichever comes first.
    void batching_data()
    {
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<QList<qsizetype>>("batches");
        QTest::newRow("120 small items") << QList<qint64>(120, 0) << QList<qsizetype>{50, 50, 20};
        // Two make 120 MiB and fit; the third would make 180 MiB and starts a new batch.
        QTest::newRow("three of 60 MiB") << QList<qint64>{60 * MiB, 60 * MiB, 60 * MiB} << QList<qsizetype>{2, 1};
        // An item over the limit by itself is still sent, in a batch of its own. The small items
        // on either side are not joined into one batch, because items keep their order.
        QTest::newRow("200 MiB alone") << QList<qint64>{MiB, 200 * MiB, MiB} << QList<qsizetype>{1, 1, 1};
        // 75 and 75 MiB reach the limit exactly and stay together; a single byte more goes into
        // the next batch.
        QTest::newRow("exactly 150 MiB fits") << QList<qint64>{75 * MiB, 75 * MiB, 1} << QList<qsizetype>{2, 1};
    }
    void batching()
    {
        QFETCH(QList<qint64>, bytes);
        QFETCH(QList<qsizetype>, batches);
        QList<Outgoing> items;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            Outgoing o;
            // The name is the item's position, which lets the order be checked after the batches
            // are strung together again.
            o.name = QString::number(i);
            o.assetBytes = bytes.at(i);
            items.append(o);
        }
        const auto result = CloudSync::batches(items);
        QList<qsizetype> sizes;
        QStringList order;
        for (const auto &batch : result) {
            sizes.append(batch.size());
            for (const Outgoing &o : batch)
                order.append(o.name);
        }
        QCOMPARE(sizes, batches);
        QCOMPARE(order.size(), items.size());
        QCOMPARE(order.constFirst(), QStringLiteral("0"));
        QCOMPARE(order.constLast(), QString::number(items.size() - 1));
    }

    // 120 clips travel as 50, 50 and 20; a second upload against the new metadata sends nothing
    // and leaves no payload folder behind.
    void uploadsInBatchesOnce()
    {
        // A temporary folder of its own, so that other tests' uploads do not show in it.
        TempLibrary temporary;
        // qgetenv() gives empty bytes both for an unset variable and for an empty one, so whether
        // it was set has to be remembered separately.
        const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // A failed check returns from the test at once, and the guard puts the variable back even
        // then. It is declared after the temporary folder, so TMPDIR stops pointing there before
        // the folder goes away.
        const auto restore = qScopeGuard([&] {
            if (hadTemporary)
                qputenv("TMPDIR", previousTemporary);
            else
                qunsetenv("TMPDIR");
        });
        QVERIFY(payloadFolders().isEmpty());
        Computer a;
        a.seed(clips(120));
        MemoryDatabase db;
        CountedAuthorization auth;
        const CloudSyncReport first = upload(a, db, auth, {});
        QCOMPARE(first.uploaded, 120);
        QVERIFY(first.issues.isEmpty());
        QCOMPARE(db.savedBatchSizes(), (QList<qsizetype>{50, 50, 20}));
        QCOMPARE(db.records().size(), 120);
        // The metadata now holds each clip at its own date, so nothing is newer and no request is
        // made.
        const CloudSyncReport second = upload(a, db, auth, metadata(db));
        QCOMPARE(second.uploaded, 0);
        // These are the three calls of the first upload; the second one adds none, not even an
        // empty request.
        QCOMPARE(db.calls(QStringLiteral("modify")), 3);
        QCOMPARE(payloadFolders(), QStringList());
    }

    // Faults of whole batches and of single records.
    void batchFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<QList<qsizetype>>("saved");
        QTest::addColumn<QStringList>("issues");
        QTest::addColumn<bool>("deferred");
        // The server takes 25 records at most, so the batch of 50 is refused and sent again as two
        // halves. The refused request is not among the saved batches, and halving leaves no trace
        // in the report.
        QTest::newRow("halving") << QStringLiteral("records") << 50 << QList<qsizetype>{25, 25} << QStringList() << false;
        // Of 120 clips the first 50 are saved. Throttling concerns the server as a whole, so the
        // upload ends there and leaves the other 70 for later, which is a delay and not an issue.
        QTest::newRow("throttled second of three") << QStringLiteral("throttle") << 50 << QList<qsizetype>{50}
                                                    << QStringList() << true;
        // The batch counts as saved with 50 although one record got in: records fail one by one
        // within it. The full server is reported once, not for each of the 49 refused.
        QTest::newRow("quota on the second record") << QStringLiteral("quota") << 1 << QList<qsizetype>{50}
                                                     << QStringList{QStringLiteral("Your sync server is full")} << false;
        // A busy record may succeed later, so it is deferred without an issue; the next row has an
        // error that waiting does not cure, and there it is the other way round.
        QTest::newRow("busy record") << QStringLiteral("busy record") << 49 << QList<qsizetype>{50} << QStringList() << true;
        QTest::newRow("refused record") << QStringLiteral("refused record") << 49 << QList<qsizetype>{50}
                                         << QStringList{QStringLiteral("Couldn’t upload a clip (Your sync server didn’t accept Ondrel’s records)")}
                                         << false;
    }
    void batchFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, uploaded);
        QFETCH(QList<qsizetype>, saved);
        QFETCH(QStringList, issues);
        QFETCH(bool, deferred);
        Computer a;
        const QList<Clip> all = clips(fault == u"throttle" ? 120 : 50);
        a.seed(all);
        MemoryDatabase db;
        if (fault == u"records")
            db.setMaxRecordsPerRequest(25);
        if (fault == u"throttle")
            db.scriptCalls({std::nullopt, CloudCode::requestRateLimited});
        // The quota is the size of the first clip's payload and 10 bytes to spare: enough for the
        // first record, not for a second.
        if (fault == u"quota")
            db.setQuotaBytes(coding::encodeClip(a.store->clips().at(0)).size() + 10);
        // The failing record is the fourth of the batch, so the count of 49 shows that records
        // before and after it are saved.
        if (fault == u"busy record")
            db.failRecord(recordName(kClipCategory, all.at(3).id), CloudCode::zoneBusy);
        if (fault == u"refused record")
            db.failRecord(recordName(kClipCategory, all.at(3).id), CloudCode::invalidArguments);
        CountedAuthorization auth;
        const CloudSyncReport report = upload(a, db, auth, {});
        QCOMPARE(report.uploaded, uploaded);
        QCOMPARE(db.savedBatchSizes(), saved);
        QCOMPARE(report.issues, issues);
        QCOMPARE(report.deferred, deferred);
    }

    // A record the server finds too large, alone or after every halving, gets its issue; the
    // rest of the upload goes on.
    void oversizedRecordIsAnIssue()
    {
        Computer a;
        QList<Clip> three = clips(3);
        // The attachment alone has 64 KiB, twice the 32 KiB allowed for a request below, so no
        // halving can make this clip fit, while clips 1 and 3 do.
        three[1] = clipWithFiles(a.path(), 2, 7.0e8, {QByteArray(64 * 1024, 'i')});
        a.seed(three);
        MemoryDatabase db;
        db.setMaxBytesPerRequest(32 * 1024);
        CountedAuthorization auth;
        const CloudSyncReport report = upload(a, db, auth, {});
        QCOMPARE(report.issues, QStringList{QStringLiteral("“Clip 2” is too large for your sync server")});
        QCOMPARE(report.uploaded, 2);
        QVERIFY(db.records().contains(recordName(kClipCategory, syncId(1))));
        QVERIFY(db.records().contains(recordName(kClipCategory, syncId(3))));
    }

    // Attachments go once: a later edit of the clip sends its payload only, and the server keeps
    // the files.
    void unchangedAttachmentsStayOnTheServer()
    {
        Computer a;
        // The image is large beside the rest of the clip, so the size of a request tells whether
        // it was in it: over 20,000 bytes with the image, under that without.
        const QByteArray image(20000, 'p');
        Clip clip = clipWithFiles(a.path(), 1, 7.0e8, {image});
        a.seed(QList<Clip>{clip});
        MemoryDatabase db;
        CountedAuthorization auth;
        QCOMPARE(upload(a, db, auth, {}).uploaded, 1);
        QVERIFY(db.sentBytes().constLast() > image.size());
        // The title is not part of the asset key, which is made of paths and sizes; the key stays
        // equal and the files stay out of the next request. The change has to be saved before the
        // upload reads the library.
        a.store->wait(a.store->update(clip.id, [](Clip &c) { c.title = QStringLiteral("renamed"); }));
        QCOMPARE(upload(a, db, auth, metadata(db)).uploaded, 1);
        QVERIFY(db.sentBytes().constLast() < image.size());
        const auto stored = db.records().value(recordName(kClipCategory, clip.id));
        // The server's record still has the image after an update that did not contain it, so a
        // request without files is not taken as their removal.
        QCOMPARE(stored.files.value(Field::assets), QList<QByteArray>{image});
    }

    // What the metadata already holds at an equal or later date is not sent; a deletion goes as
    // a tombstone.
    void choosesByDate()
    {
        Computer a;
        LibrarySnapshot library;
        library.clips = QList<Clip>{syncClip(1, 100), syncClip(2, 100)};
        library.tombstones.insert(syncId(3), Date(300));
        library.collections = {syncCollection(4, QStringLiteral("Work"), 50)};
        a.seed(library);
        MemoryDatabase db;
        CountedAuthorization auth;
        // Two clips, one deletion and one collection make four records: a deletion is uploaded
        // like anything else.
        QCOMPARE(upload(a, db, auth, {}).uploaded, 4);
        const auto tomb = db.read(recordName(kClipCategory, syncId(3)));
        QCOMPARE(*tomb->get<double>(Field::deleted), 1.0);
        QVERIFY(!tomb->has(Field::payload));
        // The same dates again: nothing; one clip newer: that clip alone.
        QCOMPARE(upload(a, db, auth, metadata(db)).uploaded, 0);
        // The edit gives clip 2 a later date than the 100 in the metadata; clip 1, the deletion
        // and the collection are still at the dates the server has.
        a.store->wait(a.store->update(syncId(2), [](Clip &c) { c.text = QStringLiteral("edited"); }));
        QCOMPARE(upload(a, db, auth, metadata(db)).uploaded, 1);
        QCOMPARE(db.savedBatchSizes().constLast(), 1);
    }

    // A conflict is retried once on the server's copy when the server's change is older, and
    // left for the next download when it is newer.
    void conflicts_data()
    {
        QTest::addColumn<double>("serverChanged");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("older server change is overwritten") << 150.0 << 1 << false;
        QTest::newRow("newer server change wins") << 300.0 << 0 << true;
    }
    void conflicts()
    {
        QFETCH(double, serverChanged);
        QFETCH(int, uploaded);
        QFETCH(bool, deferred);
        Computer a;
        a.seed(QList<Clip>{syncClip(1, 100)});
        MemoryDatabase db;
        CountedAuthorization auth;
        upload(a, db, auth, {});
        // Taken before the other computer writes. It lists the record at date 100 and in its old
        // state, so the upload below finds its item newer, sends it and meets the conflict.
        const RemoteMap stale = metadata(db);
        // Another computer writes the record meanwhile.
        CloudRecord other = *db.read(recordName(kClipCategory, syncId(1)));
        other.set(Field::changed, Date(serverChanged));
        finish(db.modify({other}));
        // Date 200 lies between the two server dates of the rows: later than 150, so this clip
        // wins, and earlier than 300, so the server does.
        Clip mine = syncClip(1, 200);
        mine.text = QStringLiteral("mine");
        a.seed(QList<Clip>{mine});
        const CloudSyncReport report = upload(a, db, auth, stale);
        QCOMPARE(report.uploaded, uploaded);
        QCOMPARE(report.deferred, deferred);
        QVERIFY(report.issues.isEmpty());
        // The record's date shows whose change survived: 200 if this computer's was written,
        // otherwise the 300 of the other.
        QCOMPARE(*db.read(recordName(kClipCategory, syncId(1)))->get<Date>(Field::changed),
                 Date(uploaded ? 200.0 : serverChanged));
    }

    // The item is dated 200 in each row. The outcome is a record to try again with, a deferral or
    // an issue, and for the full server none of the three.
    void resolveTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("serverChanged"); // < 0: no server record
        QTest::addColumn<QString>("retry");        // "new", "sent", "server" or empty
        QTest::addColumn<bool>("deferred");
        QTest::addColumn<QString>("issue");
        // The record is no longer on the server, so the retry uses a blank one without a tag; the
        // old tag would refer to something that is gone.
        QTest::newRow("gone") << 11 << -1.0 << QStringLiteral("new") << false << QString();
        // The record itself was not at fault, only others in its batch, so it is sent again just
        // as it was.
        QTest::newRow("batch failed") << 22 << -1.0 << QStringLiteral("sent") << false << QString();
        QTest::newRow("changed, server newer") << 14 << 300.0 << QString() << true << QString();
        // Equal dates count as the server's win; this computer overwrites only what is strictly
        // older.
        QTest::newRow("changed, server equal") << 14 << 200.0 << QString() << true << QString();
        // The retry builds on the server's copy, not on the one sent, because sending the outdated
        // one again would meet the same conflict.
        QTest::newRow("changed, server older") << 14 << 100.0 << QStringLiteral("server") << false << QString();
        QTest::newRow("changed, no server record") << 14 << -1.0 << QString() << true << QString();
        QTest::newRow("throttled") << 6 << -1.0 << QString() << true << QString();
        // No issue comes from here: it would appear once for each record, whereas batchFaults()
        // expects a single one for the whole upload.
        QTest::newRow("quota") << 25 << -1.0 << QString() << false << QString();
        QTest::newRow("other") << 10 << -1.0 << QString() << false
                               << QStringLiteral("Couldn’t upload a clip (Your sync server’s database isn’t set up for this account)");
    }
    void resolveTable()
    {
        QFETCH(int, code);
        QFETCH(double, serverChanged);
        QFETCH(QString, retry);
        QFETCH(bool, deferred);
        QFETCH(QString, issue);
        Outgoing item = tombstone(kClipCategory, syncId(1), Date(200));
        CloudRecord sent(item.name);
        // The tag shows where the record returned by resolve() came from: "sent", "server", or no
        // tag for a newly made one.
        sent.setTag(QStringLiteral("sent"));
        CloudError error(CloudCode(code), QStringLiteral("failed"));
        if (serverChanged >= 0) {
            CloudRecord server(item.name);
            server.setTag(QStringLiteral("server"));
            server.load(Field::changed, Date(serverChanged));
            error.withServerRecord(server);
        }
        CloudSyncReport report;
        const auto result = resolve(item, &sent, error, report);
        QCOMPARE(result.has_value(), !retry.isEmpty());
        if (result) {
            QCOMPARE(result->name(), item.name);
            QCOMPARE(result->tag(), retry == u"new" ? QString() : retry);
        }
        QCOMPARE(report.deferred, deferred);
        QCOMPARE(report.issues, issue.isEmpty() ? QStringList() : QStringList{issue});
    }

    // Switching sync off while a batch is being saved stops the upload without counting it.
    void stopsWhenSwitchedOffDuringASave()
    {
        Computer a;
        a.seed(clips(3));
        MemoryDatabase db;
        CountedAuthorization auth;
        // The switch goes off while the database is handling the first call, so the check before
        // the upload has passed and the one after the save must catch it.
        db.setOnCall([&auth](const QString &) { auth.off = true; });
        CloudSyncReport report;
        QVERIFY_THROWS_EXCEPTION(CloudSyncStopped,
                                 finish(CloudSync::upload({}, *a.store, db, report, auth.check())));
        QCOMPARE(report.uploaded, 0);
        // The server did take the three records; the report leaves them out because the upload
        // stopped before it could count them.
        QCOMPARE(db.records().size(), 3);
    }

    // A change already in the journal is saved: the upload does not wait for a rewrite that
    // folds it into library.json.
    void foldInProgressIsNotWaitedFor()
    {
        Computer a;
        a.seed(clips(1));
        // The gate has to exist before the fold starts, or the rewrite would run past the point
        // where it is to be held.
        StepGate gate("rewrite.begin");
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("journalled"), QStringLiteral("Gedit"),
                                 QStringLiteral("org.gnome.gedit"));
        QVERIFY(a.store->wait(a.store->insert(clip, false).saved));
        // The quiet period ends at once: the fold starts and is held before it writes.
        a.store->setFoldDelay(1);
        QTRY_VERIFY(gate.waitUntilHeld(10));
        MemoryDatabase db;
        CountedAuthorization auth;
        CloudSyncReport report;
        // The task is kept and not waited for with finish(), so that the test can watch it while
        // the fold is held.
        QCoro::Task<void> uploading = CloudSync::upload({}, *a.store, db, report, auth.check());
        // The gate is still closed here, so the upload can only become ready if it does not wait
        // for the fold.
        QTRY_VERIFY(uploading.isReady());
        // The seeded clip and the journalled one: the upload reads the library as it stands, not
        // just what library.json holds.
        QCOMPARE(report.uploaded, 2);
        gate.release();
        QVERIFY(a.store->flush());
    }

    // A library that cannot be saved uploads nothing.
    void unsavableLibraryUploadsNothing()
    {
        TempLibrary tmp;
        auto store = storeNeedingRecoveryWith(tmp, snapshotWith(clips(2)));
        MemoryDatabase db;
        CountedAuthorization auth;
        CloudSyncReport report;
        try {
            // The exception must come before anything is sent: the server would otherwise hold
            // changes that this computer might lose, hence the check below that modify was not
            // called.
            finish(CloudSync::upload({}, *store, db, report, auth.check()));
            QFAIL("uploaded");
        } catch (const CloudSyncIssue &e) {
            QCOMPARE(e.message(), CloudSyncText::libraryNotSaved);
        }
        QCOMPARE(db.calls(QStringLiteral("modify")), 0);
    }
};

ONDREL_TEST(TestCloudUpload)
#include "TestCloudUpload.moc"
