/*
 * Reads, writes and removes keychain items as coroutines, each wrapping one QtKeychain job. The
 * public methods build a job and hand it to run(), which queues it, waits for its finished signal
 * and schedules its deletion. m_waiting and m_running make the queue: enqueue() starts a job only
 * when none is running, and each finished job starts the next.
 */
#include "SecretServiceStore.h"

#include "util/SignalWait.h"

#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace ondrel::platform {

SecretServiceStore::SecretServiceStore(QString service) : m_service(std::move(service)) {}

SecretServiceStore::~SecretServiceStore()
{
    // A job leaves this list when it starts, so these were never started and would not be deleted
    // otherwise.
    for (const QPointer<QKeychain::Job> &job : std::as_const(m_waiting)) {
        if (job)
            job->deleteLater();
    }
}

void SecretServiceStore::enqueue(QKeychain::Job *job)
{
    // run() still reads the job's error after it has finished, so the job must not delete itself.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    m_waiting.append(job);
    if (!m_running)
        startNext();
}

void SecretServiceStore::startNext()
{
    while (!m_waiting.isEmpty()) {
        QPointer<QKeychain::Job> job = m_waiting.takeFirst();
        // A job deleted while it waited leaves a null pointer and is passed over.
        if (!job)
            continue;
        m_running = true;
        // Queued, so the next job starts from the event loop and not from inside the signal of the
        // one finishing.
        connect(job, &QKeychain::Job::finished, this, [this] { startNext(); }, Qt::QueuedConnection);
        job->start();
        return;
    }
    m_running = false;
}

QCoro::Task<bool> SecretServiceStore::run(QKeychain::Job *job)
{
    // The job outlives this call only until the event loop deletes it.
    QPointer<QKeychain::Job> guard(job);
    // The wait is set up before the job is queued, since enqueue() may start it at once.
    SignalWait finished(job, &QKeychain::Job::finished);
    enqueue(job);
    co_await finished;
    const bool ok = guard && guard->error() == QKeychain::NoError;
    if (guard)
        guard->deleteLater();
    co_return ok;
}

// Gives nullopt for a missing item, a failed job and data that is not valid UTF-8 alike.
QCoro::Task<std::optional<QString>> SecretServiceStore::read(QString account)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    // The data is read before the job goes (it is deleted later, on the event loop).
    QByteArray data;
    connect(job, &QKeychain::Job::finished, job, [job, &data] {
        if (job->error() == QKeychain::NoError)
            data = job->binaryData();
    });
    if (!co_await run(job))
        co_return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<bool> SecretServiceStore::write(QString account, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(account);
    job->setBinaryData(value.toUtf8());
    co_return co_await run(job);
}

QCoro::Task<void> SecretServiceStore::remove(QString account)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(account);
    // The outcome is dropped, so callers cannot tell a removed item from a failed removal.
    co_await run(job);
}

} // namespace ondrel::platform
