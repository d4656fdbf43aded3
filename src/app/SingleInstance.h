#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace ondrel {

// One running Ondrel per user. The first start takes a lock in the user's runtime folder and
// listens on a local socket beside it; a later start finds the lock held, asks the running one
// through the socket to show its library window, and ends. A lock left by a process that is gone
// is taken over. The socket is private to the user (the runtime folder is 0700, the socket 0600).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock and the socket; by default the user's runtime folder
    // ($XDG_RUNTIME_DIR).
    explicit SingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    static inline const QString kLockName = QStringLiteral("ondrel.lock");
    static inline const QString kSocketName = QStringLiteral("ondrel.socket");
    // The one request a later start sends, and the running one's answer.
    static inline const QByteArray kShowRequest = QByteArrayLiteral("show\n");
    static inline const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");

    enum class Claim {
        first,   // this process is the running instance and listens for later starts
        running, // another instance holds the lock: ask it to show its window
        failed,  // the lock or the socket could not be made; why() tells
    };
    Claim claim();

    // From a later start: asks the running instance to show its window and waits for its
    // answer (it may still be starting up). False, with why(), when none answered in time.
    bool askToShow(int timeoutMs = 10000);

    QString why() const { return m_why; }
    QString socketPath() const;

signals:
    // A later start asked for the library window.
    void showRequested();

private:
    void accept();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_why;
};

} // namespace ondrel
