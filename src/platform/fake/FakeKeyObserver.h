#pragma once

#include "KeyObserver.h"

#include <algorithm>

namespace ondrel::platform {

// A key watch in memory: tests press keys, click and move the focus, and the signals go out as
// the desktop's would, but only while watching.
class FakeKeyObserver final : public KeyObserver {
    Q_OBJECT
public:
    using KeyObserver::KeyObserver;

    bool isAvailable() const override { return available; }
    bool start() override
    {
        m_watching = available;
        return m_watching;
    }
    void stop() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }
    bool typingKeyDown() override { return m_watching && held > 0; }

    void press(quint32 keysym, const QString &text, quint32 modifiers = 0)
    {
        if (m_watching)
            emit keyPressed(ObservedKey{keysym, text, modifiers});
    }
    // A key that stays down after its press (press() is a press and a release), and its
    // release.
    void hold(quint32 keysym, const QString &text)
    {
        if (!m_watching)
            return;
        ++held;
        emit keyPressed(ObservedKey{keysym, text, 0});
    }
    void release()
    {
        held = std::max(0, held - 1);
        if (m_watching)
            emit keyReleased();
    }
    void click()
    {
        if (m_watching)
            emit pointerPressed();
    }
    void moveFocus()
    {
        if (m_watching)
            emit focusChanged();
    }

    bool available = true;
    // Keys down other than modifiers.
    int held = 0;

private:
    bool m_watching = false;
};

} // namespace ondrel::platform
