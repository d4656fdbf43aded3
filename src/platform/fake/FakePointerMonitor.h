#pragma once

#include "PointerMonitor.h"

namespace ondrel::platform {

// A pointer monitor driven by the test: move() and press() emit what the desktop would.
class FakePointerMonitor final : public PointerMonitor {
    Q_OBJECT
public:
    using PointerMonitor::PointerMonitor;

    bool isAvailable() const override { return available; }
    void setWatchingMoves(bool on) override { watchingMoves = on; }

    void move(QPoint position) { emit moved(position); }
    void press(QPoint position, Qt::MouseButton button = Qt::LeftButton) { emit pressed(position, button); }

    bool available = true;
    bool watchingMoves = true;
};

} // namespace ondrel::platform
