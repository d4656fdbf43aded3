// Captures made while the library is still being read: kept in memory and in the change journal
// at once, joined to the library when the load ends exactly as a replay of the journal joins
// them, and kept when the load fails.
#include "StepGate.h"
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "model/LibraryCoding.h"
#include "store/ChangeJournal.h"
#include "store/ClipStore.h"
#include "util/Uuid.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

QStringList textsOf(const ClipList &clips)
{
    QStringList texts;
    for (const Clip &c : clips)
        texts.append(c.text);
    return texts;
}

QList<QUuid> idsOf(const ClipList &clips)
{
    QList<QUuid> ids;
    for (const Clip &c : clips)
        ids.append(c.id);
    return ids;
}

// The library folder as a kill -9 at this moment would leave it: every file but the lock
// (held by this process, which is still running).
QString copyAsKilled(const QString &folder, const QString &into)
{
    QDir().mkpath(into);
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (name != ClipStore::kLockFileName)
            QFile::copy(folder + u'/' + name, into + u'/' + name);
    }
    return into;
}

// A library folder holding these clips in library.json, with capture approved.
void writeLibrary(const TempLibrary &tmp, const QString &name, const QList<Clip> &clips)
{
    LibrarySnapshot library = snapshotWith(clips);
    library.preferences.captureApproved = true;
    tmp.write(name + QStringLiteral("/library.json"), coding::encodeLibrary(library));
}

// A store opening `folder` in the background, held after reading its files and before decoding
// its clips, ready to take captures.
struct HeldOpening {
    StepGate gate{"open.decode"};
    std::unique_ptr<ClipStore> store;

    explicit HeldOpening(const QString &folder)
    {
        store = std::make_unique<ClipStore>(folder, ClipStore::Loading::inBackground);
        if (!gate.waitUntilHeld())
            qFatal("the opening never reached the decoding of the clips");
    }
    ~HeldOpening() { gate.release(); }
    // Captures are taken while the clips are not there yet.
    bool acceptsCaptures()
    {
        return QTest::qWaitFor([this] { return store->acceptsCaptures(); }, 10000) && !store->isLoaded();
    }
    bool finishLoading()
    {
        gate.release();
        return QTest::qWaitFor([this] { return store->isLoaded(); }, 20000);
    }
};

} // namespace

class TestCaptureWhileLoading : public QObject {
    Q_OBJECT

private slots:
    // Copies made while the clips are decoded are saved in the journal before the load ends;
    // afterwards the library holds each once, in the order and with the de-duplication of a
    // loaded library, and a kill -9 at either moment opens to the same library.
    void capturesJoinTheLibrary_data()
    {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("newClips");
        QTest::newRow("a new text") << QStringList{"c"} << QStringList{"c", "a", "b"} << 1;
        QTest::newRow("equal to a stored clip") << QStringList{"b"} << QStringList{"b", "a"} << 0;
        QTest::newRow("a stored clip, then a new text")
            << QStringList{"b", "c"} << QStringList{"c", "b", "a"} << 1;
        QTest::newRow("the same text twice") << QStringList{"c", "a", "c"} << QStringList{"c", "a", "b"} << 1;
    }

    void capturesJoinTheLibrary()
    {
        QFETCH(QStringList, copies);
        QFETCH(QStringList, expected);
        QFETCH(int, newClips);
        TempLibrary tmp;
        const QList<Clip> stored{makeClip(QStringLiteral("a")), makeClip(QStringLiteral("b"))};
        writeLibrary(tmp, QStringLiteral("library"), stored);
        const QString folder = tmp.file(QStringLiteral("library"));

        HeldOpening opening(folder);
        ClipStore &store = *opening.store;
        QVERIFY(opening.acceptsCaptures());
        QList<Clip> captured;
        SaveTicket last;
        for (qsizetype i = 0; i < copies.size(); ++i) {
            Clip clip = makeClip(copies.at(i), Date(8.0e8 + double(i)));
            captured.append(clip);
            const ClipStore::InsertResult result = store.insert(clip);
            QCOMPARE(result.id, std::optional<QUuid>(clip.id));
            last = result.saved;
        }
        // Saved while the clips are still being decoded.
        QVERIFY(store.wait(last));
        QVERIFY(!store.isLoaded());
        QCOMPARE(store.capturesWaiting().size(), copies.size());
        const LibrarySnapshot killedEarly =
            changejournal::readFolder(copyAsKilled(folder, tmp.file(QStringLiteral("killed-early"))));
        QCOMPARE(textsOf(killedEarly.clips), expected);

        QVERIFY(opening.finishLoading());
        QCOMPARE(textsOf(store.clips()), expected);
        QVERIFY(store.capturesWaiting().isEmpty());
        // The replay and the running store agree on every clip, identifiers included.
        QCOMPARE(idsOf(killedEarly.clips), idsOf(store.clips()));
        // A stored clip copied again is the same clip, re-dated by the last copy of it.
        const Clip &top = store.clips().constFirst();
        QCOMPARE(top.createdAt, captured.constLast().createdAt);
        QCOMPARE(top.lastUsedAt, captured.constLast().createdAt);
        int kept = 0;
        for (const Clip &c : stored)
            kept += find(store.clips(), c.id) ? 1 : 0;
        QCOMPARE(kept, int(stored.size()));
        QCOMPARE(store.clips().size(), stored.size() + newClips);

        const LibrarySnapshot killedLoaded =
            changejournal::readFolder(copyAsKilled(folder, tmp.file(QStringLiteral("killed-loaded"))));
        QCOMPARE(idsOf(killedLoaded.clips), idsOf(store.clips()));

        // A clean quit folds everything into library.json.
        QVERIFY(store.flush());
        opening.store.reset();
        const LibrarySnapshot reopened =
            coding::decodeLibrary(tmp.read(QStringLiteral("library/library.json")));
        QCOMPARE(textsOf(reopened.clips), expected);
    }

    // A capture made while loading is filed by the loaded library's rules, and its identifier,
    // when a stored clip already has it, is replaced the same way by the store and by replay.
    void capturesFollowTheLoadedLibrary()
    {
        TempLibrary tmp;
        LibrarySnapshot library = snapshotWith({makeClip(QStringLiteral("a"))});
        library.preferences.captureApproved = true;
        const ClipCollection work = ClipCollection::create(QStringLiteral("Work"));
        library.collections.append(work);
        SmartRule rule;
        rule.id = newUuid();
        rule.contains = QStringLiteral("TICKET-");
        rule.collectionID = work.id;
        rule.favorite = true;
        rule.enabled = true;
        library.rules.append(rule);
        tmp.write(QStringLiteral("library/library.json"), coding::encodeLibrary(library));
        const QString folder = tmp.file(QStringLiteral("library"));

        HeldOpening opening(folder);
        ClipStore &store = *opening.store;
        QVERIFY(opening.acceptsCaptures());
        Clip ticket = makeClip(QStringLiteral("TICKET-12 fails"));
        Clip sameId = makeClip(QStringLiteral("another text"));
        sameId.id = library.clips.constFirst().id;
        QVERIFY(store.insert(ticket).id);
        QVERIFY(store.wait(store.insert(sameId).saved));
        QVERIFY(opening.finishLoading());

        QCOMPARE(textsOf(store.clips()), (QStringList{"another text", "TICKET-12 fails", "a"}));
        const Clip &filed = store.clips().at(1);
        QCOMPARE(filed.collectionID, std::optional<QUuid>(work.id));
        QVERIFY(filed.favorite);
        QVERIFY(store.clips().at(0).id != library.clips.constFirst().id);
        QCOMPARE(store.clips().at(2).id, library.clips.constFirst().id);
        const LibrarySnapshot killed =
            changejournal::readFolder(copyAsKilled(folder, tmp.file(QStringLiteral("killed"))));
        QCOMPARE(idsOf(killed.clips), idsOf(store.clips()));
        QCOMPARE(killed.clips.at(1).collectionID, std::optional<QUuid>(work.id));
    }

    // The library's preferences are readable but its clips are not: the store opens for
    // recovery and the copy made meanwhile is kept, in memory and in the journal kept with the
    // unreadable library, and joins the library the recovery brings.
    void failedLoadKeepsTheCapture_data()
    {
        QTest::addColumn<bool>("damagedText");
        QTest::newRow("two clips with one identifier") << false;
        QTest::newRow("a clip that is no JSON") << true;
    }

    void failedLoadKeepsTheCapture()
    {
        QFETCH(bool, damagedText);
        TempLibrary tmp;
        const Clip a = makeClip(QStringLiteral("a"));
        Clip twin = makeClip(QStringLiteral("b"));
        if (!damagedText)
            twin.id = a.id;
        writeLibrary(tmp, QStringLiteral("library"), {a, twin});
        if (damagedText) {
            QByteArray bytes = tmp.read(QStringLiteral("library/library.json"));
            QVERIFY(bytes.contains("\"text\":\"b\""));
            bytes.replace("\"text\":\"b\"", "\"text\":b");
            tmp.write(QStringLiteral("library/library.json"), bytes);
        }
        writeLibrary(tmp, QStringLiteral("good"), {makeClip(QStringLiteral("recovered"))});
        const QString folder = tmp.file(QStringLiteral("library"));

        HeldOpening opening(folder);
        ClipStore &store = *opening.store;
        QVERIFY(opening.acceptsCaptures());
        const Clip copy = makeClip(QStringLiteral("copied while loading"));
        QVERIFY(store.wait(store.insert(copy).saved));
        QVERIFY(opening.finishLoading());
        QVERIFY(store.needsRecovery());
        QVERIFY(store.error().startsWith(ClipStore::kOpenFailedPrefix));
        QCOMPARE(store.capturesWaiting().size(), 1);
        QVERIFY(tmp.read(QStringLiteral("library/library.journal")).contains("copied while loading"));
        // Nothing else is taken meanwhile.
        QVERIFY(!store.insert(makeClip(QStringLiteral("later"))).id);

        finish(store.recover(tmp.file(QStringLiteral("good/library.json"))));
        QVERIFY(!store.needsRecovery());
        QCOMPARE(textsOf(store.clips()), (QStringList{"copied while loading", "recovered"}));
        QCOMPARE(store.clips().constFirst().id, copy.id);
        QVERIFY(store.capturesWaiting().isEmpty());
        QVERIFY(store.flush());
        QCOMPARE(textsOf(changejournal::readFolder(folder).clips), (QStringList{"copied while loading", "recovered"}));
        // The unreadable library went aside with its journal, capture entry included.
        const QStringList aside = QDir(folder).entryList({QStringLiteral("library-recovery-*.journal")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(tmp.read(QStringLiteral("library/") + aside.constFirst()).contains("copied while loading"));
    }

    // Quitting before the load ends: the captures are in the journal, and the next opening
    // joins them.
    void quitWhileLoadingKeepsTheCapture()
    {
        TempLibrary tmp;
        writeLibrary(tmp, QStringLiteral("library"), {makeClip(QStringLiteral("a"))});
        const QString folder = tmp.file(QStringLiteral("library"));
        {
            HeldOpening opening(folder);
            QVERIFY(opening.acceptsCaptures());
            QVERIFY(opening.store->insert(makeClip(QStringLiteral("c"))).id);
            opening.gate.release();
            // The store's end waits for the load and the write, and rewrites nothing unloaded.
            opening.store.reset();
        }
        ClipStore store(folder);
        QCOMPARE(textsOf(store.clips()), (QStringList{"c", "a"}));
    }
};

ONDREL_TEST(TestCaptureWhileLoading)
#include "TestCaptureWhileLoading.moc"
