/*
 * Drives a ClipStore over a temporary folder through deletions and their undo, and compares the
 * outcome in memory with what the folder then holds. Each test seeds a library, makes its edits
 * through the store and waits for the resulting saves before it looks at files. The checks follow
 * a removed clip through the places it can be: the clip list, the tombstones, the batches kept for
 * undo, and the library, backup and attachment files. The last test takes the two cases where an
 * edit is refused or its save fails.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A fixed time for the clock, so that tombstone and modification stamps can be compared exactly.
const Date kNow(8.0e8);

// Keeps the list order, so one comparison of texts checks both which clips are present and where
// they stand.
QStringList texts(const ClipList &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.text);
    return out;
}

// The library as the folder holds it (library.json with the journal applied).
LibrarySnapshot onDisk(const TempLibrary &tmp) { return changejournal::readFolder(tmp.path()); }

} // namespace

// QtTest runs each private slot as a test of its own. Each one builds its own temporary library
// and store, so none relies on what another left behind.
class TestClipStoreDeletion : public QObject {
    Q_OBJECT
private slots:
    void deleteAndUndoABatch()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("a"));
        const Clip b = makeClip(QStringLiteral("b"));
        const Clip c = makeClip(QStringLiteral("c"));
        const Clip d = makeClip(QStringLiteral("d"));
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {a, b, c, d}));
        // Created after the seeding, so it counts just two changes: to true with the deletion and
        // back to false with the undo.
        QSignalSpy undoable(&store, &ClipStore::canUndoDeletionChanged);
        Clock::Override clock(kNow);

        // The ids are out of library order and one belongs to no clip. The unknown id is passed
        // over, and the batch comes out in library order: a, c.
        QVERIFY(store.wait(store.remove({c.id, a.id, newUuid()})));
        QCOMPARE(texts(store.clips()), QStringList({QStringLiteral("b"), QStringLiteral("d")}));
        QVERIFY(store.canUndoDeletion());
        QCOMPARE(undoable.size(), 1);
        QCOMPARE(store.deletedBatches().size(), 1);
        QCOMPARE(texts(store.deletedBatches().first()), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(store.snapshot().tombstones.value(a.id), kNow);
        QCOMPARE(store.snapshot().tombstones.value(c.id), kNow);
        QCOMPARE(onDisk(tmp).clips.size(), 2);

        // Moves the time on, so that a restored clip's modifiedAt (kNow + 60) differs from the
        // tombstone stamp (kNow).
        clock.advance(60);
        QVERIFY(store.wait(store.undoDeletion()));
        // Polls while events are handled, as the message may arrive after the wait for the save
        // has returned.
        QTRY_COMPARE(store.toast(), ClipStore::kDeletionUndoneToast);
        // Restored clips go to the bottom, in batch order, later than their tombstones.
        QCOMPARE(texts(store.clips()),
                 QStringList({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")}));
        QVERIFY(store.snapshot().tombstones.isEmpty());
        // Index 2 is clip a, the first one restored: its modification time is the time of the
        // undo, its creation time is kept.
        QCOMPARE(store.clips().at(2).modifiedAt, kNow.addingSeconds(60));
        QCOMPARE(store.clips().at(2).createdAt, a.createdAt);
        QVERIFY(!store.canUndoDeletion());
        QCOMPARE(undoable.size(), 2);
        QCOMPARE(onDisk(tmp).clips, store.clips());

        // Nothing left to undo: nothing happens, no message.
        store.clearToast();
        QVERIFY(changedNothing(store.undoDeletion(), EditStatus::unchanged));
        // Lets queued work run first; otherwise a message still on its way would be missed by the
        // check below.
        deliverPosted();
        QVERIFY(store.toast().isNull());
    }

    // An unknown id gives notFound and an empty set gives unchanged; neither publishes a snapshot,
    // leaves a tombstone or creates an undo batch.
    void deletingNothingChangesNothing()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        QVERIFY(seed(store, {makeClip(QStringLiteral("a"))}));
        const QByteArray saved = tmp.read(QStringLiteral("library.json"));
        QSignalSpy published(&store, &ClipStore::snapshotChanged);
        QVERIFY(changedNothing(store.remove({newUuid()}), EditStatus::notFound));
        QVERIFY(changedNothing(store.remove({}), EditStatus::unchanged));
        QVERIFY(published.isEmpty());
        QVERIFY(!store.canUndoDeletion());
        QVERIFY(store.snapshot().tombstones.isEmpty());
        // Writes out whatever might be pending, so that equal bytes and the absent backup show
        // that no rewrite took place.
        QVERIFY(store.flush());
        QCOMPARE(tmp.read(QStringLiteral("library.json")), saved);
        QVERIFY(!QFile::exists(store.backupPath()));
    }

    // Twenty-one deletions: the first cannot come back, and its attachment folder goes once
    // the backup copy no longer lists it.
    void twentyBatchesAreKept()
    {
        TempLibrary tmp;
        QList<Clip> clips;
        for (int i = 0; i < 21; ++i) {
            const QString folder = uuidText(newUuid());
            QVERIFY(QDir().mkpath(tmp.file(QStringLiteral("Assets/") + folder)));
            tmp.write(QStringLiteral("Assets/") + folder + QStringLiteral("/photo.png"), "png");
            clips.append(makeImageClip(folder));
            clips.last().text = QStringLiteral("clip %1").arg(i);
        }
        // Fields 0 to 1 of the path are its first two parts: "Assets/X/photo.png" gives
        // "Assets/X".
        const QString firstFolder = tmp.file(clips.first().assetPaths.first().section(u'/', 0, 1));
        ClipStore store(tmp.path());
        QVERIFY(seed(store, clips));

        // One call for each clip makes 21 batches of one clip. The oldest, "clip 0", falls out, so
        // the list starts with "clip 1".
        for (const Clip &c : std::as_const(clips))
            QVERIFY(store.wait(store.remove({c.id})));
        QCOMPARE(store.deletedBatches().size(), 20);
        QCOMPARE(store.deletedBatches().first().first().text, QStringLiteral("clip 1"));
        QVERIFY(store.clips().isEmpty());
        // The first batch was dropped and, once the library has been rewritten twice (the backup
        // copy is the library before the last rewrite), no file lists its clip any more: its
        // folder is gone.
        QVERIFY(store.wait(store.save()));
        QVERIFY(QFile::exists(firstFolder));
        QVERIFY(store.wait(store.save()));
        QVERIFY(!QFile::exists(firstFolder));
        // Undo takes the newest batch first and appends, so "clip 20" ends up at the top and "clip
        // 1" at the bottom.
        for (int i = 0; i < 20; ++i)
            QVERIFY(store.wait(store.undoDeletion()));
        QCOMPARE(store.clips().size(), 20);
        QVERIFY(!texts(store.clips()).contains(QStringLiteral("clip 0")));
        QCOMPARE(store.clips().first().text, QStringLiteral("clip 20"));
        QVERIFY(!store.canUndoDeletion());
        QVERIFY(changedNothing(store.undoDeletion(), EditStatus::unchanged));
        // The cleanup that took the first folder has to spare the files of batches that could
        // still be undone.
        for (const Clip &c : store.clips())
            QVERIFY(QFile::exists(tmp.file(c.assetPaths.first())));
    }

    void undoSkipsClipsAlreadyBackAndDetachesDeletedCollections()
    {
        TempLibrary tmp;
        ClipCollection work = ClipCollection::create(QStringLiteral("Work"));
        Clip filed = makeClip(QStringLiteral("filed"));
        filed.collectionID = work.id;
        filed.column = QStringLiteral("Done");
        const Clip other = makeClip(QStringLiteral("other"));
        ClipStore store(tmp.path());
        LibrarySnapshot s = snapshotWith({filed, other});
        s.collections = {work};
        QVERIFY(seed(store, s));
        // The clips go before their collection does, so the batch holds a copy of `filed` that
        // names a collection no longer there when it is restored.
        QVERIFY(store.wait(store.remove({filed.id, other.id})));
        QVERIFY(store.wait(store.removeCollection(work.id)));

        // `other` comes back by another way (a sync, a backup) before the undo.
        LibrarySnapshot back = store.snapshot();
        back.clips.append(other);
        QVERIFY(seed(store, back));

        // Only `filed` is added: `other` is already in the library and must not appear twice. The
        // restored clip loses its collection but keeps its column.
        QVERIFY(store.wait(store.undoDeletion()));
        QTRY_COMPARE(store.toast(), ClipStore::kDeletionUndoneToast);
        QCOMPARE(texts(store.clips()), QStringList({QStringLiteral("other"), QStringLiteral("filed")}));
        QVERIFY(!store.clips().last().collectionID);
        QCOMPARE(store.clips().last().column, QStringLiteral("Done"));
    }

    void needsRecoveryAndFailedSaves()
    {
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("a"));
        // A store that needs recovery refuses the deletion outright: no clip leaves, no tombstone
        // or batch is made and no library file is written.
        auto broken = storeNeedingRecoveryWith(tmp, snapshotWith({a}));
        QVERIFY(broken->needsRecovery());
        QVERIFY(changedNothing(broken->remove({a.id}), EditStatus::refused));
        QCOMPARE(broken->clips().size(), 1);
        QVERIFY(!broken->canUndoDeletion());
        QVERIFY(broken->snapshot().tombstones.isEmpty());
        QVERIFY(!QFile::exists(broken->libraryPath()));

        // An undo whose save fails keeps the restored clips in memory but says nothing of success.
        TempLibrary tmp2;
        ClipStore store(tmp2.path());
        QVERIFY(seed(store, {a}));
        QVERIFY(store.wait(store.remove({a.id})));
        // A folder with something in it now stands where the file belongs, so the library cannot
        // be written there.
        QVERIFY(QFile::remove(store.libraryPath()));
        QVERIFY(QDir(tmp2.path()).mkpath(QStringLiteral("library.json/blocked")));
        // The journal is gone too, a folder in its place.
        QVERIFY(QFile::remove(store.journalPath()));
        QVERIFY(QDir(tmp2.path()).mkpath(QStringLiteral("library.journal/blocked")));
        // The status tells that the edit took effect in memory; the failed save shows only in the
        // result of wait().
        const EditResult undone = store.undoDeletion();
        QCOMPARE(undone.status, EditStatus::done);
        QVERIFY(!store.wait(undone));
        deliverPosted();
        QVERIFY(store.toast().isNull());
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(store.clips().size(), 1);
    }
};

ONDREL_TEST(TestClipStoreDeletion)
#include "TestClipStoreDeletion.moc"
