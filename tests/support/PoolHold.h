#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace ondrel::test {

// Keeps every thread of a pool busy until released: work started meanwhile waits in the queue,
// so a task that awaits it cannot be over within the call that starts it, however quick the work
// would be. Released at the latest when the hold goes, which must be before the pool waits for
// its work.
class PoolHold {
public:
    explicit PoolHold(QThreadPool &pool) : m_threads(pool.maxThreadCount())
    {
        // The workers share the semaphores, so that one that starts only after a hold that gave
        // up waiting for it has gone still finds them.
        for (int i = 0; i < m_threads; ++i) {
            pool.start([gates = m_gates] {
                gates->started.release();
                gates->released.acquire();
            });
        }
        m_held = m_gates->started.tryAcquire(m_threads, 20000);
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

    // Whether every thread of the pool was taken.
    bool isHeld() const { return m_held; }
    void release()
    {
        if (!std::exchange(m_open, true))
            m_gates->released.release(m_threads);
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore released;
    };
    const int m_threads;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    bool m_held = false;
    bool m_open = false;
};

} // namespace ondrel::test
