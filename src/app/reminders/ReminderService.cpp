#include "ReminderService.h"

#include "Notifications.h"
#include "ReminderScheduler.h"
#include "TimedReminderNotifications.h"
#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QPointer>
#include <QTimer>

namespace ondrel {

namespace {

std::function<const Clip *(const QUuid &)> lookup(const ClipStore &store)
{
    return [&store](const QUuid &id) { return store.clip(id); };
}

} // namespace

ReminderService::ReminderService(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

ReminderService::~ReminderService() = default;

ReminderScheduler &ReminderService::reminderScheduler()
{
    if (!m_scheduler) {
        m_scheduler = std::make_unique<ReminderScheduler>(
            m_deps.store.clips(), std::make_shared<TimedReminderNotifications>(m_deps.notifications, m_deps.stateFile));
        const QPointer<ClipStore> store(&m_deps.store);
        m_scheduler->onStatus = [store](const QString &text) {
            if (store)
                store->setToast(text);
        };
        m_scheduler->onError = [store](const QString &text) {
            if (store)
                store->setError(text);
        };
    }
    return *m_scheduler;
}

bool ReminderService::canRemindOnReturn(const Clip &clip) const
{
    // Desktop-file ids often have no dot ("firefox"): an identity that names an installed
    // desktop entry is enough, while the identities the model never reminds about stay out.
    if (!ClipLogic::supportsSourceReminder(clip.sourceBundleID, ClipLogic::SourceIdentity::desktopEntry) || !m_deps.workspace)
        return false;
    return m_deps.workspace->installedApplicationPath(clip.sourceBundleID).has_value();
}

void ReminderService::schedule(const Clip &clip, std::optional<Date> date, bool onReturn)
{
    ClipStore &store = m_deps.store;
    if (onReturn && !canRemindOnReturn(clip)) {
        store.setToast(QStringLiteral("App reminders need a clip copied from an installed app"));
        return;
    }
    // `clip` may be the store's own record, which the update below replaces and frees: only the
    // id, copied first, is used after it.
    const QUuid id = clip.id;
    const EditResult result = store.update(id, [&](Clip &current) {
        current.reminder = date;
        current.remindOnReturn = onReturn;
    });
    if (result.status == EditStatus::notFound) {
        store.setError(QStringLiteral("This clip was deleted, so no reminder was set."));
        return;
    }
    if (result.status == EditStatus::refused) {
        if (store.needsRecovery())
            store.setError(QStringLiteral("Recover your library in Settings first."));
        return;
    }
    if (const Clip *stored = store.clip(id))
        scheduleNotice(*stored);
}

void ReminderService::startPeriodicChecks(std::function<void()> check)
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.checkIntervalMs);
    connect(m_timer, &QTimer::timeout, this, std::move(check));
    m_timer->start();
}

void ReminderService::reconcile(const ClipList &clips, const LibraryChange &change)
{
    ReminderScheduler &scheduler = reminderScheduler();
    if (change.reset) {
        scheduler.reconcile(clips);
        return;
    }
    if (change.inserted.isEmpty() && change.removed.isEmpty() && change.updated.isEmpty())
        return;
    scheduler.reconcile(change.inserted + change.removed + change.updated, lookup(m_deps.store));
}

void ReminderService::scheduleNotice(const Clip &clip)
{
    // The scheduler only takes a reminder it has reconciled: the clip's is, as the library
    // holds it now.
    ReminderScheduler &scheduler = reminderScheduler();
    scheduler.reconcile({clip.id}, lookup(m_deps.store));
    scheduler.schedule(clip);
}

void ReminderService::checkDue()
{
    ClipStore &store = m_deps.store;
    // A library that needs recovery cannot take the clearing: its reminders wait for it.
    if (store.needsRecovery())
        return;
    // The clips as they are now; the updates below publish new lists.
    const ClipList clips = store.clips();
    for (const Clip &clip : clips) {
        if (!clip.reminder || *clip.reminder > Clock::now())
            continue;
        store.setToast(kDuePrefix + clip.title);
        store.update(clip.id, [](Clip &c) {
            c.reminder.reset();
            c.remindOnReturn = false;
        });
    }
}

void ReminderService::returned(const platform::RunningApplication &application)
{
    ClipStore &store = m_deps.store;
    if (application.identifier.isEmpty() || store.needsRecovery())
        return;
    const ClipList clips = store.clips();
    const QString title = kReturnTitlePrefix + (application.name.isEmpty() ? QStringLiteral("your app") : application.name);
    for (const Clip &clip : clips) {
        if (!clip.remindOnReturn || clip.sourceBundleID != application.identifier)
            continue;
        store.setToast(kReturnPrefix + clip.title);
        store.update(clip.id, [](Clip &c) {
            c.remindOnReturn = false;
            c.reminder.reset();
        });
        if (platform::Notifications *notifications = m_deps.notifications)
            notifications->post({kReturnRequestPrefix + uuidText(clip.id) + QLatin1Char('-') + uuidText(newUuid()), title,
                                 ReminderScheduler::noticeBody(clip)});
    }
}

} // namespace ondrel
