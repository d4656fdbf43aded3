#include "SyncFixture.h"
#include "TestRegistry.h"

#include "logic/ClipLogic.h"
#include "sync/IncomingChanges.h"
#include "util/Uuid.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::CloudSync;

namespace {

const QUuid kOldCollection = syncId(900);
constexpr int kNewClips = 22;
const QUuid kNewCollection = syncId(901);

Clip storedClip(int n)
{
    Clip c = syncClip(n, 100);
    c.createdAt = Date(1000 - 2 * n);
    if (n % 5 == 0)
        c.collectionID = kOldCollection;
    return c;
}

// Forty clips, created from 998 down to 920, every fifth in the collection "Old".
LibrarySnapshot storedLibrary()
{
    LibrarySnapshot s;
    s.collections = {syncCollection(900, QStringLiteral("Old"), 50)};
    QList<Clip> clips;
    for (int n = 1; n <= 40; ++n)
        clips.append(storedClip(n));
    s.clips = clips;
    return s;
}

// Newer versions of clips 1–12 (3 and 7 copied again, so created after every other clip, 9 with a
// creation date among clips 24 and 25, 5 with one that still falls between its neighbours'), older
// ones of 13–15 (not taken), twenty new clips whose creation
// dates fall between the stored ones (two of them in a new collection) and two older than every
// stored one (they join at the end, as in a first sync), deletions of 16–19 (later than them)
// and of 20 (earlier than it: it stays), and "Old" deleted.
LibrarySnapshot arriving()
{
    LibrarySnapshot in;
    QList<Clip> clips;
    for (int n = 1; n <= 15; ++n) {
        Clip c = storedClip(n);
        c.modifiedAt = Date(n <= 12 ? 200 : 50);
        c.text = QStringLiteral("remote %1").arg(n);
        if (n == 3 || n == 7)
            c.createdAt = Date(1100 + n);
        else if (n == 9)
            c.createdAt = Date(951);
        else if (n == 5)
            c.createdAt = Date(990.5);
        clips.append(c);
    }
    for (int k = 0; k < kNewClips; ++k) {
        Clip c = syncClip(100 + k, 150);
        c.text = QStringLiteral("new %1").arg(k);
        c.createdAt = Date(k < 20 ? 1001 - 4 * k : 900 - k);
        if (k < 2)
            c.collectionID = kNewCollection;
        clips.append(c);
    }
    in.clips = clips;
    for (int n = 16; n <= 19; ++n)
        in.tombstones.insert(syncId(n), Date(300));
    in.tombstones.insert(syncId(20), Date(60));
    in.collections = {syncCollection(901, QStringLiteral("New"), 150)};
    in.collectionTombstones = TombstoneMap{{kOldCollection, Date(300)}};
    return in;
}

// The library in order, one line a clip.
QStringList lines(const ClipList &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(uuidText(c.id) + u' ' + c.text + u' ' + QString::number(c.modifiedAt.seconds) + u' '
                   + (c.collectionID ? uuidText(*c.collectionID) : QStringLiteral("-")));
    return out;
}

void applyAll(Computer &computer, const LibrarySnapshot &incoming, qsizetype clipsPerStep)
{
    CountedAuthorization auth;
    IncomingChanges changes(*computer.store);
    changes.setClipsPerStep(clipsPerStep);
    finish(changes.apply(incoming, auth.check()));
}

} // namespace

class TestIncomingChanges : public QObject {
    Q_OBJECT
private slots:
    // Applied a few clips at a time, the merge ends with the library that one step makes, in
    // memory, in the store's indexes and in the library folder.
    void stepsLoseNothing_data()
    {
        QTest::addColumn<int>("clipsPerStep");
        QTest::addColumn<int>("removingSteps");
        QTest::newRow("one clip a step") << 1 << 4;
        QTest::newRow("seven clips a step") << 7 << 1;
    }
    void stepsLoseNothing()
    {
        QFETCH(int, clipsPerStep);
        QFETCH(int, removingSteps);
        Computer whole;
        whole.seed(storedLibrary());
        applyAll(whole, arriving(), 10'000);
        const QStringList expected = lines(whole.store->clips());
        // The one-step result is the merge itself, in its order (newest creation first).
        QCOMPARE(expected.size(), 40 - 4 + kNewClips);
        QCOMPARE(expected, lines(ClipLogic::merge(storedLibrary(), arriving()).clips));
        QCOMPARE(whole.store->clip(syncId(1))->text, QStringLiteral("remote 1"));
        QCOMPARE(whole.store->clip(syncId(13))->text, QStringLiteral("text 13"));
        QVERIFY(whole.store->clip(syncId(20)));
        QVERIFY(!whole.store->clip(syncId(16)));
        QCOMPARE(whole.store->clips().at(0).id, syncId(7));
        QCOMPARE(whole.store->clips().at(1).id, syncId(3));
        QCOMPARE(whole.store->clips().at(2).id, syncId(100));
        QCOMPARE(whole.store->clips().last().id, syncId(100 + kNewClips - 1));
        for (const Clip &c : whole.store->clips())
            QVERIFY(c.collectionID != kOldCollection);
        QCOMPARE(whole.store->clip(syncId(100))->collectionID, std::optional<QUuid>(kNewCollection));

        Computer stepped;
        stepped.seed(storedLibrary());
        int published = 0;
        int removing = 0;
        QStringList broken;
        // The change description follows the order: apart from the clips it names as inserted,
        // removed or moved, every clip keeps its place relative to the others.
        QList<QUuid> order;
        for (const Clip &c : stepped.store->clips())
            order.append(c.id);
        QSet<QUuid> moved;
        QObject::connect(stepped.store.get(), &ClipStore::snapshotChanged, stepped.store.get(),
                         [&](const LibrarySnapshot &s, const LibraryChange &change) {
                             ++published;
                             removing += change.removed.isEmpty() ? 0 : 1;
                             const QSet<QUuid> away(change.moved.cbegin(), change.moved.cend());
                             const QSet<QUuid> gone(change.removed.cbegin(), change.removed.cend());
                             const QSet<QUuid> added(change.inserted.cbegin(), change.inserted.cend());
                             moved.unite(away);
                             QList<QUuid> before;
                             for (const QUuid &id : std::as_const(order))
                                 if (!gone.contains(id) && !away.contains(id))
                                     before.append(id);
                             order.clear();
                             QList<QUuid> after;
                             for (const Clip &c : s.clips) {
                                 order.append(c.id);
                                 if (!added.contains(c.id) && !away.contains(c.id))
                                     after.append(c.id);
                             }
                             if (before != after)
                                 broken.append(QStringLiteral("a step moved clips it did not name"));
                             // Every library published on the way is whole: a clip's collection
                             // is there, and no clip outlives a later deletion of it.
                             QSet<QUuid> live;
                             for (const ClipCollection &c : s.collections)
                                 live.insert(c.id);
                             for (const Clip &c : s.clips) {
                                 if (c.collectionID && !live.contains(*c.collectionID))
                                     broken.append(c.text + QStringLiteral(" in a collection that is gone"));
                                 if (s.tombstones.value(c.id, distantPast) > c.modifiedAt)
                                     broken.append(c.text + QStringLiteral(" after its deletion"));
                             }
                         });
        applyAll(stepped, arriving(), clipsPerStep);
        QVERIFY(published > 32 / clipsPerStep);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
        // Deletions, like clips, are spread over steps.
        QCOMPARE(removing, removingSteps);
        QCOMPARE(moved, (QSet<QUuid>{syncId(3), syncId(7), syncId(9)}));
        QCOMPARE(lines(stepped.store->clips()), expected);
        QCOMPARE(stepped.store->snapshot().tombstones, whole.store->snapshot().tombstones);
        QCOMPARE(stepped.store->snapshot().collections, whole.store->snapshot().collections);
        QCOMPARE(stepped.store->snapshot().collectionTombstones, whole.store->snapshot().collectionTombstones);
        for (const Clip &c : stepped.store->clips())
            QCOMPARE(stepped.store->clip(c.id)->text, c.text);

        // The content index follows: a copy of what arrived is found, what left or was
        // replaced is not.
        const struct {
            Clip clip;
            bool found;
        } copies[] = {{*stepped.store->clip(syncId(1)), true},
                      {*stepped.store->clip(syncId(103)), true},
                      {storedClip(1), false},
                      {storedClip(16), false}};
        for (const auto &copy : copies) {
            Clip c = copy.clip;
            c.id = newUuid();
            c.collectionID.reset();
            const ClipStore::InsertResult inserted = stepped.store->insert(c);
            QVERIFY(stored(*stepped.store, inserted));
            QCOMPARE(inserted.deduplicated, copy.found);
        }

        // The library folder holds it all.
        const QStringList held = lines(stepped.store->clips());
        stepped.store.reset();
        ClipStore reopened(stepped.path());
        QCOMPARE(lines(reopened.clips()), held);
    }

    // The user changes the library while the merge goes on: the change stays, and the merge
    // still brings in everything else.
    void userChangeDuringMergeStays_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("clip");
        QTest::newRow("edit of a clip still to come") << QStringLiteral("edit") << 11;
        QTest::newRow("edit of a clip already merged") << QStringLiteral("edit") << 1;
        QTest::newRow("deletion of a clip still to come") << QStringLiteral("delete") << 12;
        QTest::newRow("a new clip") << QStringLiteral("insert") << 0;
    }
    void userChangeDuringMergeStays()
    {
        QFETCH(QString, action);
        QFETCH(int, clip);
        Computer b;
        b.seed(storedLibrary());
        const QUuid id = syncId(clip);
        Clip added = makeClip(QStringLiteral("typed meanwhile"), Date(5.0e8));
        bool acted = false;
        bool midway = false;
        ClipStore &store = *b.store;
        QObject::connect(&store, &ClipStore::snapshotChanged, &store, [&](const LibrarySnapshot &, const LibraryChange &change) {
            if (acted || change.updated.isEmpty() || !change.inserted.isEmpty() || !change.removed.isEmpty()
                || change.collections)
                return;
            // The first step of clips: act from the event loop, between two steps.
            acted = true;
            QMetaObject::invokeMethod(
                &store,
                [&] {
                    midway = store.clip(syncId(1))->text == u"remote 1" && store.clip(syncId(11))->text == u"text 11";
                    if (action == u"edit")
                        QVERIFY(store.wait(store.update(id, [](Clip &c) { c.text = QStringLiteral("user"); })));
                    else if (action == u"delete")
                        QVERIFY(store.wait(store.remove({id})));
                    else
                        QVERIFY(stored(store, store.insert(added)));
                },
                Qt::QueuedConnection);
        });
        applyAll(b, arriving(), 2);
        QVERIFY(acted);
        QVERIFY(midway);

        if (action == u"edit") {
            QCOMPARE(store.clip(id)->text, QStringLiteral("user"));
        } else if (action == u"delete") {
            QVERIFY(!store.clip(id));
            QVERIFY(store.snapshot().tombstones.value(id, distantPast) > Date(200));
        } else {
            QCOMPARE(store.clip(added.id)->text, added.text);
        }
        for (int n = 1; n <= 12; ++n) {
            if (n != clip)
                QCOMPARE(store.clip(syncId(n))->text, QStringLiteral("remote %1").arg(n));
        }
        for (int k = 0; k < kNewClips; ++k)
            QVERIFY(store.clip(syncId(100 + k)));
        QCOMPARE(store.clips().size(), 40 - 4 + kNewClips + (action == u"delete" ? -1 : action == u"insert" ? 1 : 0));

        const QStringList held = lines(store.clips());
        b.store.reset();
        ClipStore reopened(b.path());
        QCOMPARE(lines(reopened.clips()), held);
    }
};

ONDREL_TEST(TestIncomingChanges)
#include "TestIncomingChanges.moc"
