/*
 * Puts a coroutine to wait on a signal and checks when, how often and on which thread it comes
 * back. awaitValue and awaitPoke start at once, stop at their co_await and later write what they
 * got into a shared Seen. resumesOnce() plays one scenario per row, checks that nothing has
 * resumed yet, runs the event loop and compares the record with the row. Seen is held by
 * shared_ptr because the coroutine's frame and the test function can end in either order.
 */
#include "TestRegistry.h"

#include "util/SignalWait.h"

#include <QThread>
#include <QtTest>

#include <coroutine>
#include <memory>
#include <optional>

using namespace ondrel;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void value(int number);
    void poked();
};

// What one waiting coroutine saw.
struct Seen {
    // A count and not a flag, so that a second resume shows up as 2.
    int resumes = 0;
    std::optional<int> value;
    bool poked = false;
    bool ended = false;
    QThread *thread = nullptr;
};

// A coroutine that runs at once and frees its frame when it ends, as a task nobody awaits any
// more does; `frame` lets a row destroy it while it waits.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // The body runs up to its co_await inside the call, so the wait is in place by the time
        // awaitValue returns and a test may emit straight away.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // The frame frees itself at the end, after which the handle dangles; destroy() is valid
        // only while the coroutine still waits.
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> frame;
};

// `between` runs after the wait is made and before it is awaited.
Detached awaitValue(Emitter *emitter, std::shared_ptr<Seen> seen, std::function<void()> between = {})
{
    // The wait listens from here on, before the co_await; the emission made by between relies on
    // that.
    SignalWait wait(emitter, &Emitter::value);
    if (between)
        between();
    // Empty when the wait ended without an emission, as with no sender or a destroyed one.
    const std::optional<int> value = co_await wait;
    ++seen->resumes;
    seen->value = value;
    seen->thread = QThread::currentThread();
    seen->ended = true;
}

Detached awaitPoke(Emitter *emitter, std::shared_ptr<Seen> seen)
{
    SignalWait wait(emitter, &Emitter::poked);
    const bool poked = co_await wait;
    ++seen->resumes;
    seen->poked = poked;
    seen->thread = QThread::currentThread();
    seen->ended = true;
}

enum class Case {
    emittedTwiceInOneTurn,
    emittedThenFrameDestroyed,
    senderDestroyedWhileWaiting,
    emittedThenSenderDestroyed,
    emittedBeforeAwaited,
    noSender,
    withoutArguments,
    emittedOnAnotherThread,
};

} // namespace

Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(std::optional<int>)

// The one-shot signal wait of every coroutine: it resumes the coroutine at most once, through the
// event loop, and a call that comes after that, or after the coroutine's frame went, does nothing.
class TestSignalWait : public QObject {
    Q_OBJECT
private slots:
    void resumesOnce_data()
    {
        QTest::addColumn<Case>("scenario");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<std::optional<int>>("value");
        QTest::newRow("emitted twice in one turn") << Case::emittedTwiceInOneTurn << 1 << std::optional<int>(1);
        QTest::newRow("emitted, then the frame destroyed") << Case::emittedThenFrameDestroyed << 0 << std::optional<int>();
        QTest::newRow("sender destroyed while waiting") << Case::senderDestroyedWhileWaiting << 1 << std::optional<int>();
        // The value is kept from the emission on, so it outlives the sender.
        QTest::newRow("emitted, then the sender destroyed") << Case::emittedThenSenderDestroyed << 1 << std::optional<int>(7);
        QTest::newRow("emitted before it was awaited") << Case::emittedBeforeAwaited << 1 << std::optional<int>(5);
        QTest::newRow("no sender") << Case::noSender << 1 << std::optional<int>();
        QTest::newRow("a signal without arguments") << Case::withoutArguments << 1 << std::optional<int>();
        QTest::newRow("emitted on another thread") << Case::emittedOnAnotherThread << 1 << std::optional<int>(9);
    }
    void resumesOnce()
    {
        QFETCH(Case, scenario);
        QFETCH(int, resumes);
        QFETCH(std::optional<int>, value);
        auto emitter = std::make_unique<Emitter>();
        auto seen = std::make_shared<Seen>();
        QThread worker;

        switch (scenario) {
        case Case::emittedTwiceInOneTurn:
            awaitValue(emitter.get(), seen);
            emit emitter->value(1);
            emit emitter->value(2);
            break;
        case Case::emittedThenFrameDestroyed: {
            const Detached waiting = awaitValue(emitter.get(), seen);
            emit emitter->value(1);
            // A resume is already on its way when the frame goes, and with it the local
            // SignalWait. The queued call must find that out and not touch the frame.
            waiting.frame.destroy();
            break;
        }
        case Case::senderDestroyedWhileWaiting:
            awaitValue(emitter.get(), seen);
            emitter.reset();
            break;
        case Case::emittedThenSenderDestroyed:
            awaitValue(emitter.get(), seen);
            emit emitter->value(7);
            emitter.reset();
            break;
        case Case::emittedBeforeAwaited:
            awaitValue(emitter.get(), seen, [&] { emit emitter->value(5); });
            break;
        case Case::noSender:
            // No emission to wait for, so this row is left out of the check below that nothing has
            // resumed yet.
            awaitValue(nullptr, seen);
            break;
        case Case::withoutArguments:
            awaitPoke(emitter.get(), seen);
            emit emitter->poked();
            emit emitter->poked();
            break;
        case Case::emittedOnAnotherThread:
            awaitValue(emitter.get(), seen);
            emitter->moveToThread(&worker);
            worker.start();
            // The emitter now belongs to the worker, so the call is queued and the signal fires
            // over there, once that thread's event loop runs.
            QMetaObject::invokeMethod(emitter.get(), [sender = emitter.get()] { emit sender->value(9); });
            break;
        }

        // Never inside the emission: only the event loop resumes a waiting coroutine.
        if (scenario != Case::noSender)
            QCOMPARE(seen->resumes, 0);
        if (resumes > 0)
            QTRY_COMPARE_WITH_TIMEOUT(seen->resumes, resumes, 10000);
        // Whatever is still queued runs now, and must find nothing to resume.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        // processEvents() can leave deferred deletions in the queue, so they are sent by hand
        // before the final count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(seen->resumes, resumes);
        QCOMPARE(seen->ended, resumes > 0);
        if (scenario == Case::withoutArguments)
            QVERIFY(seen->poked);
        else
            QCOMPARE(seen->value, value);
        // Holds for the emission from the worker as well: the coroutine returns to the thread that
        // awaited.
        if (resumes > 0)
            QCOMPARE(seen->thread, QThread::currentThread());
        if (worker.isRunning()) {
            // An object can be moved only by the thread it lives in, so the worker hands the
            // emitter back, and the blocking call makes sure of it before the thread quits.
            QMetaObject::invokeMethod(emitter.get(), [&] { emitter->moveToThread(QCoreApplication::instance()->thread()); },
                                      Qt::BlockingQueuedConnection);
            worker.quit();
            worker.wait();
        }
    }
};

ONDREL_TEST(TestSignalWait)
#include "TestSignalWait.moc"
