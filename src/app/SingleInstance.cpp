#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace ondrel {

namespace {

// A request longer than this is no request of ours.
constexpr qint64 kMaxLine = 64;
// How long the running instance waits for a connected start to say what it wants.
constexpr int kRequestMs = 3000;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file before the lock goes
}

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const { return m_folder + u'/' + kSocketName; }

SingleInstance::Claim SingleInstance::claim()
{
    if (m_folder.isEmpty() || !QDir(m_folder).exists()) {
        m_why = QStringLiteral("There is no runtime folder for the user.");
        return Claim::failed;
    }
    auto lock = std::make_unique<QLockFile>(m_folder + u'/' + kLockName);
    // Held for as long as the instance runs: stale only when its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return Claim::running;
        m_why = QStringLiteral("The instance lock in %1 couldn’t be created.").arg(m_folder);
        return Claim::failed;
    }
    m_lock = std::move(lock);

    // Holding the lock, a socket file still there is a leftover of an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!m_server->listen(socketPath())) {
        // Still the only instance; later starts just find nobody to ask.
        m_why = QStringLiteral("Later starts can’t reach this one: %1").arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
    }
    return Claim::first;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A start that connects and says nothing is dropped after a while.
        QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxLine + 1);
            if (line != kShowRequest) {
                socket->abort();
                return;
            }
            socket->write(kShownAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit showRequested();
        });
    }
}

bool SingleInstance::askToShow(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance may hold the lock and not listen yet: try again until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)))) {
            socket.write(kShowRequest);
            QByteArray answer;
            while (!answer.endsWith('\n') && answer.size() <= kMaxLine && !deadline.hasExpired()
                   && socket.state() == QLocalSocket::ConnectedState) {
                if (socket.bytesToWrite() > 0)
                    socket.waitForBytesWritten(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
                else if (socket.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000))))
                    answer += socket.readAll();
            }
            answer += socket.readAll();
            if (answer == kShownAnswer)
                return true;
        }
        QThread::msleep(100);
    }
    m_why = QStringLiteral("Ondrel is already running but did not answer.");
    return false;
}

} // namespace ondrel
