#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace ondrel {

class CancellationSignal : public QObject {
    Q_OBJECT
signals:
    void cancelled();
};

// A shared cancel flag with a signal. Copies share one state; any copy may cancel, any
// thread may read. The signal is emitted on the thread that cancels, once.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const { return m_state->flag.load(std::memory_order_acquire); }
    // Throws Cancelled when the token has been cancelled.
    void throwIfCancelled() const;
    // The object whose cancelled() signal fires on cancel (lives as long as any copy).
    CancellationSignal *signal() const { return &m_state->signal; }

    static CancellationToken none();

private:
    struct State {
        std::atomic<bool> flag{false};
        CancellationSignal signal;
    };
    std::shared_ptr<State> m_state;
};

} // namespace ondrel
