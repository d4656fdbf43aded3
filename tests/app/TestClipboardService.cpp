/*
 * Follows clipboard content from the change on the board to the clip in the library: baseline and
 * source attribution, the gate that refuses captures, size and type limits, slow reads, failed
 * saves, loading and Multi-Clip slots. Automatic capture is driven by rig.copy() and then
 * rig.poll() or the event loop; manual saves go through saveCurrentClipboard(), and capture()
 * takes either kind with a given origin. test::finish() waits for the result of these tasks.
 * start() must come before the copy that a poll should pick up, because it takes the current
 * change count as the baseline.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "ServiceRig.h"
#include "StepGate.h"
#include "image/ImageDecoding.h"
#include "pasteboard/PasteboardReader.h"
#include "store/MultiClip.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using Origin = ClipboardService::Origin;

class TestClipboardService : public QObject {
    Q_OBJECT
private slots:
    // --- Attribution and baseline ---

    void contentPresentAtStartIsNotCaptured()
    {
        ServiceRig rig;
        rig.copy(QStringLiteral("before start"));
        rig.service->start();
        // A second start must change nothing: the service is still polling, and the baseline still
        // stands at the content that was there before.
        rig.service->start();
        QVERIFY(rig.service->isPolling());
        QCOMPARE(rig.baseline(), std::optional<qint64>(rig.board.changeCount()));
        // A true result does not mean that something was captured: here the poll succeeds and the
        // library stays empty.
        QVERIFY(rig.poll());
        QVERIFY(rig.store->clips().isEmpty());

        rig.copy(QStringLiteral("after start"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("after start")});
        const Clip &clip = rig.store->clips().constFirst();
        QCOMPARE(clip.source, QStringLiteral("Editor"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("org.example.Editor"));

        // The same change count again does nothing, even after the content is read again.
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().size(), 1);
    }

    void changeNoticeTriggersAPollWithoutTheTimer()
    {
        ServiceRig rig;
        rig.service->start();
        rig.copy(QStringLiteral("noticed at once"));
        QVERIFY(rig.store->clips().isEmpty()); // never from inside the clipboard's own signal
        // There is no rig.poll() in this test. The change notice defers its work, so the capture
        // happens once events are processed.
        QCoreApplication::processEvents();
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("noticed at once")});

        // Stopped: the notice is ignored and the recorded source forgotten.
        rig.service->stop();
        QVERIFY(!rig.service->isPolling());
        QVERIFY(!rig.observed());
        rig.copy(QStringLiteral("while stopped"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.store->clips().size(), 1);
    }

    void switchAfterTheCopyKeepsTheCopyingApplication()
    {
        ServiceRig rig;
        rig.service->start();
        rig.copy(QStringLiteral("copied in the editor"));
        // The user switches to the browser before the next tick.
        rig.workspace.setFrontmost(rig.browser);
        // The copy itself records no source; leaving the editor does. That record is what lets the
        // later poll name the editor although the browser is in front by then.
        QCOMPARE(rig.observed()->origin.bundle, QStringLiteral("org.example.Editor"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().constFirst().source, QStringLiteral("Editor"));
        QCOMPARE(rig.store->clips().constFirst().sourceBundleID, QStringLiteral("org.example.Editor"));

        // The next copy, made in the browser, is the browser's.
        rig.copy(QStringLiteral("copied in the browser"));
        // No switch follows this copy, so there is no earlier record for it and the application in
        // front, the browser, is taken.
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().constFirst().sourceBundleID, QStringLiteral("firefox-esr"));
    }

    void observedSourceRules()
    {
        ServiceRig rig;
        rig.service->start();
        const Origin a{QStringLiteral("A"), QStringLiteral("org.example.A")};
        const Origin b{QStringLiteral("B"), QStringLiteral("org.example.B")};

        // No change since the baseline: nothing is recorded.
        rig.service->observeSourceBeforeAppSwitch(a);
        QVERIFY(!rig.observed());

        // A change with a recorded source keeps its first recording.
        rig.copy(QStringLiteral("x"));
        rig.service->observeSourceBeforeAppSwitch(a);
        rig.service->observeSourceBeforeAppSwitch(b);
        QCOMPARE(rig.observed()->origin, a);
        // The recorded source belongs to one change count. Asking with that count gives the
        // record, A, and not the editor that is in front.
        QCOMPARE(rig.service->attributedOrigin(rig.board.changeCount()), a);
        // Any other count is attributed to the frontmost application now.
        QCOMPARE(rig.service->attributedOrigin(rig.board.changeCount() + 1).bundle, QStringLiteral("org.example.Editor"));

        // No frontmost application: the unknown source.
        rig.workspace.setFrontmost(std::nullopt);
        // A default Origin is the unknown source, so the absence of a frontmost application needs
        // no special value.
        QCOMPARE(rig.service->currentOrigin(), Origin());
        QCOMPARE(Origin().name, QStringLiteral("Unknown app"));
        QCOMPARE(Origin().bundle, QStringLiteral("unknown"));
    }

    void resetBaselineSkipsTheCopyBeforeIt()
    {
        ServiceRig rig;
        rig.service->start();
        rig.copy(QStringLiteral("copied before the settings were saved"));
        // Moves the baseline to the present change count, so the copy made just before counts as
        // seen and the poll finds nothing new.
        rig.service->resetCaptureBaseline();
        QVERIFY(rig.poll());
        QVERIFY(rig.store->clips().isEmpty());
    }

    void twoCopiesBetweenTicksGiveTheLaterOne()
    {
        ServiceRig rig;
        rig.service->start();
        rig.copy(QStringLiteral("first"));
        // The board holds one content at a time. The second copy replaces the first before any
        // poll, so a single poll can save just the later one.
        rig.copy(QStringLiteral("second"));
        QVERIFY(rig.poll());
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("second")});
    }

    // --- Capture gate ---

    void gateReasonsInOrder_data()
    {
        // Each row sets up every condition from `first` onwards (those that apply to the row's
        // kind of capture), so the row's reason must win over all later ones.
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("reason");

        const QString recovery = QStringLiteral("Recover your library in Settings before saving clips");
        const QString excluded = QStringLiteral("Clips from this app are excluded in Privacy settings");
        const QString secure = QStringLiteral("Clipboard wasn’t saved while secure input is active");
        const QString protectedText = QStringLiteral("Protected clipboard content wasn’t saved");
        QTest::newRow("1 recovery, automatic") << 1 << false << recovery;
        QTest::newRow("1 recovery, manual") << 1 << true << recovery;
        QTest::newRow("2 not approved") << 2 << false << QStringLiteral("Allow automatic clipboard saving in Settings first");
        QTest::newRow("3 paused") << 3 << false << QStringLiteral("Automatic capture is paused");
        QTest::newRow("4 secure input, automatic") << 4 << false << secure;
        QTest::newRow("4 secure input, manual") << 4 << true << secure;
        QTest::newRow("5 excluded source") << 5 << false << excluded;
        QTest::newRow("5 excluded source, manual") << 5 << true << excluded;
        QTest::newRow("6 protected type") << 6 << false << protectedText;
        QTest::newRow("6 protected type, manual") << 6 << true << protectedText;
        QTest::newRow("7 own change, automatic") << 7 << false << QStringLiteral("Ondrel’s own clipboard changes are skipped");
        QTest::newRow("7 own change, manual")
            << 7 << true << QStringLiteral("Copy again in the source app, then use Save Current Clipboard");
        QTest::newRow("8 manual capture mode") << 8 << false << QStringLiteral("Automatic capture is off");
        // A manual save is not stopped by approval, pause or the capture mode.
        QTest::newRow("manual skips 2, 3 and 8") << 9 << true << QString();
        QTest::newRow("nothing applies") << 9 << false << QString();
    }

    void gateReasonsInOrder()
    {
        QFETCH(int, first);
        QFETCH(bool, manual);
        QFETCH(QString, reason);

        // Turns the row's number into conditions. With first = 5, checks 5 to 8 are on and 1 to 4
        // off. With first = 9 everything is off, except that the manual row switches on 2, 3 and 8
        // to show that a manual save passes them.
        auto applies = [&](int check) { return check >= first || (first == 9 && manual && (check == 2 || check == 3 || check == 8)); };
        // A library is in one state at a time, so unreadable takes precedence over not approved
        // when both conditions apply.
        ServiceRig rig(applies(1) ? ServiceRig::Library::unreadable
                                  : applies(2) ? ServiceRig::Library::notApproved : ServiceRig::Library::approved);
        QCOMPARE(rig.store->needsRecovery(), applies(1));
        rig.setPreferences([&](Preferences &p) {
            p.paused = applies(3);
            // The excluded application is the app's own identifier because in the rows that reach
            // check 5 the origin below is that identifier too. Exclusion and own change then apply
            // together, and exclusion has to win.
            if (applies(5))
                p.ignoredApps.append(QStringLiteral("local.ondrel.app"));
            if (applies(8))
                p.captureMode = CaptureMode::manual;
        });
        rig.secureInput.active = applies(4);
        QList<platform::Representation> more;
        // The protected type is added with empty data: its presence among the offered types is
        // enough to refuse the capture.
        if (applies(6))
            more.append({QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()});
        rig.copy(QStringLiteral("content"), more);
        const Origin origin = applies(7) ? Origin{QStringLiteral("Ondrel"), QStringLiteral("local.ondrel.app")}
                                         : Origin{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")};

        // Asks the gate directly first; the same conditions then go through capture(), which must
        // agree with it on whether the content is saved.
        const auto got = rig.service->rejectionReason(rig.board.offeredTypes(), origin, manual);
        QCOMPARE(got.value_or(QString()), reason);

        // The capture shows the reason only for a manual save.
        rig.store->clearToast();
        const bool saved = test::finish(rig.service->capture(rig.board, origin, manual));
        // Relies on the rows giving QString() for "no reason". An empty but non-null string would
        // read as a refusal here.
        QCOMPARE(saved, reason.isNull());
        // An automatic capture shows no toast whether it saves or is refused, so its expected text
        // is empty in both cases. A manual one shows either the reason or "Clipboard saved".
        QCOMPARE(rig.store->toast(), manual ? (reason.isNull() ? QStringLiteral("Clipboard saved") : reason) : QString());
    }

    void gateDetails_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("frontmostIgnored");
        QTest::addColumn<QString>("originBundle");
        QTest::addColumn<QString>("reason");
        const QString protectedText = QStringLiteral("Protected clipboard content wasn’t saved");
        QTest::newRow("transient") << "org.nspasteboard.TransientType" << "" << "org.example.A" << protectedText;
        QTest::newRow("longer password manager type") << "com.agilebits.onepassword.item" << "" << "org.example.A" << protectedText;
        QTest::newRow("KDE password manager hint") << "x-kde-passwordManagerHint" << "" << "org.example.A" << protectedText;
        // The same type as a protected one but for the capitals in its prefix: it is not
        // recognised, so nothing refuses the content.
        QTest::newRow("prefix is case-sensitive") << "ORG.nspasteboard.ConcealedType" << "" << "org.example.A" << QString();
        // The copy is attributed to A, which is not excluded, but the editor in front is.
        // Exclusion looks at the frontmost application as well as the origin.
        QTest::newRow("frontmost application excluded")
            << "" << "org.example.Editor" << "org.example.A" << QStringLiteral("Clips from this app are excluded in Privacy settings");
        // For a manual save an unknown source gets the same answer as the app's own change: the
        // user is asked to copy again.
        QTest::newRow("unknown source") << "" << "" << "unknown"
                                        << QStringLiteral("Copy again in the source app, then use Save Current Clipboard");
        QTest::newRow("older own identifier") << "" << "" << "local.vantorel.app"
                                              << QStringLiteral("Copy again in the source app, then use Save Current Clipboard");
    }

    void gateDetails()
    {
        QFETCH(QString, type);
        QFETCH(QString, frontmostIgnored);
        QFETCH(QString, originBundle);
        QFETCH(QString, reason);
        ServiceRig rig;
        if (!frontmostIgnored.isEmpty())
            rig.setPreferences([&](Preferences &p) { p.ignoredApps.append(frontmostIgnored); });
        QList<platform::Representation> more;
        if (!type.isEmpty())
            more.append({type, QByteArray("1")});
        rig.copy(QStringLiteral("content"), more);
        const auto got = rig.service->rejectionReason(rig.board.offeredTypes(), Origin{QStringLiteral("A"), originBundle}, true);
        QCOMPARE(got.value_or(QString()), reason);
    }

    // --- Text ---

    void manualSaveToasts()
    {
        // Uses a library without approval for automatic saving, since a manual save does not need
        // it. The service is not started either, so the baseline is unset until the last save
        // succeeds.
        ServiceRig rig(ServiceRig::Library::notApproved);
        QVERIFY(!test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text"));

        rig.copy(QStringLiteral("password = hunter2"));
        QVERIFY(!test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text"));
        QVERIFY(!rig.baseline()); // a refused manual save leaves the baseline

        rig.copy(QStringLiteral("plain words"));
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Clipboard saved"));
        QCOMPARE(rig.baseline(), std::optional<qint64>(rig.board.changeCount()));
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("plain words")});
    }

    void savedTypesPreference()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.allowedCaptureKinds = {ClipKind::text, ClipKind::link}; });
        rig.copy(QStringLiteral("int main() { return 0; }\n"));
        // The source text counts as code, which is not among the allowed kinds. The automatic
        // capture drops it silently; the manual save of the same content further down names the
        // setting to change.
        QVERIFY(!test::finish(rig.service->capture(rig.board, Origin{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")}, false)));
        QCOMPARE(rig.store->toast(), QString());
        QVERIFY(!test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Code saving is off. Enable it in Settings → Privacy → Saved types."));
        QVERIFY(rig.store->clips().isEmpty());
    }

    void textLimits_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("5,000,000 bytes") << qsizetype(5'000'000) << true;
        QTest::newRow("one byte more") << qsizetype(5'000'001) << false;
    }

    void textLimits()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(bool, saved);
        ServiceRig rig;
        rig.service->start();
        // Two-byte characters and an ASCII tail, so the limit is on bytes, not characters.
        QString text = QString(bytes / 4, QChar(0xE9)) + QString(bytes - 2 * (bytes / 4), u'a');
        // For 5,000,001 bytes, 1,250,000 two-byte characters make 2,500,000 bytes and 2,500,001
        // letters fill the rest. That is 3,750,001 characters, well under five million, so a limit
        // counted in characters would wrongly let it through.
        QCOMPARE(text.toUtf8().size(), bytes);
        rig.copy(text);
        QVERIFY(rig.poll());
        QCOMPARE(rig.store->clips().size(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(rig.store->clips().constFirst().text.size(), text.size());
    }

    // Content above the service's limits is refused with the usual toast and never handed out
    // by the clipboard; content at the limits is read.
    void oversizedContentIsRefusedUnread_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("read");
        const QString empty = QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text");
        QTest::newRow("text") << "text/plain" << PasteboardReader::kMaxTextBytes + 1 << empty << false;
        QTest::newRow("text at the limit") << "text/plain" << PasteboardReader::kMaxTextBytes
                                           << QStringLiteral("Clipboard saved") << true;
        QTest::newRow("PNG") << "image/png" << qsizetype(ImageDecoding::maxDataBytes + 1)
                             << QStringLiteral("Clipboard image is unsupported or too large") << false;
        QTest::newRow("file list") << "text/uri-list" << ClipboardService::kMaxFileListBytes + 1
                                   << QStringLiteral("Save up to 200 clipboard files at a time") << false;
    }

    void oversizedContentIsRefusedUnread()
    {
        QFETCH(QString, type);
        QFETCH(qsizetype, bytes);
        QFETCH(QString, toast);
        QFETCH(bool, read);
        ServiceRig rig;
        QByteArray content(bytes, 'a');
        if (type == QLatin1String("text/uri-list"))
            content.replace(0, 8, "file:///");
        rig.board.copyFromOtherApplication({{type, content}});
        QCOMPARE(test::finish(rig.service->saveCurrentClipboard()), read);
        QCOMPARE(rig.store->toast(), toast);
        // The service asked for this type first, yet the byte count below stays zero for content
        // above a limit: the size is judged before any data is handed over.
        QCOMPARE(rig.board.dataReads().constFirst(), type);
        QCOMPARE(rig.board.bytesRead(), read ? bytes : 0);
    }

    // A capture waits for a slow owner; when the clipboard changes meanwhile it saves nothing,
    // and the newer content is captured by its own poll.
    void changeDuringASlowReadSavesNothing()
    {
        using namespace std::chrono_literals;
        ServiceRig rig;
        rig.service->start();
        // The delay keeps the first read unfinished long enough for the test to change the board
        // in the middle of it.
        rig.board.answerAfter(20ms);
        rig.copy(QStringLiteral("first"));
        QCoro::Task<bool> saving = rig.service->saveCurrentClipboard();
        // Must hold before the second copy is made; a save that had already finished would not
        // exercise the change during a read.
        QVERIFY(!saving.isReady());
        QVERIFY(rig.service->isCapturing());
        rig.copy(QStringLiteral("second"));
        QVERIFY(!test::finish(std::move(saving)));
        QCOMPARE(rig.store->toast(), QString()); // given up silently: no refusal to show
        // No poll is called here: waiting runs the event loop, in which the service picks up the
        // newer content by itself. The exact list also shows that "first" did not slip in.
        QTRY_COMPARE(rig.clipTexts(), QStringList{QStringLiteral("second")});
        QTRY_VERIFY(!rig.service->isCapturing());
    }

    void failedSaveIsNotReportedAsSaved()
    {
        ServiceRig rig(ServiceRig::Library::approved);
        // Writes the library once, so that there is a file to remove below; the checked remove()
        // would fail without one.
        QVERIFY(rig.store->wait(rig.store->save()));
        // The places of the library file and of its change journal are taken by folders: the
        // next save can write neither.
        QVERIFY(QFile::remove(rig.store->libraryPath()));
        // mkpath() turns the library path itself into a folder with another one inside. A file can
        // then be neither opened at that path nor renamed onto it. The journal path gets the same
        // treatment, and its remove() is unchecked because a journal may not exist yet.
        QVERIFY(QDir().mkpath(rig.store->libraryPath() + QStringLiteral("/blocked")));
        QFile::remove(rig.store->journalPath());
        QVERIFY(QDir().mkpath(rig.store->journalPath() + QStringLiteral("/blocked")));
        // The capture sound is switched on so that zero plays later means the failed save
        // suppressed it, not the preference.
        rig.setPreferences([](Preferences &p) { p.captureSound = true; });
        rig.copy(QStringLiteral("not saved to disk"));
        QVERIFY(!test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Clipboard captured · saving needs attention"));
        QCOMPARE(rig.sound.plays, 0);
        // A save that does not reach the disk leaves the baseline unset, just like a refused one,
        // although the clip is already in the library.
        QVERIFY(!rig.baseline());
        // The clip stays in the library for the next write.
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("not saved to disk")});
    }

    // The library is read on a worker at launch: what was on the clipboard before launch stays
    // out; a copy made while its clips are decoded is captured and saved at once (the journal
    // holds it before the load ends) and is in the library once it is loaded.
    void copyWhileLoadingIsSavedBeforeTheLoadEnds()
    {
        ServiceRig saved;
        QVERIFY(saved.store->wait(saved.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("stored"),
                                                                   QStringLiteral("Editor"),
                                                                   QStringLiteral("org.example.Editor")))
                                      .saved));
        const QString folder = saved.store->directory();
        // The service goes before the store it works on, and both go before a second store opens
        // the same folder. The rig stays in scope because its editor is used below.
        saved.service.reset();
        saved.store.reset();

        platform::FakePasteboard board;
        platform::FakeWorkspace workspace;
        workspace.setFrontmost(saved.editor);
        board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("before launch")}});
        // The gate has to exist before the store, whose background loading starts on construction;
        // otherwise the load could pass this step before anything holds it.
        StepGate decoding("open.decode");
        ClipStore store(folder, ClipStore::Loading::inBackground);
        ClipboardService service(store, {&board, &workspace});
        service.start();
        // Waits until the load is stopped at the decoding step. From here until release() the
        // library cannot finish loading, so what the test sees in between surely happened before
        // the load ended.
        QVERIFY(decoding.waitUntilHeld());
        board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("while loading")}});
        // Opens the journal afresh on each call, since it changes while the test waits. A journal
        // that cannot be opened yet counts as not holding the text, so the wait simply tries
        // again.
        const auto journalHolds = [&store](const QByteArray &text) {
            QFile journal(store.journalPath());
            return journal.open(QIODevice::ReadOnly) && journal.readAll().contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(journalHolds("while loading"), 10000);
        QVERIFY(!journalHolds("before launch"));
        // Together with the journal check this proves the order: the new copy is already on disk
        // while the store is not loaded and still shows no clips.
        QVERIFY(!store.isLoaded());
        QCOMPARE(store.clips().size(), 0);
        decoding.release();
        // The load brings in "stored" and the copy made meanwhile joins it, so two clips are
        // expected, with the newer one first.
        QTRY_COMPARE_WITH_TIMEOUT(store.clips().size(), 2, 20000);
        QCOMPARE(store.clips().constFirst().text, QStringLiteral("while loading"));
        QCOMPARE(store.clips().constLast().text, QStringLiteral("stored"));
        QTRY_VERIFY(!service.isCapturing());
        QVERIFY(store.flush());
    }

    void manualCaptureModeRecordsTheSource()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.captureMode = CaptureMode::manual; });
        rig.service->start();
        rig.copy(QStringLiteral("keep for later"));
        QVERIFY(rig.poll());
        QVERIFY(rig.store->clips().isEmpty());
        // In manual mode the poll stores no clip but still takes the change as seen, so the same
        // content is not examined again as new.
        QCOMPARE(rig.baseline(), std::optional<qint64>(rig.board.changeCount()));
        // The switch comes after the poll. The editor must have been remembered from before it, or
        // the manual save would name the browser.
        rig.workspace.setFrontmost(rig.browser);
        QVERIFY(test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->clips().constFirst().sourceBundleID, QStringLiteral("org.example.Editor"));
    }

    // --- Files and images the capture refuses ---

    void filesAndImages_data()
    {
        QTest::addColumn<QList<platform::Representation>>("content");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("textSaved");

        const QString uriList = QStringLiteral("text/uri-list");
        const QString plain = QStringLiteral("text/plain");
        QByteArray many;
        // Builds 201 entries, f0 to f200, one more than the limit. They are refused for their
        // number, so the files need not exist.
        for (int i = 0; i < 201; ++i)
            many += "file:///tmp/f" + QByteArray::number(i) + "\r\n";
        const QString tooMany = QStringLiteral("Save up to 200 clipboard files at a time");
        // This toast is expected for an automatic capture too, unlike the gate's reasons, which
        // are shown for manual saves alone.
        QTest::newRow("201 files, automatic") << QList<platform::Representation>{{uriList, many}} << false << tooMany << false;
        QTest::newRow("201 files, manual") << QList<platform::Representation>{{uriList, many}} << true << tooMany << false;
        // Another computer's file, or a list mixing files and links, is no file list: its text is saved.
        QTest::newRow("remote host file")
            << QList<platform::Representation>{{uriList, "file://server/share/a.txt\r\n"}, {plain, "file://server/share/a.txt"}}
            << false << QString() << true;
        QTest::newRow("mixed list")
            << QList<platform::Representation>{{uriList, "file:///tmp/a\r\nhttps://example.com/\r\n"}, {plain, "two things"}}
            << false << QString() << true;
        // Four bytes that begin like a PNG but hold no picture; the escape ends at "P", which is
        // not a hexadecimal digit. The caption beside it is not saved instead: once an image is
        // offered, its failure ends the capture.
        const QList<platform::Representation> image = {{QStringLiteral("image/png"), "\x89PNG"}, {plain, "caption"}};
        QTest::newRow("image, automatic") << image << false << QString() << false;
        QTest::newRow("image, manual") << image << true << QStringLiteral("Clipboard image is unsupported or too large") << false;
    }

    void filesAndImages()
    {
        QFETCH(QList<platform::Representation>, content);
        QFETCH(bool, manual);
        QFETCH(QString, toast);
        QFETCH(bool, textSaved);
        ServiceRig rig;
        // Opens a Multi-Clip session so that the slot counts can be checked at the end. The toast
        // is cleared afterwards, so the one compared below comes from the capture.
        rig.store->multiClip().begin();
        rig.store->clearToast();
        rig.board.copyFromOtherApplication(content);
        const Origin origin{QStringLiteral("Files"), QStringLiteral("org.freedesktop.FileManager1")};
        QCOMPARE(test::finish(rig.service->capture(rig.board, origin, manual)), textSaved);
        QCOMPARE(rig.store->toast(), toast);
        QCOMPARE(rig.store->clips().size(), textSaved ? 1 : 0);
        // No slot is left waiting for an import that never runs.
        QCOMPARE(rig.store->multiClip().session()->pending(), 0);
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), textSaved ? 1 : 0);
    }

    void imageTypeTurnedOff()
    {
        ServiceRig rig;
        rig.setPreferences([](Preferences &p) { p.allowedCaptureKinds.removeAll(ClipKind::image); });
        // Just the start of a TIFF header, so it could not be decoded. The expected toast is about
        // the setting and not about an unsupported image, so the preference is checked before the
        // data matters.
        rig.board.copyFromOtherApplication({{QStringLiteral("image/tiff"), "II*"}});
        QVERIFY(!test::finish(rig.service->saveCurrentClipboard()));
        QCOMPARE(rig.store->toast(), QStringLiteral("Image saving is off. Enable it in Settings → Privacy → Saved types."));
    }

    // --- Multi-Clip ---

    void multiClipSlotsFollowTheCopies()
    {
        ServiceRig rig;
        rig.service->start();
        rig.store->multiClip().begin();
        rig.copy(QStringLiteral("part A"));
        QVERIFY(rig.poll());
        rig.copy(QStringLiteral("part B"));
        QVERIFY(rig.poll());
        // Refused copies take no slot.
        rig.copy(QStringLiteral("api_key=xyz"));
        QVERIFY(rig.poll());

        const CaptureSession session = *rig.store->multiClip().session();
        QCOMPARE(session.pending(), 0);
        QCOMPARE(session.slotList.size(), 2);
        // Slots keep the order of copying while the library lists the newest clip first. Part A,
        // copied first, is thus the first slot but sits at index 1 in the library.
        QCOMPARE(session.clipIDs(),
                 (QList<QUuid>{rig.store->clips().at(1).id, rig.store->clips().at(0).id}));
        QCOMPARE(rig.store->clips().at(1).text, QStringLiteral("part A"));
    }

    void fullSessionStillSaves()
    {
        ServiceRig rig;
        rig.service->start();
        rig.store->multiClip().begin();
        // Makes one copy more than there are slots, each with a different text and its own poll,
        // so that each becomes a clip of its own.
        for (int i = 0; i < CaptureSession::kMaxSlots + 1; ++i) {
            rig.copy(QStringLiteral("clip %1").arg(i));
            QVERIFY(rig.poll());
        }
        QCOMPARE(rig.store->clips().size(), CaptureSession::kMaxSlots + 1);
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), CaptureSession::kMaxSlots);
        // The newest clip, at index 0, got no slot. The last slot still belongs to the one before
        // it, at index 1, so a full session keeps its slots and does not push out old ones.
        QCOMPARE(rig.store->multiClip().session()->clipIDs().constLast(), rig.store->clips().at(1).id);
    }
};

ONDREL_TEST(TestClipboardService)
#include "TestClipboardService.moc"
