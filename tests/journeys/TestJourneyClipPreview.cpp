#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

const QColor kBeach(0xE0, 0x20, 0x20);
const QString kNotes = QStringLiteral("Meeting notes: bring the slides");

// The picture of the panel's preview: the one named for the clip that is larger than a card's.
Test largePicture(const QString &name)
{
    return [name](const AccessibleNode &node) {
        return node.name() == name && node.extents().width() > 400 && node.extents().height() > 150;
    };
}

} // namespace

// The user looks at clips in full: in the library window Space on a clip opens its preview
// sheet, where Return copies it and the sheet stays; in the quick panel Space shows the current
// picture large under the strip of results.
class TestJourneyClipPreview : public QObject {
    Q_OBJECT
private slots:
    void previewSheetAndPanel_data() { appearanceRows(); }
    void previewSheetAndPanel()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([&](ClipStore &store) {
            addClips(store, {{kNotes}});
            Clip picture = Clip::create(ClipKind::image, QStringLiteral("Beach"), QString(), QStringLiteral("Files"),
                                        QStringLiteral("org.freedesktop.FileManager1"));
            picture.assetPaths = {test::writeAsset(user.folder(), test::MediaFixtures::png(400, 300, kBeach),
                                                   QStringLiteral("beach.png"))};
            store.insert(picture, false);
        });
        QVERIFY2(user.launch(), user.whyText());

        // The library window: the notes chosen, Space, the sheet 660 wide.
        QVERIFY2(user.click(card(kNotes)), user.whyText());
        user.press(QStringLiteral("Space"));
        std::optional<AccessibleNode> sheet = user.waitFind(named(QStringLiteral("Clip preview")));
        QVERIFY2(sheet, user.whyText());
        QCOMPARE(sheet->extents().width(), 660);
        QVERIFY2(user.waitFind(named(QStringLiteral("Text \u00B7 Gedit"))), user.whyText());
        QVERIFY2(user.find(named(QStringLiteral("Copy"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.find(named(QStringLiteral("Edit"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(!user.find(named(QStringLiteral("Open file"), QStringLiteral("push button"))), "a text clip offered Open file");
        user.shoot(QStringLiteral("preview-sheet"));

        // Return puts the clip on the clipboard, and the sheet stays.
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitUntil([] { return Journey::clipboardText() == kNotes; }),
                 qPrintable(QStringLiteral("the clipboard holds \"") + Journey::clipboardText() + u'"'));
        QTest::qWait(200);
        QVERIFY2(user.find(named(QStringLiteral("Clip preview"))), "the sheet closed after the copy");
        QVERIFY2(user.click(named(QStringLiteral("Close preview"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.waitGone(named(QStringLiteral("Clip preview"))), user.whyText());

        // The picture's sheet offers its file.
        QVERIFY2(user.click(card(QStringLiteral("Beach"))), user.whyText());
        user.press(QStringLiteral("Space"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Clip preview"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Open file"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.waitFind(largePicture(QStringLiteral("Image preview: Beach"))), user.whyText());
        user.shoot(QStringLiteral("preview-sheet-image"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Clip preview"))), user.whyText());

        // The quick panel: the newest clip, the picture, is current; Space shows it large.
        QVERIFY2(user.closeLibraryWindow(), user.whyText());
        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Image, Beach"))), user.whyText());
        QVERIFY2(!user.find(largePicture(QStringLiteral("Image preview: Beach"))), "a large picture before Space");
        user.press(QStringLiteral("Space"));
        const std::optional<AccessibleNode> large = user.waitFind(largePicture(QStringLiteral("Image preview: Beach")));
        QVERIFY2(large, user.whyText());
        const QRect area = large->extents();
        QVERIFY2(user.waitUntil([&] { return near(Journey::pixel(area.center()), kBeach); }),
                 "the picture's pixels are not in the panel's preview");
        QVERIFY2(user.find(named(QStringLiteral("Close preview"), QStringLiteral("push button"))), user.whyText());
        user.shoot(QStringLiteral("panel-preview"));
        user.press(QStringLiteral("Space"));
        QVERIFY2(user.waitGone(largePicture(QStringLiteral("Image preview: Beach"))), user.whyText());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyClipPreview)
#include "TestJourneyClipPreview.moc"
