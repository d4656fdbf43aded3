#pragma once

#include <QObject>

namespace ondrel {

// A wake-up for a coroutine: emits fired() once, however often fire() is called. A coroutine
// resumes from a signal wait only through the event loop, so a source that may signal twice, or
// be destroyed instead of signalling, is awaited through one of these.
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
