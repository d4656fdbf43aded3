#include "TestRegistry.h"

#include "linux/DBusNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace ondrel::platform;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// A notification server on the test's private session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    uint nextId = 41;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, summary, body, hints, timeout});
        return replacesId != 0 ? replacesId : ++nextId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

} // namespace

class TestDBusNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the session bus the test session starts");
    }

    void notifyReachesTheServer()
    {
        // The server has a connection of its own, so calls go through the bus daemon.
        QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server");
        QVERIFY(serverBus.isConnected());
        NotificationServer server;
        QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(serviceName));

        DBusNotifications notifications;
        QVERIFY(QCoro::waitFor(notifications.isAuthorised()));
        QVERIFY(QCoro::waitFor(notifications.requestAuthorisation()));

        notifications.post({"ondrel-capture", "Clip saved", "Added to <your> Ondrel & library."});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
        const NotificationServer::Call first = server.calls.constFirst();
        QCOMPARE(first.appName, QStringLiteral("Ondrel"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.summary, QStringLiteral("Clip saved"));
        QCOMPARE(first.body, QStringLiteral("Added to &lt;your&gt; Ondrel &amp; library."));
        QCOMPARE(first.hints.value("suppress-sound").toBool(), true);

        // The same identifier replaces the notification shown before; another does not. The
        // server answered the first call before it hears a later one, so once the answer to a
        // later call on the same connection is in, the reply carrying the id has been handled.
        QDBusPendingCallWatcher marker(QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"))));
        QSignalSpy answered(&marker, &QDBusPendingCallWatcher::finished);
        QVERIFY(answered.wait(10000));
        QVERIFY(!marker.isError());
        notifications.post({"ondrel-capture", "Clip saved", "again"});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, 10000);
        QCOMPARE(server.calls[1].replacesId, 42u);
        notifications.post({"reminder-1", "Reminder", "x"});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 3, 10000);
        QCOMPARE(server.calls[2].replacesId, 0u);

        // Without the service on the bus, notifications are not authorised.
        QVERIFY(serverBus.unregisterService(serviceName));
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName), 5000);
        QVERIFY(!QCoro::waitFor(notifications.isAuthorised()));
        QDBusConnection::disconnectFromBus("notification-server");
    }

    void disconnectedBusIsNotAuthorised()
    {
        DBusNotifications notifications(QDBusConnection(QStringLiteral("never-connected")));
        QVERIFY(!QCoro::waitFor(notifications.isAuthorised()));
        notifications.post({"x", "y", "z"}); // nothing to send to; no crash
    }
};

ONDREL_TEST(TestDBusNotifications)
#include "TestDBusNotifications.moc"
