#include "TestRegistry.h"

#include "panel/window/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ondrel;

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A settings portal holding GNOME's animation switch; `older` ones only know Read.
class AnimationsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool enabled = true;
    // Records the calls in order, so the test can tell that a single ReadOne was enough and no
    // Read followed it.
    QStringList asked;
public slots:
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        asked.append(QStringLiteral("ReadOne ") + group + u' ' + key);
        return QDBusVariant(QVariant::fromValue(enabled));
    }
    QDBusVariant Read(const QString &group, const QString &key)
    {
        asked.append(QStringLiteral("Read ") + group + u' ' + key);
        // Read wraps the value in two variants where ReadOne uses one, so the reader has to unwrap
        // one layer more to reach the bool.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(enabled))));
    }
};

// Without a ReadOne slot, a call to it is answered with an error, which forces the reader to fall
// back to Read.
class OlderAnimationsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool enabled = true;
public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(enabled))));
    }
};

} // namespace

// Reduce motion follows GNOME's enable-animations through the settings portal, without
// blocking; animations stay on without an answer.
class TestReduceMotion : public QObject {
    Q_OBJECT

private slots:
    void fromThePortal_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<bool>("animations");
        QTest::addColumn<bool>("reduce");
        QTest::newRow("animations off") << "current" << false << true;
        QTest::newRow("animations on") << "current" << true << false;
        QTest::newRow("older portal, animations off") << "older" << false << true;
        QTest::newRow("older portal, animations on") << "older" << true << false;
        // With nobody to answer, the request ends in an error. That still has to count as settled,
        // with motion left on; the animations column has no effect here.
        QTest::newRow("no portal") << "none" << false << false;
    }
    void fromThePortal()
    {
        QFETCH(QString, portal);
        QFETCH(bool, animations);
        QFETCH(bool, reduce);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        if (bus.interface()->isServiceRegistered(kPortal))
            QSKIP("a settings portal runs on this bus");
        AnimationsPortal current;
        OlderAnimationsPortal older;
        current.enabled = older.enabled = animations;
        // The casts give the branches of the conditional a common type, since the two portal
        // classes are otherwise unrelated.
        QObject *object = portal == QLatin1String("current") ? static_cast<QObject *>(&current)
                          : portal == QLatin1String("older") ? static_cast<QObject *>(&older)
                                                             : nullptr;
        if (object) {
            // The object goes up before the name, so whoever sees the service can already call it.
            // Exporting the slots makes them callable under the interface named in Q_CLASSINFO.
            QVERIFY(bus.registerObject(kPortalPath, object, QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(kPortal));
        }
        // The fake portal leaves the bus however the test ends.
        const std::shared_ptr<void> unregister(nullptr, [&](void *) {
            // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not.
            // This makes it a scope guard that also covers the early returns of QVERIFY and
            // QCOMPARE.
            if (object) {
                bus.unregisterService(kPortal);
                bus.unregisterObject(kPortalPath);
            }
        });
        ReduceMotion motion(bus);
        // Asked, not waited for.
        QVERIFY(!motion.isSettled());
        // Until the answer is in, motion counts as not reduced, even in the rows that end with it
        // reduced.
        QVERIFY(!motion.isOn());
        // Spins the event loop, which this process needs both to serve the call as the portal and
        // to receive the reply.
        QTRY_VERIFY(motion.isSettled());
        QCOMPARE(motion.isOn(), reduce);
        if (object == &current)
            QCOMPARE(current.asked, QStringList{QStringLiteral("ReadOne org.gnome.desktop.interface enable-animations")});

        if (object) {
            // A later change of the setting is followed; other settings are not taken for it.
            QSignalSpy changed(&motion, &ReduceMotion::changed);
            // SettingChanged carries group, key and the value inside a variant. A failed QVERIFY
            // in here leaves just the lambda, not the test.
            auto announce = [&](const QString &group, const QString &key, bool value) {
                QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                                 QStringLiteral("SettingChanged"));
                signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
                QVERIFY(bus.send(signal));
            };
            // Announced until heard, within a bound; the same value again changes nothing more.
            QDeadlineTimer deadline(10000);
            while (changed.isEmpty() && !deadline.hasExpired()) {
                announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme-animations"), !reduce);
                // The sent value is the opposite of the current setting. With animations off,
                // reduce is true, so true is announced and the state must turn to not reduced.
                announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), reduce);
                QTest::qWait(50);
            }
            // Several rounds may have been sent before the first was heard, yet repeats of the
            // same value must not emit again.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(motion.isOn(), !reduce);
        }
    }

    void withoutABusAnimationsStayOn()
    {
        // Nothing listens at this path, so the connection is closed from the start and the object
        // must settle in its constructor, without an event loop.
        const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                      QStringLiteral("nowhere"));
        QVERIFY(!nowhere.isConnected());
        ReduceMotion motion(nowhere);
        QVERIFY(motion.isSettled());
        QVERIFY(!motion.isOn());
        // Named connections stay registered in Qt until they are dropped by name, so the name is
        // released for later use.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
};

ONDREL_TEST(TestReduceMotion)
#include "TestReduceMotion.moc"
