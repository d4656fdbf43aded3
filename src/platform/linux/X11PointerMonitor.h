#pragma once

#include "PointerMonitor.h"

#include <memory>

namespace ondrel::platform {

// The pointer over the whole X11 desktop, from XInput 2 raw motion and raw button presses
// selected on the root window (raw motion only while moves are watched). Raw events reach us whatever window the pointer is over, but
// carry no position: the position is asked of the server (QueryPointer) when an event comes,
// once per turn of the event loop however many moves arrived in it.
//
// The monitor has its own connection to the server, read on the main thread when its socket
// has data, so Qt's connection and its event handling are left alone. Presses over one of this
// application's visible top-level windows are not reported (the application sees those
// itself).
//
// Without an X server or without XInput 2.2, the monitor is unavailable and stays silent.
class X11PointerMonitor final : public PointerMonitor {
    Q_OBJECT
public:
    explicit X11PointerMonitor(QObject *parent = nullptr);
    ~X11PointerMonitor() override;

    bool isAvailable() const override;
    void setWatchingMoves(bool on) override;

    // How many times the server was asked for the pointer's position (motion is coalesced).
    quint64 positionQueries() const { return m_queries; }

private:
    // Selects the raw events wanted now on the root window; false when the server refused.
    bool selectEvents();
    void readEvents();
    void reportMotion();
    // The pointer position in Qt's coordinates; false when the server did not answer.
    bool queryPointer(QPoint *position);
    bool overOwnWindow(QPoint position) const;

    struct X11;
    std::unique_ptr<X11> m_x;
    bool m_watchingMoves = true;
    bool m_motionPending = false;
    quint64 m_queries = 0;
};

} // namespace ondrel::platform
