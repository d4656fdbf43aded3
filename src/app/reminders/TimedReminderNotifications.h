#pragma once

#include "ReminderNotifications.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <exception>

#include <optional>

class QTimer;

namespace ondrel {

namespace platform {
class Notifications;
}

// Reminder notifications for a desktop that can only show a notification at once: each pending
// notification is a timer in this process that shows it through the desktop's notification
// service when it runs out.
//
// With a state file, the pending notifications outlive the process: the list is written to
// that file (off the main thread, one write after the other) whenever a notification is
// added, withdrawn or shown, and read back when the next run makes this object, which arms
// them again. One that fell due meanwhile is shown at once; it is shown once, since showing it
// takes it off the list. Without a state file pending notifications end with the process.
//
// Authorised means the notification service is there to show them. A timer runs out at the
// due date, at least a second after it was added. Far-off dates are approached in steps of at
// most `kLongestWaitMs`, reading the clock again at each step, so a wait never overflows and a
// suspended computer is late by at most one step.
class TimedReminderNotifications final : public QObject, public ReminderNotifications {
    Q_OBJECT
public:
    static constexpr qint64 kShortestWaitMs = 1'000;
    static constexpr qint64 kLongestWaitMs = 60'000;

    // `notifications` outlives this object. `stateFile`: where pending notifications are kept
    // across runs (see PendingReminderFile); empty: nowhere. `longestWaitMs` is the step for
    // far-off dates.
    explicit TimedReminderNotifications(platform::Notifications *notifications, QString stateFile = {},
                                        qint64 longestWaitMs = kLongestWaitMs, QObject *parent = nullptr);
    ~TimedReminderNotifications() override;

    QCoro::Task<bool> authorize() override;
    QCoro::Task<void> add(ReminderNotice notice) override;
    void remove(const QStringList &identifiers) override;
    QCoro::Task<QStringList> pending() override;

    // The notice that is armed under this identifier (tests).
    std::optional<ReminderNotice> armed(const QString &identifier) const;
    // How long until the armed timer of this identifier runs out, in ms (tests); -1 when none.
    int remainingMs(const QString &identifier) const;
    // How many steps towards far-off dates were taken so far (tests).
    int stepsTaken() const { return m_stepsTaken; }

private:
    struct Armed {
        ReminderNotice notice;
        Date due; // the notice's date, or a second after it was added when that is later
        QTimer *timer = nullptr;
        bool stepping = false; // the timer runs out before the date
    };
    void insert(ReminderNotice notice, Date due);
    void arm(const QString &identifier);
    void ranOut(const QString &identifier);
    void restore();
    // Writes the pending list to the state file after any write still running; the outcome
    // is the write's error, or none. Nothing to write without a state file.
    QFuture<std::exception_ptr> save();
    // The same for callers that cannot wait: a failure is only logged.
    void saveLater();

    QPointer<platform::Notifications> m_notifications;
    qint64 m_longestWaitMs;
    QHash<QString, Armed> m_armed;
    QStringList m_order; // identifiers in the order they were added
    int m_stepsTaken = 0;
    QString m_stateFile;
    // One thread: the writes of the list land in the order they were asked for.
    QThreadPool m_writer;
};

} // namespace ondrel
