/*
 * Checks what a captured clip sets off: one sound, one signal and, if permission is given, one
 * notification. Some tests let ServiceRig copy and poll, while others put a clip into the store
 * and call captured() themselves. Where timing matters, AnsweringNotifications keeps permission
 * questions open until the test emits an answer, so that settings, clips or the asking object can
 * change in between. The tasks returned by setCaptureNotifications are then run to their end
 * before the stored setting, the toast and the error are compared.
 */
#include "TestRegistry.h"

#include "ServiceRig.h"
#include "model/LibraryCoding.h"
#include "store/ClipStore.h"
#include "util/SignalWait.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Notifications whose permission answers wait until the test gives them, one per request.
class AnsweringNotifications final : public platform::Notifications {
    Q_OBJECT
public:
    // Says yes at once unless the test holds the check back. When held, it suspends until answer
    // is emitted, and a wait that ends without a value counts as a refusal.
    QCoro::Task<bool> isAuthorised() override
    {
        if (!holdAuthorisedCheck)
            co_return true;
        SignalWait answered(this, &AnsweringNotifications::answer);
        const std::optional<bool> granted = co_await answered;
        co_return granted.value_or(false);
    }
    QCoro::Task<bool> requestAuthorisation() override
    {
        // Counted before the wait, so a test can see that permission was asked for while the
        // answer is still out.
        ++asked;
        SignalWait answered(this, &AnsweringNotifications::answer);
        const std::optional<bool> given = co_await answered;
        const bool granted = given.value_or(false);
        // Thrown after the wait, so that the failure reaches the caller late, as an answer would.
        // The answer's own value then no longer matters.
        if (failing)
            throw platform::NotificationError(QStringLiteral("no reply"));
        co_return granted;
    }
    // Posting just records the notification, so the tests can count what would have been shown.
    void post(const platform::Notification &notification) override { posted.append(notification); }

    int asked = 0;
    bool failing = false;
    // The check before each notification waits for an answer too.
    bool holdAuthorisedCheck = false;
    QList<platform::Notification> posted;

signals:
    // One emission reaches every wait open at that moment, requests and held checks alike. The
    // signal keeps no value, so an answer emitted before anyone waits is not heard.
    void answer(bool granted);
};

// Runs a task to its end with the event loop turning (a throwing task must not reach waitFor).
QCoro::Task<void> finish(QCoro::Task<void> task)
{
    // The task is a parameter taken by value, so it lives in this coroutine's frame until it has
    // ended.
    co_await task;
}

// Puts a second ClipboardService on the rig's store, one that asks the answering notifications.
// The rig's own service remains for copying and polling. The member order matters: the service is
// built from the two members before it and is destroyed ahead of them.
struct NotificationRig {
    NotificationRig() : service(*rig.store, {&rig.board, &rig.workspace, &rig.secureInput, &notifications, &rig.sound}) {}
    ServiceRig rig;
    AnsweringNotifications notifications;
    ClipboardService service;
    // Reads the preference from the store, so it shows what has been applied there and not what
    // was asked for.
    bool setting() const { return rig.store->snapshot().preferences.captureNotifications; }
};

} // namespace

class TestCaptureFeedback : public QObject {
    Q_OBJECT
private slots:
    void oncePerNewClip()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) {
            p.captureSound = true;
            p.captureNotifications = true;
        });
        QList<ClipKind> kinds;
        QObject::connect(rig.service.get(), &ClipboardService::feedbackGiven, [&](ClipKind kind) { kinds.append(kind); });
        rig.service->start();
        rig.copy(QStringLiteral("https://example.com/page"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().size(), 1);
        const QUuid id = rig.store->clips().constFirst().id;
        QCOMPARE(rig.sound.plays, 1);
        // The copied text is a web address, so it is captured as a link, and the signal passes on
        // that kind.
        QCOMPARE(kinds, QList<ClipKind>{ClipKind::link});
        // The sound and the signal come within the poll, but the notification first awaits the
        // permission check, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(rig.notifications.posted.size(), 1, 2000);
        const platform::Notification &posted = rig.notifications.posted.constFirst();
        QCOMPARE(posted.identifier, QStringLiteral("ondrel-capture"));
        QCOMPARE(posted.title, QStringLiteral("Clip saved"));
        QCOMPARE(posted.body, QStringLiteral("Added to your Ondrel library."));
        QVERIFY(rig.feedback().remembered().contains(id));

        // The same clip again (the way a de-duplicated repeat reaches it) gets nothing more.
        rig.service->captured(id, {});
        // The second argument holds the identifiers that were in the library beforehand. The call
        // above passes none and is stopped by the memory of clips already answered; this one names
        // the clip as known as well.
        rig.service->captured(id, {id});
        QCOMPARE(rig.sound.plays, 1);
        QCOMPARE(kinds.size(), 1);
        // Gives a wrongly started notification the chance to arrive before they are counted.
        QCoreApplication::processEvents();
        QCOMPARE(rig.notifications.posted.size(), 1);
    }

    void feedbackMemoryKeepsTheLatestClips()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        // Forty clips more than the memory holds, so exactly the first forty must have been
        // forgotten by the end.
        const qsizetype count = CaptureFeedback::kMemory + 40;
        QList<QUuid> ids;
        for (qsizetype i = 0; i < count; ++i) {
            // Each text carries its number, so that no insertion is taken for a repeat of an
            // earlier clip.
            const auto inserted = rig.store->insert(
                Clip::create(ClipKind::text, QString(), QStringLiteral("clip %1").arg(i), QString(), QString()));
            QVERIFY(rig.store->wait(inserted.saved));
            rig.service->captured(inserted);
            ids.append(*inserted.id);
        }
        QCOMPARE(rig.sound.plays, int(count));
        // Only the latest identifiers are remembered, oldest out first.
        QCOMPARE(rig.feedback().remembered().size(), CaptureFeedback::kMemory);
        // The difference is 40 here: the clips 0 to 39 are out, and clip 40 is the oldest one
        // still remembered.
        for (qsizetype i = 0; i < count; ++i)
            QCOMPARE(rig.feedback().remembered().contains(ids.at(i)), i >= count - CaptureFeedback::kMemory);
        // A remembered clip still gets no second feedback.
        rig.service->captured(ids.constLast(), {});
        QCOMPARE(rig.sound.plays, int(count));
    }

    void noFeedback_data()
    {
        // Each row names a reason why captured() must stay silent; the test turns the name into
        // the matching call.
        QTest::addColumn<QString>("situation");
        QTest::newRow("clip was already in the library") << "deduplicated";
        QTest::newRow("insertion moved an equal clip") << "deduplicated result";
        QTest::newRow("the save failed") << "failed";
        QTest::newRow("clip pruned at once") << "missing";
    }

    void noFeedback()
    {
        QFETCH(QString, situation);
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        // Inserted straight into the store and not through the service, so the call to captured()
        // below is the one thing that could give feedback.
        const auto inserted = rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("kept"), QString(), QString()));
        QVERIFY(rig.store->wait(inserted.saved));
        const QUuid id = rig.store->clips().constFirst().id;
        if (situation == QLatin1String("deduplicated"))
            rig.service->captured(id, {id});
        else if (situation == QLatin1String("deduplicated result"))
            rig.service->captured(ClipStore::InsertResult{id, true, QtFuture::makeReadyFuture(true)});
        else if (situation == QLatin1String("failed"))
            rig.service->captured(id, {}, false);
        else
            rig.service->captured(QUuid::createUuid(), {});
        // The last case uses an identifier no clip has, as if the clip had been removed before its
        // feedback.
        QCOMPARE(rig.sound.plays, 0);
        // A clip that got no feedback must not be remembered either, or a later valid capture of
        // it would stay silent.
        QVERIFY(rig.feedback().remembered().isEmpty());
    }

    void notificationNeedsAuthorisation()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) {
            p.captureSound = true;
            p.captureNotifications = true;
        });
        // Permission is refused from the start. It governs the notification alone, so the sound is
        // still expected.
        rig.notifications.authorised = false;
        QVERIFY(rig.store->wait(rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("a"), QString(), QString())).saved));
        rig.service->captured(rig.store->clips().constFirst().id, {});
        // The refused check has to run its course before the empty list means anything.
        QCoreApplication::processEvents();
        QCOMPARE(rig.sound.plays, 1);
        QVERIFY(rig.notifications.posted.isEmpty());
    }

    void privatePasteboardGivesNoSoundOrNotification()
    {
        ServiceRig rig(ServiceRig::Library::approved, true);
        rig.setPreferences([](Preferences &p) {
            p.captureSound = true;
            p.captureNotifications = true;
        });
        int called = 0;
        QObject::connect(rig.service.get(), &ClipboardService::feedbackGiven, [&](ClipKind) { ++called; });
        QVERIFY(rig.store->wait(rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("a"), QString(), QString())).saved));
        rig.service->captured(rig.store->clips().constFirst().id, {});
        QCoreApplication::processEvents();
        // The signal is still given once. It is the sound and the notification that are held back,
        // although both preferences are on.
        QCOMPARE(called, 1);
        QCOMPARE(rig.sound.plays, 0);
        QVERIFY(rig.notifications.posted.isEmpty());

        // Switching notifications on is not saved and asks nothing.
        QVERIFY(!rig.service->setCaptureNotifications(true));
        // No task came back, so there is nothing to wait for: neither the service's feedback nor
        // the platform was asked.
        QVERIFY(!rig.feedback().notificationsRequested());
        QCOMPARE(rig.notifications.authorisationRequests, 0);
    }

    void switchOnAndAnswer_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("error");
        QTest::newRow("granted") << true << false << true << QString() << QString();
        // A refusal is explained in a toast and is not an error; the setting stays off.
        QTest::newRow("refused") << false << false << false
                                 << QStringLiteral("Enable Ondrel in system settings → Notifications to show capture alerts")
                                 << QString();
        // "granted" is true here on purpose: the request throws before its answer counts, so the
        // setting must stay off and the failure shows up as an error.
        QTest::newRow("request failed")
            << true << true << false << QString()
            << QStringLiteral("Notification permission couldn’t be checked. ") +
                   platform::NotificationError(QStringLiteral("no reply")).description();
    }

    void switchOnAndAnswer()
    {
        QFETCH(bool, granted);
        QFETCH(bool, failing);
        QFETCH(bool, setting);
        QFETCH(QString, toast);
        QFETCH(QString, error);
        NotificationRig n;
        // The preference starts out on, so finding it off during the wait shows that the call
        // itself has switched it off until permission is given.
        n.rig.setPreferences([](Preferences &p) { p.captureNotifications = true; });
        n.notifications.failing = failing;
        auto task = n.service.setCaptureNotifications(true);
        QVERIFY(task);
        // Off (and saved) while the answer is awaited.
        QVERIFY(!n.setting());
        QCOMPARE(n.notifications.asked, 1);
        // The answer is emitted first and the task is run to its end afterwards; the other way
        // round the wait would never finish.
        emit n.notifications.answer(granted);
        QCoro::waitFor(finish(std::move(*task)));
        QCOMPARE(n.setting(), setting);
        QCOMPARE(n.rig.store->toast(), toast);
        QCOMPARE(n.rig.store->error(), error);
        // What the library folder holds (library.json and the change journal) once written.
        n.rig.store->flush();
        // A change may lie in library.json or still in the journal beside it. The folder is
        // therefore read as a whole and encoded again before the setting is searched for.
        const QByteArray saved = coding::encodeLibrary(changejournal::readFolder(n.rig.store->directory()));
        QCOMPARE(saved.contains("\"captureNotifications\":true"), setting);
    }

    void switchRacingItsAnswer_data()
    {
        QTest::addColumn<bool>("switchedOffFirst");
        QTest::newRow("switched off before the answer") << true;
        QTest::newRow("switched on again before the answer") << false;
    }

    void switchRacingItsAnswer()
    {
        QFETCH(bool, switchedOffFirst);
        NotificationRig n;
        auto first = n.service.setCaptureNotifications(true);
        QVERIFY(first);
        // Comes while the first request is still open. Switching off needs no permission, so it
        // returns no task and the number of requests stays at 1; switching on again asks a second
        // time.
        auto second = n.service.setCaptureNotifications(!switchedOffFirst);
        QCOMPARE(bool(second), !switchedOffFirst);
        QCOMPARE(n.notifications.asked, switchedOffFirst ? 1 : 2);

        // Both waiting requests hear one "granted"; only the newest switch may act on it.
        emit n.notifications.answer(true);
        QCoro::waitFor(finish(std::move(*first)));
        if (second)
            QCoro::waitFor(finish(std::move(*second)));
        // In the row that switched off, the granted first request has been overtaken and must not
        // turn the setting back on. In the other row the second request turns it on.
        QCOMPARE(n.setting(), !switchedOffFirst);
        QCOMPARE(n.rig.store->toast(), QString());
    }

    // A setting changed after a wait is applied to the library as it is then: a clip captured
    // while the permission was asked stays.
    void clipCapturedWhileWaitingIsKept()
    {
        NotificationRig n;
        // Two services share one store here: the rig's captures the copy, while the other waits
        // for permission.
        n.rig.service->start();
        auto task = n.service.setCaptureNotifications(true);
        QVERIFY(task);
        n.rig.copy(QStringLiteral("copied while asking"));
        QVERIFY(n.rig.poll());
        // The clip is in the library before the answer comes. Had the waiting task kept an older
        // copy of the library and written that back, the clip would be lost in the comparison
        // after it.
        QCOMPARE(n.rig.clipTexts(), QStringList{QStringLiteral("copied while asking")});
        emit n.notifications.answer(true);
        QCoro::waitFor(finish(std::move(*task)));
        QVERIFY(n.setting());
        QCOMPARE(n.rig.clipTexts(), QStringList{QStringLiteral("copied while asking")});
        // After the flush the file itself is read, so the clip and the setting are both shown to
        // have reached the disk.
        QVERIFY(n.rig.store->flush());
        QFile file(n.rig.store->libraryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        QVERIFY(onDisk.contains("copied while asking"));
        QVERIFY(onDisk.contains("\"captureNotifications\":true"));
    }

    void answerAfterTheServiceIsGone()
    {
        ServiceRig rig;
        AnsweringNotifications notifications;
        // Declared outside the block so that the task outlives the service that started it.
        std::optional<QCoro::Task<void>> task;
        {
            ClipboardService service(*rig.store, {&rig.board, &rig.workspace, &rig.secureInput, &notifications, &rig.sound});
            task = service.setCaptureNotifications(true);
        }
        // The service is gone by now, but the notifications object is not, so the suspended
        // request still resumes. The task must end normally and leave the setting off.
        emit notifications.answer(true);
        QCoro::waitFor(finish(std::move(*task)));
        QVERIFY(!rig.store->snapshot().preferences.captureNotifications);
    }

    // The feedback part on its own: the notification waits for the authorisation check, and a
    // feedback gone (or switched off) meanwhile posts nothing.
    void notificationAfterTheCheck_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("posted");
        QTest::newRow("nothing changes") << "" << true;
        QTest::newRow("notifications switched off") << "off" << false;
        QTest::newRow("feedback gone") << "gone" << false;
    }

    void notificationAfterTheCheck()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, posted);
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureNotifications = true; });
        AnsweringNotifications notifications;
        // Holds the check open, which leaves a gap between the capture and the notification for
        // the change named by the row.
        notifications.holdAuthorisedCheck = true;
        auto feedback = std::make_unique<CaptureFeedback>(*rig.store, &notifications, &rig.sound, false);
        QList<ClipKind> given;
        connect(feedback.get(), &CaptureFeedback::given, this, [&](ClipKind kind) { given.append(kind); });
        const auto inserted = rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("a"), QString(), QString()));
        QVERIFY(rig.store->wait(inserted.saved));
        feedback->captured(inserted);
        // The signal and the memory do not depend on the check: both are in place as soon as
        // captured() returns.
        QCOMPARE(given, QList<ClipKind>{ClipKind::text});
        QVERIFY(feedback->remembered().contains(*inserted.id));
        // Both changes fall into the time when the check is still waiting, one through the
        // preferences and one by destroying the feedback.
        if (meanwhile == QLatin1String("off"))
            rig.setPreferences([](Preferences &p) { p.captureNotifications = false; });
        else if (meanwhile == QLatin1String("gone"))
            feedback.reset();
        // The answer is "granted" in each row, so where nothing is posted the reason is the change
        // made meanwhile and not a refusal.
        emit notifications.answer(true);
        QCoreApplication::processEvents(); // the check's answer reaches the waiting post
        QCOMPARE(notifications.posted.size(), posted ? 1 : 0);
    }
};

// Both the test class and AnsweringNotifications use Q_OBJECT in this source file, so the moc
// output included below serves the two of them.
ONDREL_TEST(TestCaptureFeedback)
#include "TestCaptureFeedback.moc"
