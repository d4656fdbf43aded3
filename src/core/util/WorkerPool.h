#pragma once

#include <QString>

#include <chrono>

class QThreadPool;

namespace ondrel {

// Worker threads that never hold up their owner's end. Going, the pool drops the work that has
// not started and waits up to `grace` for the work that runs; a worker still busy then (blocked
// in a read that never returns, say) is left behind together with the threads' pool, which is
// never freed. So its work holds only what it was given, never its owner.
class WorkerPool {
public:
    static constexpr std::chrono::milliseconds kGrace{1000};

    WorkerPool(int threads, const QString &name, std::chrono::milliseconds grace = kGrace);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    QThreadPool &threads() const { return *m_threads; }

private:
    QThreadPool *m_threads;
    std::chrono::milliseconds m_grace;
};

} // namespace ondrel
