#include "TestRegistry.h"

#include "clips/DerivedClipList.h"
#include "model/Models.h"

#include <QtTest>

using namespace ondrel;

namespace {

enum : unsigned { listStale = 1, restStale = 2 };

// An owner as the view states are: its derivation takes the marks and filters when the list
// is stale; what it saw is kept for the checks.
struct Owner {
    explicit Owner(int clips)
    {
        QList<Clip> records;
        for (int i = 1; i <= clips; ++i) {
            Clip clip;
            clip.text = QStringLiteral("Clip %1").arg(i);
            clip.title = clip.text;
            clip.createdAt = Date(i);
            records.append(clip);
        }
        library = ClipList(records);
    }

    void derive(bool onThisThread)
    {
        const unsigned stale = list.takeStale();
        derivations.append(stale);
        if (stale & listStale) {
            ClipFilter filter;
            filter.clips = library;
            filter.query = query;
            filter.sorting = QStringLiteral("Newest");
            list.filter(onThisThread, std::move(filter), [this](ClipList clips) { shown.append(clips.size()); },
                        restStale);
        }
    }

    ClipList library;
    QString query;
    QList<unsigned> derivations;
    QList<qsizetype> shown;
    DerivedClipList list{[this](bool onThisThread) { derive(onThisThread); }};
};

} // namespace

class TestDerivedClipList : public QObject {
    Q_OBJECT
private slots:
    // A burst of changes is derived once, with every mark of the burst; refresh() derives at
    // once and leaves nothing for the single shot.
    void burstsAreDerivedOnce()
    {
        Owner owner(3);
        owner.list.markStale(listStale);
        owner.list.markStale(restStale);
        QVERIFY(owner.list.isStale());
        QTRY_COMPARE(owner.derivations, QList<unsigned>{listStale | restStale});
        QCOMPARE(owner.shown, QList<qsizetype>{3});
        QVERIFY(!owner.list.isStale());

        owner.list.markStale(restStale);
        owner.list.refresh();
        QCOMPARE(owner.derivations.size(), 2);
        QTest::qWait(20);
        QCOMPARE(owner.derivations.size(), 2);
        owner.list.refresh(); // nothing stale: nothing derived
        QCOMPARE(owner.derivations.size(), 2);
    }

    // On a worker, an answer overtaken by a newer run is dropped; the newest one is listed and
    // derives again with its marks. A pause drops the answer on its way and keeps the marks.
    void workerAnswers_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("overtaken") << false;
        QTest::newRow("paused") << true;
    }
    void workerAnswers()
    {
        QFETCH(bool, paused);
        Owner owner(40);
        owner.list.setBackgroundFilterFrom(10);
        // The derivations run as the single shot runs them; the answers come through the event
        // loop, so none can come before the checks below.
        owner.query = QStringLiteral("Clip 1");
        owner.list.addStale(listStale);
        owner.derive(false);
        QVERIFY(owner.list.isStale());
        if (paused) {
            owner.list.markStale(restStale);
            owner.list.pause();
            QVERIFY(!owner.list.isStale());
            QTest::qWait(50);
            QVERIFY(owner.shown.isEmpty());
            QCOMPARE(owner.derivations.size(), 1);
            QCOMPARE(owner.list.stale(), unsigned(restStale));
            return;
        }
        // The clips holding "Clip" and "4": 4, 14, 24, 34 and 40 (the older run's would be 13).
        owner.query = QStringLiteral("Clip 4");
        owner.list.addStale(listStale);
        owner.derive(false);
        QTRY_VERIFY(!owner.list.isStale());
        QCOMPARE(owner.shown, QList<qsizetype>{5});
        QCOMPARE(owner.derivations, (QList<unsigned>{listStale, listStale, restStale}));
    }

    // A list still on its way from the worker when the owner needs it at once (a key acting on
    // the list of the text as typed): made on this thread, and the worker's answer dropped.
    void refreshTakesTheListOnItsWay()
    {
        Owner owner(40);
        owner.list.setBackgroundFilterFrom(10);
        owner.query = QStringLiteral("Clip 4");
        owner.list.addStale(listStale);
        owner.derive(false);
        QVERIFY(owner.list.isStale());
        QVERIFY(owner.shown.isEmpty());
        owner.list.refresh();
        QCOMPARE(owner.shown, QList<qsizetype>{5});
        QVERIFY(!owner.list.isStale());
        QCOMPARE(owner.derivations, (QList<unsigned>{listStale, restStale}));
        QTest::qWait(50);
        QCOMPARE(owner.shown, QList<qsizetype>{5});
        QCOMPARE(owner.derivations.size(), 2);
    }

    // A view's searches typed letter by letter, taken back and changed, answered through the
    // memo of earlier runs: each gives the list the same search gives fresh. A new library (a
    // clip added) is never answered from the old one's runs.
    void memoAnswersAsFresh_data()
    {
        QTest::addColumn<QStringList>("searches");
        QTest::newRow("typed, then taken back")
            << QStringList{"", "c", "cl", "cli", "clip", "clip ", "clip 1", "clip 1", "clip ", "clip", "c", ""};
        QTest::newRow("changed in the middle") << QStringList{"clip 1", "clip 2", "clip 12", "clip 1", "lip 1"};
        QTest::newRow("accents") << QStringList{"caf", "cafe", "caf\u00e9", "cafe\u0301", "caf"};
        QTest::newRow("tokens") << QStringList{"clip", "clip @code", "clip @cod", "clip @text", "clip"};
    }
    void memoAnswersAsFresh()
    {
        QFETCH(QStringList, searches);
        Owner owner(60);
        QList<Clip> records;
        for (const Clip &clip : owner.library)
            records.append(clip);
        records[3].text = QStringLiteral("caf\u00e9 clip");
        records[7].text = QStringLiteral("cafe\u0301 clip");
        records[9].text = QStringLiteral("CAFE clip");
        records[11].kind = ClipKind::code;
        ClipList library(records);
        auto filterFor = [&](const QString &search, const std::shared_ptr<ClipFilterMemo> &memo) {
            ClipFilter filter;
            filter.clips = library;
            filter.query = search;
            filter.sorting = QStringLiteral("Newest");
            filter.limit = 8;
            filter.memo = memo;
            return filter;
        };
        const auto memo = std::make_shared<ClipFilterMemo>();
        for (const QString &search : searches)
            QCOMPARE(filterFor(search, memo).run().refs(), filterFor(search, nullptr).run().refs());

        Clip added = records.constFirst();
        added.id = QUuid::createUuid();
        added.text = added.title = QStringLiteral("clip 1 caf\u00e9");
        added.createdAt = Date(1000);
        records.append(added);
        library = ClipList(records);
        for (const QString &search : searches)
            QCOMPARE(filterFor(search, memo).run().refs(), filterFor(search, nullptr).run().refs());
    }
};

ONDREL_TEST(TestDerivedClipList)
#include "TestDerivedClipList.moc"
