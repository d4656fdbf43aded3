/*
 * Drives a helper process through its standard streams: commands go out as lines on its input and
 * reports come back as lines on its output. waitForLine() is the only reader; it gathers the
 * output, cuts it into lines and keeps the latest text report in m_field. start() has to succeed
 * before the other methods have a process to talk to.
 */
#include "OtherApplication.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace ondrel::journey {

OtherApplication::OtherApplication(Kind kind) : m_kind(kind) { test::endWithTest(m_process); }

OtherApplication::~OtherApplication()
{
    // Kills without asking first, then waits so that the QProcess is not destroyed while its
    // process still runs.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool OtherApplication::start()
{
    if (m_kind == Kind::copier)
        m_process.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "gedit", "Gedit", "Notes - Text Editor"});
    else
        m_process.start(QStringLiteral(ONDREL_TEXT_FIELD), {});
    // A running process may not have its window yet, so the "ready" line is what counts.
    return m_process.waitForStarted(5000) && waitForLine("ready", 15000);
}

bool OtherApplication::waitForLine(const QByteArray &prefix, int ms)
{
    QDeadlineTimer deadline(ms);
    // Also stops when the process ends, so a crash does not use up the whole wait.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(20);
        m_output += m_process.readAllStandardOutput();
        qsizetype end;
        bool seen = false;
        // Handles every complete line, even after a match, and leaves an unfinished one in
        // m_output for the next read. Lines taken here are gone: a later call cannot wait for a
        // report that came in during this one.
        while ((end = m_output.indexOf('\n')) >= 0) {
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            if (line.startsWith("text\t"))
                m_field = QString::fromUtf8(line.mid(5));
            if (line.startsWith(prefix))
                seen = true;
        }
        if (seen)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

// Sends one line with tabs between the fields: type text/plain with bytes hi becomes copy,
// text/plain, hi. Returns once the helper answers "copied", so the clipboard is not read too
// early.
bool OtherApplication::copy(const QList<QPair<QString, QByteArray>> &representations)
{
    QByteArray line = "copy";
    for (const auto &[type, bytes] : representations)
        line += '\t' + type.toUtf8() + '\t' + bytes;
    m_process.write(line + '\n');
    return waitForLine("copied", 10000);
}

QString OtherApplication::fieldText()
{
    waitForLine("\x01", 200); // takes in the reports so far
    return m_field;
}

void OtherApplication::clearField()
{
    // m_field is not reset here; it changes when the helper reports its new text.
    m_process.write("clear\n");
    waitForLine("\x01", 200);
}

} // namespace ondrel::journey
