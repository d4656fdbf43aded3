#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

using test::MediaFixtures;

} // namespace

// The user opens a library holding a picture, a video and an SVG drawing and sees on their cards
// the picture's pixels, the video's first frame under its play badge, and the drawing's shapes
// (not the local picture the drawing names); under the picture and the video, their size.
class TestJourneyMediaPreviews : public QObject {
    Q_OBJECT
private slots:
    void cardsShowTheirMedia_data() { appearanceRows(); }
    void cardsShowTheirMedia()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        test::TempLibrary scratch;
        const QString localPicture = scratch.file(QStringLiteral("secret.png"));
        scratch.write(QStringLiteral("secret.png"), MediaFixtures::png(60, 60, Qt::red));
        const QByteArray video = MediaFixtures::video(320, 240, 2, "blue");
        QVERIFY(!video.isEmpty());
        user.seed([&](ClipStore &store) {
            Clip picture = Clip::create(ClipKind::image, QStringLiteral("Beach"), QString(), QStringLiteral("Files"),
                                        QStringLiteral("org.freedesktop.FileManager1"));
            picture.assetPaths = {test::writeAsset(user.folder(), MediaFixtures::png(400, 300, QColor(0xE0, 0x20, 0x20)), QStringLiteral("beach.png"))};
            store.insert(picture, false);
            Clip trip = Clip::create(ClipKind::video, QStringLiteral("Trip"), QString(), QStringLiteral("Files"),
                                     QStringLiteral("org.freedesktop.FileManager1"));
            trip.assetPaths = {test::writeAsset(user.folder(), video, QStringLiteral("trip.webm"))};
            store.insert(trip, false);
            const QString drawing = QStringLiteral(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                "width=\"100\" height=\"100\"><rect width=\"100\" height=\"100\" fill=\"#20C040\"/>"
                "<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" xlink:href=\"%1\"/></svg>").arg(localPicture);
            store.insert(Clip::create(ClipKind::svg, QStringLiteral("Badge"), drawing, QStringLiteral("Inkscape"),
                                      QStringLiteral("org.inkscape.Inkscape")));
        });
        QVERIFY2(user.launch(), user.whyText());

        // The picture: its own pixels fill the tile, and its size is under it.
        const std::optional<AccessibleNode> beach = user.waitFind(named(QStringLiteral("Image preview: Beach")));
        QVERIFY2(beach, user.whyText());
        const QRect beachArea = beach->extents();
        QVERIFY2(user.waitUntil([&] { return near(Journey::pixel(beachArea.center()), QColor(0xE0, 0x20, 0x20)); }),
                 "the picture's pixels are not on its card");
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("400 × 300 px · "))), user.whyText());

        // The video: its first frame (blue) around the white play badge in the middle.
        const std::optional<AccessibleNode> trip = user.waitFind(named(QStringLiteral("Video preview: Trip")));
        QVERIFY2(trip, user.whyText());
        const QRect tripArea = trip->extents();
        QVERIFY2(user.waitUntil([&] { return near(Journey::pixel(tripArea.center() + QPoint(tripArea.width() / 3, 0)), Qt::blue); },
                                20000),
                 "the video's frame is not on its card");
        // The badge: a white disc with the play triangle cut out of it.
        QVERIFY2(near(Journey::pixel(tripArea.center() - QPoint(8, 0)), Qt::white, 60), "no play badge over the frame");
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("320 × 240 px · 0:02 · ")), 30000), user.whyText());

        // The drawing: its green shape, never the local picture it names.
        const std::optional<AccessibleNode> badge = user.waitFind(named(QStringLiteral("SVG preview")));
        QVERIFY2(badge, user.whyText());
        const QRect badgeArea = badge->extents();
        QVERIFY2(user.waitUntil([&] { return near(Journey::pixel(badgeArea.center()), QColor(0x20, 0xC0, 0x40)); }),
                 "the drawing's shapes are not on its card");
        QTest::qWait(300);
        QVERIFY2(!near(Journey::pixel(badgeArea.center()), Qt::red), "the drawing showed a local file");
        // Around the drawing, the dark page.
        QVERIFY(near(Journey::pixel(badgeArea.topLeft() + QPoint(3, badgeArea.height() / 2)), QColor(0x08, 0x08, 0x08), 12));
        user.shoot(QStringLiteral("media-cards"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyMediaPreviews)
#include "TestJourneyMediaPreviews.moc"
