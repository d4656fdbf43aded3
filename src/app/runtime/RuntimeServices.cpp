/*
 * Passes the default reminder calls on to the runtime's reminder service; the bodies are here
 * because they need the full AppRuntime, which the header only forward-declares.
 */
#include "RuntimeServices.h"

#include "AppRuntime.h"
#include "reminders/ReminderService.h"

namespace ondrel {

void RuntimeServices::reconcileReminders(AppRuntime &runtime, const ClipList &clips, const LibraryChange &change)
{
    runtime.reminders().reconcile(clips, change);
}

void RuntimeServices::checkReminders(AppRuntime &runtime)
{
    runtime.reminders().checkDue();
}

void RuntimeServices::returnReminders(AppRuntime &runtime, const platform::RunningApplication &application)
{
    runtime.reminders().returned(application);
}

} // namespace ondrel
