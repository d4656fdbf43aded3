#include "TestRegistry.h"

#include "AwaitTask.h"
#include "clipboard/ImportQueue.h"
#include "util/Errors.h"

#include <QtTest>

using namespace ondrel;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Whether waiting for the gate with this entry ends in Cancelled.
bool refusedAtTheGate(ImportQueue &queue, const ImportQueue::WaitingImage &image)
{
    try {
        test::finish(queue.admit(image));
    } catch (const Cancelled &) {
        return true;
    }
    queue.gate().release();
    return false;
}

} // namespace

class TestImportQueue : public QObject {
    Q_OBJECT
private slots:
    // Which entries stay when images arrive in this order (a = automatic clipboard image,
    // m = manual save or drop), each of the given size in MiB, while the gate is held.
    void whatStaysWaiting_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QString>("staying"); // one letter per entry: y stays, n dropped
        QTest::newRow("newest automatic image replaces the older") << "aaa" << QList<int>{1, 1, 1} << "nny";
        QTest::newRow("manual images all wait") << "mmm" << QList<int>{1, 1, 1} << "yyy";
        QTest::newRow("automatic replaces only automatic") << "mama" << QList<int>{1, 1, 1, 1} << "ynyy";
        QTest::newRow("over the byte cap the oldest goes") << "mmm" << QList<int>{30, 30, 30} << "nyy";
        QTest::newRow("the newest stays even alone over the cap") << "mm" << QList<int>{10, 70} << "ny";
        QTest::newRow("cap counts what stays after a replacement") << "maa" << QList<int>{30, 30, 20} << "yny";
    }

    void whatStaysWaiting()
    {
        QFETCH(QString, kinds);
        QFETCH(QList<int>, sizes);
        QFETCH(QString, staying);
        ImportQueue queue;
        test::finish(queue.gate().acquire()); // held: everything waits
        QList<ImportQueue::WaitingImage> entries;
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            entries.append(queue.enqueue(sizes.at(i) * kMiB, kinds.at(i) == u'a'));
            QVERIFY(queue.waitingBytes() <= ImportQueue::kMaxWaitingBytes || queue.waiting() == 1);
        }
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const bool stays = staying.at(i) == u'y';
            QCOMPARE(entries.at(i).dropped.isCancelled(), !stays);
            if (stays)
                bytes += entries.at(i).bytes;
        }
        QCOMPARE(queue.waiting(), int(staying.count(u'y')));
        QCOMPARE(queue.waitingBytes(), bytes);
    }

    // A dropped image never gets the gate; one still waiting gets it once the holder gives it
    // back, and leaves the queue.
    void droppedImagesNeverHoldTheGate()
    {
        ImportQueue queue;
        const ImportQueue::WaitingImage older = queue.enqueue(kMiB, true);
        const ImportQueue::WaitingImage newer = queue.enqueue(kMiB, true);
        QVERIFY(refusedAtTheGate(queue, older));
        QVERIFY(!refusedAtTheGate(queue, newer));
        queue.leave(newer.id);
        QCOMPARE(queue.waiting(), 0);

        // Going away drops whatever still waits.
        const ImportQueue::WaitingImage left = queue.enqueue(kMiB, false);
        queue.dropAll();
        QVERIFY(left.dropped.isCancelled());
        QCOMPARE(queue.waiting(), 0);
        QCOMPARE(queue.waitingBytes(), 0);
    }

    // The gate is given back only in a later turn of the event loop.
    void releaseWaitsForTheNextTurn()
    {
        ImportQueue queue;
        test::finish(queue.gate().acquire());
        queue.releaseLater();
        QVERIFY(queue.gate().occupied());
        QTRY_VERIFY(!queue.gate().occupied());
    }
};

ONDREL_TEST(TestImportQueue)
#include "TestImportQueue.moc"
