/*
 * Talks to the notification service over D-Bus without blocking: the authorisation check awaits
 * replies from the bus daemon, while posting sends its call and leaves the reply to a watcher. The
 * id in each reply is kept under the notification's identifier and sent with the next post for it.
 * Errors during the check reach the awaiting caller as exceptions; a post that fails is dropped
 * silently.
 */
#include "DBusNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <qcoro/qcorodbuspendingcall.h>

namespace ondrel::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
constexpr int callTimeoutMs = 5000;

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject *parent) : Notifications(parent), m_bus(std::move(bus))
{
}

QString DBusNotifications::escapedBody(const QString &text) { return text.toHtmlEscaped(); }

QCoro::Task<bool> DBusNotifications::isAuthorised()
{
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"));
    hasOwner << service;
    QDBusPendingCall asking = m_bus.asyncCall(hasOwner, callTimeoutMs);
    const QDBusMessage owned = co_await asking;
    if (owned.type() == QDBusMessage::ErrorMessage)
        throw NotificationError(owned.errorMessage());
    if (!owned.arguments().isEmpty() && owned.arguments().constFirst().toBool())
        co_return true;
    // Having no owner now does not settle the question: the bus may be able to start the service
    // on demand, so the names it can activate are asked for next.
    QDBusPendingCall listing = m_bus.asyncCall(
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("ListActivatableNames")),
        callTimeoutMs);
    const QDBusMessage activatable = co_await listing;
    if (activatable.type() == QDBusMessage::ErrorMessage)
        throw NotificationError(activatable.errorMessage());
    co_return !activatable.arguments().isEmpty() && activatable.arguments().constFirst().toStringList().contains(service);
}

QCoro::Task<bool> DBusNotifications::requestAuthorisation()
{
    QCoro::Task<bool> asking = isAuthorised();
    const bool authorised = co_await asking;
    co_return authorised;
}

void DBusNotifications::post(const Notification &notification)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    // The service expects this hint as a byte, hence uchar; a plain int would travel as a
    // different D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // The order and types must match the Notify signature. An id of 0 replaces nothing, and -1
    // leaves the display time to the service.
    call << QStringLiteral("Ondrel") << m_shownIds.value(notification.identifier, 0u) << QString()
         << notification.title << escapedBody(notification.body) << QStringList() << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    const QString identifier = notification.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // An empty identifier is not stored, so notifications without one go out with id 0 and do
        // not replace each other.
        if (!reply.isError() && !identifier.isEmpty())
            m_shownIds.insert(identifier, reply.value());
        w->deleteLater();
    });
}

} // namespace ondrel::platform
