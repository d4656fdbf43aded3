#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "paste/PasteService.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/ReminderService.h"
#include "runtime/AppRuntime.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

constexpr double kNow = 7.5e8;

AppRuntime::Deps withReminderSteps(int checkIntervalMs = 20'000)
{
    AppRuntime::Deps setup;
    setup.services = std::make_shared<RuntimeServices>(); // the real reminder steps
    setup.reminderCheckIntervalMs = checkIntervalMs;
    return setup;
}

QUuid insert(ClipStore &store, const QString &title, const QString &bundle = QStringLiteral("org.example.Editor"),
             std::optional<Date> reminder = std::nullopt, bool onReturn = false,
             const QString &text = QStringLiteral("some text"))
{
    Clip clip = Clip::create(ClipKind::text, title, text, QStringLiteral("Source"), bundle);
    clip.reminder = reminder;
    clip.remindOnReturn = onReturn;
    return *store.insert(clip, false).id;
}

bool cleared(const ClipStore &store, const QUuid &id)
{
    const Clip *clip = store.clip(id);
    return clip && !clip->reminder && !clip->remindOnReturn;
}

} // namespace

// The runtime's reminder steps on fake desktop parts: setting a reminder, the periodic check
// of due dates, and the reminders for when a clip's application is active again.
class TestRuntimeReminders : public QObject {
    Q_OBJECT
private slots:
    // One check, the library holding clips due and not due: each due clip, in library order,
    // gets its toast and loses both reminder fields; the others keep theirs.
    void checkTakesEveryDueClipInLibraryOrder()
    {
        Clock::Override clock{Date(kNow)};
        RuntimeRig rig(RuntimeRig::Library::approved, withReminderSteps());
        ClipStore &store = *rig.store;
        // Inserted in reverse: the last inserted is first in library order.
        const QUuid ahead = insert(store, QStringLiteral("a second ahead"), {}, Date(kNow + 1));
        const QUuid none = insert(store, QStringLiteral("no date, return flag"), {}, std::nullopt, true);
        const QUuid lastWeek = insert(store, QStringLiteral("passed while not running"), {}, Date(kNow - 7 * 86400), true);
        const QUuid now = insert(store, QStringLiteral("exactly now"), {}, Date(kNow));
        QSignalSpy toasts(&store, &ClipStore::toastChanged);

        rig.runtime->checkReminders();

        QStringList shown;
        for (const QList<QVariant> &args : toasts)
            shown.append(args.constFirst().toString());
        QCOMPARE(shown, (QStringList{"Reminder: exactly now", "Reminder: passed while not running"}));
        QVERIFY(cleared(store, now));
        QVERIFY(cleared(store, lastWeek));
        QCOMPARE(store.clip(ahead)->reminder, std::optional<Date>(Date(kNow + 1)));
        QVERIFY(store.clip(none)->remindOnReturn);
    }

    // A reminder that came due while Ondrel was not running is handled by the first periodic
    // check after start, and written to the library.
    void reminderDueBeforeStartIsNotLost()
    {
        RuntimeRig rig(RuntimeRig::Library::approved, withReminderSteps(50));
        const QUuid id = insert(*rig.store, QStringLiteral("yesterday's"), {}, Clock::now().addingSeconds(-86400));
        const auto written = [&] {
            QFile file(rig.store->libraryPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QVERIFY(rig.store->flush());
        QVERIFY(written().contains("\"reminder\""));
        rig.runtime->start();
        QTRY_VERIFY_WITH_TIMEOUT(cleared(*rig.store, id), 10'000);
        QCOMPARE(rig.store->toast(), QStringLiteral("Reminder: yesterday's"));
        QVERIFY(rig.store->flush());
        QVERIFY(!written().contains("\"reminder\""));
    }

    // Setting a reminder through the runtime schedules it and says so; the change that fires
    // it withdraws the scheduling again.
    void scheduleReportsAndFollowsTheLibrary_data()
    {
        QTest::addColumn<bool>("authorised");
        QTest::addColumn<bool>("onReturn");
        QTest::addColumn<QString>("toast");
        QTest::newRow("timed") << true << false << "Reminder set";
        QTest::newRow("timed, notifications off") << false << false << "Reminder set · notifications are off";
        QTest::newRow("return only") << true << true << "Reminder set";
    }
    void scheduleReportsAndFollowsTheLibrary()
    {
        QFETCH(bool, authorised);
        QFETCH(bool, onReturn);
        QFETCH(QString, toast);
        RuntimeRig rig(RuntimeRig::Library::approved, withReminderSteps());
        rig.notifications.authorised = authorised;
        rig.workspace.setInstalled(QStringLiteral("org.example.Editor"), QStringLiteral("/x/org.example.Editor.desktop"));
        rig.runtime->start();
        const QUuid id = insert(*rig.store, QStringLiteral("Invoice 42"));
        const std::optional<Date> due = onReturn ? std::nullopt : std::optional(Clock::now().addingSeconds(900));
        rig.runtime->reminders().schedule(*rig.store->clip(id), due, onReturn);
        QCOMPARE(rig.store->clip(id)->reminder, due);
        QCOMPARE(rig.store->clip(id)->remindOnReturn, onReturn);
        QTRY_COMPARE(rig.store->toast(), toast);
        QVERIFY(rig.runtime->reminders().reminderScheduler().generation(id));

        // Cleared (as the check or a return does): the scheduling is withdrawn.
        rig.runtime->reminders().schedule(*rig.store->clip(id), std::nullopt, false);
        QVERIFY(!rig.runtime->reminders().reminderScheduler().generation(id));
        QVERIFY(rig.store->error().isEmpty());
    }

    // A reminder that cannot be stored is reported, and nothing is scheduled: the clip was
    // deleted between opening its menu and choosing a time, or the library needs recovery.
    void unstorableReminderIsReported_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("error");
        QTest::newRow("clip deleted meanwhile") << false << "This clip was deleted, so no reminder was set.";
        QTest::newRow("library needs recovery") << true << "Recover your library in Settings first.";
    }
    void unstorableReminderIsReported()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, error);
        RuntimeRig rig(unreadable ? RuntimeRig::Library::unreadable : RuntimeRig::Library::approved, withReminderSteps());
        Clip copy = Clip::create(ClipKind::text, QStringLiteral("gone soon"), QStringLiteral("x"), QString(), QString());
        if (!unreadable) {
            const QUuid id = insert(*rig.store, QStringLiteral("gone soon"));
            copy = *rig.store->clip(id);
            rig.store->remove({id});
        }
        rig.runtime->reminders().schedule(copy, Clock::now().addingSeconds(900), false);
        QCOMPARE(rig.store->error(), error);
        QVERIFY(!rig.store->clip(copy.id));
        QVERIFY(!rig.runtime->reminders().reminderScheduler().generation(copy.id));
        QVERIFY(rig.runtime->reminders().reminderScheduler().desired().isEmpty());
    }

    // Switching to an application: every clip copied from it with a return reminder, in library
    // order, gets a toast, loses its reminder fields and a notification is posted at once.
    void returnReminders_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("title");
        QTest::newRow("named application") << "Editor" << "Back in Editor";
        QTest::newRow("application without a name") << "" << "Back in your app";
    }
    void returnReminders()
    {
        QFETCH(QString, appName);
        QFETCH(QString, title);
        RuntimeRig rig(RuntimeRig::Library::approved, withReminderSteps());
        ClipStore &store = *rig.store;
        const QString editor = QStringLiteral("org.example.Writer");
        const QUuid secret = insert(store, QStringLiteral("Login"), editor, std::nullopt, true,
                                    QStringLiteral("password: hunter2hunter2"));
        const QUuid other = insert(store, QStringLiteral("from elsewhere"), QStringLiteral("org.example.Other"), std::nullopt, true);
        const QUuid noFlag = insert(store, QStringLiteral("no flag"), editor, Date(Clock::now().seconds + 3600));
        const QUuid first = insert(store, QStringLiteral("Draft reply"), editor, Date(Clock::now().seconds + 3600), true);
        rig.runtime->start();
        QSignalSpy toasts(&store, &ClipStore::toastChanged);

        rig.workspace.setFrontmost(platform::RunningApplication{300, editor, appName, 7000});
        QTRY_COMPARE(rig.notifications.posted.size(), 2);

        QStringList shown;
        for (const QList<QVariant> &args : toasts)
            shown.append(args.constFirst().toString());
        QCOMPARE(shown, (QStringList{"Remember: Draft reply", "Remember: Login"}));
        const platform::Notification a = rig.notifications.posted[0];
        const platform::Notification b = rig.notifications.posted[1];
        QCOMPARE(a.title, title);
        QCOMPARE(a.body, QStringLiteral("Draft reply"));
        QCOMPARE(b.title, title);
        QCOMPARE(b.body, QStringLiteral("Open Ondrel to see this clip."));
        const QString prefix = QStringLiteral("ondrel-return-") + uuidText(first) + QLatin1Char('-');
        QVERIFY2(a.identifier.startsWith(prefix) && parseUuid(a.identifier.mid(prefix.size())), qPrintable(a.identifier));
        QVERIFY(cleared(store, first));
        QVERIFY(cleared(store, secret));
        QVERIFY(store.clip(other)->remindOnReturn);
        QVERIFY(store.clip(noFlag)->reminder);

        // One-shot: coming back again posts nothing more.
        rig.workspace.setFrontmost(platform::RunningApplication{400, QStringLiteral("org.example.Other2"), QString(), 7100});
        rig.workspace.setFrontmost(platform::RunningApplication{300, editor, appName, 7000});
        QTRY_COMPARE(rig.runtime->paste().lastActiveApp()->identifier, editor);
        QCOMPARE(rig.notifications.posted.size(), 2);
    }
};

ONDREL_TEST(TestRuntimeReminders)
#include "TestRuntimeReminders.moc"
