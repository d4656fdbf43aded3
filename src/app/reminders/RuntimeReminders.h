#pragma once

#include "Workspace.h"
#include "model/ClipList.h"
#include "model/Models.h"

#include <QString>

namespace ondrel {

class AppRuntime;

// The runtime's reminder steps: the scheduler following the library, setting a clip's
// reminder, the periodic check of due dates and the reminders for when the application a clip
// came from is active again. Everything runs on the main thread.
namespace RuntimeReminders {

inline const QString kDuePrefix = QStringLiteral("Reminder: ");
inline const QString kReturnPrefix = QStringLiteral("Remember: ");
inline const QString kReturnTitlePrefix = QStringLiteral("Back in ");
inline const QString kReturnRequestPrefix = QStringLiteral("ondrel-return-");

// The scheduler follows a published library (its clips in library order) and what changed in
// it: after a reset every clip is looked at, otherwise only the clips the change names.
void reconcile(AppRuntime &runtime, const ClipList &clips, const LibraryChange &change);
// The clip, just saved with its new reminder fields, gets its notification scheduled.
void schedule(AppRuntime &runtime, const Clip &clip);
// Every clip whose due date has come, in library order: a toast naming it, and both reminder
// fields cleared. A date that passed while Ondrel was not running is due at the first check.
// Nothing is due while the library needs recovery (the fields could not be cleared).
void checkDue(AppRuntime &runtime);
// The application became active: every clip copied from it that asked to be reminded on return,
// in library order, gets a toast, its reminder fields cleared, and a notification at once
// (nothing while the library needs recovery).
void returned(AppRuntime &runtime, const platform::RunningApplication &application);

} // namespace RuntimeReminders

} // namespace ondrel
