#pragma once

#include "SecretStore.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace QKeychain {
class Job;
}

namespace ondrel::platform {

// The Secret Service through QtKeychain, with its insecure fallback off. Jobs run one at a
// time, in the order they were asked for, so that a removal and a later write of the same
// item cannot cross.
class SecretServiceStore final : public QObject, public SecretStore {
    Q_OBJECT
public:
    explicit SecretServiceStore(QString service);
    ~SecretServiceStore() override;

    QCoro::Task<std::optional<QString>> read(QString account) override;
    QCoro::Task<bool> write(QString account, QString value) override;
    QCoro::Task<void> remove(QString account) override;

private:
    // Queues the job; it starts when every job before it has finished.
    void enqueue(QKeychain::Job *job);
    void startNext();
    QCoro::Task<bool> run(QKeychain::Job *job);

    QString m_service;
    QList<QPointer<QKeychain::Job>> m_waiting;
    bool m_running = false;
};

} // namespace ondrel::platform
