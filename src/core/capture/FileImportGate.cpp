#include "FileImportGate.h"

#include "util/Errors.h"
#include "util/SignalWait.h"
#include "util/Uuid.h"

#include <QPointer>

namespace ondrel {

// One waiting acquire: resumed exactly once, with the gate or with cancellation.
struct FileImportGate::Waiter : QObject {
    Q_OBJECT
public:
    QUuid id;
    bool resumed = false;
    bool granted = false;

    void resume(bool withGate)
    {
        if (resumed)
            return;
        resumed = true;
        granted = withGate;
        emit done();
    }

signals:
    void done();
};

FileImportGate::FileImportGate(QObject *parent) : QObject(parent) {}

FileImportGate::~FileImportGate()
{
    // Waiters of a gate that goes away never get it.
    auto waiters = std::move(m_waiters);
    for (auto &w : waiters)
        w->resume(false);
}

QCoro::Task<void> FileImportGate::acquire(CancellationToken token)
{
    if (token.isCancelled())
        throw Cancelled();
    if (!m_occupied) {
        m_occupied = true;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->id = newUuid();
    m_waiters.push_back(waiter);
    const QUuid id = waiter->id;
    // The token may be cancelled from any thread: hop onto the gate's thread to leave the queue.
    QPointer<FileImportGate> self(this);
    auto connection = QObject::connect(token.signal(), &CancellationSignal::cancelled, this,
                                       [self, id] {
                                           if (self)
                                               self->cancel(id);
                                       },
                                       Qt::QueuedConnection);
    if (token.isCancelled())
        cancel(id);
    if (!waiter->resumed) {
        SignalWait done(waiter.get(), &Waiter::done);
        co_await done;
    }
    QObject::disconnect(connection);
    if (!waiter->granted)
        throw Cancelled();
}

void FileImportGate::release()
{
    while (!m_waiters.empty()) {
        auto next = m_waiters.front();
        m_waiters.pop_front();
        if (next->resumed)
            continue;
        next->resume(true); // occupied stays true: the gate passes straight to the waiter
        return;
    }
    m_occupied = false;
}

void FileImportGate::cancel(const QUuid &id)
{
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        if ((*it)->id == id) {
            auto waiter = *it;
            m_waiters.erase(it);
            waiter->resume(false);
            return;
        }
    }
}

} // namespace ondrel

#include "FileImportGate.moc"
