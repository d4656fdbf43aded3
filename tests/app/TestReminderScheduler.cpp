/*
 * Runs the reminder scheduler against a fake notification backend and a fixed clock, mostly
 * through small text scripts. A rig holds the clip list, turns each script step into a change of
 * the list or the backend, and hands the list to the scheduler the way the application would. The
 * scheduler queues its work, so nothing reaches the backend until the event loop runs, and several
 * cases rely on whether a step comes before or after that point. Results are read back from the
 * backend's pending and added requests and from the status and error texts collected by the rig.
 */
#include "TestRegistry.h"

#include "FakeReminderNotifications.h"
#include "reminders/ReminderScheduler.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QCoreApplication>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A fixed present makes due dates exact: "set A 900" gives 750000900.
constexpr double kNow = 7.5e8;

// A scheduler with a fake backend over a small library: "A" (an invoice), "B" (untouched by
// every script) and "S" (a clip that holds a password). Scripts change the library the ways the
// application does and describe what is left pending.
struct SchedulerRig {
    // Declared first, so the fixed time is in force before the other members are built and until
    // they are gone.
    Clock::Override clock{Date(kNow)};
    std::shared_ptr<FakeReminderNotifications> backend = std::make_shared<FakeReminderNotifications>();
    QList<Clip> clips;
    // Held by pointer so that a test can destroy the scheduler while its work is still queued. The
    // callbacks set in the constructor capture this, so the rig has to stay at its address.
    std::unique_ptr<ReminderScheduler> scheduler;
    QStringList statuses;
    QStringList errors;
    // Keeps the identifier of a deleted clip too, so a request left behind for it can still be
    // named in pending().
    QHash<QString, QUuid> ids;

    SchedulerRig()
    {
        clips.append(Clip::create(ClipKind::text, QStringLiteral("Invoice 42"), QStringLiteral("invoice"),
                                  QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        clips.append(Clip::create(ClipKind::text, QStringLiteral("Shopping"), QStringLiteral("milk"),
                                  QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        // B is due in an hour from the start, but it is part of the list the scheduler begins
        // with. It is therefore no change, and its body shows up in no expected result.
        clips.last().reminder = Date(kNow + 3600);
        clips.append(Clip::create(ClipKind::text, QStringLiteral("Login"), QStringLiteral("password: hunter2hunter2"),
                                  QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        ids = {{QStringLiteral("A"), clips[0].id}, {QStringLiteral("B"), clips[1].id}, {QStringLiteral("S"), clips[2].id}};
        // This first list is what later reconciliations are compared with.
        scheduler = std::make_unique<ReminderScheduler>(ClipList(clips), backend);
        scheduler->onStatus = [this](const QString &text) { statuses.append(text); };
        scheduler->onError = [this](const QString &text) { errors.append(text); };
    }

    // Looks up by identifier because positions shift after a deletion. For a deleted clip, or a
    // step whose second word is no clip name, such as "deny" or "wait 1000", it gives -1, so only
    // the verbs that take a clip in the list may use the index.
    qsizetype indexOf(const QString &name) const
    {
        for (qsizetype i = 0; i < clips.size(); ++i)
            if (clips[i].id == ids.value(name))
                return i;
        return -1;
    }

    // Lets the scheduler's queued work run to its next wait.
    static void settle()
    {
        // Work that runs may queue more work, so one pass would not be enough. The bound also lets
        // the loop end while the backend is holding a request.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // One step of a script: "<verb> <clip> [argument]".
    void run(const QString &step)
    {
        // value() gives an empty string past the end, so steps without a clip or an argument need
        // no separate handling.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString name = words.value(1);
        const qsizetype i = indexOf(name);
        // Seconds count from the overridden clock at the time of the step, so after "wait 1000"
        // the same number means a later date. Negative numbers give a date in the past, and
        // "return" gives none.
        const auto date = [&]() -> std::optional<Date> {
            if (words.value(2) == u"return")
                return std::nullopt;
            return Date(Clock::now().seconds + words.value(2).toDouble());
        };
        if (verb == u"set") { // the runtime's schedule action: save, reconcile, schedule
            clips[i].reminder = date();
            clips[i].remindOnReturn = words.value(2) == u"return";
            scheduler->reconcile(ClipList(clips));
            // Comes after reconcile because the scheduler accepts a clip just when its current
            // intent is already known; the "unreconciled" step shows the refusal.
            scheduler->schedule(clips[i]);
        } else if (verb == u"sync") { // a reminder arriving from elsewhere
            clips[i].reminder = date();
            // Without a call to schedule, the new intent is recorded but no notification is asked
            // for.
            scheduler->reconcile(ClipList(clips));
        } else if (verb == u"unreconciled") { // schedule without the reconciliation first
            clips[i].reminder = date();
            QVERIFY(!scheduler->schedule(clips[i]));
        } else if (verb == u"retitle") {
            clips[i].title += QStringLiteral(" (edited)");
            scheduler->reconcile(ClipList(clips));
        } else if (verb == u"flag") {
            clips[i].remindOnReturn = !clips[i].remindOnReturn;
            scheduler->reconcile(ClipList(clips));
        } else if (verb == u"delete") {
            clips.removeAt(i);
            scheduler->reconcile(ClipList(clips));
        } else if (verb == u"reconcile") {
            scheduler->reconcile(ClipList(clips));
        } else if (verb == u"leftover") { // a request of an earlier run, and a bare one
            // Written straight into the pending list, so these do not appear among the added
            // notices. The token is fresh and unknown to the scheduler, which makes the first
            // request an old one.
            backend->pendingIds.append(ReminderScheduler::requestIdentifier(ids.value(name), newUuid()));
            backend->pendingIds.append(uuidText(ids.value(name)));
        } else if (verb == u"wait") {
            // Here the second word is a number of seconds, not a clip. Only the overridden clock
            // moves; no real time passes.
            clock.advance(words.value(1).toDouble());
        } else if (verb == u"deny") {
            backend->granted = false;
        } else if (verb == u"failAuthorize") {
            backend->authorizeFailure = QStringLiteral("no service");
        } else if (verb == u"failAdd") {
            backend->addFailure = QStringLiteral("no service");
        } else if (verb == u"hold") {
            backend->holdAdds = true;
        } else if (verb == u"holdPending") {
            backend->holdPending = true;
        } else if (verb == u"open") {
            backend->open();
        } else if (verb == u"settle") {
            settle();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

    // The pending requests by clip: "A" for the clip's latest scheduling, "A old" for any other
    // request of it, "A bare" for its bare identifier.
    QString pending() const
    {
        // The order is the backend's own. An identifier that fits none of the three clips is left
        // as it is, so a stray request shows up in the comparison.
        QStringList out;
        for (const QString &identifier : backend->pendingIds) {
            QString described = identifier;
            for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
                const QString bare = uuidText(it.value());
                const std::optional<QUuid> token = scheduler->generation(it.value());
                // The order of these tests matters. The latest request also starts with the prefix
                // and the clip's identifier, so testing the prefix first would report it as old.
                // Without a current token, as after "leftover A", such a request counts as old.
                if (identifier == bare)
                    described = it.key() + QStringLiteral(" bare");
                else if (token && identifier == ReminderScheduler::requestIdentifier(it.value(), *token))
                    described = it.key();
                else if (identifier.startsWith(ReminderScheduler::kRequestPrefix + bare + QLatin1Char('-')))
                    described = it.key() + QStringLiteral(" old");
            }
            out.append(described);
        }
        return out.join(QStringLiteral(", "));
    }

    // Lists what was added over the whole script, withdrawn requests included. That is how a row
    // can expect nothing pending and still expect "Invoice 42" here.
    QString bodies() const
    {
        QStringList out;
        for (const ReminderNotice &notice : backend->added)
            out.append(notice.body);
        return out.join(QStringLiteral(" | "));
    }
};

const QString set = QStringLiteral("Reminder set");
const QString off = QStringLiteral("Reminder set · notifications are off");
const QString failed = QStringLiteral("Reminder notification couldn’t be scheduled. The notification service didn’t answer.");

} // namespace

class TestReminderScheduler : public QObject {
    Q_OBJECT
private slots:
    // What stays pending, what was added and what the user is told, for the ways a clip's
    // reminder is set, changed, raced and withdrawn.
    void scripts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("bodies");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("due in 15 minutes") << QStringList{"set A 900"} << "A" << "Invoice 42" << QStringList{set} << QStringList{};
        // A date 60 seconds ago is not dropped; the request is handed over like one ahead.
        QTest::newRow("already past") << QStringList{"set A -60"} << "A" << "Invoice 42" << QStringList{set} << QStringList{};
        // No settle stands between the steps, so the first scheduling is replaced before its
        // queued work runs: one notice, one status.
        QTest::newRow("scheduled twice in a row") << QStringList{"set A 900", "set A 900"} << "A" << "Invoice 42"
                                                  << QStringList{set} << QStringList{};
        // The settle lets the first add start and get held, so it can no longer be prevented. Both
        // adds go through when the backend opens, but the overtaken one must be withdrawn and must
        // not report a status.
        QTest::newRow("scheduled again while the first is being added")
            << QStringList{"hold", "set A 900", "settle", "set A 1800", "settle", "open"} << "A"
            << "Invoice 42 | Invoice 42" << QStringList{set} << QStringList{};
        // The date is still 900 seconds ahead, so reconcile itself withdraws the old request and
        // adds one with the new title. That accounts for the second status.
        QTest::newRow("title change of a reminder ahead schedules again")
            << QStringList{"set A 900", "settle", "retitle A"} << "A" << "Invoice 42 | Invoice 42 (edited)"
            << QStringList{set, set} << QStringList{};
        // After 1000 seconds the date at 900 has passed, and scheduling again would show the same
        // reminder a second time.
        QTest::newRow("title change after the date withdraws only")
            << QStringList{"set A 900", "settle", "wait 1000", "retitle A"} << "" << "Invoice 42" << QStringList{set}
            << QStringList{};
        QTest::newRow("return flag changed elsewhere withdraws")
            << QStringList{"set A 900", "settle", "flag A"} << "" << "Invoice 42" << QStringList{set} << QStringList{};
        // The add cannot be called back while it is held, so the request is removed once it has
        // been added, and the user is not told that a reminder was set.
        QTest::newRow("changed while being added: added, then withdrawn")
            << QStringList{"hold", "set A 900", "settle", "flag A", "open"} << "" << "Invoice 42" << QStringList{}
            << QStringList{};
        QTest::newRow("deleted clip withdraws") << QStringList{"set A 900", "settle", "delete A"} << "" << "Invoice 42"
                                                << QStringList{set} << QStringList{};
        // Going from no reminder to one is a change of intent, which clears both leftover forms.
        // Nothing is added because the reminder came by sync.
        QTest::newRow("earlier run's requests swept when the intent changes")
            << QStringList{"leftover A", "sync A 900"} << "" << "" << QStringList{} << QStringList{};
        QTest::newRow("earlier run's requests swept by a new scheduling, the new one kept")
            << QStringList{"leftover A", "set A 900"} << "A" << "Invoice 42" << QStringList{set} << QStringList{};
        // The list of pending requests arrives late and already holds the new request. Clean-up
        // has to compare tokens, as removing whatever belongs to the clip would delete the
        // reminder just set.
        QTest::newRow("clean-up answered after the new request was added: spared")
            << QStringList{"holdPending", "set A 900", "settle", "open"} << "A" << "Invoice 42" << QStringList{set}
            << QStringList{};
        QTest::newRow("unchanged library removes nothing")
            << QStringList{"leftover A", "reconcile"} << "A old, A bare" << "" << QStringList{} << QStringList{};
        QTest::newRow("permission denied") << QStringList{"deny", "set A 900"} << "" << "" << QStringList{off} << QStringList{};
        // With no date there is nothing to hand to the backend, yet the user still gets the
        // confirmation. The next row shows that permission is asked for even so.
        QTest::newRow("return only") << QStringList{"set A return"} << "" << "" << QStringList{set} << QStringList{};
        QTest::newRow("return only, permission denied")
            << QStringList{"deny", "set A return"} << "" << "" << QStringList{off} << QStringList{};
        QTest::newRow("asking for permission fails")
            << QStringList{"failAuthorize", "set A 900"} << "" << "" << QStringList{} << QStringList{failed};
        QTest::newRow("adding fails") << QStringList{"failAdd", "set A 900"} << "" << "" << QStringList{} << QStringList{failed};
        QTest::newRow("arrived by sync: nothing until its title changes")
            << QStringList{"sync A 900", "settle", "retitle A"} << "A" << "Invoice 42 (edited)" << QStringList{set}
            << QStringList{};
        QTest::newRow("arrived by sync alone") << QStringList{"sync A 900"} << "" << "" << QStringList{} << QStringList{};
        QTest::newRow("not reconciled first") << QStringList{"unreconciled A 900"} << "" << "" << QStringList{} << QStringList{};
        // The clip's content makes the scheduler use a neutral body; even the title "Login" stays
        // out of the notification.
        QTest::newRow("clip holding a secret") << QStringList{"set S 900"} << "S" << "Open Ondrel to see this clip."
                                               << QStringList{set} << QStringList{};
    }

    void scripts()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, pending);
        QFETCH(QString, bodies);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, errors);
        SchedulerRig rig;
        for (const QString &step : steps) {
            rig.run(step);
            // A failed check inside run() returns from run() alone, so the loop has to stop here
            // or later steps would go on from a broken state.
            if (QTest::currentTestFailed())
                return;
        }
        // The last step usually leaves work queued, and the comparisons below need it done.
        rig.settle();
        QCOMPARE(rig.pending(), pending);
        QCOMPARE(rig.bodies(), bodies);
        QCOMPARE(rig.statuses, statuses);
        QCOMPARE(rig.errors, errors);
        // "B" has a reminder of its own that no script touches.
        QVERIFY(!rig.backend->removed.contains(uuidText(rig.ids.value(QStringLiteral("B")))));
    }

    // One scheduling: the request names the clip and a new token, carries the fixed title, the
    // clip's title and the due date.
    void noticeOfOneScheduling()
    {
        SchedulerRig rig;
        rig.run(QStringLiteral("set A 900"));
        rig.settle();
        QCOMPARE(rig.backend->added.size(), 1);
        const ReminderNotice notice = rig.backend->added.constFirst();
        const QUuid id = rig.ids.value(QStringLiteral("A"));
        const std::optional<QUuid> token = rig.scheduler->generation(id);
        QVERIFY(token);
        QCOMPARE(notice.identifier, QStringLiteral("ondrel-reminder-") + uuidText(id) + QLatin1Char('-') + uuidText(*token));
        // The prefix has 16 characters, each identifier 36, and one dash joins them: 16 + 36 + 1 +
        // 36 = 89.
        QCOMPARE(notice.identifier.size(), 89);
        QCOMPARE(notice.title, QStringLiteral("A clip to come back to"));
        QCOMPARE(notice.body, QStringLiteral("Invoice 42"));
        QCOMPARE(notice.date, Date(kNow + 900));
        QCOMPARE(rig.backend->authorizations, 1);

        // A second scheduling takes a new token.
        rig.run(QStringLiteral("set A 900"));
        rig.settle();
        // The date is the same as before, so the token has to change with the scheduling itself
        // and not with the intent.
        QVERIFY(rig.scheduler->generation(id) != token);
    }

    // Gone before its queued work starts: nothing is asked and nothing reported.
    void discardedSchedulerStartsNothing()
    {
        SchedulerRig rig;
        rig.run(QStringLiteral("set A 900"));
        // Destroyed before the event loop has run, so the queued work must notice that its
        // scheduler is gone instead of using it.
        rig.scheduler.reset();
        rig.settle();
        QCOMPARE(rig.backend->authorizations, 0);
        QVERIFY(rig.backend->added.isEmpty());
        QVERIFY(rig.statuses.isEmpty());
    }

    // Intents: the later of two clips with one identifier wins; title, date and flag all count.
    void intents()
    {
        Clip first = Clip::create(ClipKind::text, QStringLiteral("one"), QStringLiteral("x"), QString(), QString());
        first.reminder = Date(10);
        // The copy keeps the identifier, which creates the duplicate; only the title differs.
        Clip later = first;
        later.title = QStringLiteral("two");
        Clip none = Clip::create(ClipKind::text, QStringLiteral("none"), QStringLiteral("y"), QString(), QString());
        const ReminderScheduler::Intents map = ReminderScheduler::intents(ClipList({first, none, later}));
        // Three clips go in and one entry comes out: the duplicates share a key and the clip
        // without date or flag is left out.
        QCOMPARE(map.size(), 1);
        QCOMPARE(map.value(first.id).title, QStringLiteral("two"));
        Clip onlyFlag = none;
        onlyFlag.remindOnReturn = true;
        // A return flag without a date is enough to count as an intent.
        QVERIFY(ReminderScheduler::Intent::of(onlyFlag));
        QVERIFY(!(ReminderScheduler::Intent::of(first) == ReminderScheduler::Intent::of(later)));
    }
};

ONDREL_TEST(TestReminderScheduler)
#include "TestReminderScheduler.moc"
