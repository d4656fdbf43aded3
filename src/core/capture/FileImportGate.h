#pragma once

#include "util/CancellationToken.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

namespace ondrel {

// Admits one file or image import at a time, first come, first served. Waiting never blocks
// the thread; a waiter whose token is cancelled leaves the queue at once and never runs.
// Lives on the main thread.
class FileImportGate : public QObject {
    Q_OBJECT
public:
    explicit FileImportGate(QObject *parent = nullptr);
    ~FileImportGate() override;

    // Completes when the caller holds the gate; throws Cancelled when the token is cancelled
    // before that (also when it already was, even on a free gate).
    QCoro::Task<void> acquire(CancellationToken token = CancellationToken::none());
    // Hands the gate to the oldest waiter, or frees it.
    void release();

    bool occupied() const { return m_occupied; }
    int waiting() const { return int(m_waiters.size()); }

private:
    struct Waiter;
    void cancel(const QUuid &id);

    bool m_occupied = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace ondrel
