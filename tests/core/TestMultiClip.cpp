/*
 * Drives a store's Multi-Clip session from begin to finish or cancel and checks the session, the
 * toasts and the stored clips on the way. insert puts a clip into the store and the session, while
 * reserve holds a slot for a clip still being made and complete fills it. finish needs two
 * different clips and no open slot; it then stores the combined clip and ends the session, and
 * otherwise the session goes on.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "store/ClipStore.h"
#include "store/MultiClip.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A library whose Multi-Clip session runs, and two clips for it.
struct Session {
    // Declaration order matters: the store opens the folder of tmp, and multiClip refers into the
    // store. Destruction runs the other way, so the folder outlives the store.
    TempLibrary tmp;
    ClipStore store{tmp.path()};
    MultiClip &multiClip = store.multiClip();
    const Clip a = makeClip(QStringLiteral("A"));
    const Clip b = makeClip(QStringLiteral("B"));

    Session() { multiClip.begin(); }
};

} // namespace

class TestMultiClip : public QObject {
    Q_OBJECT
private slots:
    void beginStartsAnEmptySession_data()
    {
        // The toast promises copying only if capture is approved and not paused. Either one
        // missing gives the other message.
        QTest::addColumn<bool>("captureApproved");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("toast");
        const QString copying = QStringLiteral("Multi-Clip started · copy up to 20 clips");
        const QString enabling = QStringLiteral("Multi-Clip started · enable clipboard capture or add notes");
        QTest::newRow("capturing") << true << false << copying;
        QTest::newRow("paused") << true << true << enabling;
        QTest::newRow("capture not approved") << false << false << enabling;
    }

    void beginStartsAnEmptySession()
    {
        QFETCH(bool, captureApproved);
        QFETCH(bool, paused);
        QFETCH(QString, toast);
        TempLibrary tmp;
        ClipStore store(tmp.path());
        store.updatePreferences([&](Preferences &p) {
            p.captureApproved = captureApproved;
            p.paused = paused;
        });
        QCOMPARE(store.snapshot().preferences.captureApproved, captureApproved);
        QCOMPARE(store.snapshot().preferences.paused, paused);
        MultiClip &multiClip = store.multiClip();
        // Created after the preferences are set, so it counts just the signals of begin and
        // reserve, one each.
        QSignalSpy changed(&multiClip, &MultiClip::sessionChanged);
        multiClip.begin();
        QVERIFY(multiClip.reserve());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(store.toast(), toast);

        // Beginning again drops the running session's slots.
        multiClip.begin();
        // The reserved slot is gone, so the session equals a newly made one.
        QCOMPARE(multiClip.session(), std::optional<CaptureSession>(CaptureSession()));
        multiClip.cancel();
        QVERIFY(!multiClip.running());
        QCOMPARE(store.toast(), QStringLiteral("Multi-Clip cancelled · original clips kept"));
    }

    void beginWhileTheLibraryNeedsRecoveryDoesNothing()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("library.json"), "not a library");
        ClipStore store(tmp.path());
        QVERIFY(store.needsRecovery());
        // Clears what opening the damaged library may have shown, so a null toast below proves
        // that begin set none.
        store.setToast(QString());
        QSignalSpy changed(&store.multiClip(), &MultiClip::sessionChanged);
        store.multiClip().begin();
        QVERIFY(!store.multiClip().running());
        QVERIFY(changed.isEmpty());
        QVERIFY(store.toast().isNull());
        QVERIFY(!store.multiClip().reserve());
    }

    void finishCombinesTheSessionsClips()
    {
        Session s;
        // The names bind to the members of Session in declaration order, so a member added there
        // needs a name here too.
        auto &[tmp, store, multiClip, a, b] = s;
        QVERIFY(stored(store, multiClip.insert(a)));

        // The same clip twice (de-duplicated) is one clip.
        Clip again = makeClip(QStringLiteral("A"));
        // insert answers with the id of the clip already stored, so the session still holds one
        // clip.
        QCOMPARE(*multiClip.insert(again).id, a.id);
        QVERIFY(!finish(multiClip.finish()));
        QCOMPARE(store.toast(), QStringLiteral("Copy at least two different clips to combine"));
        QVERIFY(multiClip.running());

        // A save still running.
        const auto ticket = multiClip.reserve();
        QVERIFY(ticket);
        QVERIFY(!finish(multiClip.finish()));
        // Only one clip is in the session yet, but the open slot is reported before the lack of a
        // second clip.
        QCOMPARE(store.toast(), QStringLiteral("Waiting for image recognition…"));
        QVERIFY(multiClip.running());
        // b goes straight into the store here. The ticket is what brings it into the session.
        multiClip.complete(ticket, store.insert(b).id);

        const auto combined = finish(multiClip.finish());
        QVERIFY(combined);
        QCOMPARE(combined->text, QStringLiteral("A\n\nB"));
        QCOMPARE(store.toast(), QStringLiteral("Combined 2 clips · originals kept"));
        QVERIFY(!multiClip.running());
        QVERIFY(find(store.clips(), a.id));
        QVERIFY(find(store.clips(), b.id));
        QCOMPARE(store.clips().first().id, combined->id);
        // Reads the folder again, so the combined clip is known to be on disk and not just in
        // memory.
        QCOMPARE(changejournal::readFolder(tmp.path()).clips.first().id, combined->id);
        QVERIFY(!finish(multiClip.finish()));
    }

    void finishKeepsTheSessionWhenNothingWasStored()
    {
        Session s;
        auto &[tmp, store, multiClip, a, b] = s;
        QVERIFY(stored(store, multiClip.insert(a)));
        QVERIFY(stored(store, multiClip.insert(b)));
        store.setToast(QString());
        // The clips are gone by the time the user finishes: no clip, no message.
        QVERIFY(store.wait(store.remove({a.id})));
        // Only a was removed. b alone cannot be combined, and the session stays open.
        QVERIFY(!finish(multiClip.finish()));
        QVERIFY(multiClip.running());
        QVERIFY(store.toast().isNull());

        // A combined clip whose save fails is not reported as made.
        QVERIFY(store.wait(store.undoDeletion()));
        // Neither the journal nor a rewrite can take it.
        QVERIFY(QFile::remove(store.journalPath()));
        // mkpath cannot make a folder where a file exists, hence the removal above. A folder with
        // something in it can neither be opened as a file nor be replaced by one through a rename,
        // so both ways of saving fail.
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("library.journal/blocked")));
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("library.json/blocked")));
        QVERIFY(!finish(multiClip.finish()));
        QVERIFY(multiClip.running());
        QVERIFY(store.error().startsWith(ClipStore::kSaveFailedPrefix));
    }
};

ONDREL_TEST(TestMultiClip)
#include "TestMultiClip.moc"
