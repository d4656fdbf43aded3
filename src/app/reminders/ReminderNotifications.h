#pragma once

#include "util/Date.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace ondrel {

// One timed reminder notification to hand to the desktop.
struct ReminderNotice {
    QString identifier;
    QString title;
    QString body; // plain text
    Date date;    // when it is due

    friend bool operator==(const ReminderNotice &, const ReminderNotice &) = default;
};

// Where the reminder scheduler keeps its pending notifications. Everything runs on the main
// thread. `authorize` and `add` may fail with an `Error`; `remove` and `pending` never fail.
class ReminderNotifications {
public:
    virtual ~ReminderNotifications() = default;

    // Whether the user may be alerted; asks when the desktop has a way to ask.
    virtual QCoro::Task<bool> authorize() = 0;
    // Adds one pending notification, shown at its date (at least a second from now).
    virtual QCoro::Task<void> add(ReminderNotice notice) = 0;
    // Withdraws the pending notifications with these identifiers; unknown ones are ignored.
    // Notifications already shown stay shown.
    virtual void remove(const QStringList &identifiers) = 0;
    // The identifiers of every pending notification.
    virtual QCoro::Task<QStringList> pending() = 0;
};

} // namespace ondrel
