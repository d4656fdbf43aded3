/*
 * Seeds a picture and a note, selects both cards, combines them and then inspects the resulting
 * card from the outside in. The saved clip's kind is checked first, then the card's accessible
 * children, and last the colour on the screen where the picture should be. The later searches
 * start from the card's own node, so a source clip with the same text elsewhere in the window
 * can't satisfy them.
 */
#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

using test::MediaFixtures;

// Matches on the start of the name, so the test doesn't depend on what follows the prefix.
bool combinedCard(const AccessibleNode &node)
{
    return node.role() == QLatin1String("list item") && node.name().startsWith(QStringLiteral("Combined, "));
}

} // namespace

// The user combines a note and a picture from the library's footer and sees the new clip's card
// show both parts: the note's text above the picture's pixels and its file name.
class TestJourneyCombinedPreview : public QObject {
    Q_OBJECT
private slots:
    void combinedCardShowsItsParts_data() { appearanceRows(); }
    void combinedCardShowsItsParts()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([&](ClipStore &store) {
            Clip picture = Clip::create(ClipKind::image, QStringLiteral("Harbour"), QString(), QStringLiteral("Files"),
                                        QStringLiteral("org.freedesktop.FileManager1"));
            // The picture file is written under this journey's own folder, which is why the lambda
            // captures the user; the clip holds its path.
            picture.assetPaths = {test::writeAsset(user.folder(), MediaFixtures::png(400, 300, QColor(0xE0, 0x20, 0x20)),
                                                   QStringLiteral("harbour.png"))};
            store.insert(picture, false);
            addClips(store, {{QStringLiteral("Meet at the harbour at nine")}});
        });
        QVERIFY2(user.launch(), user.whyText());

        QVERIFY2(user.click(card(QStringLiteral("Meet at the harbour at nine"))), user.whyText());
        // Ctrl adds the picture to the selection; a plain click would leave the note unselected
        // and nothing to combine.
        QVERIFY2(user.clickWith(QStringLiteral("Ctrl"), card(QStringLiteral("Harbour"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Combine"))), user.whyText());
        QVERIFY2(user.waitUntil([&] {
                     for (const QJsonValue &clip : user.clips())
                         if (clip.toObject().value(QStringLiteral("kind")) == QLatin1String("combined"))
                             return true;
                     return false;
                 }),
                 "no combined clip was saved");

        // The card of the new clip: the note as text, the picture's own pixels, its file name.
        const std::optional<AccessibleNode> combined = user.waitFind(combinedCard);
        QVERIFY2(combined, user.whyText());
        // The card can appear before its parts do, so each part is waited for, and a failure
        // prints the card's tree.
        QVERIFY2(user.waitUntil([&] {
                     return combined->find(named(QStringLiteral("Meet at the harbour at nine"))).has_value();
                 }),
                 qPrintable(combined->dump()));
        // Declared outside the lambda because the wait fills it and the area checks below use it.
        std::optional<AccessibleNode> tile;
        QVERIFY2(user.waitUntil([&] {
                     tile = combined->find(named(QStringLiteral("Image preview: harbour.png")));
                     return tile.has_value();
                 }),
                 qPrintable(combined->dump()));
        const QRect cardArea = combined->extents();
        // The picture may reach past the card's edge, so only the shared part counts. With a card
        // over rows 0 to 199 and a picture over rows 160 to 279, the picture's own centre, row
        // 219, lies outside the card, while the shared part's centre, row 179, is inside.
        const QRect tileArea = tile->extents().intersected(cardArea);
        QVERIFY2(!tileArea.isEmpty(), "the picture's row is outside its card");
        QVERIFY2(user.waitUntil([&] {
                     // The picture's place is read again on each try, so a layout that moves it
                     // within the card doesn't leave the probe on an old spot.
                     const QRect shown = tile->extents().intersected(cardArea);
                     return near(Journey::pixel(shown.center()), QColor(0xE0, 0x20, 0x20));
                 }, 20000),
                 "the picture's pixels are not on the combined card");
        // The card is no place for controls that open files.
        QVERIFY(!combined->find(named(QStringLiteral("Open original"))));
        user.shoot(QStringLiteral("combined-card"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyCombinedPreview)
#include "TestJourneyCombinedPreview.moc"
