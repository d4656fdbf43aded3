#include "TestRegistry.h"

#include "TempLibrary.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "linux/DBusNotifications.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeSteps.h"
#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QDBusConnection>
#include <QFile>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// A notification server on the test's private session bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;

    // The body shown under a summary, or none.
    std::optional<QString> bodyOf(const QString &summary) const
    {
        const qsizetype i = summaries.indexOf(summary);
        return i < 0 ? std::nullopt : std::optional(bodies.at(i));
    }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        summaries.append(summary);
        bodies.append(body);
        return replacesId != 0 ? replacesId : uint(summaries.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

} // namespace

// Reminders of a running runtime reach the desktop through the notification service of the
// test session's bus; application switches come from a fake workspace.
class TestDesktopReminders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the session bus the test session starts");
    }

    void remindersReachTheNotificationService()
    {
        // The server has a connection of its own, so calls go through the bus daemon.
        QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reminder-server");
        QVERIFY(serverBus.isConnected());
        NotificationServer server;
        QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));

        test::TempLibrary dir;
        FakePasteboard board;
        FakeWorkspace workspace;
        FakeSecureInput secureInput;
        DBusNotifications notifications;
        FakeCaptureSound sound;
        const QString writer = QStringLiteral("org.example.Writer");
        workspace.setInstalled(writer, QStringLiteral("/usr/share/applications/org.example.Writer.desktop"));
        workspace.setFrontmost(RunningApplication{200, QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), 10});

        AppRuntime::Setup setup;
        setup.libraryFolder = dir.file(QStringLiteral("library"));
        setup.platform = {&board, &workspace, &secureInput, &notifications, &sound, true};
        setup.steps = std::make_shared<RuntimeSteps>();
        setup.reminderCheckIntervalMs = 300;
        AppRuntime runtime(std::move(setup));
        ClipStore &store = runtime.store();
        runtime.start();
        const auto fileText = [&] {
            store.flush();
            QFile file(store.libraryPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        // A clip due in a few seconds.
        const QUuid due = *store.insert(Clip::create(ClipKind::text, QStringLiteral("Quarterly <draft> & notes"),
                                                     QStringLiteral("numbers"), QStringLiteral("Writer"), writer),
                                        false)
                               .id;
        runtime.schedule(*store.clip(due), Clock::now().addingSeconds(2), false);
        QTRY_COMPARE_WITH_TIMEOUT(store.toast(), QStringLiteral("Reminder set"), 10'000);
        QVERIFY(fileText().contains("\"reminder\""));
        QTRY_VERIFY_WITH_TIMEOUT(server.bodyOf(QStringLiteral("A clip to come back to")), 20'000);
        QCOMPARE(*server.bodyOf(QStringLiteral("A clip to come back to")), QStringLiteral("Quarterly &lt;draft&gt; &amp; notes"));
        // The periodic check clears the fields, and the library file follows.
        QTRY_VERIFY_WITH_TIMEOUT(!store.clip(due)->reminder, 10'000);
        QVERIFY(!fileText().contains("\"reminder\""));

        // A return reminder: switching to the clip's application posts "Back in …".
        const QUuid later = *store.insert(Clip::create(ClipKind::text, QStringLiteral("Reply to Dana"), QStringLiteral("reply"),
                                                       QStringLiteral("Writer"), writer),
                                          false)
                                 .id;
        runtime.schedule(*store.clip(later), std::nullopt, true);
        QTRY_COMPARE_WITH_TIMEOUT(store.toast(), QStringLiteral("Reminder set"), 10'000);
        QVERIFY(fileText().contains("\"remindOnReturn\":true"));
        workspace.setFrontmost(RunningApplication{300, writer, QStringLiteral("Writer"), 20});
        QTRY_VERIFY_WITH_TIMEOUT(server.bodyOf(QStringLiteral("Back in Writer")), 10'000);
        QCOMPARE(*server.bodyOf(QStringLiteral("Back in Writer")), QStringLiteral("Reply to Dana"));
        QCOMPARE(store.toast(), QStringLiteral("Remember: Reply to Dana"));
        QVERIFY(!store.clip(later)->remindOnReturn);
        QVERIFY(!fileText().contains("\"remindOnReturn\":true"));

        QVERIFY(serverBus.unregisterService("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus("reminder-server");
    }
};

ONDREL_TEST(TestDesktopReminders)
#include "TestDesktopReminders.moc"
