/*
 * Checks how ClipLogic::merge combines a local and a remote library into one. Each test builds two
 * snapshots in memory with the small builders below, merges them and compares the texts, names,
 * dates or identifiers that come out; no store or disk is involved. Records are matched by
 * identifier, so a test gives both sides the same number to create a conflict and different
 * numbers to keep them apart. The order of the arguments matters, because local settings are kept
 * and ties are settled differently for clips and for collections.
 */
#include "TestRegistry.h"

#include "logic/ClipLogic.h"

#include <QtTest>

using namespace ondrel;

namespace {

// Pads the number with zeros to 12 decimal digits, so 10 gives an identifier ending in
// 000000000010. The same number gives the same identifier on both sides.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// `modified` decides which copy wins and whether a tombstone removes the clip; `created` decides
// its place in the merged list. The text is only a label that shows which copy came through.
Clip clip(int n, double modified, double created = 0, const QString &text = QString())
{
    Clip c;
    c.id = uuid(n);
    c.text = text;
    c.modifiedAt = Date(modified);
    c.createdAt = Date(created);
    return c;
}

// Without a date the field is cleared explicitly, so "undated" does not depend on what a new
// collection starts with.
ClipCollection collection(int n, const QString &name, std::optional<double> modified)
{
    ClipCollection c;
    c.id = uuid(n);
    c.name = name;
    if (modified)
        c.modifiedAt = Date(*modified);
    else
        c.modifiedAt.reset();
    return c;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList texts(const ClipList &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.text);
    return out;
}

QStringList names(const QList<ClipCollection> &collections)
{
    QStringList out;
    for (const ClipCollection &c : collections)
        out.append(c.name);
    return out;
}

} // namespace

// The functions ending in _data supply rows for the test of the same name; the other tests need
// setups that do not fit a table.
class TestSyncMerge : public QObject {
    Q_OBJECT
private slots:
    void emptyLibrariesKeepLocalSettings()
    {
        LibrarySnapshot local;
        // Version, sorting and rules differ on the two sides, so each comparison below shows which
        // side was taken. The remote's higher version does not win.
        local.version = 7;
        local.preferences.sorting = QStringLiteral("Oldest");
        local.rules.append(SmartRule::create());
        // Both sides lack this map entirely, yet the merged library must have one, present and
        // empty.
        local.collectionTombstones.reset();
        LibrarySnapshot remote;
        remote.version = 9;
        remote.preferences.sorting = QStringLiteral("Title");
        remote.rules.append(SmartRule::create());
        remote.collectionTombstones.reset();

        const LibrarySnapshot merged = ClipLogic::merge(local, remote);
        QCOMPARE(merged.version, 7);
        QCOMPARE(merged.preferences, local.preferences);
        // The rules are not united: one on each side still gives one, the local one.
        QCOMPARE(merged.rules.size(), 1);
        QCOMPARE(merged.rules.first().id, local.rules.first().id);
        QVERIFY(merged.clips.isEmpty());
        QVERIFY(merged.collections.isEmpty());
        QVERIFY(merged.tombstones.isEmpty());
        QVERIFY(merged.collectionTombstones.has_value());
        QVERIFY(merged.collectionTombstones->isEmpty());
    }

    void clipOutcomes_data()
    {
        QTest::addColumn<QList<Clip>>("local");
        QTest::addColumn<QList<Clip>>("remote");
        QTest::addColumn<QStringList>("expected");
        // On equal dates the local clip stays. Collections do the opposite, see
        // collectionOutcomes_data.
        QTest::newRow("equal dates keep local") << QList<Clip>{clip(1, 100, 0, "local")}
                                                << QList<Clip>{clip(1, 100, 0, "remote")} << QStringList{"local"};
        QTest::newRow("remote one second later wins") << QList<Clip>{clip(1, 100, 0, "local")}
                                                      << QList<Clip>{clip(1, 101, 0, "remote")}
                                                      << QStringList{"remote"};
        // The dates differ by a millionth of a second, so rounding them before the comparison
        // would turn this into a tie and keep the local copy.
        QTest::newRow("remote a fraction later wins") << QList<Clip>{clip(1, 100.25, 0, "local")}
                                                      << QList<Clip>{clip(1, 100.250001, 0, "remote")}
                                                      << QStringList{"remote"};
        QTest::newRow("local later wins") << QList<Clip>{clip(1, 102, 0, "local")}
                                          << QList<Clip>{clip(1, 101, 0, "remote")} << QStringList{"local"};
        QTest::newRow("remote-only clip added") << QList<Clip>{} << QList<Clip>{clip(1, 5, 0, "remote")}
                                                << QStringList{"remote"};
        // One side may list the same identifier twice. This row and the next swap the two copies,
        // and t2, modified at 20, wins both times, so the position does not matter.
        QTest::newRow("remote repeats, later second")
            << QList<Clip>{} << QList<Clip>{clip(1, 10, 0, "t1"), clip(1, 20, 0, "t2")} << QStringList{"t2"};
        QTest::newRow("remote repeats, later first")
            << QList<Clip>{} << QList<Clip>{clip(1, 20, 0, "t2"), clip(1, 10, 0, "t1")} << QStringList{"t2"};
        // The two clips have different identifiers and there are no tombstones, so nothing but the
        // modification date removes them.
        QTest::newRow("modified at the distant past is dropped")
            << QList<Clip>{clip(1, -63114076800.0, 0, "ancient local")}
            << QList<Clip>{clip(2, -63114076800.0, 0, "ancient remote")} << QStringList{};
        // The clips all have the same modification date, so only creation decides: 40 and 20 from
        // the remote interleave with 30 and 10 from the local side.
        QTest::newRow("newest first by creation, pinning ignored")
            << QList<Clip>{clip(1, 1, 10, "c10"), clip(2, 1, 30, "c30")}
            << QList<Clip>{clip(3, 1, 20, "c20"), clip(4, 1, 40, "c40")} << QStringList{"c40", "c30", "c20", "c10"};
    }
    void clipOutcomes()
    {
        QFETCH(QList<Clip>, local);
        QFETCH(QList<Clip>, remote);
        QFETCH(QStringList, expected);
        LibrarySnapshot l, r;
        // Only the clips are set; tombstones have their own test.
        l.clips = local;
        r.clips = remote;
        QCOMPARE(texts(ClipLogic::merge(l, r).clips), expected);
    }

    void winnerTakenWhole()
    {
        LibrarySnapshot l, r;
        // Each copy has fields set that the other lacks. The remote one is newer, 200 against 100,
        // so the local favourite mark and column must not leak into the result.
        Clip mine = clip(1, 100, 0, "local");
        mine.favorite = true;
        mine.column = QStringLiteral("Done");
        Clip theirs = clip(1, 200, 0, "remote");
        theirs.pinned = true;
        theirs.assetPaths = {QStringLiteral("Assets/A/x.png")};
        l.clips = {mine};
        r.clips = {theirs};
        const LibrarySnapshot merged = ClipLogic::merge(l, r);
        QCOMPARE(merged.clips.size(), 1);
        // Compares the complete clip, so a single field mixed in from the loser would fail.
        QCOMPARE(merged.clips.first(), theirs);
    }

    void pinnedDoesNotChangeOrder()
    {
        LibrarySnapshot l, r;
        // The pinned clip is also the first in the input, but it was created at 10 and the other
        // at 20, so it comes second.
        Clip pinned = clip(1, 1, 10, "old pinned");
        pinned.pinned = true;
        l.clips = {pinned, clip(2, 1, 20, "new")};
        QCOMPARE(texts(ClipLogic::merge(l, r).clips), (QStringList{"new", "old pinned"}));
    }

    void tombstones()
    {
        LibrarySnapshot l, r;
        // The maps are united, and an identifier in both keeps its later date: 11 has 70 here and
        // 60 on the remote side, so 70 stays.
        l.tombstones.insert(uuid(10), Date(50));
        l.tombstones.insert(uuid(11), Date(70));
        r.tombstones.insert(uuid(11), Date(60));
        r.tombstones.insert(uuid(12), Date(80));
        r.tombstones.insert(uuid(13), Date(90));
        // Deleted remotely at 80, edited locally after: survives, tombstone stays.
        l.clips.append(clip(12, 81, 0, "edited after"));
        // Deleted remotely at 90, edited locally at exactly 90: dropped.
        l.clips.append(clip(13, 90, 0, "edited at"));
        // Deleted locally at 50, remote copy older: dropped.
        r.clips.append(clip(10, 40, 0, "stale remote"));

        const LibrarySnapshot merged = ClipLogic::merge(l, r);
        QCOMPARE(texts(merged.clips), QStringList{"edited after"});
        // The entry for 12 is expected even though that clip survived: an edit made after a
        // deletion keeps the clip but does not erase the tombstone.
        TombstoneMap expected;
        expected.insert(uuid(10), Date(50));
        expected.insert(uuid(11), Date(70));
        expected.insert(uuid(12), Date(80));
        expected.insert(uuid(13), Date(90));
        QCOMPARE(merged.tombstones, expected);
    }

    void collectionOutcomes_data()
    {
        QTest::addColumn<QList<ClipCollection>>("local");
        QTest::addColumn<QList<ClipCollection>>("remote");
        QTest::addColumn<QStringList>("expected");
        // On equal dates the remote collection wins, unlike clips, where the local one stays. Two
        // undated collections count as equal as well.
        QTest::newRow("equal dates take remote") << QList<ClipCollection>{collection(1, "Local", 100.0)}
                                                 << QList<ClipCollection>{collection(1, "Remote", 100.0)}
                                                 << QStringList{"Remote"};
        QTest::newRow("both without date take remote")
            << QList<ClipCollection>{collection(1, "Local", std::nullopt)}
            << QList<ClipCollection>{collection(1, "Remote", std::nullopt)} << QStringList{"Remote"};
        // The date is only one second after the Unix epoch, so even a very early date beats none.
        QTest::newRow("dated local beats undated remote")
            << QList<ClipCollection>{collection(1, "Local", Date::fromUnix(1).seconds)}
            << QList<ClipCollection>{collection(1, "Remote", std::nullopt)} << QStringList{"Local"};
        QTest::newRow("local later wins") << QList<ClipCollection>{collection(1, "Local", 101.0)}
                                          << QList<ClipCollection>{collection(1, "Remote", 100.0)}
                                          << QStringList{"Local"};
        QTest::newRow("remote-only added") << QList<ClipCollection>{}
                                           << QList<ClipCollection>{collection(1, "Remote", std::nullopt)}
                                           << QStringList{"Remote"};
        // Capitals have lower code points than small letters: M (U+004D), Z (U+005A), a (U+0061),
        // b (U+0062). An order that ignores case would put "apple" first.
        QTest::newRow("by scalar value: capitals first")
            << QList<ClipCollection>{collection(1, "apple", 1.0), collection(2, "Zebra", 1.0)}
            << QList<ClipCollection>{collection(3, "Mango", 1.0), collection(4, "banana", 1.0)}
            << QStringList{"Mango", "Zebra", "apple", "banana"};
        // U+FF21 (full-width A) is above every surrogate pair in UTF-16 but below U+1F600.
        QTest::newRow("by scalar value, not UTF-16 unit")
            << QList<ClipCollection>{collection(1, QStringLiteral("😀 smile"), 1.0),
                                     collection(2, QStringLiteral("\uFF21 wide"), 1.0)}
            << QList<ClipCollection>{} << QStringList{QStringLiteral("\uFF21 wide"), QStringLiteral("😀 smile")};
        // A decomposed é compares as its composed form U+00E9, which is above "f" (its first
        // unit, "e", is below).
        QTest::newRow("compared after composition")
            << QList<ClipCollection>{collection(1, QStringLiteral("e\u0301"), 1.0), collection(2, QStringLiteral("f"), 1.0)}
            << QList<ClipCollection>{} << QStringList{QStringLiteral("f"), QStringLiteral("e\u0301")};
    }
    void collectionOutcomes()
    {
        QFETCH(QList<ClipCollection>, local);
        QFETCH(QList<ClipCollection>, remote);
        QFETCH(QStringList, expected);
        LibrarySnapshot l, r;
        l.collections = local;
        r.collections = remote;
        // The names are compared in order, so each row checks the sorting along with the winner.
        QCOMPARE(names(ClipLogic::merge(l, r).collections), expected);
    }

    void collectionTombstones()
    {
        LibrarySnapshot l, r;
        // The local side has no map at all, so the merged one must equal the remote's.
        l.collectionTombstones.reset();
        TombstoneMap remoteTombs;
        remoteTombs.insert(uuid(1), Date(100));
        remoteTombs.insert(uuid(2), Date(100));
        r.collectionTombstones = remoteTombs;
        // Deleted remotely at 100; the local copy changed after: survives.
        l.collections.append(collection(1, "Kept", 101.0));
        // Deleted remotely at 100; local copy at exactly 100: dropped, and its clip loses it.
        l.collections.append(collection(2, "Gone", 100.0));
        Clip filed = clip(5, 1, 0, "filed");
        filed.collectionID = uuid(2);
        // The column is set to show that losing the collection clears only the link and leaves the
        // column alone.
        filed.column = QStringLiteral("In progress");
        Clip stray = clip(6, 1, 0, "stray");
        // No tombstone names 99. The link is dropped because the merged library has no such
        // collection, not because of a deletion.
        stray.collectionID = uuid(99); // never present on either side
        Clip kept = clip(7, 1, 0, "kept");
        kept.collectionID = uuid(1);
        l.clips = {filed, stray, kept};
        // The rule points at the collection that is dropped. Unlike the clip, it keeps that
        // identifier after the merge, as the last check shows.
        SmartRule rule = SmartRule::create();
        rule.collectionID = uuid(2);
        l.rules = {rule};

        const LibrarySnapshot merged = ClipLogic::merge(l, r);
        QCOMPARE(names(merged.collections), QStringList{"Kept"});
        QVERIFY(merged.collectionTombstones.has_value());
        // The whole remote map is expected, with the entry for collection 1, which survived
        // because it changed after its deletion.
        QCOMPARE(*merged.collectionTombstones, remoteTombs);
        for (const Clip &c : merged.clips) {
            if (c.text == u"kept") {
                QCOMPARE(c.collectionID, std::optional<QUuid>(uuid(1)));
            } else {
                // The message carries the clip's text, since the loop would not otherwise tell
                // which clip failed.
                QVERIFY2(!c.collectionID.has_value(), qPrintable(c.text));
                if (c.text == u"filed")
                    QCOMPARE(c.column, QStringLiteral("In progress"));
            }
        }
        QCOMPARE(merged.rules.first().collectionID, std::optional<QUuid>(uuid(2)));
    }

    void collectionTombstoneDatesCombine()
    {
        LibrarySnapshot l, r;
        // Dates are combined entry by entry and neither side's map wins as a whole: 1 takes 20
        // from the remote, 2 keeps 30 from the local side, and 3 exists only remotely.
        l.collectionTombstones = TombstoneMap{{uuid(1), Date(10)}, {uuid(2), Date(30)}};
        r.collectionTombstones = TombstoneMap{{uuid(1), Date(20)}, {uuid(2), Date(25)}, {uuid(3), Date(5)}};
        const TombstoneMap expected{{uuid(1), Date(20)}, {uuid(2), Date(30)}, {uuid(3), Date(5)}};
        QCOMPARE(*ClipLogic::merge(l, r).collectionTombstones, expected);
    }

    void inputsUnchanged()
    {
        LibrarySnapshot l, r;
        Clip filed = clip(1, 1, 0, "filed");
        // Collection 50 does not exist, so the merge clears this link in its result. That gives it
        // something to change, which must not reach the input.
        filed.collectionID = uuid(50);
        l.clips = {filed};
        r.clips = {clip(2, 1, 0, "remote")};
        const LibrarySnapshot localBefore = l;
        const LibrarySnapshot remoteBefore = r;
        // The result is ignored on purpose; only the two inputs matter here.
        ClipLogic::merge(l, r);
        QCOMPARE(l.clips, localBefore.clips);
        QCOMPARE(r.clips, remoteBefore.clips);
    }
};

// As in the other tests, the .moc file follows the class because it needs the complete definition.
ONDREL_TEST(TestSyncMerge)
#include "TestSyncMerge.moc"
