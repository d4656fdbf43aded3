#include "TestRegistry.h"

#include "AwaitTask.h"
#include "TempLibrary.h"
#include "fake/FakeSystem.h"
#include "reminders/PendingReminderFile.h"
#include "reminders/TimedReminderNotifications.h"
#include "util/Clock.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

ReminderNotice notice(const QString &identifier, Date date, const QString &body = QStringLiteral("Invoice 42"))
{
    return ReminderNotice{identifier, QStringLiteral("A clip to come back to"), body, date};
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

// Pending reminders as timers of this process, shown through the desktop's notifications.
class TestTimedReminderNotifications : public QObject {
    Q_OBJECT
private slots:
    // The first wait: up to the date, at least a second, and never longer than one step.
    void firstWait_data()
    {
        QTest::addColumn<double>("dueIn");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("in 30 seconds") << 30.0 << 30'000;
        QTest::newRow("in a quarter second: a second") << 0.25 << 1'000;
        QTest::newRow("just now: a second") << 0.0 << 1'000;
        QTest::newRow("already past: a second") << -3600.0 << 1'000;
        QTest::newRow("in 15 minutes: one step") << 900.0 << 60'000;
        QTest::newRow("in a year: one step") << 365.0 * 86400 << 60'000;
    }
    void firstWait()
    {
        QFETCH(double, dueIn);
        QFETCH(int, expectedMs);
        Clock::Override clock(Date(7.5e8));
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop);
        const ReminderNotice due = notice(QStringLiteral("r"), Date(7.5e8 + dueIn));
        finish(timers.add(due));
        const int remaining = timers.remainingMs(QStringLiteral("r"));
        QVERIFY2(remaining <= expectedMs && remaining > expectedMs - 500, qPrintable(QString::number(remaining)));
    }

    // A due notice is shown once, with its fields, and is no longer pending; a withdrawn one is
    // never shown, and adding an identifier again replaces its notice.
    void dueNoticesAreShownWithdrawnOnesNot()
    {
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop);
        const Date now = Clock::now();
        const ReminderNotice withdrawn = notice(QStringLiteral("withdrawn"), now.addingSeconds(1.2));
        const ReminderNotice replaced = notice(QStringLiteral("shown"), now.addingSeconds(5), QStringLiteral("old body"));
        const ReminderNotice shown = notice(QStringLiteral("shown"), now.addingSeconds(1.5));
        finish(timers.add(withdrawn));
        finish(timers.add(replaced));
        finish(timers.add(shown));
        QCOMPARE(finish(timers.pending()), (QStringList{"withdrawn", "shown"}));
        timers.remove({QStringLiteral("withdrawn"), QStringLiteral("never added")});
        QCOMPARE(finish(timers.pending()), QStringList{"shown"});

        QTRY_COMPARE_WITH_TIMEOUT(desktop.posted.size(), 1, 10'000);
        const platform::Notification posted = desktop.posted.constFirst();
        QCOMPARE(posted.identifier, QStringLiteral("shown"));
        QCOMPARE(posted.title, QStringLiteral("A clip to come back to"));
        QCOMPARE(posted.body, QStringLiteral("Invoice 42"));
        QVERIFY(finish(timers.pending()).isEmpty());
    }

    // A far-off date is approached in steps that read the clock again each time; the notice
    // is shown only once the clock says it is due.
    void farOffDatesAreApproachedInSteps()
    {
        Clock::Override clock(Date(7.5e8));
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop, {}, 20);
        const ReminderNotice far = notice(QStringLiteral("far"), Date(7.5e8 + 86400));
        finish(timers.add(far));
        // Several steps pass without the clock moving: nothing is shown.
        QTRY_VERIFY_WITH_TIMEOUT(timers.stepsTaken() >= 3, 10'000);
        QVERIFY(desktop.posted.isEmpty());
        QCOMPARE(finish(timers.pending()), QStringList{"far"});
        clock.advance(86400);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.posted.size(), 1, 10'000);
        QVERIFY(finish(timers.pending()).isEmpty());
    }

    // With a state file the pending notices come back in the next run, at their own dates; one
    // that fell due in between is shown once, at start, and not again in the run after.
    void pendingNoticesComeBackAfterARestart()
    {
        test::TempLibrary dir;
        const QString file = dir.file(QStringLiteral("state/Ondrel/pending-reminders.json"));
        Clock::Override clock(Date(7.5e8));
        platform::FakeNotifications desktop;
        const ReminderNotice soon = notice(QStringLiteral("soon"), Date(7.5e8 + 30), QStringLiteral("Call \"Dana\" <now>"));
        const ReminderNotice later = notice(QStringLiteral("later"), Date(7.5e8 + 3600.125), QString());
        {
            TimedReminderNotifications timers(&desktop, file);
            finish(timers.add(notice(QStringLiteral("withdrawn"), Date(7.5e8 + 60))));
            finish(timers.add(soon));
            finish(timers.add(later));
            timers.remove({QStringLiteral("withdrawn")});
        }
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(file).absolutePath()), mode_t(0700));

        // Started again ten seconds later: both are armed for their own dates.
        clock.advance(10);
        {
            QElapsedTimer sinceStart;
            sinceStart.start();
            TimedReminderNotifications timers(&desktop, file);
            QCOMPARE(finish(timers.pending()), (QStringList{"soon", "later"}));
            QCOMPARE(timers.armed(QStringLiteral("soon")), std::optional(soon));
            QCOMPARE(timers.armed(QStringLiteral("later")), std::optional(later));
            // Armed for the 20 s left, less only the time that really passed since the start.
            const int remaining = timers.remainingMs(QStringLiteral("soon"));
            const qint64 passed = sinceStart.elapsed();
            QVERIFY2(remaining <= 20'000 && remaining >= 20'000 - passed - 5,
                     qPrintable(QString::number(remaining) + QStringLiteral(" ms left, ") + QString::number(passed)
                                + QStringLiteral(" ms after the start")));
            QTest::qWait(50);
            QVERIFY(desktop.posted.isEmpty());
        }

        // Started again after "soon" fell due: it is shown at once, "later" still waits.
        clock.advance(100);
        {
            TimedReminderNotifications timers(&desktop, file);
            QTRY_COMPARE_WITH_TIMEOUT(desktop.posted.size(), 1, 5'000);
            QCOMPARE(desktop.posted.constFirst().identifier, QStringLiteral("soon"));
            QCOMPARE(desktop.posted.constFirst().body, soon.body);
            QCOMPARE(finish(timers.pending()), QStringList{"later"});
        }
        {
            TimedReminderNotifications timers(&desktop, file);
            QCOMPARE(finish(timers.pending()), QStringList{"later"});
            QTest::qWait(50);
            QCOMPARE(desktop.posted.size(), 1);
        }
    }

    // A state file that is not such a list loses nothing: it is set aside, the run starts with
    // no pending notices, and the next list goes into a new file.
    void unreadableStateFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"reminders\": [");
        QTest::newRow("no list") << QByteArray("{\"notices\":[]}");
        QTest::newRow("a notice without an identifier")
            << QByteArray("{\"reminders\":[{\"identifier\":\"\",\"title\":\"t\",\"body\":\"b\",\"date\":1}]}");
        QTest::newRow("a date that is not a number")
            << QByteArray("{\"reminders\":[{\"identifier\":\"r\",\"title\":\"t\",\"body\":\"b\",\"date\":\"soon\"}]}");
    }
    void unreadableStateFileIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        test::TempLibrary dir;
        dir.write(QStringLiteral("pending-reminders.json"), bytes);
        const QString file = dir.file(QStringLiteral("pending-reminders.json"));
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop, file);
        QVERIFY(finish(timers.pending()).isEmpty());
        QCOMPARE(dir.read(QStringLiteral("pending-reminders.json") + PendingReminderFile::kUnreadableSuffix), bytes);

        const ReminderNotice fresh = notice(QStringLiteral("fresh"), Clock::now().addingSeconds(600));
        finish(timers.add(fresh));
        QCOMPARE(PendingReminderFile::read(file), QList<ReminderNotice>{fresh});
        QCOMPARE(dir.read(QStringLiteral("pending-reminders.json") + PendingReminderFile::kUnreadableSuffix), bytes);
    }

    // A notice that could not be written to the state file would not come back: the add fails
    // and nothing stays pending.
    void addFailsWhenTheStateFileCannotBeWritten()
    {
        test::TempLibrary dir;
        dir.write(QStringLiteral("not-a-folder"), "a file where the folder should be");
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop, dir.file(QStringLiteral("not-a-folder/pending-reminders.json")));
        QVERIFY_THROWS_EXCEPTION(Error, finish(timers.add(notice(QStringLiteral("r"), Clock::now().addingSeconds(60)))));
        QVERIFY(finish(timers.pending()).isEmpty());
    }

    void authorisationFollowsTheDesktop()
    {
        platform::FakeNotifications desktop;
        TimedReminderNotifications timers(&desktop);
        QVERIFY(finish(timers.authorize()));
        desktop.authorised = false;
        QVERIFY(!finish(timers.authorize()));
        desktop.failure = QStringLiteral("no bus");
        QVERIFY_THROWS_EXCEPTION(platform::NotificationError, finish(timers.authorize()));
    }
};

ONDREL_TEST(TestTimedReminderNotifications)
#include "TestTimedReminderNotifications.moc"
