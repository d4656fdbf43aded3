#pragma once

#include "HelperProcess.h"
#include "Pasteboard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace ondrel::test {

// The selection owner helper program (see tests/support/SelectionOwner.cpp) holding the
// CLIPBOARD with content of a chosen size, incrementally or silent.
class SelectionOwnerProcess {
public:
    SelectionOwnerProcess() = default;
    SelectionOwnerProcess(const SelectionOwnerProcess &) = delete;
    SelectionOwnerProcess &operator=(const SelectionOwnerProcess &) = delete;
    // Ends the owner and waits (bounded) until the clipboard has reported it gone, so that the
    // notice does not arrive during the next test.
    ~SelectionOwnerProcess()
    {
        if (!m_board || m_process.process().state() == QProcess::NotRunning)
            return;
        const qint64 before = m_board->changeCount();
        m_process.stop();
        QDeadlineTimer deadline(3000);
        while (m_board && !deadline.hasExpired() && m_board->changeCount() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Starts the owner and waits (bounded) until the clipboard has reported the change.
    bool start(platform::Pasteboard &board, const QString &mode, const QString &target, qint64 bytes)
    {
        m_board = &board;
        const qint64 before = board.changeCount();
        if (!m_process.start(QStringLiteral(ONDREL_SELECTION_OWNER), {mode, target, QString::number(bytes)}))
            return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && board.changeCount() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return board.changeCount() != before;
    }

    // The owner's report of its next finished transfer: "sent <n>" or "stopped <n>", empty
    // when none came within the bound.
    QByteArray report(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const qsizetype end = m_output.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_output.left(end);
                m_output.remove(0, end + 1);
                if (line.startsWith("sent ") || line.startsWith("stopped "))
                    return line;
                continue;
            }
            m_process.process().waitForReadyRead(20);
            m_output += m_process.process().readAllStandardOutput();
        }
        return {};
    }

private:
    HelperProcess m_process;
    QByteArray m_output;
    QPointer<platform::Pasteboard> m_board;
};

// The longest time the event loop of this thread went without running a 5 ms timer, less the
// 5 ms, while it is watched.
class EventLoopGaps {
public:
    EventLoopGaps()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart() - 5);
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - 5); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

// Peak resident memory of this process so far (VmHWM), in bytes.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

// A bound on the growth of peak memory for a piece of work. Under AddressSanitizer freed blocks
// wait in a quarantine before they are used again and every block carries guard zones, so the
// same work peaks higher there.
constexpr qint64 peakGrowthBound(qint64 bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    return bytes * 3;
#else
    return bytes;
#endif
}

} // namespace ondrel::test
