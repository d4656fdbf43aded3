/*
 * Checks how a video preview loads, starts, fails and hands its file to the desktop. A rig joins a
 * temporary library, a clip store and a preview service, and builds a view whose back end and
 * timers can be replaced by ones the test drives. With those, the test decides when a load answers
 * or times out; without them, small generated videos and broken files go through real playback.
 * Loading begins when the view is shown, so the tests show it before they read the playback state.
 */
#include "MediaFixtures.h"
#include "TestRegistry.h"

#include "previews/MediaBackend.h"
#include "previews/PreviewService.h"
#include "previews/VideoPlayback.h"
#include "previews/VideoPreview.h"
#include "store/ClipStore.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A media back end that does only what the test tells it.
class ScriptedBackend final : public MediaBackend {
public:
    // Each open is kept in order, so the size tells how often a video was loaded and an empty list
    // proves that nothing got as far as the back end.
    QStringList opened;
    int stops = 0;
    bool playing = false;
    void open(const QString &path) override { opened << path; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override
    {
        ++stops;
        playing = false;
    }
    bool isPlaying() const override { return playing; }
    // The tests read the playback state on the line after this call, so they rely on the signal
    // being handled before emit returns.
    void becomeReady() { emit loaded(); }
    void breakDown() { emit failed(); }
};

// Timers the test fires itself.
struct ManualTimers {
    // Intervals stay listed after their callbacks have fired, while pending holds just those still
    // waiting.
    QList<int> intervals;
    QList<std::function<void()>> pending;
    VideoPlayback::StartTimer starter()
    {
        // The starter keeps a pointer to this object, so the timers must outlive every playback
        // that uses it. The context object is ignored: a callback stays pending until fireAll,
        // even if the load that asked for it has ended, which is how a late timer is played out.
        return [this](int ms, QObject *, std::function<void()> fired) {
            intervals << ms;
            pending << std::move(fired);
        };
    }
    void fireAll()
    {
        // Emptying the list first means a callback that starts another timer adds to a fresh list.
        // The loop is not disturbed, and the new timer waits for the next fireAll.
        const auto fired = std::exchange(pending, {});
        for (const auto &f : fired)
            f();
    }
};

// Members are built from top to bottom, each from the one before, and destroyed in reverse. A view
// from preview() refers back to this rig, so declare it after the rig and let it go first.
struct VideoRig {
    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};
    // Holds one entry for each request to the desktop, "open " or "show " followed by the path, so
    // a test can check both the kind of request and its target.
    QStringList openedOriginals;

    QString asset(const QByteArray &bytes, const QString &name) { return writeAsset(folder.path(), bytes, name); }
    // Called before preview(), this sets what the first load does; called while a view shows, it
    // must have caused the reload by the time it returns, as autoplaySwitchedReloads() checks
    // straight afterwards.
    void setAutoplay(bool on)
    {
        store.updatePreferences([on](Preferences &p) { p.videoAutoplay = on; });
        store.flush();
    }
    // Tests of real playback leave out both the back end and the timer. A test that passes a
    // ScriptedBackend gives up ownership, so it takes a raw pointer before the move and may use
    // that only while the view lives.
    std::unique_ptr<VideoPreview> preview(const QStringList &paths, std::unique_ptr<MediaBackend> backend = {},
                                          VideoPlayback::StartTimer timer = {})
    {
        VideoPreview::Deps deps{previews, std::move(backend), std::move(timer),
                                [this](const QString &path, bool inFolder) {
                                    openedOriginals << (inFolder ? QStringLiteral("show ") : QStringLiteral("open ")) + path;
                                }};
        // In the library, so that no write takes its attachments for orphans.
        Clip clip = MediaFixtures::clip(ClipKind::video, paths, QStringLiteral("Trip"));
        store.insert(clip, false);
        store.flush();
        auto view = std::make_unique<VideoPreview>(std::move(deps), clip);
        view->resize(360, 240);
        return view;
    }
};

// Waits for the state to leave idle and loading, and returns false if it does not. The 15 seconds
// exceed the 8 second readiness limit, so a video that never gets ready is seen as failed and not
// as a timeout here. A view that was not shown stays idle and uses up the whole wait.
bool settled(VideoPlayback &playback)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (playback.state() != VideoPlayback::State::loading && playback.state() != VideoPlayback::State::idle)
            return true;
        // Waiting this way keeps the event loop running, which the media signals and the timers
        // need in order to arrive; a plain sleep would hold them back.
        QTest::qWait(20);
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own rig, so nothing carries over between rows.
class TestVideoPreview : public QObject {
    Q_OBJECT

private slots:
    // A real video: ready, paused or playing as the autoplay preference says.
    void readyFollowsAutoplay_data()
    {
        QTest::addColumn<bool>("autoplay");
        QTest::newRow("autoplay off") << false;
        QTest::newRow("autoplay on") << true;
    }
    void readyFollowsAutoplay()
    {
        QFETCH(bool, autoplay);
        VideoRig rig;
        rig.setAutoplay(autoplay);
        const QByteArray bytes = MediaFixtures::video(320, 240, 2);
        // Stops here if no video could be generated, so that this does not show up later as a
        // playback failure.
        QVERIFY(!bytes.isEmpty());
        auto view = rig.preview({rig.asset(bytes, QStringLiteral("trip.webm"))});
        view->show();
        QVERIFY(settled(view->playback()));
        QCOMPARE(view->playback().state(), VideoPlayback::State::ready);
        QVERIFY(view->controls()->isVisible());
        // Playback may start a little after the ready state, hence the retry. With autoplay off
        // this passes at once and proves little, so the state is read again after 300 ms to catch
        // a late start.
        QTRY_COMPARE_WITH_TIMEOUT(view->playback().backend().isPlaying(), autoplay, 5000);
        QTest::qWait(300);
        QCOMPARE(view->playback().backend().isPlaying(), autoplay);
        QCOMPARE(view->accessibleName(), QStringLiteral("Video preview: Trip"));
    }

    // Switching the preference while the preview shows loads the video again under the new one.
    void autoplaySwitchedReloads()
    {
        VideoRig rig;
        auto backend = std::make_unique<ScriptedBackend>();
        ScriptedBackend *scripted = backend.get();
        const QString stored = rig.asset(MediaFixtures::video(160, 120, 1), QStringLiteral("a.webm"));
        auto view = rig.preview({stored}, std::move(backend));
        view->show();
        QCOMPARE(scripted->opened.size(), 1);
        scripted->becomeReady();
        // Nothing has set the preference yet, so this also pins down that a new library has
        // autoplay off.
        QVERIFY(!scripted->playing);
        rig.setAutoplay(true);
        // The count goes from 1 to 2 although the path is the same: the reload is a second open,
        // and the state returns to loading until the back end answers again.
        QCOMPARE(scripted->opened.size(), 2);
        QCOMPARE(view->playback().state(), VideoPlayback::State::loading);
        scripted->becomeReady();
        QCOMPARE(view->playback().state(), VideoPlayback::State::ready);
        QVERIFY(scripted->playing);
        // Another preference changing opens nothing again.
        rig.store.updatePreferences([](Preferences &p) { p.showFilters = !p.showFilters; });
        QCOMPARE(scripted->opened.size(), 2);
    }

    // The two messages, and when "Open original" is offered.
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("original");
        // "none" matches no branch in failures(), so the clip is created with an empty list of
        // paths.
        QTest::newRow("no attachment") << "none" << VideoPlayback::kMissingMessage << false;
        QTest::newRow("path that does not resolve") << "outside" << VideoPlayback::kMissingMessage << false;
        QTest::newRow("folder") << "folder" << VideoPlayback::kMissingMessage << false;
        QTest::newRow("text named .webm") << "text" << VideoPlayback::kUnplayableMessage << true;
        QTest::newRow("sound only") << "sound" << VideoPlayback::kUnplayableMessage << true;
        QTest::newRow("100 MiB and one byte") << "huge" << VideoPlayback::kUnplayableMessage << true;
        QTest::newRow("link out of the library") << "link" << VideoPlayback::kMissingMessage << false;
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, original);
        VideoRig rig;
        QStringList paths;
        if (setup == "outside") {
            // The first ".." leaves Assets and the second leaves the library folder, so the path
            // points outside it.
            paths << QStringLiteral("Assets/../../etc/passwd");
        } else if (setup == "folder") {
            // Storing a normal file first yields a valid attachment name; a directory then takes
            // the file's place under that same name.
            const QString stored = rig.asset("x", QStringLiteral("clip.webm"));
            const QString path = rig.previews.assetPath(stored);
            QFile::remove(path);
            QVERIFY(QDir().mkpath(path));
            paths << stored;
        } else if (setup == "text") {
            paths << rig.asset("just some words", QStringLiteral("clip.webm"));
        } else if (setup == "sound") {
            // Zero width and height with the last flag set give a file that has sound but no
            // picture.
            paths << rig.asset(MediaFixtures::video(0, 0, 1, "", true), QStringLiteral("clip.webm"));
        } else if (setup == "huge") {
            const QString stored = rig.asset(MediaFixtures::video(160, 120, 1), QStringLiteral("clip.webm"));
            // 100 × 1,024 × 1,024 is 104,857,600, plus one byte. The file still begins as a real
            // video, so its size is what makes it fail; limits() covers the value just below.
            QVERIFY(QFile::resize(rig.previews.assetPath(stored), 104'857'601));
            paths << stored;
        } else if (setup == "link") {
            // The attachment is a link to a file outside the library: never followed.
            const QString target = rig.folder.file(QStringLiteral("words.txt"));
            QFile text(target);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("words");
            text.close();
            // The empty asset serves to obtain a stored name; its file is then removed and the
            // link is put in its place.
            const QString stored = rig.asset("", QStringLiteral("clip.webm"));
            const QString path = rig.folder.path() + u'/' + stored;
            QFile::remove(path);
            QVERIFY(QFile::link(target, path));
            paths << stored;
        }
        auto view = rig.preview(paths);
        view->show();
        QVERIFY(settled(view->playback()));
        QCOMPARE(view->playback().state(), VideoPlayback::State::failed);
        QCOMPARE(view->messageLabel()->text(), message);
        // A child widget counts as visible only while its window is shown, so this check depends
        // on the show() above.
        QCOMPARE(view->openButton()->isVisible(), original);
        if (original) {
            view->openButton()->click();
            QCOMPARE(rig.openedOriginals.size(), 1);
            // None of the rows that offer the button hold a program, so "open " is expected;
            // executablesAreShownInTheirFolder() covers the "show " case.
            QVERIFY(rig.openedOriginals.first().startsWith(QStringLiteral("open ")));
        }
    }

    // Exactly 100 MiB is opened; no time-out or a negative one fails at once after the checks,
    // without opening anything.
    void limits()
    {
        VideoRig rig;
        const QString stored = rig.asset(MediaFixtures::video(160, 120, 1), QStringLiteral("clip.webm"));
        const QString path = rig.previews.assetPath(stored);
        QVERIFY(QFile::resize(path, 104'857'600));
        ScriptedBackend backend;
        ManualTimers timers;
        // The playback is declared after the back end and the timers it uses, so it is destroyed
        // before them.
        VideoPlayback playback(backend, timers.starter());
        playback.open(path, false);
        QCOMPARE(playback.state(), VideoPlayback::State::loading);
        QCOMPARE(backend.opened, QStringList{path});
        // No time-out was passed, so this is the default of 8,000 ms, started once for the one
        // load.
        QCOMPARE(timers.intervals, QList<int>{8000});

        // A new back end for each value keeps the opened list limited to that attempt. The file is
        // the one of exactly 100 MiB that was accepted above, so the time-out alone causes the
        // failure.
        for (int timeout : {0, -5}) {
            ScriptedBackend fresh;
            VideoPlayback quick(fresh, timers.starter());
            quick.open(path, true, timeout);
            QCOMPARE(quick.state(), VideoPlayback::State::failed);
            QCOMPARE(quick.message(), VideoPlayback::kUnplayableMessage);
            QVERIFY(fresh.opened.isEmpty());
        }
        // The file checks come first: a missing file is still "missing" with no time-out.
        ScriptedBackend none;
        VideoPlayback missing(none, timers.starter());
        // Both rules apply here, a missing file and a time-out of 0. Getting the missing message
        // and not the unplayable one shows which is tested first.
        missing.open(rig.folder.file(QStringLiteral("nothing.webm")), false, 0);
        QCOMPARE(missing.message(), VideoPlayback::kMissingMessage);
    }

    // An item that never becomes ready shows "Loading video…" until the 8 seconds are up, then
    // the second message.
    void neverReadyFailsAfterEightSeconds()
    {
        VideoRig rig;
        auto backend = std::make_unique<ScriptedBackend>();
        ManualTimers timers;
        // The bytes are not a video, but the scripted back end does not decode them; the file has
        // to pass only the checks made before opening.
        auto view = rig.preview({rig.asset("stalls", QStringLiteral("clip.webm"))}, std::move(backend), timers.starter());
        view->show();
        QCOMPARE(view->playback().state(), VideoPlayback::State::loading);
        QCOMPARE(timers.intervals, QList<int>{VideoPlayback::kReadinessTimeoutMs});
        QLabel *loading = nullptr;
        // The label is found by its text among the view's children and stays null if there is
        // none, so the check below tests the pointer before using it.
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Loading video…"))
                loading = label;
        QVERIFY(loading && loading->isVisible());
        // Stands in for the 8 seconds passing, so the test does not have to wait for them.
        timers.fireAll();
        QCOMPARE(view->playback().state(), VideoPlayback::State::failed);
        QCOMPARE(view->messageLabel()->text(), VideoPlayback::kUnplayableMessage);
        QVERIFY(!loading->isVisible());
    }

    // Hidden while loading: idle, and neither the back end's late answer nor the timer changes it.
    void hiddenWhileLoadingStaysIdle()
    {
        VideoRig rig;
        auto backend = std::make_unique<ScriptedBackend>();
        ScriptedBackend *scripted = backend.get();
        ManualTimers timers;
        auto view = rig.preview({rig.asset("slow", QStringLiteral("clip.webm"))}, std::move(backend), timers.starter());
        view->show();
        QCOMPARE(view->playback().state(), VideoPlayback::State::loading);
        view->hide();
        QCOMPARE(view->playback().state(), VideoPlayback::State::idle);
        // At least one stop is required, not exactly one, so the playback is free to stop the back
        // end more than once while hiding.
        QVERIFY(scripted->stops >= 1);
        // Three late events from the abandoned load follow: ready, failure and time-out. A single
        // check after them is enough, since any one that was acted on would have moved the state
        // away from idle.
        scripted->becomeReady();
        scripted->breakDown();
        timers.fireAll();
        QCOMPARE(view->playback().state(), VideoPlayback::State::idle);

        // A ready video that breaks down while playing fails.
        view->show();
        // The same signal that was ignored while idle counts now, because showing the view again
        // started a new load.
        scripted->becomeReady();
        QCOMPARE(view->playback().state(), VideoPlayback::State::ready);
        scripted->breakDown();
        QCOMPARE(view->playback().state(), VideoPlayback::State::failed);
    }

    // Programs and scripts are shown in their folder, never opened.
    void executablesAreShownInTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("executableBit");
        QTest::addColumn<bool>("expected");
        // The rows keep the causes apart: the mode bit alone, the leading "#!" under a video name,
        // and the AppImage name with plain bytes. The real video is the control that must still be
        // opened.
        QTest::newRow("video") << "clip.webm" << MediaFixtures::video(160, 120, 1) << false << false;
        QTest::newRow("exec bit") << "clip.webm" << QByteArray("data") << true << true;
        QTest::newRow("desktop entry") << "clip.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << false << true;
        QTest::newRow("script by content") << "clip.webm" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false << true;
        QTest::newRow("AppImage") << "Tool.AppImage" << QByteArray("data") << false << true;
    }
    void executablesAreShownInTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, executableBit);
        QFETCH(bool, expected);
        VideoRig rig;
        const QString stored = rig.asset(bytes, name);
        const QString path = rig.previews.assetPath(stored);
        if (executableBit)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0700) == 0);
        QCOMPARE(VideoPreview::isExecutable(path), expected);
        auto view = rig.preview({stored}, std::make_unique<ScriptedBackend>());
        view->show();
        // Forces the failed state directly, because that is where the button is offered and the
        // scripted back end would otherwise leave the view loading.
        view->playback().fail();
        QVERIFY(view->openButton()->isVisible());
        view->openButton()->click();
        // Comparing the whole list also proves that one click makes exactly one request, and that
        // it carries the resolved path and not the stored name.
        QCOMPARE(rig.openedOriginals, QStringList{(expected ? QStringLiteral("show ") : QStringLiteral("open ")) + path});
    }
};

ONDREL_TEST(TestVideoPreview)
#include "TestVideoPreview.moc"
