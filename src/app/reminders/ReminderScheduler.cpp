/*
 * Keeps a record of which reminder each clip asks for and turns every difference from that record
 * into withdrawn or newly added notifications. Both `reconcile` overloads update `m_desired` first
 * and then pass the differences to `withdrawChanged`, while `schedule` accepts only a clip whose
 * intent is already recorded there. Each scheduling stores a fresh token in `m_generations` and
 * continues in a coroutine started from the event loop. After a wait that coroutine compares token
 * and intent with the two maps again, so a newer scheduling or an edit made meanwhile overrules
 * it.
 */
#include "ReminderScheduler.h"

#include "logic/ClipLogic.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QSet>
#include <QTimer>

#include <exception>

namespace ondrel {

namespace {

// Rethrows the stored exception because its type can only be told apart in a catch clause. An
// exception of an unknown type gives an empty string, leaving the caller's message with its fixed
// opening alone.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QString();
}

} // namespace

std::optional<ReminderScheduler::Intent> ReminderScheduler::Intent::of(const Clip &clip)
{
    if (!clip.reminder && !clip.remindOnReturn)
        return std::nullopt;
    return Intent{clip.reminder, clip.remindOnReturn, clip.title};
}

// `notifications` must not be null, since it is used without a check. Tokens start out empty, so
// requests left pending by an earlier run stay untouched until their clip changes or is scheduled.
ReminderScheduler::ReminderScheduler(const ClipList &clips, std::shared_ptr<ReminderNotifications> notifications,
                                     QObject *parent)
    : QObject(parent), m_desired(intents(clips)), m_notifications(std::move(notifications))
{
}

// Pending notifications stay with the backend; work not started yet finds the scheduler gone.
ReminderScheduler::~ReminderScheduler() = default;

ReminderScheduler::Intents ReminderScheduler::intents(const ClipList &clips)
{
    Intents result;
    for (const Clip &clip : clips) {
        if (std::optional<Intent> intent = Intent::of(clip))
            result.insert(clip.id, std::move(*intent));
    }
    return result;
}

QString ReminderScheduler::requestIdentifier(const QUuid &clip, const QUuid &token)
{
    // `runCleanUp` finds all requests of a clip by the part before the token, so both places must
    // build it alike.
    return kRequestPrefix + uuidText(clip) + QLatin1Char('-') + uuidText(token);
}

QString ReminderScheduler::noticeBody(const Clip &clip)
{
    if (ClipLogic::sensitive(clip.title) || ClipLogic::sensitive(clip.text))
        return kPrivateBody;
    return clip.title;
}

std::optional<QUuid> ReminderScheduler::generation(const QUuid &clip) const
{
    // There is no token before the first scheduling, nor after `invalidate` until the next one.
    const auto it = m_generations.constFind(clip);
    if (it == m_generations.constEnd())
        return std::nullopt;
    return *it;
}

void ReminderScheduler::reconcile(const ClipList &clips)
{
    Intents next = intents(clips);
    // The new intents must be in place before anything is withdrawn: `withdrawChanged` and
    // `schedule` both read `m_desired` as the current state.
    Intents previous = std::exchange(m_desired, std::move(next));
    const Intents &now = m_desired;

    QSet<QUuid> changed;
    // This pass finds intents that vanished or differ; the next one adds those that are new.
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        const auto found = now.constFind(it.key());
        if (found == now.constEnd() || !(*found == it.value()))
            changed.insert(it.key());
    }
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!previous.contains(it.key()))
            changed.insert(it.key());
    }
    if (changed.isEmpty())
        return;
    const QSet<QUuid> retitled = withdrawChanged(changed, previous);
    if (retitled.isEmpty())
        return;
    // The set holds only identifiers, and `schedule` needs the whole clip for the notice, so the
    // list is walked again.
    for (const Clip &clip : clips) {
        if (retitled.contains(clip.id))
            schedule(clip);
    }
}

void ReminderScheduler::reconcile(const QList<QUuid> &ids, const std::function<const Clip *(const QUuid &)> &clipOf)
{
    // An identifier named twice finds its intent reconciled the second time.
    QSet<QUuid> changed;
    Intents previous;
    for (const QUuid &id : ids) {
        const Clip *clip = clipOf(id);
        // A clip that is gone counts as one without an intent, so its entry is dropped below.
        const std::optional<Intent> next = clip ? Intent::of(*clip) : std::nullopt;
        const auto found = m_desired.constFind(id);
        const bool had = found != m_desired.constEnd();
        if (!had && !next)
            continue;
        if (had && next && *found == *next)
            continue;
        // The old intent is copied out before the insert or remove below alters the entry `found`
        // points to. The first copy is kept if an identifier comes up again.
        if (had && !previous.contains(id))
            previous.insert(id, *found);
        if (next)
            m_desired.insert(id, *next);
        else
            m_desired.remove(id);
        changed.insert(id);
    }
    if (changed.isEmpty())
        return;
    for (const QUuid &id : withdrawChanged(changed, previous)) {
        if (const Clip *clip = clipOf(id))
            schedule(*clip);
    }
}

QSet<QUuid> ReminderScheduler::withdrawChanged(const QSet<QUuid> &changed, const Intents &previous)
{
    // A title change of a reminder still ahead is the one change that schedules again.
    const Date moment = Clock::now();
    QSet<QUuid> retitled;
    for (const QUuid &id : changed) {
        // The request of a known token goes at once; the queued clean-up finds those whose token
        // this run no longer knows.
        invalidate(id);
        cleanPreviousRequests(id);
        const auto before = previous.constFind(id);
        const auto after = m_desired.constFind(id);
        if (before == previous.constEnd() || after == m_desired.constEnd())
            continue;
        // Renaming a clip due in 10 minutes qualifies. Moving its date from 10 to 20 minutes ahead
        // does not: the old request is only withdrawn, and a new one needs a call to `schedule`.
        if (before->date == after->date && after->date && *after->date > moment && before->title != after->title)
            retitled.insert(id);
    }
    return retitled;
}

bool ReminderScheduler::schedule(const Clip &clip)
{
    const std::optional<Intent> intent = Intent::of(clip);
    if (!intent)
        return false;
    const auto wanted = m_desired.constFind(clip.id);
    if (wanted == m_desired.constEnd() || !(*wanted == *intent))
        return false;
    // Must come before the new token is stored, because it erases whatever token the clip has.
    invalidate(clip.id);
    const QUuid token = newUuid();
    m_generations.insert(clip.id, token);
    const QString request = requestIdentifier(clip.id, token);
    cleanPreviousRequests(clip.id);
    // The clip is captured by value as the caller's reference may be dead by then. With `this` as
    // context, the timer does not fire once the scheduler is destroyed. The returned task can be
    // dropped, since a QCoro coroutine starts at once and keeps running without it.
    QTimer::singleShot(0, this, [this, clip, token, intent = *intent, request] {
        const QPointer<ReminderScheduler> self(this);
        runScheduling(self, clip, token, intent, request);
    });
    return true;
}

QCoro::Task<void> ReminderScheduler::runScheduling(QPointer<ReminderScheduler> self, Clip clip, QUuid token,
                                                   Intent intent, QString request)
{
    if (!self || !self->current(clip.id, token, intent))
        co_return;
    // A share of the backend is held so that a request can still be withdrawn if the scheduler is
    // destroyed during a wait.
    const std::shared_ptr<ReminderNotifications> notifications = self->m_notifications;
    const auto stillCurrent = [&] { return self && self->current(clip.id, token, intent); };

    bool granted = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> asking = notifications->authorize();
        granted = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Unknown identifiers are ignored, so this is fine even though nothing was added yet. A
        // superseded scheduling reports no error.
        notifications->remove({request});
        if (stillCurrent())
            self->error(kScheduleFailed + describe(failure));
        co_return;
    }
    if (!stillCurrent())
        co_return;
    // Nothing is added without permission, but the clip keeps its due date, so the periodic check
    // can still show it.
    if (!granted) {
        self->status(kNotificationsOff);
        co_return;
    }
    if (!intent.date) {
        // A return-only reminder: the runtime posts its notice when the application comes back.
        self->status(kReminderSet);
        co_return;
    }

    // Built before the wait: no temporary lives across it.
    ReminderNotice notice{request, kNoticeTitle, noticeBody(clip), *intent.date};
    try {
        QCoro::Task<void> adding = notifications->add(std::move(notice));
        co_await adding;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The backend may have registered the request before it failed.
        notifications->remove({request});
        if (stillCurrent())
            self->error(kScheduleFailed + describe(failure));
        co_return;
    }
    if (stillCurrent())
        self->status(kReminderSet);
    else
        notifications->remove({request}); // went stale while it was being added
}

bool ReminderScheduler::current(const QUuid &clip, const QUuid &token, const Intent &intent) const
{
    // A missing token means the scheduling was invalidated; a different one means a later
    // scheduling replaced it.
    const auto generation = m_generations.constFind(clip);
    if (generation == m_generations.constEnd() || *generation != token)
        return false;
    const auto wanted = m_desired.constFind(clip);
    return wanted != m_desired.constEnd() && *wanted == intent;
}

void ReminderScheduler::invalidate(const QUuid &clip)
{
    if (const auto it = m_generations.find(clip); it != m_generations.end()) {
        // Copied because erasing the entry destroys it, and the identifier is still to be built
        // from it.
        const QUuid token = *it;
        m_generations.erase(it);
        m_notifications->remove({requestIdentifier(clip, token)});
    }
    m_notifications->remove({uuidText(clip)});
}

void ReminderScheduler::cleanPreviousRequests(const QUuid &clip)
{
    QTimer::singleShot(0, this, [this, clip] {
        const QPointer<ReminderScheduler> self(this);
        runCleanUp(self, clip);
    });
}

QCoro::Task<void> ReminderScheduler::runCleanUp(QPointer<ReminderScheduler> self, QUuid clip)
{
    if (!self)
        co_return;
    const std::shared_ptr<ReminderNotifications> notifications = self->m_notifications;
    QCoro::Task<QStringList> listing = notifications->pending();
    const QStringList pending = co_await listing;
    if (!self)
        co_return;
    // The clip's latest scheduling is read now, after the wait: its request may be on its way.
    QString spared;
    if (const std::optional<QUuid> token = self->generation(clip))
        spared = requestIdentifier(clip, *token);
    const QString bare = uuidText(clip);
    const QString prefix = kRequestPrefix + bare + QLatin1Char('-');
    QStringList stale;
    for (const QString &identifier : pending) {
        // With requests for tokens T1 and T2 pending and T2 the latest, only T1 is withdrawn. If
        // the clip has no token, all its requests go.
        if ((identifier == bare || identifier.startsWith(prefix)) && identifier != spared)
            stale.append(identifier);
    }
    if (!stale.isEmpty())
        notifications->remove(stale);
}

void ReminderScheduler::status(const QString &text) const
{
    if (onStatus)
        onStatus(text);
}

void ReminderScheduler::error(const QString &text) const
{
    if (onError)
        onError(text);
}

} // namespace ondrel
