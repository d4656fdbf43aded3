#pragma once

#include "Notifications.h"
#include "Workspace.h"
#include "model/ClipList.h"
#include "model/Models.h"
#include "util/Date.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ondrel {

class ClipStore;
class ReminderScheduler;

// The clips' reminders: setting a clip's reminder, the scheduler following the library, the
// periodic check of due dates and the reminders for when the application a clip came from is
// active again. Everything runs on the main thread.
class ReminderService : public QObject {
    Q_OBJECT
public:
    static inline const QString kDuePrefix = QStringLiteral("Reminder: ");
    static inline const QString kReturnPrefix = QStringLiteral("Remember: ");
    static inline const QString kReturnTitlePrefix = QStringLiteral("Back in ");
    static inline const QString kReturnRequestPrefix = QStringLiteral("ondrel-return-");

    struct Deps {
        ClipStore &store;
        platform::Workspace *workspace = nullptr;
        // The desktop's notifications (none in some tests).
        platform::Notifications *notifications = nullptr;
        // Where notifications still pending are kept across runs; empty: they end with the
        // process.
        QString stateFile;
        // The period of the check of dated reminders.
        int checkIntervalMs = 20'000;
    };

    explicit ReminderService(Deps deps, QObject *parent = nullptr);
    ~ReminderService() override;

    platform::Notifications *notifications() const { return m_deps.notifications; }
    // The one scheduler, made on first use from the library as it is then; its status and
    // failure lines go to the store's toast and error.
    ReminderScheduler &reminderScheduler();

    // Whether the clip can get a reminder for when its source application is next activated.
    bool canRemindOnReturn(const Clip &clip) const;
    // Sets or clears (none) the clip's dated reminder and its return reminder.
    void schedule(const Clip &clip, std::optional<Date> date, bool onReturn);

    // The scheduler follows a published library (its clips in library order) and what changed in
    // it: after a reset every clip is looked at, otherwise only the clips the change names.
    void reconcile(const ClipList &clips, const LibraryChange &change);
    // Every clip whose due date has come, in library order: a toast naming it, and both reminder
    // fields cleared. A date that passed while Ondrel was not running is due at the first check.
    // Nothing is due while the library needs recovery (the fields could not be cleared).
    void checkDue();
    // The application became active: every clip copied from it that asked to be reminded on
    // return, in library order, gets a toast, its reminder fields cleared, and a notification at
    // once (nothing while the library needs recovery).
    void returned(const platform::RunningApplication &application);
    // Runs `check` every period from now on; the first check comes one period after.
    void startPeriodicChecks(std::function<void()> check);

private:
    // The clip, just saved with its new reminder fields, gets its notification scheduled.
    void scheduleNotice(const Clip &clip);

    Deps m_deps;
    std::unique_ptr<ReminderScheduler> m_scheduler;
    QTimer *m_timer = nullptr;
};

} // namespace ondrel
