#pragma once

#include "model/ClipKind.h"

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ondrel {

// Opens the shelf when the pointer rests at the middle of the shelf's screen edge.
//
// Every pointer move is given to moved(). Entering the hot zone (within 130 px of the edge's
// midpoint, along the edge, and within 6 px of the edge) starts the delay; moving inside the
// zone does not restart it; leaving the zone cancels it. When the delay ends the zone is tested
// again with the pointer and preferences of that moment, and the shelf opens when the pointer
// is still in it. A visible panel only marks the pointer as inside, so the shelf does not open
// as soon as that panel closes.
//
// The timer and everything the machine asks of the desktop are injected, so tests run it with
// a hand-driven timer.
class ShelfHover {
public:
    // What the machine needs to know at a pointer move and when the delay ends.
    struct Conditions {
        bool onboarding = false;
        bool shelfEnabled = true;
        std::optional<bool> shelfOnHover = true; // unset counts as true
        ShelfEdge edge = ShelfEdge::top;
        double delaySeconds = 0.35;
        bool panelVisible = false;
    };

    struct Deps {
        std::function<Conditions()> conditions;
        // The geometry of the screen that contains the point; none outside every screen.
        std::function<std::optional<QRect>(QPoint)> screenAt;
        // Where the pointer is now.
        std::function<QPoint()> pointer;
        // Opens the shelf.
        std::function<void()> open;
    };

    // A one-shot timer: start() replaces a pending shot.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(int milliseconds, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };
    // The timer of the main loop.
    static std::unique_ptr<Timer> mainLoopTimer();

    static constexpr int kHalfWidth = 130;
    static constexpr int kDepth = 6;
    static constexpr double kMinDelay = 0.1;
    static constexpr double kMaxDelay = 2.0;

    ShelfHover(Deps deps, std::unique_ptr<Timer> timer);
    ~ShelfHover();

    // A pointer move anywhere on the desktop.
    void moved(QPoint position);
    // Cancels a pending opening (the panel closes, a click elsewhere); the pointer still counts
    // as inside the zone when it was.
    void cancel();
    // Cancels a pending opening and forgets that the pointer was inside (the shelf was turned
    // off).
    void reset();

    bool wasInside() const { return m_inside; }
    bool pending() const { return m_timer->isActive(); }

    // Whether hovering opens the shelf at all.
    static bool active(const Conditions &conditions);
    // Whether the point is in the hot zone of the edge of this screen.
    static bool inHotZone(const QRect &screen, ShelfEdge edge, QPoint point);
    // The delay in milliseconds, clamped (not a number counts as the shortest).
    static int delayMilliseconds(double seconds);

private:
    void fired();

    Deps m_deps;
    std::unique_ptr<Timer> m_timer;
    bool m_inside = false;
};

} // namespace ondrel
