#pragma once

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

// A second X11 client (the test helper program or a tool such as xclip) that stays until the
// test ends.
class HelperProcess {
public:
    HelperProcess() { ondrel::test::endWithTest(m_process); }
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;
    ~HelperProcess() { stop(); }

    // Starts the program and waits (bounded) until it printed "ready", or only until it runs
    // when waitForReady is false.
    bool start(const QString &program, const QStringList &arguments, bool waitForReady = true,
               const QByteArray &input = {})
    {
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        if (!input.isNull()) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
        if (!waitForReady)
            return true;
        QDeadlineTimer deadline(10000);
        QByteArray out;
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(50);
            out += m_process.readAllStandardOutput();
            if (out.contains("ready"))
                return true;
            QCoreApplication::processEvents();
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// Runs a short command while the event loop keeps turning (so this process can answer
// clipboard requests from it) and gives its standard output.
inline QByteArray runWhileServing(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
        return QByteArray("<timed out>");
    }
    return process.readAllStandardOutput();
}
