#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <time.h>

namespace ondrel::bench {

// The main thread's own processor time so far.
inline qint64 mainThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The longest gap between two turns of the main thread's event loop while it runs, and the
// most processor time the main thread spent within one gap (on a loaded machine a gap also
// holds the time the thread waited for a processor; on a virtual machine without steal-time
// accounting, the processor time also holds time the host took the processor away: see
// BM_IdleMainThread for what an idle main thread shows on the same machine).
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = mainThreadCpuNs();
            m_longest = std::max(m_longest, now - m_last);
            m_longestBusy = std::max(m_longestBusy, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_last = 0;
        m_lastCpu = mainThreadCpuNs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestBusyMs() const { return double(m_longestBusy) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestBusy = 0;
};

} // namespace ondrel::bench
