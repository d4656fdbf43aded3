/*
 * Starts imports as coroutines on one FileImportGate and checks who holds it after each release or
 * cancellation. Each test builds its own gate and order list, calls runImport for each import,
 * then reads the flags that the coroutine sets in the shared Import. The coroutine ends without
 * releasing, so a test gives the gate up itself with gate.release(). Results that may arrive later
 * are polled with a two-second limit, which lets the event loop run.
 */
#include "TestRegistry.h"

#include "capture/FileImportGate.h"
#include "util/Errors.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QtTest>

#include <memory>

using namespace ondrel;

namespace {

// Runs one import through the gate: acquire, note the order, hold until told to release.
struct Import {
    QString name;
    CancellationToken token;
    bool got = false;
    bool cancelled = false;
    bool finished = false;
};

// A QCoro task starts running at the call, so on a free gate the flags are set before this
// returns, and otherwise it suspends in acquire. The shared pointer keeps the Import alive across
// that wait, but gate and order are references and must outlive the coroutine.
QCoro::Task<void> runImport(FileImportGate &gate, std::shared_ptr<Import> imp, QStringList &order)
{
    try {
        co_await gate.acquire(imp->token);
        imp->got = true;
        order.append(imp->name);
    } catch (const Cancelled &) {
        imp->cancelled = true;
    }
    imp->finished = true;
}

std::shared_ptr<Import> make(const QString &name)
{
    auto i = std::make_shared<Import>();
    i->name = name;
    return i;
}

} // namespace

class TestFileImportGate : public QObject {
    Q_OBJECT
private slots:
    void freeGateAndRelease()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A"));
        runImport(gate, a, order);
        // Checked without polling: taking a free gate must finish inside the call.
        QVERIFY(a->got);
        QVERIFY(gate.occupied());
        gate.release();
        QVERIFY(!gate.occupied());
    }

    void firstComeFirstServedWithoutOvertaking()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A")), b = make(QStringLiteral("B")), c = make(QStringLiteral("C"));
        runImport(gate, a, order);
        runImport(gate, b, order);
        QCOMPARE(gate.waiting(), 1);
        gate.release(); // hands the gate to B
        QTRY_VERIFY_WITH_TIMEOUT(b->got, 2000);
        QVERIFY(gate.occupied());
        runImport(gate, c, order); // arrives after the hand-over: waits for B
        QVERIFY(!c->got);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(c->got, 2000);
        QCOMPARE(order, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        gate.release();
        QVERIFY(!gate.occupied());
    }

    void cancelledWaiterLeavesQueue()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A")), b = make(QStringLiteral("B")), c = make(QStringLiteral("C"));
        runImport(gate, a, order);
        runImport(gate, b, order);
        runImport(gate, c, order);
        b->token.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(b->finished, 2000);
        QVERIFY(b->cancelled);
        // B and C were both waiting; with B gone only C is left, and A still holds the gate.
        QCOMPARE(gate.waiting(), 1);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(c->got, 2000);
        QCOMPARE(order, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    }

    void alreadyCancelledFailsOnFreeGate()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A"));
        a->token.cancel();
        runImport(gate, a, order);
        QVERIFY(a->cancelled);
        QVERIFY(!gate.occupied());
    }

    void cancelFromAnotherThread()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A")), b = make(QStringLiteral("B"));
        runImport(gate, a, order);
        runImport(gate, b, order);
        // The thread cancels its own copy of the token, so copies must share one state. The join
        // makes sure the cancel has happened before the polling starts.
        std::thread([token = b->token] { token.cancel(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(b->cancelled, 2000);
        gate.release();
        QVERIFY(!gate.occupied());
    }

    void cancelAfterHandOverHasNoEffect()
    {
        FileImportGate gate;
        QStringList order;
        auto a = make(QStringLiteral("A")), b = make(QStringLiteral("B"));
        runImport(gate, a, order);
        runImport(gate, b, order);
        gate.release();
        // No event loop turn lies between the release and this cancel, so B may not have resumed
        // yet and still has to win.
        b->token.cancel(); // too late: B already holds the gate
        QTRY_VERIFY_WITH_TIMEOUT(b->finished, 2000);
        QVERIFY(b->got);
        QVERIFY(!b->cancelled);
        QVERIFY(gate.occupied());
    }
};

ONDREL_TEST(TestFileImportGate)
#include "TestFileImportGate.moc"
