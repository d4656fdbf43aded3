/*
 * Runs the same expectations against two CloudDatabase implementations, one in memory and one
 * talking to a CouchDB server started for the tests. Each data row names a backend and a
 * behaviour; open() supplies a fresh database, clipRecord() builds records whose files lie on
 * disk, and checkConformance() picks the branch for the behaviour. A running counter keeps
 * folders, users and databases of different rows apart, and some checks rebuild names from its
 * current value. Two further tests concern the CouchDB side alone: which addresses are accepted
 * and how refused logins are reported.
 */
#include "AwaitTask.h"
#include "SyncServer.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "sync/CloudMetadata.h"
#include "sync/CloudRecordFormat.h"
#include "sync/CouchDatabase.h"
#include "sync/MemoryDatabase.h"
#include "util/Uuid.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

// Has the form of a CouchDB revision, a generation number and 32 hex digits, so a refusal is about
// the missing record and not about a malformed tag.
const QString kMadeUpTag = QStringLiteral("1-0123456789abcdef0123456789abcdef");

// Pads n with zeros to the 12 digits of a UUID's last group, so 4 ends in 000000000004. The same
// number gives the same name each time, which lets a test write a record and ask for it again
// later.
QString nameOf(int n) { return recordName(kClipCategory, QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')))); }

// A clip record as the upload writes it, its files in `folder`.
CloudRecord clipRecordNamed(const QString &name, Date changed, const QString &folder, const QByteArray &payload = "{}",
                            const QList<QByteArray> &assets = {})
{
    CloudRecord r(name);
    // Drops the first five characters, the length of "clip-", so names passed in need a prefix of
    // that length.
    r.set(Field::itemID, name.mid(5));
    r.set(Field::category, kClipCategory);
    r.set(Field::changed, changed);
    r.set(Field::deleted, 0.0);
    // The record holds paths, not bytes. A second record with the same name and folder overwrites
    // this file, so finish the first upload before building the next one.
    const QString payloadFile = folder + u'/' + name + QStringLiteral(".json");
    fs::makePrivateFolders(folder);
    AtomicFile::write(payloadFile, payload);
    r.set(Field::payload, CloudAsset{payloadFile});
    CloudAssetList files;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        const QString file = folder + u'/' + name + u'-' + QString::number(i);
        AtomicFile::write(file, assets.at(i));
        files.append(CloudAsset{file});
    }
    // Without attachments the field is left out rather than set to an empty list.
    if (!files.isEmpty())
        r.set(Field::assets, files);
    // The key follows from the number of attachments: two give "key-2", which the "attachments
    // kept" row looks for after its update.
    r.set(Field::assetKey, QStringLiteral("key-%1").arg(assets.size()));
    r.set(Field::assetCount, double(assets.size()));
    return r;
}

CloudRecord clipRecord(int n, Date changed, const QString &folder, const QByteArray &payload = "{}",
                       const QList<QByteArray> &assets = {})
{
    return clipRecordNamed(nameOf(n), changed, folder, payload, assets);
}

QByteArray bytesOf(const CloudAsset &asset) { return fs::readAll(asset.path, qint64(1) << 30); }

// Unwraps the answer to a call about one record. It throws because QVERIFY can't be used in a
// function that returns a value; conformance() turns the exception into a failure. The result is
// returned by value since callers pass a temporary list.
CloudResult only(const QList<CloudResult> &results)
{
    if (results.size() != 1)
        throw std::runtime_error("expected one result");
    return results.constFirst();
}

} // namespace

class TestCloudDatabaseConformance : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncServer> m_server;
    // Shared by open() and checkConformance(), and never reset. In a full run the eight memory
    // rows take 1 to 8 for their folders; the first couch row then takes 9 for its folder and 10
    // for its database. Right after open() has made a couch database, this is that database's
    // number.
    int m_databases = 0;
    TempLibrary m_files;

    // The database of one row: in memory, or a new user's own database on the server.
    std::unique_ptr<CloudDatabase> open(const QString &backend, bool exists = true)
    {
        if (backend == u"memory") {
            auto db = std::make_unique<MemoryDatabase>();
            db->setExists(exists);
            return db;
        }
        const int n = ++m_databases;
        const QString user = QStringLiteral("user%1").arg(n);
        const QString password = QStringLiteral("password %1").arg(n);
        // The user and a database are made even when a missing one is wanted, so the login is
        // valid and the absent database is the one thing wrong.
        QUrl url = m_server->createUserDatabase(QStringLiteral("library-%1").arg(n), user, password);
        if (!exists)
            url = m_server->url(QStringLiteral("never-made-%1").arg(n));
        return std::make_unique<CouchDatabase>(CouchAccount{url, user, password},
                                               m_files.file(QStringLiteral("downloads-%1").arg(n)));
    }

private slots:
    void initTestCase()
    {
        // One server serves the whole class. If this check fails, Qt Test skips the test
        // functions.
        m_server = std::make_unique<SyncServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    }
    // Ends the server while m_files still exists; left to the destructor, m_files would go first,
    // being declared later.
    void cleanupTestCase() { m_server.reset(); }

    void conformance_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("behaviour");
        // Two backends times eight behaviours give 16 rows. The strings must match those compared
        // in checkConformance(): one without a branch there would pass without checking anything.
        for (const QString backend : {QStringLiteral("memory"), QStringLiteral("couch")}) {
            for (const char *behaviour : {"stale tag", "tag on a missing record", "existing name", "attachments kept",
                                          "17-digit date", "missing database", "450 through the cursor",
                                          "every name once, small pages"})
                QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(behaviour)))
                    << backend << QString::fromLatin1(behaviour);
        }
    }
    void conformance()
    {
        try {
            checkConformance();
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("unexpected error: ") + describe(e)));
        }
    }

private:
    // Kept out of the slots so that Qt Test doesn't run it by itself. A failed QVERIFY returns
    // from here to conformance(), which does nothing more.
    void checkConformance()
    {
        QFETCH(QString, backend);
        QFETCH(QString, behaviour);
        // Takes its number before open() takes one. Both backends use the same record names, so a
        // folder per row keeps their payload files apart.
        const QString folder = m_files.file(QStringLiteral("sent-") + QString::number(++m_databases));
        auto db = open(backend, behaviour != u"missing database");

        if (behaviour == u"stale tag") {
            const CloudResult first = only(finish(db->modify({clipRecord(1, Date(100), folder)})));
            QVERIFY(first.record && !first.record->tag().isEmpty());
            // Carrying the tag of the first save makes this an update; without it the write would
            // be refused, as in "existing name".
            CloudRecord second = clipRecord(1, Date(200), folder);
            second.setTag(first.record->tag());
            const CloudResult saved = only(finish(db->modify({second})));
            QVERIFY(saved.record);
            // The first tag was used up by the save dated 200. This write, dated 300, must be
            // refused, and the error must bring the server's current record: the second save's tag
            // and date 200.
            CloudRecord stale = clipRecord(1, Date(300), folder);
            stale.setTag(first.record->tag());
            const CloudResult conflict = only(finish(db->modify({stale})));
            QVERIFY(conflict.error);
            QCOMPARE(conflict.error->code(), CloudCode::serverRecordChanged);
            QVERIFY(conflict.error->serverRecord());
            QCOMPARE(conflict.error->serverRecord()->tag(), saved.record->tag());
            QCOMPARE(*conflict.error->serverRecord()->get<Date>(Field::changed), Date(200));
        } else if (behaviour == u"tag on a missing record") {
            // A tag says the record was there before, so the write must not quietly create it.
            CloudRecord r = clipRecord(2, Date(100), folder);
            r.setTag(kMadeUpTag);
            const CloudResult result = only(finish(db->modify({r})));
            QVERIFY(result.error);
            QCOMPARE(result.error->code(), CloudCode::unknownItem);
        } else if (behaviour == u"existing name") {
            QVERIFY(only(finish(db->modify({clipRecord(3, Date(100), folder)}))).record);
            // No tag means a new record. The name is taken, so the error must show the stored date
            // 100, not the 150 just sent.
            const CloudResult again = only(finish(db->modify({clipRecord(3, Date(150), folder)})));
            QVERIFY(again.error);
            QCOMPARE(again.error->code(), CloudCode::serverRecordChanged);
            QCOMPARE(*again.error->serverRecord()->get<Date>(Field::changed), Date(100));
        } else if (behaviour == u"attachments kept") {
            // 5000 bytes and 12 bytes, different in length and content, so swapped attachments
            // would show in the comparisons by position.
            const QList<QByteArray> images{QByteArray(5000, 'a'), QByteArray("second image")};
            QVERIFY(only(finish(db->modify({clipRecord(4, Date(100), folder, "{\"v\":1}", images)}))).record);
            CloudSyncReport report;
            const RemoteMap map = finish(fetchMetadata(*db, report, [] { return true; }));
            CloudRecord onServer = map.value(nameOf(4)).record;
            // A new payload and date, the attachments left as the server has them.
            const QString payload = folder + QStringLiteral("/new.json");
            AtomicFile::write(payload, "{\"v\":2}");
            onServer.set(Field::payload, CloudAsset{payload});
            onServer.set(Field::changed, Date(200));
            // This can succeed only if the metadata read also brought the record's tag, since an
            // untagged write to an existing name is refused.
            QVERIFY(only(finish(db->modify({onServer}))).record);
            const CloudResult fetched = only(finish(db->fetch({nameOf(4)}, {Field::assets, Field::payload, Field::assetKey})));
            QVERIFY(fetched.record);
            const CloudAssetList files = *fetched.record->get<CloudAssetList>(Field::assets);
            QCOMPARE(files.size(), 2);
            for (const CloudAsset &f : files)
                QVERIFY2(QFileInfo::exists(f.path), qPrintable(f.path));
            QCOMPARE(bytesOf(files.at(0)), images.at(0));
            QCOMPARE(bytesOf(files.at(1)), images.at(1));
            QCOMPARE(bytesOf(*fetched.record->get<CloudAsset>(Field::payload)), QByteArray("{\"v\":2}"));
            QCOMPARE(*fetched.record->get<QString>(Field::assetKey), QStringLiteral("key-2"));
        } else if (behaviour == u"17-digit date") {
            // Nine digits before the point and eight after. A double can need 17 significant
            // digits to survive being written as decimal text and read back.
            const Date exact(798765432.12345678);
            QVERIFY(only(finish(db->modify({clipRecord(5, exact, folder)}))).record);
            CloudSyncReport report;
            const RemoteMap map = finish(fetchMetadata(*db, report, [] { return true; }));
            QCOMPARE(map.value(nameOf(5)).changed.seconds, exact.seconds);
        } else if (behaviour == u"missing database") {
            CloudSyncReport report;
            // A database that isn't there reads as an empty library: no exception, no records and
            // no reported issue.
            QVERIFY(finish(fetchMetadata(*db, report, [] { return true; })).isEmpty());
            QVERIFY(report.issues.isEmpty());
        } else if (behaviour == u"450 through the cursor") {
            for (int batch = 0; batch < 9; ++batch) {
                QList<CloudRecord> records;
                // Numbers run from 100 to 549 (100 + 8 * 50 + 49), so the 450 names are distinct
                // although the dates repeat in each batch.
                for (int i = 0; i < 50; ++i)
                    records.append(clipRecord(100 + batch * 50 + i, Date(i), folder));
                for (const CloudResult &r : finish(db->modify(records)))
                    QVERIFY(r.record);
            }
            CloudSyncReport report;
            const RemoteMap map = finish(fetchMetadata(*db, report, [] { return true; }));
            QCOMPARE(map.size(), 450);
            QVERIFY(report.issues.isEmpty());
        } else if (behaviour == u"every name once, small pages") {
            // Names all over the identifier space, read seven at a time: each comes once.
            QSet<QString> expected;
            QList<CloudRecord> records;
            for (int i = 0; i < 120; ++i) {
                const QString name = recordName(kClipCategory, QUuid::createUuid());
                records.append(clipRecordNamed(name, Date(i), folder));
                expected.insert(name);
            }
            for (const CloudResult &r : finish(db->modify(records)))
                QVERIFY(r.record);
            if (backend == u"couch") {
                // Not records: a design document and a document deleted on the server. A record
                // named like a bound between the ranges is read once like any other.
                const QString database = QStringLiteral("library-%1").arg(m_databases);
                QCOMPARE(m_server->call("PUT", database + QStringLiteral("/_design/x"), R"({"views":{}})").first, 201);
                // Shares the prefix of clip records but has another type, so it must not be
                // listed.
                QCOMPARE(m_server->call("PUT", database + QStringLiteral("/clip-Z"), R"({"type":"other"})").first, 201);
                // Has the type of a real record, so its deletion is what must keep it out. CouchDB
                // deletes a document only when given its current revision, which is read from the
                // reply to the PUT.
                const auto made = m_server->call("PUT", database + QStringLiteral("/gone"), R"({"type":"OndrelItem"})");
                QCOMPARE(made.first, 201);
                const QString rev = QJsonDocument::fromJson(made.second).object().value(QStringLiteral("rev")).toString();
                QCOMPARE(m_server->call("DELETE", database + QStringLiteral("/gone?rev=") + rev, {}).first, 200);
                // Written straight to the server with few fields and a name that isn't a UUID, yet
                // it counts as a record and is expected.
                QCOMPARE(m_server->call("PUT", database + QStringLiteral("/clip-9"),
                                        R"({"type":"OndrelItem","category":"clip","changed":1})")
                             .first,
                         201);
                expected.insert(QStringLiteral("clip-9"));
            }
            // Counts sightings instead of collecting a set, so a name returned on two pages shows
            // up as 2.
            QMap<QString, int> seen;
            CloudPage page = finish(db->query(kMetadataKeys, 7));
            int pages = 1;
            for (;;) {
                QVERIFY(page.results.size() <= 7);
                for (const CloudResult &r : std::as_const(page.results))
                    seen[r.name] += 1;
                // The missing cursor ends the listing, not a short page; a page with fewer than
                // seven results may still have a successor.
                if (!page.cursor)
                    break;
                // Stops a cursor that never runs out. 121 records at seven a page need at least 18
                // pages, so the bound leaves ample room for thinly filled ones.
                QVERIFY(++pages < 100);
                page = finish(db->queryMore(*page.cursor, kMetadataKeys, 7));
            }
            // Equal sets rule out missing and foreign names; the loop below then rules out
            // repeats.
            QCOMPARE(QSet<QString>(seen.keyBegin(), seen.keyEnd()), expected);
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                QVERIFY2(it.value() == 1, qPrintable(it.key()));
        }
    }

private slots:
    // The account's address: https anywhere, http only to this computer.
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://sync.example.org/library") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://sync.example.org/library") << false;
        QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:5984/library") << true;
        // The brackets set the IPv6 host apart from the port.
        QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:5984/library") << true;
        // The scheme is fine here; the user and password inside the address are what gets it
        // refused.
        QTest::newRow("credentials in the address") << QStringLiteral("https://me:pw@sync.example.org/library") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://sync.example.org/library") << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // refusedAddress() gives a value when it refuses, so an empty result means allowed.
        QCOMPARE(!CouchDatabase::refusedAddress(QUrl(address)).has_value(), allowed);
    }

    // Wrong credentials and a foreign database are refused with their codes, and the password
    // never shows in what the error says.
    void refusals()
    {
        auto owned = open(QStringLiteral("couch"));
        const QUrl url = m_server->url(QStringLiteral("library-%1").arg(m_databases));
        // Right database and right user, so the password alone is wrong.
        CouchDatabase wrong(CouchAccount{url, QStringLiteral("user%1").arg(m_databases), QStringLiteral("not it")},
                            m_files.file(QStringLiteral("d")));
        try {
            finish(wrong.query({Field::itemID}, 10));
            QFAIL("answered");
        } catch (const CloudError &e) {
            QCOMPARE(e.code(), CloudCode::notAuthenticated);
            QVERIFY(!e.description().contains(QStringLiteral("not it")));
        }
        // Moves m_databases on, which is why url was built before it. If the first database is
        // library-20, url still points there while the account below is user21 with its correct
        // password.
        auto other = open(QStringLiteral("couch"));
        CouchDatabase foreign(CouchAccount{url, QStringLiteral("user%1").arg(m_databases),
                                           QStringLiteral("password %1").arg(m_databases)},
                              m_files.file(QStringLiteral("d")));
        try {
            finish(foreign.query({Field::itemID}, 10));
            QFAIL("answered");
        } catch (const CloudError &e) {
            // Either code will do for a valid user at someone else's database, whereas the wrong
            // password above must give notAuthenticated.
            QVERIFY(e.code() == CloudCode::permissionFailure || e.code() == CloudCode::notAuthenticated);
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it is included
// below, after the class.
ONDREL_TEST(TestCloudDatabaseConformance)
#include "TestCloudDatabaseConformance.moc"
