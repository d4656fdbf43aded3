/*
 * Turns a stream of pointer positions into a delayed request to open the shelf. moved() uses
 * m_inside to tell entering the zone from staying in it: only an entry starts the timer, while
 * leaving or inactive conditions clear both. fired() reads the conditions, pointer and screen
 * afresh, since those seen at entry may be stale. cancel() keeps m_inside, so no new delay starts
 * until something clears it, such as the pointer leaving the zone.
 */
#include "ShelfHover.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

class MainLoopTimer final : public ShelfHover::Timer {
public:
    MainLoopTimer() { m_timer.setSingleShot(true); }

    void start(int milliseconds, std::function<void()> fire) override
    {
        // Without this, a restarted timer would run the earlier callback as well as the new one.
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(milliseconds);
    }
    void cancel() override
    {
        m_timer.stop();
        QObject::disconnect(m_connection);
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

std::unique_ptr<ShelfHover::Timer> ShelfHover::mainLoopTimer()
{
    return std::make_unique<MainLoopTimer>();
}

ShelfHover::ShelfHover(Deps deps, std::unique_ptr<Timer> timer) : m_deps(std::move(deps)), m_timer(std::move(timer)) {}

ShelfHover::~ShelfHover() = default;

bool ShelfHover::active(const Conditions &conditions)
{
    return !conditions.onboarding && conditions.shelfEnabled && conditions.shelfOnHover.value_or(true);
}

bool ShelfHover::inHotZone(const QRect &screen, ShelfEdge edge, QPoint point)
{
    // Distances from the midpoint along the edge, and from the edge's outermost pixel row or
    // column inwards.
    const double alongX = std::abs(point.x() - (screen.x() + screen.width() / 2.0));
    const double alongY = std::abs(point.y() - (screen.y() + screen.height() / 2.0));
    switch (edge) {
    case ShelfEdge::top:
        // On a 1920x1080 screen at 0,0 the midpoint is 960, so x from 831 to 1089 matches (130
        // itself is out) and y from 0 to 6. Points beyond the edge would pass the depth test too,
        // so the screen must be the one containing the point.
        return alongX < kHalfWidth && point.y() - screen.top() <= kDepth;
    case ShelfEdge::bottom:
        // QRect::bottom() is the last row inside the rectangle, 1079 for that screen, so rows 1073
        // to 1079 match.
        return alongX < kHalfWidth && screen.bottom() - point.y() <= kDepth;
    case ShelfEdge::left:
        return alongY < kHalfWidth && point.x() - screen.left() <= kDepth;
    case ShelfEdge::right:
        return alongY < kHalfWidth && screen.right() - point.x() <= kDepth;
    }
    return false;
}

int ShelfHover::delayMilliseconds(double seconds)
{
    // std::clamp would pass a NaN through, and rounding that has no defined result. Otherwise 0.35
    // gives 350, 0 gives 100 and 5 gives 2000.
    if (std::isnan(seconds))
        seconds = kMinDelay;
    return int(std::lround(std::clamp(seconds, kMinDelay, kMaxDelay) * 1000));
}

void ShelfHover::moved(QPoint position)
{
    const Conditions conditions = m_deps.conditions();
    if (!active(conditions)) {
        reset();
        return;
    }
    const std::optional<QRect> screen = m_deps.screenAt(position);
    // Off every screen nothing changes: a pending delay runs on and fired() decides.
    if (!screen)
        return;
    if (!inHotZone(*screen, conditions.edge, position)) {
        reset();
        return;
    }
    if (m_inside)
        return; // the delay runs from the moment the pointer came in
    // Set before the panel check, so a pointer already resting here when the panel closes does not
    // count as a new entry.
    m_inside = true;
    if (conditions.panelVisible)
        return;
    m_timer->start(delayMilliseconds(conditions.delaySeconds), [this] { fired(); });
}

void ShelfHover::cancel()
{
    m_timer->cancel();
}

void ShelfHover::reset()
{
    m_timer->cancel();
    m_inside = false;
}

// Leaves m_inside set whether or not the shelf opens, so a pointer that stays in the zone gets one
// attempt per entry.
void ShelfHover::fired()
{
    const Conditions conditions = m_deps.conditions();
    if (!m_inside || conditions.panelVisible || !conditions.shelfEnabled)
        return;
    const QPoint position = m_deps.pointer();
    const std::optional<QRect> screen = m_deps.screenAt(position);
    if (screen && inHotZone(*screen, conditions.edge, position))
        m_deps.open();
}

} // namespace ondrel
