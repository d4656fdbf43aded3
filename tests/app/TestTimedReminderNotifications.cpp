#include "TestRegistry.h"

#include "AwaitTask.h"
#include "fake/FakeSystem.h"
#include "reminders/TimedReminderNotifications.h"
#include "util/Clock.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

ReminderNotice notice(const QString &identifier, Date date, const QString &body = QStringLiteral("Invoice 42"))
{
    return ReminderNotice{identifier, QStringLiteral("A clip to come back to"), body, date};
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
        TimedReminderNotifications timers(&desktop, 20);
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
