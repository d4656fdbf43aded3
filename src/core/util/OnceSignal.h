#pragma once

#include <QObject>

namespace ondrel {

// A wake-up for a coroutine that several sources may give (a reply finishing or going, a
// cancellation): emits fired() once, however often fire() is called. Awaited with a SignalWait.
class OnceSignal final : public QObject {
    Q_OBJECT
public:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        emit fired();
    }
    bool hasFired() const { return m_fired; }

signals:
    void fired();

private:
    bool m_fired = false;
};

} // namespace ondrel
