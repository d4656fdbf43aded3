#pragma once

#include "Notifications.h"

#include <QDBusConnection>
#include <QHash>

namespace ondrel::platform {

// Notifications through the desktop's org.freedesktop.Notifications service on the session bus.
// There is no permission to ask for: notifications are authorised when the service is on the
// bus (running, or startable by the bus). Each notification goes out as a Notify call from the
// application "Ondrel", with its body XML-escaped, no sound, and the id of the previous
// notification with the same identifier to replace.
class DBusNotifications final : public Notifications {
    Q_OBJECT
public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    QCoro::Task<bool> isAuthorised() override;
    QCoro::Task<bool> requestAuthorisation() override;
    void post(const Notification &notification) override;

    static QString escapedBody(const QString &text);

private:
    QDBusConnection m_bus;
    QHash<QString, uint> m_shownIds; // identifier -> id the service gave
};

} // namespace ondrel::platform
