#include "TimedReminderNotifications.h"

#include "Notifications.h"
#include "util/Clock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

TimedReminderNotifications::TimedReminderNotifications(platform::Notifications *notifications, qint64 longestWaitMs,
                                                       QObject *parent)
    : QObject(parent), m_notifications(notifications),
      m_longestWaitMs(std::clamp<qint64>(longestWaitMs, 1, std::numeric_limits<int>::max()))
{
}

TimedReminderNotifications::~TimedReminderNotifications() = default;

QCoro::Task<bool> TimedReminderNotifications::authorize()
{
    // Only the service is touched after the wait, never this object.
    const QPointer<platform::Notifications> service = m_notifications;
    if (!service)
        co_return false;
    co_return co_await service->requestAuthorisation();
}

QCoro::Task<void> TimedReminderNotifications::add(ReminderNotice notice)
{
    const QString identifier = notice.identifier;
    // Shown at its date, but never sooner than a second from now.
    const Date due = std::max(notice.date, Clock::now().addingSeconds(kShortestWaitMs / 1000.0));
    auto it = m_armed.find(identifier);
    if (it == m_armed.end()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, identifier] { ranOut(identifier); });
        it = m_armed.insert(identifier, Armed{std::move(notice), due, timer});
        m_order.append(identifier);
    } else {
        it->notice = std::move(notice);
        it->due = due;
    }
    arm(identifier);
    co_return;
}

void TimedReminderNotifications::arm(const QString &identifier)
{
    const auto it = m_armed.find(identifier);
    if (it == m_armed.end())
        return;
    const double left = std::ceil(it->due.secondsSince(Clock::now()) * 1000.0);
    // A wait beyond the longest step is taken in steps; the last one runs out at the date.
    it->stepping = !(left <= double(m_longestWaitMs));
    it->timer->start(it->stepping ? int(m_longestWaitMs) : int(std::max(left, 0.0)));
}

void TimedReminderNotifications::ranOut(const QString &identifier)
{
    const auto it = m_armed.find(identifier);
    if (it == m_armed.end())
        return;
    if (it->stepping) {
        ++m_stepsTaken;
        arm(identifier);
        return;
    }
    const ReminderNotice notice = it->notice;
    it->timer->deleteLater();
    m_armed.erase(it);
    m_order.removeOne(identifier);
    if (m_notifications)
        m_notifications->post(platform::Notification{notice.identifier, notice.title, notice.body});
}

void TimedReminderNotifications::remove(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        const auto it = m_armed.find(identifier);
        if (it == m_armed.end())
            continue;
        it->timer->stop();
        it->timer->deleteLater();
        m_armed.erase(it);
        m_order.removeOne(identifier);
    }
}

QCoro::Task<QStringList> TimedReminderNotifications::pending()
{
    // A copy: a member named in co_return must not be moved from.
    QStringList identifiers = m_order;
    co_return identifiers;
}

std::optional<ReminderNotice> TimedReminderNotifications::armed(const QString &identifier) const
{
    const auto it = m_armed.constFind(identifier);
    if (it == m_armed.constEnd())
        return std::nullopt;
    return it->notice;
}

int TimedReminderNotifications::remainingMs(const QString &identifier) const
{
    const auto it = m_armed.constFind(identifier);
    return it == m_armed.constEnd() ? -1 : it->timer->remainingTime();
}

} // namespace ondrel
