/*
 * Seeds a library with one generated PNG and works on it through the clip's "Image tools" menu.
 * Two tools are opened and left again, then the third converts the picture. The conversion is
 * judged by the files on disk: the new clip's asset must decode at the old size, and the source
 * must still have the very bytes it was seeded with.
 */
#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

#include <QFile>

using namespace ondrel;
using namespace ondrel::journey;

// The user opens the image tools of a picture from its context menu: looks at the resize and
// cut-out windows and leaves them with Escape and Cancel, then converts the picture to JPEG and
// finds the JPEG beside the untouched original.
class TestJourneyImageTools : public QObject {
    Q_OBJECT
private slots:
    void convertFromTheClipMenu_data() { appearanceRows(); }
    void convertFromTheClipMenu()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        // Kept in memory until the end, where the stored file is compared with it byte for byte.
        const QByteArray original = test::MediaFixtures::png(320, 200, QColor(0x30, 0x80, 0xD0));
        // Filled in by the seeding callback through its reference capture, and needed again to
        // find the source file after the conversion.
        QString assetPath;
        user.seed([&](ClipStore &store) {
            Clip picture = Clip::create(ClipKind::image, QStringLiteral("Holiday.png"), QString(), QStringLiteral("Files"),
                                        QStringLiteral("org.freedesktop.FileManager1"));
            // The file is written before the clip that names it is inserted, so the library never
            // points at a missing asset.
            assetPath = test::writeAsset(user.folder(), original, QStringLiteral("Holiday.png"));
            picture.assetPaths = {assetPath};
            store.insert(picture, false);
        });
        QVERIFY2(user.launch(), user.whyText());
        const Test holiday = card(QStringLiteral("Holiday.png"));
        QVERIFY2(user.waitFind(holiday), user.whyText());

        // The two other tools: each opens its own window, which Escape or Cancel closes.
        const QList<std::pair<QString, QString>> looks = {{QStringLiteral("Resize image"), QStringLiteral("Escape")},
                                                          {QStringLiteral("Remove background"), QStringLiteral("Cancel")}};
        for (const auto &[tool, leave] : looks) {
            QVERIFY2(user.rightClick(holiday), user.whyText());
            // The menu entry carries an ellipsis and the window's name does not, so one string
            // serves both: "Resize image…" is chosen and "Resize image" is awaited.
            QVERIFY2(user.choose({QStringLiteral("Image tools"), tool + QStringLiteral("…")}), user.whyText());
            QVERIFY2(user.waitFind(named(tool, QStringLiteral("filler"))), user.whyText());
            QVERIFY2(user.waitFind(named(QStringLiteral("Save new clip"), QStringLiteral("push button"))), user.whyText());
            QTest::qWait(500); // the picture tile loads
            // Only the first word goes into the picture's name: "Resize image" gives
            // "image-tools-resize" and "Remove background" gives "image-tools-remove".
            user.shoot(QStringLiteral("image-tools-") + tool.section(u' ', 0, 0).toLower());
            if (leave == QLatin1String("Escape"))
                user.press(QStringLiteral("Escape"));
            else
                QVERIFY2(user.click(named(QStringLiteral("Cancel"), QStringLiteral("push button"))), user.whyText());
            // The window has to be gone before the next round right-clicks the card in the
            // library.
            QVERIFY2(user.waitGone(named(tool, QStringLiteral("filler"))), user.whyText());
        }

        QVERIFY2(user.rightClick(holiday), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Image tools"), QStringLiteral("Convert image…")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Convert image"), QStringLiteral("filler"))), user.whyText());
        // The format picker reads as its current choice.
        QVERIFY2(user.click(named(QStringLiteral("PNG"), QStringLiteral("combo box"))), user.whyText());
        // Seeing JPEG listed shows that the list is open; keys sent earlier could go to the window
        // instead.
        QVERIFY2(user.waitFind(named(QStringLiteral("JPEG"))), user.whyText());
        QTest::qWait(300);
        user.press(QStringLiteral("Down"));
        user.press(QStringLiteral("Return"));
        // This notice confirms that Down and Return really chose JPEG, which has no transparency;
        // the key presses alone prove nothing.
        QVERIFY2(user.waitFind(named(QStringLiteral("Transparent areas will use a white background."))), user.whyText());
        // Return picked the format in the open list; it did not also save.
        QTest::qWait(300);
        // find() looks once without waiting, which suits a check for absence, and the pause above
        // gives an unwanted save time to show. The clip count covers one that had already
        // finished.
        QVERIFY(!user.find(named(QStringLiteral("Processing on this computer…"))));
        QCOMPARE(user.clips().size(), 1);
        user.shoot(QStringLiteral("image-tools-convert"));
        QVERIFY2(user.click(named(QStringLiteral("Save new clip"), QStringLiteral("push button"))), user.whyText());

        // The name comes from the source: "Holiday.png" loses its ending and becomes
        // "Holiday-converted.jpg". Conversion runs on after the click, hence the explicit,
        // generous limit of 30000 ms.
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("Holiday-converted.jpg")); }, 30000),
                 "the converted picture was not saved");
        QVERIFY2(user.waitGone(named(QStringLiteral("Convert image"), QStringLiteral("filler"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Image saved · original preserved"))), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("Holiday-converted.jpg"))), user.whyText());
        user.shoot(QStringLiteral("image-tools-saved"));

        const QJsonObject converted = clipWith(user.clips(), QStringLiteral("Holiday-converted.jpg"));
        const QString path = converted.value(QStringLiteral("assetPaths")).toArray().first().toString();
        // The leading slash requires the exact file name inside a subfolder, so a name with
        // something added in front, such as "1-Holiday-converted.jpg", would fail.
        QVERIFY(path.endsWith(QStringLiteral("/Holiday-converted.jpg")));
        QFile jpeg(user.folder(path));
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        const QImage picture = QImage::fromData(jpeg.readAll(), "JPEG");
        // Data that cannot be decoded gives a null image of size 0 by 0, so this one comparison
        // checks both that the file is readable and that it was not resized.
        QCOMPARE(picture.size(), QSize(320, 200));
        QFile source(user.folder(assetPath));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Comparing bytes rather than pixels also catches a source that was encoded again but
        // looks the same.
        QCOMPARE(source.readAll(), original);
        QVERIFY(libraryHolds(user, QStringLiteral("Holiday.png")));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyImageTools)
#include "TestJourneyImageTools.moc"
