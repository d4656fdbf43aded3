/*
 * Words the age of a time and provides one shared minute tick on which listeners can word it
 * again. The limits are tried from short to long, so each branch relies on the earlier ones having
 * returned.
 */
#include "RelativeTime.h"

#include <QTimer>

#include <cmath>

namespace ondrel {

QString relativeTime(Date created, Date now)
{
    const double elapsed = now.secondsSince(created);
    // Also keeps infinities and NaN away from the conversion to qint64 below, which is undefined
    // for them.
    if (!std::isfinite(elapsed) || elapsed < 60)
        return QStringLiteral("now");
    constexpr double minute = 60, hour = 3600, day = 86400;
    const auto count = [elapsed](double unit) { return QString::number(qint64(std::floor(elapsed / unit))); };
    if (elapsed < hour)
        return count(minute) + QStringLiteral(" min ago");
    if (elapsed < day)
        return count(hour) + QStringLiteral(" hr ago");
    if (elapsed < 2 * day)
        return QStringLiteral("yesterday");
    if (elapsed < 7 * day)
        return count(day) + QStringLiteral(" days ago");
    if (elapsed < 30 * day)
        return count(7 * day) + QStringLiteral(" wk ago");
    // 364 days give 364 / 30, rounded down to 12.
    if (elapsed < 365 * day)
        return count(30 * day) + QStringLiteral(" mo ago");
    return count(365 * day) + QStringLiteral(" yr ago");
}

RelativeTimeTicker &RelativeTimeTicker::shared()
{
    // Lives for the whole run; never destroyed, so no card outlives it.
    static RelativeTimeTicker *ticker = new RelativeTimeTicker;
    return *ticker;
}

RelativeTimeTicker::RelativeTimeTicker() : m_timer(new QTimer(this))
{
    m_timer->setInterval(kIntervalMs);
    // Accurate to about a second, which is enough for texts that count minutes.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &RelativeTimeTicker::ticked);
    m_timer->start();
}

} // namespace ondrel
