/*
 * Plays a generated green video in a VideoPreview on the real screen, once in each colour scheme,
 * and follows it from loading through playing and pausing to idle. The clip's file is written into
 * a temporary library, the preview loads it through PreviewService, and the result is judged by
 * the player's state and by a pixel read from the screen.
 */
#include "MediaFixtures.h"
#include "Screenshots.h"
#include "TestRegistry.h"

#include "previews/MediaBackend.h"
#include "previews/PreviewService.h"
#include "previews/VideoPreview.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// The inline player on the real X server: the picture it plays is on the screen (a widget grab
// does not see video, so the screen is read).
class TestDesktopVideoPreview : public QObject {
    Q_OBJECT
private slots:
    void plays_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }
    void plays()
    {
        QFETCH(QString, scheme);
        TempLibrary folder;
        ClipStore store(folder.path());
        // The test never presses play to start the video, so this has to be set before the preview
        // is made.
        store.updatePreferences([](Preferences &p) { p.videoAutoplay = true; });
        store.flush();
        PreviewService previews(store);
        const QByteArray bytes = MediaFixtures::video(320, 240, 4, "green");
        QVERIFY(!bytes.isEmpty());
        Clip clip = MediaFixtures::clip(ClipKind::video, {writeAsset(folder.path(), bytes, QStringLiteral("walk.webm"))},
                                        QStringLiteral("Walk"));
        store.insert(clip, false);
        store.flush();

        // The window owns the layout and the preview. Being declared after the store and the
        // preview service, it is destroyed before them.
        QWidget window;
        ui::Appearance::apply(&window, scheme);
        window.resize(420, 300);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *preview = new VideoPreview(VideoPreview::Deps{previews}, clip, &window);
        layout->addWidget(preview);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Loading and playing are awaited separately, so a timeout tells which of the two did not
        // happen.
        QTRY_COMPARE_WITH_TIMEOUT(preview->playback().state(), VideoPlayback::State::ready, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(preview->playback().backend().isPlaying(), 5000);

        // The green picture is on the screen in the player's area, above the control bar.
        const QPoint centre = preview->mapToGlobal(QPoint(preview->width() / 2, preview->height() / 3));
        QScreen *screen = QGuiApplication::primaryScreen();
        QColor seen;
        // The comma expression grabs the pixel afresh on each attempt and then tests it. The
        // limits are wide because video decoding does not keep colours exact.
        QTRY_VERIFY_WITH_TIMEOUT((seen = screen->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0),
                                  seen.green() > 150 && seen.red() < 90 && seen.blue() < 90),
                                 10000);
        const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
        QVERIFY(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(screenshotFolder() + QStringLiteral("/video-preview-%1.png").arg(scheme.toLower())));
        // Pausing from the control bar stops the picture.
        preview->playButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!preview->playback().backend().isPlaying(), 5000);
        // Hiding the window must bring the player back to idle by the time hide() returns, as the
        // state is compared without waiting.
        window.hide();
        QCOMPARE(preview->playback().state(), VideoPlayback::State::idle);
    }
};

ONDREL_TEST(TestDesktopVideoPreview)
#include "TestDesktopVideoPreview.moc"
