/*
 * Fills one library with a text note and eight short blue videos, then starts and quits the
 * program over it several times. In each run it switches the sidebar filter back and forth, using
 * the note's card to tell which filter is in force and a count of video previews to tell that the
 * cards are there. Before quitting it samples screen pixels to see that the previews hold frames.
 */
#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

using test::MediaFixtures;

// Each appearance gets 5 starts of 4 round trips, so 20 trips and 40 sidebar clicks.
constexpr int kVideos = 8;
constexpr int kStarts = 5;
constexpr int kRoundTripsPerStart = 4;

// The video previews the library window shows now.
QList<AccessibleNode> videoPreviews(Journey &user)
{
    QList<AccessibleNode> found;
    for (const AccessibleNode &window : user.windows())
        found += window.findAll(nameStartsWith(QStringLiteral("Video preview: ")));
    return found;
}

// Wide limits instead of one exact colour, since video encoding shifts colours a little: (10, 20,
// 230) passes, while white (255, 255, 255) fails on red and green.
bool blueish(QColor color)
{
    return color.blue() > 160 && color.red() < 90 && color.green() < 90;
}

} // namespace

// The user keeps eight video clips and a note. Ondrel opens with their cards each time it is
// started, and switching the sidebar between Video and All clips again and again shows the
// cards every time: the videos' frames come, the note goes and comes back.
class TestJourneyManyVideos : public QObject {
    Q_OBJECT
private slots:
    void startsAndFiltersWithManyVideos_data() { appearanceRows(); }
    void startsAndFiltersWithManyVideos()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QByteArray video = MediaFixtures::video(320, 240, 1, "blue");
        QVERIFY(!video.isEmpty());
        const QString note = QStringLiteral("notes from the screening");
        // Seeded once, before the loop, so every start opens the same library. The clips share the
        // same video bytes, but each has its own file, take1.webm to take8.webm.
        user.seed([&](ClipStore &store) {
            addClips(store, {{note}});
            for (int i = 1; i <= kVideos; ++i) {
                Clip clip = Clip::create(ClipKind::video, QStringLiteral("Take %1").arg(i), QString(), QStringLiteral("Files"),
                                         QStringLiteral("org.freedesktop.FileManager1"));
                clip.assetPaths = {test::writeAsset(user.folder(), video, QStringLiteral("take%1.webm").arg(i))};
                store.insert(clip, false);
            }
        });
        const Test videoRow = named(QStringLiteral("Video"));
        const Test allRow = named(QStringLiteral("All clips"));

        for (int start = 1; start <= kStarts; ++start) {
            QVERIFY2(user.launch(), user.whyText());
            QVERIFY2(user.waitFind(card(note)), user.whyText());
            // Three of the eight are enough, so the check does not depend on all the cards fitting
            // in the window.
            QVERIFY2(user.waitUntil([&] { return videoPreviews(user).size() >= 3; }, 30000),
                     qPrintable(QStringLiteral("start %1: fewer than three video cards").arg(start)));

            for (int trip = 1; trip <= kRoundTripsPerStart; ++trip) {
                const QString when = QStringLiteral("start %1, switch %2: ").arg(start).arg(trip);
                QVERIFY2(user.click(videoRow), user.whyText());
                // The note has to go before the videos are counted: their cards show under All
                // clips too, so the count alone could pass before the filter took effect.
                QVERIFY2(user.waitGone(card(note)), qPrintable(when + QStringLiteral("the note stayed under Video")));
                QVERIFY2(user.waitUntil([&] { return videoPreviews(user).size() >= 3; }, 30000),
                         qPrintable(when + QStringLiteral("the video cards did not show under Video")));
                QVERIFY2(user.click(allRow), user.whyText());
                QVERIFY2(user.waitFind(card(note)), qPrintable(when + QStringLiteral("the note did not come back")));
                QVERIFY2(user.waitUntil([&] { return videoPreviews(user).size() >= 3; }, 30000),
                         qPrintable(when + QStringLiteral("the video cards did not show under All clips")));
                QVERIFY2(user.process().state() == QProcess::Running, qPrintable(when + QStringLiteral("Ondrel ended")));
            }

            // The cards in view show their videos' (blue) first frames.
            QVERIFY2(user.waitUntil(
                         [&] {
                             int framed = 0;
                             for (const AccessibleNode &preview : videoPreviews(user)) {
                                 const QRect area = preview.extents();
                                 // The point lies a third of the width right of the centre, clear
                                 // of the play badge in the middle. In a preview 240 wide it is 80
                                 // from the centre, with the edge at 120.
                                 if (blueish(Journey::pixel(area.center() + QPoint(area.width() / 3, 0))))
                                     ++framed;
                             }
                             return framed >= 3;
                         },
                         60000),
                     qPrintable(QStringLiteral("start %1: the video cards show no frames").arg(start)));
            if (start == kStarts)
                user.shoot(QStringLiteral("many-videos"));
            QVERIFY2(user.quit(), user.whyText());
        }
    }
};

ONDREL_TEST(TestJourneyManyVideos)
#include "TestJourneyManyVideos.moc"
