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
};

ONDREL_TEST(TestDerivedClipList)
#include "TestDerivedClipList.moc"
