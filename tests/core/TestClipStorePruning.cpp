/*
 * Checks which clips are dropped for age or for the history limit, and when the attachment files
 * they leave behind are deleted. The first tests call the Pruning functions directly on snapshots
 * built in memory, with the time passed in. The later ones go through a ClipStore in a temporary
 * folder, where pruning happens on opening or when a clip is added, and attachment cleanup follows
 * a save. One test joins the two levels: it requires the store's own pruning of an added clip to
 * match a full Pruning::prune pass over the same library.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ChangeJournal.h"
#include "store/ClipStore.h"
#include "store/Pruning.h"
#include "util/Clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace ondrel;
using namespace ondrel::test;

namespace {
// Seconds in a day, as a double so that fractions of a day and very long ages can be written
// directly.
constexpr double kDay = 86400.0;
const Date kNow(8.0e8);

// Numbers the texts from 0 in list order and dates the clips kNow, so they have no age when pruned
// at kNow and only their count matters.
QList<Clip> plainClips(int count, const QString &prefix = QStringLiteral("clip"))
{
    QList<Clip> clips;
    for (int i = 0; i < count; ++i)
        clips.append(makeClip(prefix + QString::number(i), kNow));
    return clips;
}

QStringList texts(const ClipList &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.text);
    return out;
}
} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without it;
// QtTest runs that test once for each row.
class TestClipStorePruning : public QObject {
    Q_OBJECT
private slots:
    void protection_data()
    {
        QTest::addColumn<Clip>("clip");
        QTest::addColumn<bool>("isProtected");
        // The base for the rows below. Going back to it before setting the next property keeps the
        // properties apart, so a row shows what one of them does alone.
        const Clip plain = makeClip(QStringLiteral("x"));
        QTest::newRow("plain") << plain << false;
        Clip c = plain;
        c.favorite = true;
        QTest::newRow("favourite") << c << true;
        c = plain;
        c.pinned = true;
        QTest::newRow("pinned") << c << true;
        c = plain;
        c.collectionID = newUuid();
        QTest::newRow("in a collection") << c << true;
        c = plain;
        c.customShortcut = Shortcut(QStringLiteral("Clip"), 1, Shortcut::kCommand, true);
        QTest::newRow("enabled own shortcut") << c << true;
        // Keeps the shortcut from the row before and only switches it off: having a shortcut is
        // not enough, it must be enabled.
        c.customShortcut->enabled = false;
        QTest::newRow("disabled own shortcut") << c << false;
        // Copies the plain clip each time, so the trigger is the only thing that could protect it.
        const auto withTrigger = [&](const QString &t) {
            Clip t1 = plain;
            t1.trigger = t;
            return t1;
        };
        QTest::newRow("trigger ;sig") << withTrigger(QStringLiteral(";sig")) << true;
        QTest::newRow("trigger without semicolon") << withTrigger(QStringLiteral("sig")) << false;
        QTest::newRow("lone semicolon") << withTrigger(QStringLiteral(";")) << false;
        // The count leaves out the semicolon: 48 letters after it, 49 characters in all, is the
        // longest trigger that protects, and one letter more does not.
        QTest::newRow("48 characters") << withTrigger(u';' + QString(48, u'a')) << true;
        QTest::newRow("49 characters") << withTrigger(u';' + QString(49, u'a')) << false;
        // Guards the end of the match: in a regular expression `$` also matches just before a
        // final line feed, so a pattern ending in it would let this trigger through.
        QTest::newRow("trailing line feed") << withTrigger(QStringLiteral(";sig\n")) << false;
        // A check such as QChar::isLetter() would accept the é; the clip must stay unprotected.
        QTest::newRow("non-ASCII letter") << withTrigger(QStringLiteral(";héllo")) << false;
    }

    void protection()
    {
        QFETCH(Clip, clip);
        QFETCH(bool, isProtected);
        QCOMPARE(Pruning::isProtected(clip), isProtected);
    }

    void retention_data()
    {
        QTest::addColumn<qint64>("retentionDays");
        QTest::addColumn<double>("ageSeconds");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<bool>("pruned");
        // The age must exceed the period: 30 days are 2,592,000 seconds, so a clip of 2,592,001
        // seconds goes and one of exactly 2,592,000 stays.
        QTest::newRow("30 days and 1 second") << qint64(30) << 30 * kDay + 1 << false << true;
        QTest::newRow("exactly 30 days") << qint64(30) << 30 * kDay << false << false;
        QTest::newRow("favourite a year old") << qint64(30) << 365 * kDay << true << false;
        // Zero, like the negative value in the next row, means that clips are kept whatever their
        // age, here ten years.
        QTest::newRow("retention off") << qint64(0) << 3650 * kDay << false << false;
        QTest::newRow("negative retention") << qint64(-5) << 3650 * kDay << false << false;
        // This many days times 86400 does not fit in a 64-bit integer. A wrapped product could
        // turn into a short or negative period and drop the clip, which has to stay.
        QTest::newRow("largest stored retention") << std::numeric_limits<qint64>::max() << 1e15 << false << false;
    }

    void retention()
    {
        QFETCH(qint64, retentionDays);
        QFETCH(double, ageSeconds);
        QFETCH(bool, favorite);
        QFETCH(bool, pruned);
        LibrarySnapshot s;
        s.preferences.retentionDays = retentionDays;
        Clip c = makeClip(QStringLiteral("aged"), kNow.addingSeconds(-ageSeconds));
        c.favorite = favorite;
        // The new clip beside the aged one shows that pruning takes only what is due: one clip is
        // left, not none.
        s.clips = {makeClip(QStringLiteral("new"), kNow), c};
        // The return value tells whether anything was removed, and each removal leaves a tombstone
        // stamped with the time passed in.
        QCOMPARE(Pruning::prune(s, kNow), pruned);
        QCOMPARE(s.clips.size(), pruned ? 1 : 2);
        QCOMPARE(s.tombstones.contains(c.id), pruned);
        if (pruned)
            QCOMPARE(s.tombstones.value(c.id), kNow);
    }

    // With a period of 30 days, a clip created 400 days ago but used yesterday stays. Counting
    // from createdAt would delete clips that are still in use.
    void ageCountsFromLastUse()
    {
        LibrarySnapshot s;
        s.preferences.retentionDays = 30;
        Clip c = makeClip(QStringLiteral("pasted yesterday"), kNow.addingSeconds(-kDay));
        c.createdAt = kNow.addingSeconds(-400 * kDay);
        s.clips = {c};
        QVERIFY(!Pruning::prune(s, kNow));
        QCOMPARE(s.clips.size(), 1);
    }

    // `remaining` counts protected and unprotected clips together. The limit applies to that
    // total, yet only unprotected clips can be dropped to meet it.
    void historyLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("unprotected");
        QTest::addColumn<int>("protectedCount");
        QTest::addColumn<int>("remaining");
        QTest::newRow("limit off") << qint64(50) << false << 80 << 0 << 80;
        // Limits below 50 are raised to 50, so 70 clips become 50 and not 10.
        QTest::newRow("10 acts as 50") << qint64(10) << true << 70 << 0 << 50;
        QTest::newRow("at the limit") << qint64(50) << true << 50 << 0 << 50;
        // Protected clips alone exceed the limit: 50 - 55 leaves no place for others, so all 5
        // unprotected clips go and the 55 protected ones stay.
        QTest::newRow("55 protected of 60") << qint64(50) << true << 5 << 55 << 55;
        // 30 protected clips leave 60 - 30 = 30 places, so 10 of the 40 unprotected clips go and
        // 60 remain.
        QTest::newRow("limit shared with protected") << qint64(60) << true << 40 << 30 << 60;
        QTest::newRow("negative limit acts as 50") << qint64(-1) << true << 51 << 0 << 50;
    }

    void historyLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, enabled);
        QFETCH(int, unprotected);
        QFETCH(int, protectedCount);
        QFETCH(int, remaining);
        LibrarySnapshot s;
        s.preferences.limit = limit;
        s.preferences.limitEnabled = enabled;
        // Protected clips are spread among the others so the order of both is exercised.
        const QList<Clip> free = plainClips(unprotected, QStringLiteral("free"));
        QList<Clip> fav = plainClips(protectedCount, QStringLiteral("fav"));
        for (Clip &c : fav)
            c.favorite = true;
        // Takes one clip of each kind in turn until the shorter list runs out, then the rest of
        // the longer: 5 free and 55 fav give fav0, free0 and so on to fav4, free4, then fav5 to
        // fav54.
        for (int i = 0; i < std::max(unprotected, protectedCount); ++i) {
            if (i < protectedCount)
                s.clips.append(fav.at(i));
            if (i < unprotected)
                s.clips.append(free.at(i));
        }
        // Taken before the prune, which changes the snapshot in place; the expected list is worked
        // out from this copy.
        const QList<Clip> before = s.clips.toList();
        Pruning::prune(s, kNow);
        QCOMPARE(s.clips.size(), remaining);
        QCOMPARE(s.tombstones.size(), before.size() - remaining);
        // The kept clips are the top of the library in their order; every protected clip stays.
        QList<Clip> expected;
        int keptFree = 0;
        // Works out the rule separately from the code under test: bring the limit into 50 to
        // 50000, subtract the protected clips, and never go below zero. With the limit off, every
        // unprotected clip is allowed.
        const qint64 effective = std::clamp<qint64>(limit, 50, 50000);
        const qint64 freeAllowed = enabled ? std::max<qint64>(0, effective - protectedCount) : unprotected;
        for (const Clip &c : before) {
            // The || stops at a favourite, so keptFree counts unprotected clips alone and a
            // favourite uses up none of their places.
            if (c.favorite || keptFree++ < freeAllowed)
                expected.append(c);
        }
        QCOMPARE(texts(s.clips), texts(expected));
        // A second pass at the same time finds nothing to do: one pass already brings the library
        // within its limits.
        QVERIFY(!Pruning::prune(s, kNow));
    }

    // The upper end of the range: of 50002 unprotected clips, the two at the bottom go, although
    // the stored limit would allow 100000.
    void largeLimitActsAs50000()
    {
        LibrarySnapshot s;
        s.preferences.limit = 100000;
        s.preferences.limitEnabled = true;
        s.clips = plainClips(50002);
        // Read before the prune, after which the last clip is a different one.
        const QUuid last = s.clips.last().id;
        QVERIFY(Pruning::prune(s, kNow));
        QCOMPARE(s.clips.size(), 50000);
        QVERIFY(s.tombstones.contains(last));
    }

    // A clip's own paths come first, then those of its parts in order, then the next clip's. An
    // attachment held only by a part counts as reachable too.
    void reachablePathsFollowClipOrder()
    {
        Clip a = makeClip(QStringLiteral("a"));
        a.assetPaths = {QStringLiteral("Assets/A/1.png")};
        a.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("p"), {QStringLiteral("Assets/B/2.png")}),
                                      CombinedPart(QStringLiteral("q"), {QStringLiteral("Assets/C/3.png")})};
        Clip b = makeClip(QStringLiteral("b"));
        b.assetPaths = {QStringLiteral("Assets/D/4.png")};
        QCOMPARE(Pruning::reachablePaths(QList<Clip>{a, b}),
                 QStringList({QStringLiteral("Assets/A/1.png"), QStringLiteral("Assets/B/2.png"),
                              QStringLiteral("Assets/C/3.png"), QStringLiteral("Assets/D/4.png")}));
        // addFolderKeys adds to the set it is given, so the key from the first call is still there
        // after the second.
        QSet<QString> keys;
        Pruning::addFolderKeys(ClipList{b}, keys);
        Clip odd = makeClip(QStringLiteral("odd"));
        // A leading or doubled slash must not change the key: this path gives "Assets/E", the same
        // as "Assets/E/5.png" would. Otherwise a folder in use could look unused.
        odd.assetPaths = {QStringLiteral("/Assets//E/5.png")};
        Pruning::addFolderKeys(QList<Clip>{odd}, keys);
        QCOMPARE(keys, QSet<QString>({QStringLiteral("Assets/D"), QStringLiteral("Assets/E")}));
    }

    void storePrunesNothingWhileItNeedsRecovery()
    {
        TempLibrary tmp;
        LibrarySnapshot s;
        // With a period of one day the clip dated 0 is long overdue at kNow, so only the need for
        // recovery can keep it.
        s.preferences.retentionDays = 1;
        s.clips = {makeClip(QStringLiteral("old"), Date(0))};
        auto store = storeNeedingRecoveryWith(tmp, s);
        QSignalSpy published(store.get(), &ClipStore::snapshotChanged);
        // Called directly, without an added clip; even so there is no removal, no tombstone and no
        // published snapshot.
        store->prune(kNow);
        QCOMPARE(store->clips().size(), 1);
        QVERIFY(store->snapshot().tombstones.isEmpty());
        QVERIFY(published.isEmpty());
    }

    void orphansVanishAfterSave()
    {
        TempLibrary tmp;
        const QString kept = QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F");
        const QString partFolder = QStringLiteral("11111111-2222-4333-8444-555555555555");
        const QString stray = QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
        Clip image = makeImageClip(kept);
        Clip combined = makeClip(QStringLiteral("combined"));
        // This folder is named only by a part of a combined clip, so a cleanup that looked at
        // assetPaths alone would delete it.
        combined.kind = ClipKind::combined;
        combined.parts = QList<CombinedPart>{
            CombinedPart(QString(), {QStringLiteral("Assets/") + partFolder + QStringLiteral("/a.png")})};
        // Written before the store is created, so the store opens a library that already lists
        // both clips.
        tmp.write(QStringLiteral("library.json"), encoded({image, combined}));
        tmp.write(image.assetPaths.first(), "kept");
        tmp.write(QStringLiteral("Assets/") + partFolder + QStringLiteral("/a.png"), "part");
        // From here on come entries that no clip refers to: a folder, a plain file and a hidden
        // file, then the two links.
        tmp.write(QStringLiteral("Assets/") + stray + QStringLiteral("/old.png"), "stray");
        tmp.write(QStringLiteral("Assets/loose.txt"), "loose");
        tmp.write(QStringLiteral("Assets/.hidden"), "hidden");
        // A link to a folder outside: the link goes, the folder and its file stay.
        TempLibrary outside;
        outside.write(QStringLiteral("precious/file.txt"), "precious");
        QVERIFY(QFile::link(outside.file(QStringLiteral("precious")), tmp.file(QStringLiteral("Assets/link"))));
        // A stray folder holding a link to a file outside.
        QVERIFY(QDir().mkpath(tmp.file(QStringLiteral("Assets/withlink"))));
        QVERIFY(QFile::link(outside.file(QStringLiteral("precious/file.txt")),
                            tmp.file(QStringLiteral("Assets/withlink/l"))));

        ClipStore store(tmp.path());
        // One save is enough here, because the backup does not list the strays either.
        QVERIFY(store.wait(store.save()));
        // Hidden and System make leftover dot files and broken links show up in the listing, which
        // would otherwise leave them out. It is sorted by name, so the folder starting with 1
        // comes before the one starting with 6.
        QCOMPARE(QDir(tmp.file(QStringLiteral("Assets")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({partFolder, kept}));
        // Following either link while deleting would have destroyed this file, which lies outside
        // the library.
        QCOMPARE(outside.read(QStringLiteral("precious/file.txt")), QByteArray("precious"));
        QCOMPARE(tmp.read(image.assetPaths.first()), QByteArray("kept"));
    }

    void backupKeepsItsAttachmentsForOneMoreSave()
    {
        TempLibrary tmp;
        const QString folder = QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F");
        const Clip image = makeImageClip(folder);
        tmp.write(QStringLiteral("library.json"), encoded({image}));
        tmp.write(image.assetPaths.first(), "png");
        ClipStore store(tmp.path());

        // Replaces the opened library with an empty one. The file with the image clip becomes the
        // backup, so its attachment must outlive this save.
        QVERIFY(seed(store, LibrarySnapshot()));
        // library.backup.json still refers to the folder.
        QVERIFY(QFile::exists(tmp.file(image.assetPaths.first())));
        // Now the backup is the empty library as well, no file lists the clip, and the folder can
        // go.
        QVERIFY(store.wait(store.save()));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("Assets/") + folder)));
    }

    void markerSwitchesCleanupOff()
    {
        TempLibrary tmp;
        // The marker is in the folder before the store opens it. The entries below are strays of
        // the kind that a save removes when there is no marker.
        tmp.write(ClipStore::kRecoveryMarkerName, ClipStore::kRecoveryMarkerText.toUtf8());
        tmp.write(QStringLiteral("Assets/AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE/old.png"), "stray");
        tmp.write(QStringLiteral("Assets/loose.txt"), "loose");
        ClipStore store(tmp.path());
        QVERIFY(store.wait(store.save()));
        // The second save also rules out a cleanup that is merely put off until the backup has
        // been replaced.
        QVERIFY(store.wait(store.save()));
        QVERIFY(QFile::exists(tmp.file(QStringLiteral("Assets/AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE/old.png"))));
        QVERIFY(QFile::exists(tmp.file(QStringLiteral("Assets/loose.txt"))));
    }

    // A new retention period or history limit deletes nothing by itself: a choice taken back
    // before the next clip arrives loses no clip, and that clip prunes under the setting then
    // in force.
    void preferencesPruneOnlyAtTheNextClip_data()
    {
        // `edits` is a list of steps separated by spaces: "days:N" sets the retention period,
        // "limit:N" the history limit, and "on" or "off" switches the limit.
        QTest::addColumn<QString>("edits");
        QTest::addColumn<int>("keptAfterNextClip");
        // 70 unprotected clips last used 30 days ago, and one favourite as old.
        QTest::newRow("7 days then never") << QStringLiteral("days:7 days:0") << 72;
        // Nothing is due under the final setting, so all 71 old clips and the new one stay: 72.
        QTest::newRow("limit 10 then off") << QStringLiteral("limit:10 on off") << 72;
        QTest::newRow("custom 45 days then 7 then never") << QStringLiteral("days:45 days:7 days:0") << 72;
        // The 70 plain clips are 30 days old and go; the favourite and the new clip are left.
        QTest::newRow("7 days kept") << QStringLiteral("days:7") << 2;
        // The limit acts as 50 and the favourite takes one place, so the new clip and the top 48
        // of the old plain ones fill the other 49.
        QTest::newRow("limit 10 kept") << QStringLiteral("limit:10 on") << 50;
        // The last choice counts: the clips are past 7 days but not past 45, so none goes.
        QTest::newRow("7 days then 45") << QStringLiteral("days:7 days:45") << 72;
    }

    void preferencesPruneOnlyAtTheNextClip()
    {
        QFETCH(QString, edits);
        QFETCH(int, keptAfterNextClip);
        TempLibrary tmp;
        Clock::Override clock(kNow);
        QList<Clip> clips;
        for (int i = 0; i < 70; ++i)
            clips.append(makeClip(QStringLiteral("old %1").arg(i), kNow.addingSeconds(-30 * kDay)));
        Clip favourite = makeClip(QStringLiteral("favourite"), kNow.addingSeconds(-30 * kDay));
        favourite.favorite = true;
        // Placed halfway down the list, so the limit has to pass over it to reach the plain clips
        // below.
        clips.insert(35, favourite);
        ClipStore store(tmp.path());
        QVERIFY(seed(store, clips));
        // Adds up the removals announced with each published change, so a clip that vanished and
        // came back during the edits would be noticed too.
        qsizetype removed = 0;
        connect(&store, &ClipStore::snapshotChanged, this,
                [&](const LibrarySnapshot &, const LibraryChange &change) { removed += change.removed.size(); });

        for (const QString &edit : edits.split(u' ')) {
            // The part after the colon: "days:7" gives 7. For "on" and "off" it is empty and
            // becomes 0, which that branch does not use.
            const auto value = edit.section(u':', 1).toLongLong();
            EditResult result = store.updatePreferences([&](Preferences &p) {
                if (edit.startsWith(u"days:"))
                    p.retentionDays = value;
                else if (edit.startsWith(u"limit:"))
                    p.limit = value;
                else
                    p.limitEnabled = edit == u"on";
            });
            QVERIFY(store.wait(result));
        }
        // All 70 plain clips and the favourite are still there, in memory and in the folder,
        // whatever the edits in between asked for.
        QCOMPARE(store.clips().size(), 71);
        QVERIFY(store.snapshot().tombstones.isEmpty());
        QCOMPARE(removed, 0);
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), 71);
        // Ends the counting before the next clip, whose arrival is expected to remove clips.
        store.disconnect(this);

        // The first added clip is what applies the setting now in force. Each of the 72 clips that
        // is not kept must have a tombstone.
        const auto added = store.insert(makeClip(QStringLiteral("new"), kNow));
        QVERIFY(stored(store, added));
        QCOMPARE(store.clips().size(), keptAfterNextClip);
        QCOMPARE(store.snapshot().tombstones.size(), 72 - keptAfterNextClip);
        QCOMPARE(store.clips().first().id, *added.id);
        QVERIFY(find(store.clips(), favourite.id));
    }

    // The store prunes an added clip without a pass over the library, from what it keeps of the
    // clips' protection and last use: after any edit those touch, each added clip leaves the
    // library exactly as a pass over the whole library would.
    void addedClipsPruneAsAPassOverTheLibraryWould_data()
    {
        // Names the edit made between seeding and adding clips. Each one touches something that
        // decides which clips are due: protection, last use, the preferences or the library as a
        // whole.
        QTest::addColumn<QString>("step");
        QTest::newRow("nothing changed") << QStringLiteral("none");
        QTest::newRow("an old favourite unmarked") << QStringLiteral("unfavourite");
        QTest::newRow("recent clips marked favourite") << QStringLiteral("favourite");
        QTest::newRow("a favourite deleted") << QStringLiteral("delete");
        QTest::newRow("a favourite deleted and brought back") << QStringLiteral("undo");
        QTest::newRow("its collection removed") << QStringLiteral("collection");
        QTest::newRow("the oldest plain clip used again") << QStringLiteral("use");
        QTest::newRow("a shorter retention") << QStringLiteral("retention");
        QTest::newRow("a lower history limit") << QStringLiteral("limit");
        QTest::newRow("the library replaced") << QStringLiteral("replace");
    }

    void addedClipsPruneAsAPassOverTheLibraryWould()
    {
        QFETCH(QString, step);
        TempLibrary tmp;
        Clock::Override clock(kNow);
        LibrarySnapshot library;
        library.collections.append(ClipCollection::create(QStringLiteral("Kept")));
        const QUuid collection = library.collections.constFirst().id;
        QList<Clip> clips;
        // The ages run from 0.2 to 10 days, so neither the period of 30 days nor the shorter one
        // of 20 makes these due; only the limit can remove them.
        for (int i = 0; i < 50; ++i)
            clips.append(makeClip(QStringLiteral("recent %1").arg(i), kNow.addingSeconds(-(i + 1) * 0.2 * kDay)));
        // Older than the retention period and kept only by a protection: both favourites and the
        // clip in the collection become due as soon as that is taken away.
        Clip favouriteA = makeClip(QStringLiteral("old favourite A"), kNow.addingSeconds(-40 * kDay));
        favouriteA.favorite = true;
        Clip favouriteB = makeClip(QStringLiteral("old favourite B"), kNow.addingSeconds(-40 * kDay));
        favouriteB.favorite = true;
        // Between the two periods used here: at 25 days it stays under 30 and goes under 20.
        Clip oldest = makeClip(QStringLiteral("oldest plain"), kNow.addingSeconds(-25 * kDay));
        Clip collected = makeClip(QStringLiteral("old in a collection"), kNow.addingSeconds(-40 * kDay));
        collected.collectionID = collection;
        // Each insert shifts the clips after it, but going from low to high positions leaves these
        // three at exactly 10, 20 and 30; the replace step relies on the last one.
        clips.insert(10, favouriteA);
        clips.insert(20, oldest);
        clips.insert(30, favouriteB);
        clips.append(collected);
        library.clips = clips;
        library.preferences.retentionDays = 30;
        // The library starts with 54 clips, so the first addition reaches the limit and the second
        // goes past it. Even with no edit in between, the limit therefore has work to do.
        library.preferences.limit = 55;
        library.preferences.limitEnabled = true;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, library));

        const auto setPreferences = [&](const std::function<void(Preferences &)> &edit) {
            QVERIFY(store.wait(store.updatePreferences(edit)));
        };
        if (step == u"unfavourite") {
            QVERIFY(store.wait(store.toggleFavorite(favouriteA.id)));
        } else if (step == u"favourite") {
            QSet<QUuid> ids;
            // The first favourite stands at position 10, so these five are plain recent clips that
            // now take up protected places.
            for (int i = 0; i < 5; ++i)
                ids.insert(store.clips().at(i).id);
            QVERIFY(store.wait(store.updateEach(ids, [](Clip &c) { c.favorite = true; })));
        } else if (step == u"delete") {
            QVERIFY(store.wait(store.remove({favouriteB.id})));
        } else if (step == u"undo") {
            // The favourite returns through the undo and is still marked, so it must count as
            // protected again and not be pruned for its 40 days.
            QVERIFY(store.wait(store.remove({favouriteA.id})));
            QVERIFY(store.wait(store.undoDeletion()));
        } else if (step == u"collection") {
            QVERIFY(store.wait(store.removeCollection(collection)));
        } else if (step == u"use") {
            // The clip with the oldest last use among the plain ones is used now, so whatever the
            // store keeps about the oldest age is out of date.
            QVERIFY(store.wait(store.used(oldest.id)));
        } else if (step == u"retention") {
            setPreferences([](Preferences &p) { p.retentionDays = 20; });
        } else if (step == u"limit") {
            // Three protected clips leave 47 places for 52 plain ones once a clip is added, so the
            // first addition drops five.
            setPreferences([](Preferences &p) { p.limit = 50; });
        } else if (step == u"replace") {
            LibrarySnapshot replaced = store.snapshot();
            Clip unmarked = favouriteB;
            unmarked.favorite = false;
            // Position 30 holds favouriteB. The replacement has the same id but no mark, so a
            // store that kept the protection it knew for that id would spare a clip that is due.
            replaced.clips.replace(30, unmarked);
            QVERIFY(store.wait(store.replaceLibrary(replaced)));
        }

        const auto ids = [](const ClipList &list) {
            QList<QUuid> out;
            for (const Clip &c : list)
                out.append(c.id);
            return out;
        };
        qsizetype prunedInAll = 0;
        // Repeated, because each addition also has to leave the store's records right for the one
        // after it.
        for (int n = 0; n < 3; ++n) {
            const Clip added = makeClip(QStringLiteral("new %1").arg(n), kNow);
            // The reference result: the library as it is before the insert, with the clip on top
            // and a full pass at the overridden clock's time. It must be taken before the insert.
            LibrarySnapshot expected = store.snapshot();
            expected.clips.prepend(added);
            Pruning::prune(expected, kNow);
            QVERIFY(stored(store, store.insert(added)));
            QCOMPARE(ids(store.clips()), ids(expected.clips));
            QCOMPARE(store.snapshot().tombstones.keys(), expected.tombstones.keys());
            // The snapshot carries earlier tombstones along, so the last value covers all three
            // rounds.
            prunedInAll = expected.tombstones.size();
        }
        // The rows that leave a clip due do prune it.
        if (step == u"unfavourite" || step == u"collection" || step == u"retention" || step == u"limit"
            || step == u"replace")
            QVERIFY(prunedInAll > 0);
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.size(), store.clips().size());
    }

    void prunedAttachmentsGoWithTheNextSave()
    {
        TempLibrary tmp;
        Clock::Override clock(kNow);
        LibrarySnapshot s;
        s.preferences.retentionDays = 10;
        // Last used 11 days ago under a period of 10 days, so it is due when the library is
        // opened.
        const Clip old = [] {
            Clip c = makeImageClip(QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F"));
            c.lastUsedAt = kNow.addingSeconds(-11 * kDay);
            return c;
        }();
        s.clips = {old};
        // Encodes the whole snapshot and not just the clip, since the retention period has to be
        // in the file for the store to apply it.
        tmp.write(QStringLiteral("library.json"), coding::encodeLibrary(s));
        tmp.write(old.assetPaths.first(), "png");

        ClipStore store(tmp.path());
        // Opening the library has already pruned the clip, with no clip added and no save asked
        // for.
        QVERIFY(store.clips().isEmpty());
        QVERIFY(store.wait(store.save()));
        // The backup (the file as opened) still refers to it; the save after that removes it.
        QVERIFY(QFile::exists(tmp.file(old.assetPaths.first())));
        QVERIFY(store.wait(store.save()));
        QVERIFY(!QFile::exists(tmp.file(old.assetPaths.first())));
    }
};

ONDREL_TEST(TestClipStorePruning)
#include "TestClipStorePruning.moc"
