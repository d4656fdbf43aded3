/*
 * Checks the rules by which cloud records and attachment paths are accepted, built and turned into
 * messages. Several tests start from the well-formed record of clipRecord() and spoil one thing,
 * so that a refusal can be laid to that one field. Incoming data is tested in the order it is
 * narrowed: remoteItem() reads the record's fields, readPayload() reads its payload file, and
 * validate() compares the decoded clip with the item. The outgoing side covers prepare(), which
 * turns a clip into an item and a payload file, and populate(), which writes an item into a
 * record. Each test makes its own temporary folders and reports, so no test depends on another.
 */
#include "SyncFixture.h"
#include "TestRegistry.h"

#include "io/FileSystem.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

// The last digit is a letter on purpose: the rows that change the case of the id would otherwise
// compare equal texts.
const QString kId = QStringLiteral("00000000-0000-4000-8000-00000000002A");

// A clip record as another computer writes it; each row changes one field.
CloudRecord clipRecord(const QString &name = QStringLiteral("clip-") + kId)
{
    // The fields go in with load(), which stands for values that came from the server: populate()
    // below expects a field that was only loaded to be absent from changedKeys().
    CloudRecord r(name);
    r.load(Field::itemID, kId);
    r.load(Field::category, kClipCategory);
    r.load(Field::changed, Date(7.0e8));
    r.load(Field::deleted, 0.0);
    // The key and the count agree with each other: the key of an empty list of attachments and a
    // count of 0.
    r.load(Field::assetKey, emptyAssetKey());
    r.load(Field::assetCount, 0.0);
    return r;
}

} // namespace

// Qt Test runs a slot once for each row that its partner ending in _data adds, and fetches the
// columns by name, so a renamed column must be renamed in both.
class TestCloudRecordFormat : public QObject {
    Q_OBJECT
private slots:
    void safeAssetPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        // A well-formed UUID, because the middle piece of a path must be one; the row "not a UUID"
        // differs from the first row in this piece alone.
        const QString folder = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
        QTest::newRow("three pieces") << QStringLiteral("Assets/") + folder + QStringLiteral("/a.png") << true;
        QTest::newRow("lower-case Assets") << QStringLiteral("assets/") + folder + QStringLiteral("/a.png") << false;
        // A file system would take the doubled slash for a single one, but the rule is about the
        // text: one spelling of a path is accepted and its variants are refused.
        QTest::newRow("doubled slash") << QStringLiteral("Assets//") + folder + QStringLiteral("/a.png") << false;
        QTest::newRow("leading slash") << QStringLiteral("/Assets/") + folder + QStringLiteral("/a.png") << false;
        QTest::newRow("trailing slash") << QStringLiteral("Assets/") + folder + QStringLiteral("/a.png/") << false;
        QTest::newRow("sub-folder") << QStringLiteral("Assets/") + folder + QStringLiteral("/x/a.png") << false;
        QTest::newRow("not a UUID") << QStringLiteral("Assets/folder/a.png") << false;
        QTest::newRow("dot") << QStringLiteral("Assets/") + folder + QStringLiteral("/.") << false;
        QTest::newRow("dot dot") << QStringLiteral("Assets/") + folder + QStringLiteral("/..") << false;
        QTest::newRow("backslash") << QStringLiteral("Assets/") + folder + QStringLiteral("/a\\b.png") << false;
        // The limit is on the file name, not on the whole path: 7 characters of "Assets/", 36 of
        // the UUID, a slash and 255 of the name make 299, and that is still accepted.
        QTest::newRow("255 bytes") << QStringLiteral("Assets/") + folder + u'/' + QString(255, u'n') << true;
        QTest::newRow("256 bytes") << QStringLiteral("Assets/") + folder + u'/' + QString(256, u'n') << false;
    }
    void safeAssetPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        TempLibrary tmp;
        // The test makes neither the UUID folder nor the file, so an accepted path need not exist
        // yet, as is the case for an attachment still to be downloaded.
        QDir().mkpath(tmp.file(QStringLiteral("Assets")));
        const auto url = safeAssetURL(path, tmp.path());
        QCOMPARE(url.has_value(), accepted);
        // The result is compared with the canonical library path because links are resolved: where
        // the temporary folder is itself reached through a link, the plain path would not be a
        // prefix.
        if (url)
            QVERIFY(url->startsWith(QDir(tmp.path()).canonicalPath() + QStringLiteral("/Assets/")));
    }

    // A link inside the attachment folder that leads out of it is refused.
    void assetPathThroughLinkIsRefused()
    {
        TempLibrary tmp;
        TempLibrary outside;
        const QString folder = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
        QDir().mkpath(tmp.file(QStringLiteral("Assets")));
        // The link takes the place of the UUID folder, so the path's text is as good as in the
        // first row above and only following the link can show that it leaves the library. A link
        // that could not be made fails here, apart from the real check.
        QVERIFY(QFile::link(outside.path(), tmp.file(QStringLiteral("Assets/") + folder)));
        QVERIFY(!safeAssetURL(QStringLiteral("Assets/") + folder + QStringLiteral("/a.png"), tmp.path()));
    }

    // Two kinds of bad field are told apart: one that makes the whole record unusable, and one
    // that is read as absent while the item stays valid.
    void remoteItems_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value"); // invalid: the field is removed
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("count"); // -1: none
        QTest::addColumn<bool>("deleted");
        const QString name = QStringLiteral("clip-") + kId;
        // An empty field name matches no key and the invalid value loads nothing, so the record
        // stays as clipRecord() made it.
        QTest::newRow("well formed") << QString() << QVariant() << name << true << 0 << false;
        QTest::newRow("bad itemID") << Field::itemID << QVariant(QStringLiteral("not-a-uuid")) << name << false << -1 << false;
        QTest::newRow("itemID not text") << Field::itemID << QVariant(3.0) << name << false << -1 << false;
        QTest::newRow("unknown category") << Field::category << QVariant(QStringLiteral("rule")) << name << false << -1 << false;
        QTest::newRow("no date") << Field::changed << QVariant() << name << false << -1 << false;
        QTest::newRow("assetCount 101") << Field::assetCount << QVariant(101.0) << name << false << -1 << false;
        QTest::newRow("assetCount -1") << Field::assetCount << QVariant(-1.0) << name << false << -1 << false;
        // The bounds are inclusive: 0 and 100 are accepted, while -1 and 101 refuse the whole
        // record.
        QTest::newRow("assetCount 100") << Field::assetCount << QVariant(100.0) << name << true << 100 << false;
        // A count of the wrong type does not refuse the record; the item comes back without a
        // count, unlike a number out of range.
        QTest::newRow("assetCount text") << Field::assetCount << QVariant(QStringLiteral("3")) << name << true << -1 << false;
        // The itemID ends in 2A and the name in 2B; each is well formed alone, but the name must
        // be the one that belongs to the id.
        QTest::newRow("name and id apart") << QString() << QVariant() << QStringLiteral("clip-00000000-0000-4000-8000-00000000002B") << false << -1 << false;
        // The itemID is parsed as a UUID, so its case does not matter, whereas the record name is
        // compared as text and must have the upper-case form, as the next row shows.
        QTest::newRow("lower-case itemID, upper-case name") << Field::itemID << QVariant(kId.toLower()) << name << true << 0 << false;
        QTest::newRow("lower-case name") << QString() << QVariant() << QStringLiteral("clip-") + kId.toLower() << false << -1 << false;
        QTest::newRow("deleted 1") << Field::deleted << QVariant(1.0) << name << true << 0 << true;
        // A deletion is marked by exactly 1; a 2 is neither an error nor a deletion, so the item
        // counts as live.
        QTest::newRow("deleted 2") << Field::deleted << QVariant(2.0) << name << true << 0 << false;
    }
    void remoteItems()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(int, count);
        QFETCH(bool, deleted);
        CloudRecord base = clipRecord();
        CloudRecord r(name);
        // The record cannot be copied from the base, since the name varies by row as well; its
        // fields are carried over one by one, without the one under test.
        for (auto it = base.fields().cbegin(); it != base.fields().cend(); ++it) {
            if (it.key() != field)
                r.load(it.key(), it.value());
        }
        // The value is loaded under its real type, because a wrong type is what some rows test. An
        // invalid value matches neither branch and leaves the field out; a row with another type
        // would need a branch here.
        if (value.typeId() == QMetaType::QString)
            r.load(field, value.toString());
        else if (value.typeId() == QMetaType::Double)
            r.load(field, value.toDouble());
        const auto item = remoteItem(r);
        QCOMPARE(item.has_value(), valid);
        // For a refused record there is nothing more to look at; the count and deleted columns of
        // such rows are not compared.
        if (!item)
            return;
        // Comparing UUIDs instead of texts lets the row with the lower-case itemID pass as well.
        QCOMPARE(item->id, QUuid(kId));
        QCOMPARE(item->assetCount.has_value(), count >= 0);
        if (count >= 0)
            QCOMPARE(*item->assetCount, count);
        QCOMPARE(item->deleted, deleted);
    }

    void assetKeys()
    {
        // The key of no attachments is the digest of the empty text.
        QCOMPARE(emptyAssetKey(), QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()));
        const QString key = assetKey({QStringLiteral("Assets/A/x.png"), QStringLiteral("Assets/B/y.png")}, {10, 0});
        // The digest covers one line for each file, with path, tab and size, joined by a newline
        // and without one at the end. Computers compare these keys, so another separator would
        // make unchanged files look changed.
        QCOMPARE(key, QString::fromLatin1(
                          QCryptographicHash::hash("Assets/A/x.png\t10\nAssets/B/y.png\t0", QCryptographicHash::Sha256).toHex()));
        // Order and size both count; the contents do not.
        QVERIFY(key != assetKey({QStringLiteral("Assets/B/y.png"), QStringLiteral("Assets/A/x.png")}, {0, 10}));
        // One byte more in the first file, 11 for 10, is enough for another key. No file exists
        // under these paths: the key comes from the given paths and sizes alone.
        QVERIFY(key != assetKey({QStringLiteral("Assets/A/x.png"), QStringLiteral("Assets/B/y.png")}, {11, 0}));
    }

    // The deciding value is the asset key already in the record: if it equals the item's, the
    // files on the server are kept and not sent again.
    void populate_data()
    {
        QTest::addColumn<QString>("serverKey"); // empty: a new record
        QTest::addColumn<bool>("tombstone");
        QTest::addColumn<bool>("assetsSent");
        QTest::newRow("new record") << QString() << false << true;
        QTest::newRow("equal key keeps the server's files") << QStringLiteral("same") << false << false;
        QTest::newRow("other key sends the files") << QStringLiteral("other") << false << true;
        // assetsSent is false here because no file travels, yet the assets field still changes, as
        // it is removed.
        QTest::newRow("tombstone over a record with files") << QStringLiteral("same") << true << false;
    }
    void populate()
    {
        QFETCH(QString, serverKey);
        QFETCH(bool, tombstone);
        QFETCH(bool, assetsSent);
        Outgoing item;
        item.name = QStringLiteral("clip-") + kId;
        item.id = QUuid(kId);
        item.category = kClipCategory;
        item.changed = Date(12345.678901234567);
        item.assetKey = QStringLiteral("key");
        item.assetPaths = {QStringLiteral("/files/a.png")};
        // A tombstone item has no payload path, no key and no files; otherwise it carries the same
        // name, id, category and date as a live one.
        if (!tombstone)
            item.payloadPath = QStringLiteral("/files/payload.json");
        else
            item.assetPaths.clear(), item.assetKey.reset();
        // The record begins as the server's copy with its fields loaded, and a row without a
        // server key replaces it by a blank record of the item's name.
        CloudRecord record = clipRecord();
        if (!serverKey.isEmpty()) {
            // "same" is turned into the item's own key, "key"; "other" is loaded as it stands and
            // so differs from it.
            record.load(Field::assetKey, serverKey == u"same" ? QStringLiteral("key") : serverKey);
            record.load(Field::assets, CloudAssetList{{QStringLiteral("server file")}});
            record.load(Field::payload, CloudAsset{QStringLiteral("server payload")});
        } else {
            record = CloudRecord(item.name);
        }
        CloudSync::populate(item, record);
        QCOMPARE(*record.get<Date>(Field::changed), item.changed);
        QCOMPARE(*record.get<double>(Field::deleted), tombstone ? 1.0 : 0.0);
        // Removing the field counts as a change too. Without that, the server would never hear of
        // the removal and would keep the files of a deleted clip.
        QCOMPARE(record.changedKeys().contains(Field::assets), assetsSent || tombstone);
        if (tombstone) {
            QVERIFY(!record.has(Field::payload) && !record.has(Field::assets) && !record.has(Field::assetKey));
            QCOMPARE(*record.get<double>(Field::assetCount), 0.0);
            return;
        }
        QCOMPARE(record.get<CloudAsset>(Field::payload)->path, QStringLiteral("/files/payload.json"));
        // The count is written even when the files are kept: the record began with 0, the item has
        // one path, and the result is 1 in each live row.
        QCOMPARE(*record.get<double>(Field::assetCount), 1.0);
        QCOMPARE(*record.get<QString>(Field::assetKey), QStringLiteral("key"));
        const CloudAssetList files = *record.get<CloudAssetList>(Field::assets);
        // When the keys are equal, the server's own entry must still be in the list; a local path
        // here would mean the file is uploaded again.
        QCOMPARE(files.constFirst().path, assetsSent ? QStringLiteral("/files/a.png") : QStringLiteral("server file"));
    }

    // A clip that cannot travel gets exactly one issue and no item.
    void prepareRefuses_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("issue");
        QTest::newRow("100 attachments") << QStringLiteral("100") << QString();
        // The title in a message is cut to its first 40 characters, which here end exactly with
        // "past"; the title itself goes on with " forty characters".
        QTest::newRow("101 attachments") << QStringLiteral("101") << QStringLiteral("“A very long title that goes on well past”"
                                                                                    " has too many attachments to sync");
        QTest::newRow("missing file") << QStringLiteral("missing")
                                      << QStringLiteral("“A very long title that goes on well past”"
                                                        " wasn’t uploaded · an attachment is missing or too large on this computer");
        QTest::newRow("folder in place of a file") << QStringLiteral("folder")
                                                   << QStringLiteral("“A very long title that goes on well past”"
                                                                     " wasn’t uploaded · an attachment is missing or too large on this computer");
        // A file of zero bytes is a valid attachment; being empty is not the same as being
        // missing.
        QTest::newRow("empty file") << QStringLiteral("empty") << QString();
    }
    void prepareRefuses()
    {
        QFETCH(QString, fault);
        QFETCH(QString, issue);
        TempLibrary tmp;
        // The payload file is written to a folder apart from the library, so preparing an upload
        // adds nothing to the user's own files.
        TempLibrary payloads;
        Clip clip = syncClip(1, 7.0e8);
        clip.title = QStringLiteral("A very long title that goes on well past forty characters");
        const QString one = writeAsset(tmp.path(), fault == u"empty" ? QByteArray() : QByteArray("x"), QStringLiteral("a.png"));
        if (fault == u"100" || fault == u"101") {
            // One file is listed again and again: the limit counts entries in the list, not
            // different files.
            for (int i = 0; i < fault.toInt(); ++i)
                clip.assetPaths.append(one);
        } else {
            clip.assetPaths = {one};
        }
        // The file is written first and then removed, so its path is well formed and only its
        // absence can be the fault.
        if (fault == u"missing")
            QFile::remove(tmp.path() + u'/' + one);
        if (fault == u"folder") {
            QFile::remove(tmp.path() + u'/' + one);
            QDir().mkpath(tmp.path() + u'/' + one);
        }
        CloudSyncReport report;
        const auto item = prepare(clip, tmp.path(), payloads.path(), report);
        QCOMPARE(item.has_value(), issue.isEmpty());
        // The whole list is compared, so a second issue for the same clip would fail as well as a
        // missing one.
        QCOMPARE(report.issues, issue.isEmpty() ? QStringList() : QStringList{issue});
        if (item) {
            QCOMPARE(item->assetPaths.size(), clip.assetPaths.size());
            // The payload holds the clip's contents in the clear, so the file may be read and
            // written by its owner alone.
            QCOMPARE(modeOf(*item->payloadPath), 0600);
            QCOMPARE(coding::decodeClip(fs::readAll(*item->payloadPath, 1 << 30)).id, clip.id);
        }
    }

    void readPayloadLimits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("issue");
        // An empty payload file and a missing payload field are different faults with different
        // messages; -1 stands for the field not being loaded at all.
        QTest::newRow("empty") << qint64(0) << QStringLiteral("payload is empty or too large");
        QTest::newRow("8,000,000 bytes") << qint64(8'000'000) << QString();
        QTest::newRow("8,000,001 bytes") << qint64(8'000'001) << QStringLiteral("payload is empty or too large");
        QTest::newRow("no file") << qint64(-1) << QStringLiteral("payload missing");
    }
    void readPayloadLimits()
    {
        QFETCH(qint64, size);
        QFETCH(QString, issue);
        TempLibrary tmp;
        CloudRecord r = clipRecord();
        if (size >= 0) {
            // The bytes are not a valid clip, and need not be: readPayload() judges the size and
            // leaves decoding to validate().
            tmp.write(QStringLiteral("p"), QByteArray(size, 'x'));
            r.load(Field::payload, CloudAsset{tmp.file(QStringLiteral("p"))});
        }
        try {
            QCOMPARE(readPayload(r).size(), size);
            // This catches a payload that is wrongly accepted. For the empty file the sizes agree,
            // 0 and 0, so the comparison above would not notice.
            QVERIFY(issue.isEmpty());
        } catch (const CloudSyncIssue &e) {
            QCOMPARE(e.message(), issue);
        }
    }

    void validateClips_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("issue");
        QTest::newRow("fine") << QString() << QString();
        QTest::newRow("other identity") << QStringLiteral("id") << QStringLiteral("clip identity mismatch");
        QTest::newRow("count differs") << QStringLiteral("count") << QStringLiteral("attachment count mismatch");
        QTest::newRow("unsafe path") << QStringLiteral("unsafe") << QStringLiteral("unsafe attachment path");
        QTest::newRow("path is a folder") << QStringLiteral("folder") << QStringLiteral("attachment path is a folder");
        QTest::newRow("101 attachments") << QStringLiteral("101") << QStringLiteral("too many attachments");
    }
    void validateClips()
    {
        QFETCH(QString, fault);
        QFETCH(QString, issue);
        TempLibrary tmp;
        QDir().mkpath(tmp.file(QStringLiteral("Assets")));
        Clip clip = syncClip(42, 7.0e8);
        clip.id = QUuid(kId);
        const QString a = QStringLiteral("Assets/0A1B2C3D-0000-4000-8000-000000000001/a.png");
        const QString b = QStringLiteral("Assets/0A1B2C3D-0000-4000-8000-000000000002/b.png");
        // Three entries but two files: a is listed twice and missing, b is present. This lets one
        // clip test both repeated and partly present attachments.
        clip.assetPaths = {a, b, a};
        tmp.write(b, "present");
        auto item = remoteItem(clipRecord());
        // clipRecord() announces 0 attachments, so the count is set to match the list; otherwise
        // each row would end in a count mismatch.
        item->assetCount = 3;
        if (fault == u"id")
            clip.id = syncId(43);
        if (fault == u"count")
            item->assetCount = 2;
        // Still three entries, so the count agrees and the path alone is at fault: ".." is not a
        // UUID.
        if (fault == u"unsafe")
            clip.assetPaths[1] = QStringLiteral("Assets/../b.png");
        if (fault == u"folder")
            QDir().mkpath(tmp.file(a));
        if (fault == u"101") {
            clip.assetPaths = QStringList(101, a);
            // A count of 3 would disagree with 101 entries and be a second fault. With no count
            // there is nothing to compare, and the limit must hold by itself.
            item->assetCount.reset();
        }
        try {
            const PendingClip pending = validate(*item, coding::encodeClip(clip), tmp.path());
            QVERIFY2(issue.isEmpty(), qPrintable(issue));
            // The missing path listed twice is missing once; every path has its file.
            QCOMPARE(pending.missing, QList<qsizetype>{0});
            // The urls run parallel to the clip's paths, repeats included, while missing holds
            // indexes into them: 0 stands for a, and its repeat at 2 is not listed.
            QCOMPARE(pending.urls.size(), 3);
            QCOMPARE(pending.urls.at(0), pending.urls.at(2));
        } catch (const CloudSyncIssue &e) {
            QCOMPARE(e.message(), issue);
        }
    }

    void summaries_data()
    {
        QTest::addColumn<int>("issues");
        QTest::addColumn<bool>("deferred");
        QTest::addColumn<QString>("summary");
        QTest::newRow("clean") << 0 << false << QStringLiteral("Synced just now");
        QTest::newRow("deferred") << 0 << true << QStringLiteral("Partly synced · the rest will sync shortly");
        // An issue takes precedence over the deferred state: both are set in this row, and the
        // text mentions the issue alone.
        QTest::newRow("one issue") << 1 << true << QStringLiteral("Synced with 1 issue · problem 1");
        // The report keeps 40 issues at most, and the summary counts those kept, not those raised;
        // the text quoted is that of the first.
        QTest::newRow("41 issues keep 40") << 41 << false << QStringLiteral("Synced with 40 issues · problem 1");
    }
    void summaries()
    {
        QFETCH(int, issues);
        QFETCH(bool, deferred);
        QFETCH(QString, summary);
        CloudSyncReport report;
        for (int i = 1; i <= issues; ++i)
            report.issue(QStringLiteral("problem %1").arg(i));
        report.deferred = deferred;
        QCOMPARE(report.summary(), summary);
    }

    void descriptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("offline") << 3 << QStringLiteral("You’re offline · sync will retry");
        QTest::newRow("busy") << 7 << QStringLiteral("Your sync server is busy · sync will retry");
        QTest::newRow("forbidden") << 10 << QStringLiteral("Your sync server’s database isn’t set up for this account");
        QTest::newRow("changed elsewhere") << 14 << QStringLiteral("Changed on another computer · sync will retry");
        QTest::newRow("full") << 25 << QStringLiteral("Your sync server is full");
        // A code without a wording of its own falls back on the error's message; the other rows
        // carry the same "own text" and must not show it.
        QTest::newRow("unknown item keeps its own text") << 11 << QStringLiteral("own text");
    }
    void descriptions()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(describe(CloudError(CloudCode(code), QStringLiteral("own text"))), text);
    }

    void recordNameGuard()
    {
        LibrarySnapshot s;
        s.clips = QList<Clip>{syncClip(1, 1)};
        s.tombstones.insert(syncId(2), Date(2));
        // Without a set of names there is nothing to compare with, and the snapshot passes.
        validateRecordNames(s, std::nullopt);
        validateRecordNames(s, QSet<QString>{recordName(kClipCategory, syncId(1)), recordName(kClipCategory, syncId(2))});
        // The set lacks the name of clip 2, which exists only as a tombstone: deletions need their
        // record names just as live clips do.
        QVERIFY_THROWS_EXCEPTION(CloudSyncIssue, validateRecordNames(s, QSet<QString>{recordName(kClipCategory, syncId(1))}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after it
// for its meta-object to be built.
ONDREL_TEST(TestCloudRecordFormat)
#include "TestCloudRecordFormat.moc"
