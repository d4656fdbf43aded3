#pragma once

#include "KeyObserver.h"

#include <memory>

class QSocketNotifier;

namespace ondrel::platform {

// The desktop's key presses on X11: XInput2 raw key presses and releases and button presses selected on the root
// window, on a connection of its own (read through a socket notifier on the main thread), so no
// key is taken from the application it goes to. Keys are translated with libxkbcommon from the
// server's keymap; the layout and modifier state follow the server through XKB state, map and
// new-keyboard events. Focus changes are changes of _NET_ACTIVE_WINDOW on the root window.
//
// Nothing is watched in a session without an X server, XInput 2 or XKB; start() then fails.
class X11KeyObserver final : public KeyObserver {
    Q_OBJECT
public:
    explicit X11KeyObserver(QObject *parent = nullptr);
    ~X11KeyObserver() override;

    bool isAvailable() const override;
    bool start() override;
    void stop() override;
    bool isWatching() const override;
    bool typingKeyDown() override;

private:
    void readEvents();

    struct X11;
    std::unique_ptr<X11> m_x;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ondrel::platform
