/*
 * Hands the three reminder steps to the reminder service of the runtime passed in, and keeps no
 * state of its own between calls.
 */
#include "RuntimeSteps.h"

#include "AppRuntime.h"
#include "reminders/ReminderService.h"

namespace ondrel {

void RuntimeSteps::reconcileReminders(AppRuntime &runtime, const ClipList &clips, const LibraryChange &change)
{
    runtime.reminders().reconcile(clips, change);
}

void RuntimeSteps::checkReminders(AppRuntime &runtime)
{
    runtime.reminders().checkDue();
}

void RuntimeSteps::returnReminders(AppRuntime &runtime, const platform::RunningApplication &application)
{
    runtime.reminders().returned(application);
}

} // namespace ondrel
