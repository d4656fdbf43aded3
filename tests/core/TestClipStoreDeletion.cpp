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

const Date kNow(8.0e8);

QStringList texts(const QList<Clip> &clips)
{
    QStringList out;
    for (const Clip &c : clips)
        out.append(c.text);
    return out;
}

LibrarySnapshot onDisk(const TempLibrary &tmp) { return coding::decodeLibrary(tmp.read(QStringLiteral("library.json"))); }

} // namespace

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
        store.setSnapshot(snapshotWith({a, b, c, d}));
        QVERIFY(store.save());
        QSignalSpy undoable(&store, &ClipStore::canUndoDeletionChanged);
        Clock::Override clock(kNow);

        QVERIFY(store.remove({c.id, a.id, newUuid()}));
        QCOMPARE(texts(store.clips()), QStringList({QStringLiteral("b"), QStringLiteral("d")}));
        QVERIFY(store.canUndoDeletion());
        QCOMPARE(undoable.size(), 1);
        QCOMPARE(store.deletedBatches().size(), 1);
        QCOMPARE(texts(store.deletedBatches().first()), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(store.snapshot().tombstones.value(a.id), kNow);
        QCOMPARE(store.snapshot().tombstones.value(c.id), kNow);
        QCOMPARE(onDisk(tmp).clips.size(), 2);

        clock.advance(60);
        QVERIFY(store.undoDeletion());
        QCOMPARE(store.toast(), ClipStore::kDeletionUndoneToast);
        // Restored clips go to the bottom, in batch order, later than their tombstones.
        QCOMPARE(texts(store.clips()),
                 QStringList({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")}));
        QVERIFY(store.snapshot().tombstones.isEmpty());
        QCOMPARE(store.clips().at(2).modifiedAt, kNow.addingSeconds(60));
        QCOMPARE(store.clips().at(2).createdAt, a.createdAt);
        QVERIFY(!store.canUndoDeletion());
        QCOMPARE(undoable.size(), 2);
        QCOMPARE(onDisk(tmp).clips, store.clips());

        // Nothing left to undo: nothing happens, no message.
        store.clearToast();
        QVERIFY(!store.undoDeletion());
        QVERIFY(store.toast().isNull());
    }

    void deletingNothingChangesNothing()
    {
        TempLibrary tmp;
        ClipStore store(tmp.path());
        store.setSnapshot(snapshotWith({makeClip(QStringLiteral("a"))}));
        QVERIFY(!store.remove({newUuid()}));
        QVERIFY(!store.remove({}));
        QVERIFY(!store.canUndoDeletion());
        QVERIFY(store.snapshot().tombstones.isEmpty());
        QVERIFY(!QFile::exists(store.libraryPath()));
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
        const QString firstFolder = tmp.file(clips.first().assetPaths.first().section(u'/', 0, 1));
        ClipStore store(tmp.path());
        store.setSnapshot(snapshotWith(clips));
        QVERIFY(store.save());

        for (const Clip &c : std::as_const(clips))
            QVERIFY(store.remove({c.id}));
        QCOMPARE(store.deletedBatches().size(), 20);
        QCOMPARE(store.deletedBatches().first().first().text, QStringLiteral("clip 1"));
        QVERIFY(store.clips().isEmpty());
        // The first batch was dropped and no file lists its clip any more: its folder is gone.
        QVERIFY(!QFile::exists(firstFolder));
        for (int i = 0; i < 20; ++i)
            QVERIFY(store.undoDeletion());
        QCOMPARE(store.clips().size(), 20);
        QVERIFY(!texts(store.clips()).contains(QStringLiteral("clip 0")));
        QCOMPARE(store.clips().first().text, QStringLiteral("clip 20"));
        QVERIFY(!store.canUndoDeletion());
        QVERIFY(!store.undoDeletion());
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
        store.setSnapshot(s);
        QVERIFY(store.remove({filed.id, other.id}));
        QVERIFY(store.removeCollection(work.id));

        // `other` comes back by another way (a sync, a backup) before the undo.
        LibrarySnapshot back = store.snapshot();
        back.clips.append(other);
        store.setSnapshot(back);

        QVERIFY(store.undoDeletion());
        QCOMPARE(store.toast(), ClipStore::kDeletionUndoneToast);
        QCOMPARE(texts(store.clips()), QStringList({QStringLiteral("other"), QStringLiteral("filed")}));
        QVERIFY(!store.clips().last().collectionID);
        QCOMPARE(store.clips().last().column, QStringLiteral("Done"));
    }

    void needsRecoveryAndFailedSaves()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "not a library");
        ClipStore broken(tmp.path());
        QVERIFY(broken.needsRecovery());
        const Clip a = makeClip(QStringLiteral("a"));
        broken.setSnapshot(snapshotWith({a}));
        QVERIFY(!broken.remove({a.id}));
        QCOMPARE(broken.clips().size(), 1);
        QVERIFY(!broken.canUndoDeletion());

        // An undo whose save fails keeps the restored clips in memory but says nothing of success.
        TempLibrary tmp2;
        ClipStore store(tmp2.path());
        store.setSnapshot(snapshotWith({a}));
        QVERIFY(store.save());
        QVERIFY(store.remove({a.id}));
        QVERIFY(QFile::remove(store.libraryPath()));
        QVERIFY(QDir(tmp2.path()).mkpath(QStringLiteral("library.json/blocked")));
        QVERIFY(!store.undoDeletion());
        QVERIFY(store.toast().isNull());
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(store.clips().size(), 1);
    }
};

ONDREL_TEST(TestClipStoreDeletion)
#include "TestClipStoreDeletion.moc"
