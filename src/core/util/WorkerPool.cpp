#include "WorkerPool.h"

#include <QMutex>
#include <QThreadPool>
#include <QtGlobal>

#include <vector>

namespace ondrel {

namespace {

// Pools whose workers did not end in time. They stay reachable until the process ends: a worker
// that wakes up at last still takes its next work from its pool (there is none).
void leaveBehind(QThreadPool *pool)
{
    static QMutex guard;
    static auto *left = new std::vector<QThreadPool *>;
    const QMutexLocker locker(&guard);
    left->push_back(pool);
}

} // namespace

WorkerPool::WorkerPool(int threads, const QString &name, std::chrono::milliseconds grace)
    : m_threads(new QThreadPool), m_grace(grace)
{
    m_threads->setMaxThreadCount(threads);
    m_threads->setObjectName(name);
}

WorkerPool::~WorkerPool()
{
    m_threads->clear();
    if (m_threads->waitForDone(int(m_grace.count()))) {
        delete m_threads;
        return;
    }
    qWarning("ondrel: %d %s worker(s) did not end in time and were left running.", m_threads->activeThreadCount(),
             qPrintable(m_threads->objectName()));
    leaveBehind(m_threads);
}

} // namespace ondrel
