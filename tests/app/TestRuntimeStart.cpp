/*
 * Drives the application runtime on fakes and checks what it does from launch to quit. Each test
 * builds a rig, acts through the runtime, the store or the fake desktop, and reads back what the
 * recording services logged: step names in call order, the hot key lists registered, the inline
 * requests. The log is shared by the whole run of a rig, so the order and number of entries matter
 * as much as their presence. Work the runtime puts off to a later event-loop turn is awaited with
 * the QTRY macros; plain comparisons just before such a wait show that it has not happened yet.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "hotkeys/ShortcutService.h"
#include "paste/PasteService.h"
#include "runtime/AppRuntime.h"
#include "store/MultiClip.h"
#include "triggers/TriggerService.h"
#include "ui/SheetRouter.h"
#include "ui/SupportPage.h"
#include "util/Uuid.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The acknowledgement delay must stay below the check interval: with 20 ms against 40 ms the
// acknowledgement is logged before the first periodic check, which the start-up test asserts.
AppRuntime::Deps quickTimers()
{
    AppRuntime::Deps setup;
    setup.reminderCheckIntervalMs = 40;
    setup.updateAcknowledgementDelayMs = 20;
    return setup;
}

// The identifiers of a registration, in order.
QStringList ids(const QList<Shortcut> &bindings)
{
    QStringList out;
    for (const Shortcut &s : bindings)
        out.append(s.id);
    return out;
}

// The title is left empty, and the source matches the application the rig has in front at start.
Clip textClip(const QString &text)
{
    return Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
}

} // namespace

// The start-up sequence, once per run, after the library has loaded (capture alone starts at
// launch); shortcut registration and its gating; the activation bookkeeping; the final save.
class TestRuntimeStart : public QObject {
    Q_OBJECT
private slots:
    void startRunsEveryStepInOrderOnce()
    {
        RuntimeRig rig(RuntimeRig::Library::approved, quickTimers());
        RecordingServices &steps = *rig.services;
        AppRuntime &runtime = *rig.runtime;
        // Created before the first start, so that a second startedChanged from the repeated call
        // would be counted too.
        QSignalSpy started(&runtime, &AppRuntime::startedChanged);
        runtime.start();
        runtime.start();
        QVERIFY(runtime.isStarted());
        QCOMPARE(started.count(), 1);
        // Step 1 comes before the frontmost application and capture; the screenshot folder (4)
        // after both; shortcuts (8) between the hover monitor (7) and the click monitors (10, 11).
        const QStringList expected{
            QStringLiteral("menuBarOnly off"),
            QStringLiteral("screenshots polling front"),
            QStringLiteral("sync"),
            QStringLiteral("reminders 0"),
            QStringLiteral("hover monitor"),
            QStringLiteral("screenshots polling front"),
            QStringLiteral("menuBarOnly off polling front"),
            QStringLiteral("update checks"),
            QStringLiteral("hot keys 20"),
            QStringLiteral("inline off"),
            QStringLiteral("local clicks"),
            QStringLiteral("outside clicks"),
        };
        // Compared before the test waits on the event loop, so the delayed acknowledgement and the
        // periodic checks are not in the list. The suffixes are part of each entry: the first step
        // has neither "polling" nor "front", which proves it ran ahead of both.
        QCOMPARE(steps.calls, expected);
        // No activation has been simulated here; start itself took the application already in
        // front.
        QCOMPARE(runtime.paste().lastActiveApp()->identifier, QStringLiteral("org.example.Editor"));

        // 14 then 13: the update acknowledgement once, then the periodic reminder check.
        QTRY_VERIFY(steps.calls.count(QStringLiteral("check reminders")) >= 2);
        // By now two checks have run, about 80 ms at a 40 ms interval, so a repeating 20 ms
        // acknowledgement would have shown up more than once.
        QCOMPARE(steps.calls.count(QStringLiteral("acknowledge healthy")), 1);
        QVERIFY(steps.calls.indexOf(QStringLiteral("acknowledge healthy"))
                < steps.calls.indexOf(QStringLiteral("check reminders")));
        // Nothing of the sequence ran a second time.
        QCOMPARE(steps.calls.count(QStringLiteral("sync")), 1);
        QCOMPARE(steps.calls.count(QStringLiteral("hover monitor")), 1);
    }

    // A library that cannot be read does not block the start: the steps run, the first-run card
    // shows, and the delayed acknowledgement reports "unhealthy" instead of "healthy".
    void unreadableLibraryStartsAndIsNotAcknowledged()
    {
        RuntimeRig rig(RuntimeRig::Library::unreadable, quickTimers());
        rig.runtime->start();
        QVERIFY(rig.runtime->isStarted());
        QVERIFY(rig.runtime->sheets().showingOnboarding());
        QTRY_VERIFY(rig.services->calls.contains(QStringLiteral("acknowledge unhealthy")));
        QVERIFY(!rig.services->calls.contains(QStringLiteral("acknowledge healthy")));
        // Registration is still called, with an empty list; first() would assert if the step had
        // been skipped.
        QCOMPARE(rig.services->registrations.first().size(), 0);
    }

    // The library is read in the background: the first-run card and the start-up follow the
    // preferences read from the file, not the empty library shown while it loads.
    void loadedPreferencesDecide_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("onboardingCompleted");
        QTest::addColumn<bool>("menuBarOnly");
        QTest::newRow("fresh library") << false << false << false;
        QTest::newRow("completed, menu bar only") << true << true << true;
        QTest::newRow("written, not completed") << true << false << false;
    }

    // Checks the two phases of a background load: what start may do at once, and what must wait
    // for the preferences from the file. No wait on the event loop may be added before the
    // isLoaded check, or the load could finish and the first phase would go untested.
    void loadedPreferencesDecide()
    {
        QFETCH(bool, written);
        QFETCH(bool, onboardingCompleted);
        QFETCH(bool, menuBarOnly);
        AppRuntime::Deps setup = quickTimers();
        setup.loading = ClipStore::Loading::inBackground;
        // Stays an empty function for the fresh library, so no preferences are supplied. Otherwise
        // it refers to the fetched locals, which are declared before the rig and so outlive it.
        std::function<void(Preferences &)> onDisk;
        if (written)
            onDisk = [&](Preferences &p) {
                p.onboardingCompleted = onboardingCompleted;
                // Approval is what lets the copy made during loading be captured; the fresh row
                // lacks it and ends with no clips.
                p.captureApproved = true;
                p.menuBarOnly = menuBarOnly;
            };
        RuntimeRig rig(RuntimeRig::Library::fresh, setup, onDisk);
        AppRuntime &runtime = *rig.runtime;
        rig.board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("before launch")}});
        runtime.start(); // at launch, while the file is still being read
        // Capture starts at once; the steps that follow the preferences wait for them.
        QVERIFY(!rig.store->isLoaded());
        QVERIFY(rig.service->isPolling());
        QVERIFY(!runtime.isStarted());
        QVERIFY(rig.services->calls.isEmpty());
        rig.board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("while loading")}});
        // Polled by hand: waiting for a periodic poll would turn the event loop and could complete
        // the load first.
        rig.service->poll();
        QTRY_VERIFY_WITH_TIMEOUT(rig.store->isLoaded(), 10000);
        // The copy made while loading is captured once the library is there (when capture is
        // approved); what was on the clipboard at launch never is.
        if (written)
            QTRY_COMPARE(rig.clipTexts(), QStringList{QStringLiteral("while loading")});
        else
            QVERIFY(rig.clipTexts().isEmpty());
        QTRY_VERIFY(runtime.isStarted());
        QCOMPARE(runtime.sheets().showingOnboarding(), !onboardingCompleted);
        // Here the first step does carry "polling", unlike in an ordinary start, because capture
        // began while the file was still being read. The second row gives "menuBarOnly on
        // polling".
        QCOMPARE(rig.services->calls.first(), QStringLiteral("menuBarOnly ")
                                               + (menuBarOnly ? QStringLiteral("on") : QStringLiteral("off"))
                                               + QStringLiteral(" polling"));
        // Twenty is the full set with the shelf on and no clip shortcuts; an uncompleted
        // onboarding registers an empty list.
        QCOMPARE(rig.services->registrations.first().size(), onboardingCompleted ? 20 : 0);
        QVERIFY(rig.service->isPolling());
    }

    void applyShortcutsIsGated_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("cardShowing");
        QTest::addColumn<int>("recording");
        QTest::addColumn<int>("bindings");
        QTest::newRow("allowed") << true << false << 0 << 20;
        QTest::newRow("onboarding incomplete") << false << false << 0 << 0;
        QTest::newRow("first-run card showing") << true << true << 0 << 0;
        QTest::newRow("recorder active") << true << false << 1 << 0;
        QTest::newRow("two recorders, one stopped") << true << false << 2 << 0;
    }

    // Each closed gate must give an empty registration rather than none, since that is what takes
    // existing hot keys away. The runtime is not started, so the explicit applyShortcuts call is
    // the one under test.
    void applyShortcutsIsGated()
    {
        QFETCH(bool, completed);
        QFETCH(bool, cardShowing);
        QFETCH(int, recording);
        QFETCH(int, bindings);
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        rig.store->updatePreferences([&](Preferences &p) {
            p.onboardingCompleted = completed;
            // On in all rows, so the inline request further down depends on the gate alone.
            p.inlineEnabled = true;
        });
        runtime.sheets().setShowingOnboarding(cardShowing);
        for (int i = 0; i < recording; ++i)
            runtime.shortcuts().beginShortcutRecording();
        // Recordings nest: two begun and one ended leave one active, so the gate stays closed. A
        // plain on/off flag would wrongly open it here.
        if (recording == 2)
            runtime.shortcuts().endShortcutRecording();
        runtime.shortcuts().applyShortcuts();
        QCOMPARE(rig.services->registrations.last().size(), bindings);
        QCOMPARE(runtime.shortcuts().shortcutSignature().size(), bindings);
        QCOMPARE(rig.services->inlineRequests.last(), bindings > 0);
        // The update checks sit behind the same gate as the hot keys.
        QCOMPARE(rig.services->calls.count(QStringLiteral("update checks")), bindings > 0 ? 1 : 0);
    }

    void refusalsAreReported()
    {
        RuntimeRig rig;
        // Without this no inline start would be wanted, and its failure would have nothing to
        // report.
        rig.store->updatePreferences([](Preferences &p) { p.inlineEnabled = true; });
        rig.services->refuse = {QStringLiteral("Quick Paste"), QStringLiteral("Recent 0")};
        rig.services->inlineWorks = false;
        rig.runtime->shortcuts().applyShortcuts();
        // Refused hot keys go to the error, in one message, and the inline failure goes to the
        // toast, so neither report overwrites the other.
        QCOMPARE(rig.store->error(), QStringLiteral("These shortcuts are already in use: Quick Paste, Recent 0"));
        QCOMPARE(rig.store->toast(), QStringLiteral("Allow Accessibility to use inline shortcuts"));
    }

    // Works on a bare snapshot, with no runtime or store: the bindings are computed from the
    // library's contents alone.
    void bindingsFollowTheLibrary()
    {
        LibrarySnapshot snapshot;
        Clip b = textClip(QStringLiteral("second"));
        b.id = QUuid(QStringLiteral("{BBBBBBBB-0000-4000-8000-000000000000}"));
        b.customShortcut = Shortcut(QStringLiteral("renamed"), 11, Shortcut::kControl, true);
        Clip a = textClip(QStringLiteral("first"));
        a.id = QUuid(QStringLiteral("{AAAAAAAA-0000-4000-8000-000000000000}"));
        a.customShortcut = Shortcut(QString(), 0, Shortcut::kCommand | Shortcut::kOption, true);
        Clip off = textClip(QStringLiteral("off"));
        off.customShortcut = Shortcut(QString(), 1, Shortcut::kCommand, false);
        // The order is deliberately not the identifier order, so that a result in list order would
        // fail.
        snapshot.clips = ClipList{b, off, a};
        snapshot.preferences.shelfEnabled = false;
        const QStringList bound = ids(ShortcutService::bindings(snapshot));
        QVERIFY(!bound.contains(QStringLiteral("Shelf")));
        // With the shelf off, 19 of the 20 application bindings remain; the two enabled clip
        // shortcuts add 2, and the disabled one adds nothing.
        QCOMPARE(bound.size(), 19 + 2);
        // Clips by identifier text, under "Clip <id>" whatever their shortcut's own id.
        QCOMPARE(bound.mid(19), (QStringList{QStringLiteral("Clip AAAAAAAA-0000-4000-8000-000000000000"),
                                             QStringLiteral("Clip BBBBBBBB-0000-4000-8000-000000000000")}));
        // Only the identifier is replaced: the last binding is clip B's and keeps its own Control
        // modifier.
        QCOMPARE(ShortcutService::bindings(snapshot).last().modifiers, Shortcut::kControl);
    }

    // Later libraries re-apply the shortcuts only when their bindings differ, in a later turn.
    void subscriptionReappliesOnlyOnChangedBindings()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        RecordingServices &steps = *rig.services;
        const auto inserted = rig.store->insert(textClip(QStringLiteral("plain")));
        runtime.start();
        QCOMPARE(steps.registrations.size(), 1);

        // A clip edit and a use leave every binding equal.
        rig.store->update(*inserted.id, [](Clip &c) { c.title = QStringLiteral("Renamed"); });
        rig.store->used(*inserted.id);
        // A clip's own shortcut changes them: registered once more, not inside the change.
        rig.store->update(*inserted.id, [](Clip &c) {
            c.customShortcut = Shortcut(QString(), 8, Shortcut::kCommand | Shortcut::kShift, true);
        });
        // Still one straight after the edit, because the re-registration waits for a later turn.
        // The wait on the next line lets it run.
        QCOMPARE(steps.registrations.size(), 1);
        QTRY_COMPARE(steps.registrations.size(), 2);
        QCOMPARE(ids(steps.registrations.last()).last(), QStringLiteral("Clip ") + uuidText(*inserted.id));

        // The shelf turned off drops its hot key.
        rig.store->updatePreferences([](Preferences &p) { p.shelfEnabled = false; });
        QTRY_COMPARE(steps.registrations.size(), 3);
        QVERIFY(!ids(steps.registrations.last()).contains(QStringLiteral("Shelf")));
        // The signature is the list last registered, the basis for telling whether bindings
        // differ.
        QCOMPARE(runtime.shortcuts().shortcutSignature(), steps.registrations.last());
        // Another edit that changes no binding registers nothing: the next change that does is
        // the fourth registration.
        rig.store->toggleFavorite(*inserted.id);
        rig.store->updatePreferences([](Preferences &p) { p.shelfEnabled = true; });
        QTRY_COMPARE(steps.registrations.size(), 4);
        // Gives a surplus registration, such as one queued by the favourite edit, the chance to
        // run before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(steps.registrations.size(), 4);
    }

    void hotKeysReachTheRuntime()
    {
        RuntimeRig rig;
        rig.runtime->start();
        QVERIFY(rig.services->fire);
        // Stands in for the desktop reporting a pressed hot key, which is identified by its
        // binding's id.
        rig.services->fire(Shortcut::multiClip().id);
        QVERIFY(rig.store->multiClip().running());
        // Once the runtime is gone the callbacks do nothing.
        auto fire = rig.services->fire;
        // Copies are taken so that both callbacks can still be called after the runtime is
        // destroyed. They must then notice that it is gone: the hot key is ignored and the
        // expansion gives an empty optional.
        auto expand = rig.services->expand;
        rig.runtime.reset();
        fire(Shortcut::multiClip().id);
        QCOMPARE(expand(QStringLiteral(";x")), std::optional<QString>());
    }

    void inlineExpansion_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("expands");
        QTest::newRow("typed text ends with it") << QStringLiteral(";sig") << ClipKind::text << QStringLiteral("hello ;sig") << false << true;
        // The trailing space means the typed text no longer ends with the trigger.
        QTest::newRow("not at the end") << QStringLiteral(";sig") << ClipKind::text << QStringLiteral(";sig ") << false << false;
        QTest::newRow("code clip") << QStringLiteral(";fn") << ClipKind::code << QStringLiteral(";fn") << false << true;
        QTest::newRow("image clip never") << QStringLiteral(";pic") << ClipKind::image << QStringLiteral(";pic") << false << false;
        // Typed text and trigger are identical, so only the check of the trigger itself, which
        // contains a space, can refuse it.
        QTest::newRow("invalid trigger") << QStringLiteral(";a b") << ClipKind::text << QStringLiteral(";a b") << false << false;
        QTest::newRow("capture paused") << QStringLiteral(";sig") << ClipKind::text << QStringLiteral(";sig") << true << false;
    }

    void inlineExpansion()
    {
        QFETCH(QString, trigger);
        QFETCH(ClipKind, kind);
        QFETCH(QString, typed);
        QFETCH(bool, paused);
        QFETCH(bool, expands);
        RuntimeRig rig;
        Clip clip = Clip::create(kind, QString(), QStringLiteral("replacement"), QStringLiteral("Editor"), QString());
        clip.trigger = trigger;
        rig.store->insert(clip, false);
        rig.store->updatePreferences([&](Preferences &p) { p.paused = paused; });
        QCOMPARE(rig.runtime->triggers().expansion(typed), expands ? std::optional<QString>(QStringLiteral("replacement")) : std::nullopt);
    }

    // Two values are tracked: the last active application follows every activation made here,
    // while the last external one moves only to an application that can take a paste.
    void activationBookkeeping()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        runtime.start();
        const platform::RunningApplication browser{200, QStringLiteral("firefox-esr"), QStringLiteral("Firefox"), 3200};
        rig.workspace.setFrontmost(browser);
        QTRY_COMPARE(runtime.paste().lastActiveApp(), std::optional(browser));
        QCOMPARE(runtime.paste().lastExternalApp(), std::optional(browser));
        QVERIFY(rig.services->calls.contains(QStringLiteral("return reminders firefox-esr")));

        // Ondrel itself, and an application that has ended, are no paste targets.
        const platform::RunningApplication own{QCoreApplication::applicationPid(), QStringLiteral("local.ondrel.app"),
                                               QStringLiteral("Ondrel"), 4000};
        rig.workspace.setFrontmost(own);
        QTRY_COMPARE(runtime.paste().lastActiveApp(), std::optional(own));
        QCOMPARE(runtime.paste().lastExternalApp(), std::optional(browser));
        const platform::RunningApplication gone{300, QStringLiteral("org.example.Gone"), QStringLiteral("Gone"), 5000};
        // Marked as ended before it comes to the front, so the runtime already finds it gone when
        // it handles the activation.
        rig.workspace.setTerminated(300);
        rig.workspace.setFrontmost(gone);
        QTRY_COMPARE(runtime.paste().lastActiveApp(), std::optional(gone));
        QCOMPARE(runtime.paste().lastExternalApp(), std::optional(browser));
        QVERIFY(!rig.services->calls.contains(QStringLiteral("return reminders org.example.Gone")));
    }

    // Quitting writes the library once more, even with nothing new, and stops capture.
    void quittingSaves()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        runtime.start();
        // Clears whatever the start left pending, so the clip inserted next is the change quitting
        // has to write.
        QVERIFY(rig.store->flush());
        rig.store->insert(textClip(QStringLiteral("written before quitting")));
        QSignalSpy writes(rig.store, &ClipStore::writeFinished);
        QVERIFY(runtime.saveBeforeQuit());
        QVERIFY(!rig.service->isPolling());
        // Read without waiting first: saveBeforeQuit must have finished writing by the time it
        // returns.
        QFile file(rig.store->libraryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("written before quitting"));
        // A lower bound, since the insert may cause a write of its own besides the one at
        // quitting. The idle case below has no pending change and can demand exactly one.
        QVERIFY(writes.count() >= 1);

        // Nothing changed since: quitting still writes.
        RuntimeRig idle;
        QVERIFY(idle.store->flush());
        // Attached after the flush, so that the flush's own write is not counted.
        QSignalSpy idleWrites(idle.store, &ClipStore::writeFinished);
        QVERIFY(idle.runtime->saveBeforeQuit());
        QCOMPARE(idleWrites.count(), 1);
        // The signal's first argument tells whether the write succeeded.
        QCOMPARE(idleWrites.first().first().toBool(), true);
    }

    void supportPage_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("no host") << QString() << QUrl();
        // Spaces alone count as no host, giving an empty URL instead of a malformed address.
        QTest::newRow("blank host") << QStringLiteral("  ") << QUrl();
        QTest::newRow("host") << QStringLiteral("ondrel.example") << QUrl(QStringLiteral("https://ondrel.example/support"));
    }

    void supportPage()
    {
        QFETCH(QString, host);
        QFETCH(QUrl, url);
        QCOMPARE(SupportPage::url(host), url);
    }
};

ONDREL_TEST(TestRuntimeStart)
#include "TestRuntimeStart.moc"
