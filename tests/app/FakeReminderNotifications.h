#pragma once

#include "Notifications.h"
#include "reminders/ReminderNotifications.h"
#include "util/SignalWait.h"

#include <QObject>

#include <optional>

namespace ondrel::test {

// Holds the fake's calls until opened.
class ReminderGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Pending reminder notifications in memory. The answers, failures and holds are set by the test;
// every call is written down.
struct FakeReminderNotifications : ReminderNotifications {
    bool granted = true;
    std::optional<QString> authorizeFailure;
    std::optional<QString> addFailure;
    bool holdAdds = false;    // add waits for the gate
    bool holdPending = false; // pending waits for the gate, then answers with what is pending then
    ReminderGate gate;

    QStringList pendingIds;
    QList<ReminderNotice> added;
    QStringList removed;
    int authorizations = 0;

    void open()
    {
        holdAdds = false;
        holdPending = false;
        emit gate.opened();
    }

    QCoro::Task<bool> authorize() override
    {
        ++authorizations;
        if (authorizeFailure)
            throw platform::NotificationError(*authorizeFailure);
        co_return granted;
    }
    QCoro::Task<void> add(ReminderNotice notice) override
    {
        if (holdAdds) {
            SignalWait opened(&gate, &ReminderGate::opened);
            co_await opened;
        }
        if (addFailure)
            throw platform::NotificationError(*addFailure);
        pendingIds.removeAll(notice.identifier);
        pendingIds.append(notice.identifier);
        added.append(std::move(notice));
    }
    void remove(const QStringList &identifiers) override
    {
        for (const QString &identifier : identifiers) {
            pendingIds.removeAll(identifier);
            removed.append(identifier);
        }
    }
    QCoro::Task<QStringList> pending() override
    {
        if (holdPending) {
            SignalWait opened(&gate, &ReminderGate::opened);
            co_await opened;
        }
        QStringList identifiers = pendingIds; // never co_return a member: it could be moved from
        co_return identifiers;
    }
};

} // namespace ondrel::test
