/*
 * Connects the runtime's clip store with the reminder scheduler and carries out reminders that
 * have come due. Library changes and newly set reminders are passed on to the scheduler, while
 * `checkDue` and `returned` walk a copy of the clip list, show a toast and clear the reminder
 * fields. No state is kept here: store, scheduler and notifications all come from the runtime
 * passed in.
 */
#include "RuntimeReminders.h"

#include "Notifications.h"
#include "ReminderScheduler.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Uuid.h"

namespace ondrel::RuntimeReminders {

namespace {

std::function<const Clip *(const QUuid &)> lookup(const ClipStore &store)
{
    // The store is captured by reference, so the function must not outlive it; the scheduler uses
    // it only during the call.
    return [&store](const QUuid &id) { return store.clip(id); };
}

} // namespace

void reconcile(AppRuntime &runtime, const ClipList &clips, const LibraryChange &change)
{
    ReminderScheduler &scheduler = runtime.reminderScheduler();
    if (change.reset) {
        scheduler.reconcile(clips);
        return;
    }
    if (change.inserted.isEmpty() && change.removed.isEmpty() && change.updated.isEmpty())
        return;
    scheduler.reconcile(change.inserted + change.removed + change.updated, lookup(runtime.store()));
}

void schedule(AppRuntime &runtime, const Clip &clip)
{
    // The scheduler only takes a reminder it has reconciled: the clip's is, as the library
    // holds it now.
    ReminderScheduler &scheduler = runtime.reminderScheduler();
    // `schedule` refuses an intent that differs from the recorded one, and its answer is ignored
    // here. `clip` must therefore carry the same reminder fields and title as the stored clip.
    scheduler.reconcile({clip.id}, lookup(runtime.store()));
    scheduler.schedule(clip);
}

void checkDue(AppRuntime &runtime)
{
    ClipStore &store = runtime.store();
    // A library that needs recovery cannot take the clearing: its reminders wait for it.
    if (store.needsRecovery())
        return;
    // The clips as they are now; the updates below publish new lists.
    const ClipList clips = store.clips();
    for (const Clip &clip : clips) {
        // A reminder due at 09:00:00 is skipped at 08:59:59 and taken at 09:00:00 exactly.
        if (!clip.reminder || *clip.reminder > Clock::now())
            continue;
        store.setToast(kDuePrefix + clip.title);
        // Without this the same clip would be due again at every later check.
        store.update(clip.id, [](Clip &c) {
            c.reminder.reset();
            c.remindOnReturn = false;
        });
    }
}

void returned(AppRuntime &runtime, const platform::RunningApplication &application)
{
    ClipStore &store = runtime.store();
    // An empty identifier would otherwise match clips that have no source application recorded.
    if (application.identifier.isEmpty() || store.needsRecovery())
        return;
    const ClipList clips = store.clips();
    const QString title = kReturnTitlePrefix + (application.name.isEmpty() ? QStringLiteral("your app") : application.name);
    for (const Clip &clip : clips) {
        if (!clip.remindOnReturn || clip.sourceBundleID != application.identifier)
            continue;
        store.setToast(kReturnPrefix + clip.title);
        // Clearing the flag makes the reminder fire once, not at each activation; a due date still
        // ahead is dropped with it.
        store.update(clip.id, [](Clip &c) {
            c.remindOnReturn = false;
            c.reminder.reset();
        });
        if (platform::Notifications *notifications = runtime.notifications())
            notifications->post({kReturnRequestPrefix + uuidText(clip.id) + QLatin1Char('-') + uuidText(newUuid()), title,
                                 ReminderScheduler::noticeBody(clip)});
    }
}

} // namespace ondrel::RuntimeReminders
