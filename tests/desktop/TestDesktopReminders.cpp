#include "TestRegistry.h"

#include "TempLibrary.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "linux/DBusNotifications.h"
#include "reminders/ReminderService.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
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
    QList<Date> times; // when each arrived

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
        times.append(Clock::now());
        return replacesId != 0 ? replacesId : uint(summaries.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// The fake desktop parts around runtimes whose notifications go through the session bus, and a
// temporary library; a terminal is frontmost.
struct ReminderDesk {
    test::TempLibrary dir;
    FakePasteboard board;
    FakeWorkspace workspace;
    FakeSecureInput secureInput;
    DBusNotifications notifications;
    FakeCaptureSound sound;

    ReminderDesk()
    {
        workspace.setFrontmost(RunningApplication{200, QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), 10});
    }

    // A started runtime on the library that checks for due reminders every 300 ms and keeps
    // pending reminders in `stateFile` (empty: nowhere).
    std::unique_ptr<AppRuntime> run(const QString &stateFile = {})
    {
        AppRuntime::Deps setup;
        setup.libraryFolder = dir.file(QStringLiteral("library"));
        setup.platform = {&board, &workspace, &secureInput, &notifications, &sound, true};
        setup.services = std::make_shared<RuntimeServices>();
        setup.reminderCheckIntervalMs = 300;
        setup.reminderStateFile = stateFile;
        auto runtime = std::make_unique<AppRuntime>(std::move(setup));
        runtime->start();
        return runtime;
    }
};

} // namespace

// Reminders of a running runtime reach the desktop through the notification service of the
// test session's bus; application switches come from a fake workspace.
class TestDesktopReminders : public QObject {
    Q_OBJECT

    std::unique_ptr<NotificationServer> m_server;

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the session bus the test session starts");
        // The server has a connection of its own, so calls go through the bus daemon.
        QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reminder-server");
        QVERIFY(serverBus.isConnected());
        m_server = std::make_unique<NotificationServer>();
        QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", m_server.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));
    }

    void cleanupTestCase()
    {
        QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reminder-server");
        serverBus.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("reminder-server");
        m_server.reset();
    }

    void remindersReachTheNotificationService()
    {
        NotificationServer &server = *m_server;
        ReminderDesk desk;
        const QString writer = QStringLiteral("org.example.Writer");
        desk.workspace.setInstalled(writer, QStringLiteral("/usr/share/applications/org.example.Writer.desktop"));
        const std::unique_ptr<AppRuntime> started = desk.run();
        AppRuntime &runtime = *started;
        ClipStore &store = runtime.store();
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
        runtime.reminders().schedule(*store.clip(due), Clock::now().addingSeconds(2), false);
        QTRY_COMPARE_WITH_TIMEOUT(store.toast(), QStringLiteral("Reminder set"), 10'000);
        QVERIFY(fileText().contains("\"reminder\""));
        QTRY_VERIFY_WITH_TIMEOUT(server.bodyOf(QStringLiteral("A clip to come back to")), 20'000);
        QCOMPARE(*server.bodyOf(QStringLiteral("A clip to come back to")), QStringLiteral("Quarterly &lt;draft&gt; &amp; notes"));
        // The periodic check clears the fields, and the library file follows.
        QTRY_VERIFY_WITH_TIMEOUT(!store.clip(due)->reminder, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!fileText().contains("\"reminder\""), 10'000);

        // A return reminder: switching to the clip's application posts "Back in …".
        const QUuid later = *store.insert(Clip::create(ClipKind::text, QStringLiteral("Reply to Dana"), QStringLiteral("reply"),
                                                       QStringLiteral("Writer"), writer),
                                          false)
                                 .id;
        runtime.reminders().schedule(*store.clip(later), std::nullopt, true);
        QTRY_COMPARE_WITH_TIMEOUT(store.toast(), QStringLiteral("Reminder set"), 10'000);
        QVERIFY(fileText().contains("\"remindOnReturn\":true"));
        desk.workspace.setFrontmost(RunningApplication{300, writer, QStringLiteral("Writer"), 20});
        QTRY_VERIFY_WITH_TIMEOUT(server.bodyOf(QStringLiteral("Back in Writer")), 10'000);
        QCOMPARE(*server.bodyOf(QStringLiteral("Back in Writer")), QStringLiteral("Reply to Dana"));
        QCOMPARE(store.toast(), QStringLiteral("Remember: Reply to Dana"));
        QVERIFY(!store.clip(later)->remindOnReturn);
        QVERIFY(!fileText().contains("\"remindOnReturn\":true"));
    }

    // Ondrel quits with two reminders pending and starts again: the one that fell due while it
    // was stopped arrives once, at start; the other arrives at its own date, not before.
    void pendingRemindersSurviveARestart()
    {
        NotificationServer &server = *m_server;
        server.summaries.clear();
        server.bodies.clear();
        server.times.clear();
        ReminderDesk desk;
        const QString stateFile = desk.dir.file(QStringLiteral("state/Ondrel/pending-reminders.json"));
        const auto run = [&] { return desk.run(stateFile); };
        const auto quit = [](std::unique_ptr<AppRuntime> &runtime) {
            const bool saved = runtime->saveBeforeQuit();
            runtime.reset();
            return saved;
        };

        std::unique_ptr<AppRuntime> runtime = run();
        const auto remind = [&](const QString &title, Date due) {
            ClipStore &store = runtime->store();
            const QUuid id = *store.insert(Clip::create(ClipKind::text, title, title.toLower(), QStringLiteral("Terminal"),
                                                        QStringLiteral("org.example.Terminal")),
                                           false)
                                  .id;
            store.clearToast();
            runtime->reminders().schedule(*store.clip(id), due, false);
            return QTest::qWaitFor([&] { return store.toast() == QStringLiteral("Reminder set"); }, 10'000);
        };
        // The later one well after the restart, however long a loaded machine takes to start.
        const Date missedDue = Clock::now().addingSeconds(1.5);
        const Date laterDue = Clock::now().addingSeconds(20);
        QVERIFY(remind(QStringLiteral("Missed while away"), missedDue));
        QVERIFY(remind(QStringLiteral("Due after the restart"), laterDue));
        QVERIFY(quit(runtime));

        // Stopped until the first one is past due.
        QTest::qWait(int(missedDue.secondsSince(Clock::now()) * 1000) + 500);
        QVERIFY(server.bodies.isEmpty());

        runtime = run();
        QTRY_COMPARE_WITH_TIMEOUT(server.bodies, QStringList{"Missed while away"}, 15'000);
        QVERIFY2(Clock::now() < laterDue, "the machine is too slow for this test's dates");
        QTRY_COMPARE_WITH_TIMEOUT(server.bodies.size(), 2, 30'000);
        QCOMPARE(server.bodies.at(1), QStringLiteral("Due after the restart"));
        QCOMPARE(server.summaries, (QStringList{"A clip to come back to", "A clip to come back to"}));
        QVERIFY2(server.times.at(1) >= laterDue.addingSeconds(-0.05),
                 qPrintable(QString::number(laterDue.secondsSince(server.times.at(1))) + " s early"));

        // Shown once: the next start brings neither back.
        QVERIFY(quit(runtime));
        runtime = run();
        QTest::qWait(1'500);
        QCOMPARE(server.bodies.size(), 2);
    }
};

ONDREL_TEST(TestDesktopReminders)
#include "TestDesktopReminders.moc"
