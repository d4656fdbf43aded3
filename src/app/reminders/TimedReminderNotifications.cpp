/*
 * Keeps each pending notice in a hash entry with its own single-shot timer, and beside it a list
 * of identifiers holding the order in which they were added. A notice enters through add() or, at
 * construction, from the state file; both go through insert(), which arms the timer. When a timer
 * ends, ranOut() either takes the next step towards a far-off date or removes the entry and posts
 * the notification. Every change to the list after start-up writes a fresh copy of it on the
 * writer thread. The hash and the order list must name the same identifiers, so they change
 * together.
 */
#include "TimedReminderNotifications.h"

#include "Notifications.h"
#include "PendingReminderFile.h"
#include "clipboard/ErrorText.h"
#include "util/Clock.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

namespace {

// The exception must not be null. Rethrowing is the way to reach its type; anything not derived
// from std::exception gets the general text.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

} // namespace

// The step is held between 1 ms and the largest int because QTimer takes an int, and a step of 0
// would restart the timer in every turn of the event loop.
TimedReminderNotifications::TimedReminderNotifications(platform::Notifications *notifications, QString stateFile,
                                                       qint64 longestWaitMs, QObject *parent)
    : QObject(parent), m_notifications(notifications),
      m_longestWaitMs(std::clamp<qint64>(longestWaitMs, 1, std::numeric_limits<int>::max())),
      m_stateFile(std::move(stateFile))
{
    m_writer.setMaxThreadCount(1);
    restore();
}

// The writes still running finish first (the thread pool waits for them).
TimedReminderNotifications::~TimedReminderNotifications() = default;

// Nothing is saved here, since the file already holds this list. Timers fire only from the event
// loop, so even an overdue notice is posted after construction.
void TimedReminderNotifications::restore()
{
    if (m_stateFile.isEmpty())
        return;
    QList<ReminderNotice> notices;
    try {
        notices = PendingReminderFile::read(m_stateFile);
    } catch (const std::exception &e) {
        qWarning("ondrel: The pending reminders couldn’t be read and were set aside. %s", qPrintable(errorText(e)));
        return;
    }
    // Due at their own date: one that fell due while Ondrel was not running runs out at once.
    for (ReminderNotice &notice : notices) {
        // Copied first: as an argument beside the moved notice, the date might be read after the
        // move.
        const Date due = notice.date;
        insert(std::move(notice), due);
    }
}

// The list is copied on the calling thread, so the writer never touches the members. An error
// travels as the future's value, and null means success.
QFuture<std::exception_ptr> TimedReminderNotifications::save()
{
    if (m_stateFile.isEmpty())
        return QtFuture::makeReadyFuture(std::exception_ptr());
    QList<ReminderNotice> notices;
    notices.reserve(m_order.size());
    for (const QString &identifier : std::as_const(m_order))
        notices.append(m_armed.value(identifier).notice);
    return QtConcurrent::run(&m_writer, [path = m_stateFile, notices = std::move(notices)] {
        try {
            PendingReminderFile::write(path, notices);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
}

void TimedReminderNotifications::saveLater()
{
    save().then([](std::exception_ptr error) {
        if (error)
            qWarning("ondrel: The pending reminders couldn’t be saved. %s", qPrintable(describe(error)));
    });
}

QCoro::Task<bool> TimedReminderNotifications::authorize()
{
    // Only the service is touched after the wait, never this object.
    const QPointer<platform::Notifications> service = m_notifications;
    if (!service)
        co_return false;
    QCoro::Task<bool> asking = service->requestAuthorisation();
    const bool authorised = co_await asking;
    co_return authorised;
}

QCoro::Task<void> TimedReminderNotifications::add(ReminderNotice notice)
{
    const QString identifier = notice.identifier;
    // Shown at its date, but never sooner than a second from now.
    const Date due = std::max(notice.date, Clock::now().addingSeconds(kShortestWaitMs / 1000.0));
    // Kept to recognise this very notice after the wait, when the identifier may have run out or
    // been armed again with another one.
    const ReminderNotice added = notice;
    // Only the timer gets the raised date; the notice, and so the state file, keeps its own.
    insert(std::move(notice), due);
    // Added once it is in the state file too: a notification that would not come back after a
    // restart is not taken.
    QFuture<std::exception_ptr> saving = save();
    const QPointer<TimedReminderNotifications> self(this);
    const std::exception_ptr error = co_await saving;
    if (!error)
        co_return;
    if (self && self->armed(identifier) == added)
        self->remove({identifier});
    std::rethrow_exception(error);
}

// An identifier already pending keeps its timer and its place in the order; only the notice and
// date are replaced.
void TimedReminderNotifications::insert(ReminderNotice notice, Date due)
{
    const QString identifier = notice.identifier;
    auto it = m_armed.find(identifier);
    if (it == m_armed.end()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // Captures the identifier rather than an iterator, which later insertions into the hash
        // would invalidate.
        connect(timer, &QTimer::timeout, this, [this, identifier] { ranOut(identifier); });
        it = m_armed.insert(identifier, Armed{std::move(notice), due, timer});
        m_order.append(identifier);
    } else {
        it->notice = std::move(notice);
        it->due = due;
    }
    arm(identifier);
}

void TimedReminderNotifications::arm(const QString &identifier)
{
    const auto it = m_armed.find(identifier);
    if (it == m_armed.end())
        return;
    // Rounded up to whole milliseconds so the wait is not cut short. With the default step, 150 s
    // left becomes waits of 60 s, 60 s and about 30 s.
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
    // Deleted later because this runs inside the timer's own signal, and `identifier` lives in the
    // connected lambda.
    it->timer->deleteLater();
    m_armed.erase(it);
    m_order.removeOne(identifier);
    saveLater();
    if (m_notifications)
        m_notifications->post(platform::Notification{notice.identifier, notice.title, notice.body});
}

void TimedReminderNotifications::remove(const QStringList &identifiers)
{
    bool removed = false;
    for (const QString &identifier : identifiers) {
        const auto it = m_armed.find(identifier);
        if (it == m_armed.end())
            continue;
        // Stopped at once, since deletion comes later: still running, it could end a notice added
        // again under the same identifier.
        it->timer->stop();
        it->timer->deleteLater();
        m_armed.erase(it);
        m_order.removeOne(identifier);
        removed = true;
    }
    if (removed)
        saveLater();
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

// While a far-off date is approached in steps, this is the time to the end of the current step,
// not to the date.
int TimedReminderNotifications::remainingMs(const QString &identifier) const
{
    const auto it = m_armed.constFind(identifier);
    return it == m_armed.constEnd() ? -1 : it->timer->remainingTime();
}

} // namespace ondrel
