/*
 * Checks three kinds of card by what they show and where they show it. Each test seeds its clips,
 * launches the program, finds a card in the accessibility tree and then searches inside that card,
 * so that a match elsewhere in the window doesn't count. Positions come from the nodes' extents,
 * and pictures are confirmed by reading colours off the screen, which works because the fixtures
 * are images of one known colour. The link test also needs its local server and host mapping in
 * place before the launch.
 */
#include "LoopbackHttpServer.h"
#include "MediaFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "JourneySteps.h"

#include <QGuiApplication>
#include <QScreen>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

using test::MediaFixtures;

// An empty inner rectangle counts as not shown, so a node without any area can't pass. Touching
// the outer edge is allowed.
bool inside(const QRect &outer, const QRect &inner)
{
    return !inner.isEmpty() && outer.contains(inner);
}

// The program's website previews reach this test's own server while the object lives (the test
// build's way in); nothing else does.
class PreviewHosts {
public:
    PreviewHosts(const QByteArray &name, quint16 port)
    {
        // Maps the host name to the port on which the test server listens. A child process takes
        // over the environment as it is when it starts, so the object has to exist before the
        // launch.
        qputenv("ONDREL_TEST_LINK_HOSTS", name + "=127.0.0.1:" + QByteArray::number(port));
    }
    ~PreviewHosts() { qunsetenv("ONDREL_TEST_LINK_HOSTS"); }
};

// The served picture is filled with this colour and the same value is looked for on screen, so the
// two can't drift apart.
const QColor kBanner(0x20, 0x60, 0xC0);

} // namespace

// What the cards draw answers the person's hands: the website preview button of a link card
// loads the preview there; a combined clip's parts scroll on its card with the wheel; file cards
// say which file they hold.
class TestJourneyCardControls : public QObject {
    Q_OBJECT
private slots:
    void linkCardLoadsItsPreview_data() { appearanceRows(); }
    void linkCardLoadsItsPreview()
    {
        QFETCH(QString, appearance);
        test::LoopbackHttpServer site([](const test::LoopbackHttpServer::Request &request)
                                          -> std::optional<test::LoopbackHttpServer::Response> {
            if (request.path() == "/page")
                return test::LoopbackHttpServer::Response{
                    200, {{"Content-Type", "text/html; charset=utf-8"}},
                    "<html><head><title>Harbour lights</title><meta property=og:image content=/banner.png></head></html>"};
            // The page names its picture by a path without a host, so the request for it comes
            // back to this server.
            if (request.path() == "/banner.png")
                return test::LoopbackHttpServer::Response{200, {{"Content-Type", "image/png"}}, MediaFixtures::png(800, 400, kBanner)};
            return test::LoopbackHttpServer::Response{404, {}, {}};
        });
        // Declared after the server, whose port it needs, and before the Journey. Locals are
        // destroyed in reverse, so the mapping and the server both outlast the program's run.
        PreviewHosts hosts("harbour.example", site.port());
        Journey user(appearance);
        const QString address = QStringLiteral("http://harbour.example:%1/page").arg(site.port());
        user.seed([&](ClipStore &store) {
            Clip link = Clip::create(ClipKind::link, QStringLiteral("Harbour"), address, QStringLiteral("Firefox"),
                                     QStringLiteral("org.mozilla.firefox"));
            // The clip's own title is just Harbour. Harbour lights occurs only in the served page,
            // so finding that text later shows that the page was really read.
            link.title = QStringLiteral("Harbour");
            store.insert(link, false);
            addClips(store, {{QStringLiteral("Buy bread on the way home")}});
        });
        QVERIFY2(user.launch(), user.whyText());

        const std::optional<AccessibleNode> linkCard = user.waitFind(card(QStringLiteral("Harbour")));
        QVERIFY2(linkCard, user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Load website preview"))), user.whyText());
        user.shoot(QStringLiteral("link-card-before-load"));
        QVERIFY2(user.click(named(QStringLiteral("Load website preview"))), user.whyText());

        // On the card itself: the page's title, its picture, and the button to remove it.
        QVERIFY2(user.waitFind(named(QStringLiteral("Remove preview")), 30000), qPrintable(linkCard->dump()));
        // The search starts at the card's node, so the page's title has to appear on this card and
        // not merely somewhere in the window.
        QVERIFY2(user.waitUntil([&] { return linkCard->find(named(QStringLiteral("Harbour lights"))).has_value(); }),
                 qPrintable(linkCard->dump()));
        QVERIFY(!user.find(named(QStringLiteral("Load website preview"))));
        const QRect area = linkCard->extents();
        QVERIFY2(user.waitUntil([&] {
                     // A fresh picture of the card's area is taken on each try, because the image
                     // may arrive after the title. A failed grab has no size, counts no pixels and
                     // is simply tried again.
                     const QImage shown = QGuiApplication::primaryScreen()
                                              ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                              .toImage();
                     int matching = 0;
                     // Steps of 2 in both directions sample one pixel in four, hence the second
                     // division by 4 below: 64 × 72 is 4608, a quarter of that is 1152 pixels, and
                     // 288 samples stand for them. With a tolerance of 30, red may lie between 2
                     // and 62.
                     for (int y = 0; y < shown.height(); y += 2)
                         for (int x = 0; x < shown.width(); x += 2)
                             matching += near(shown.pixelColor(x, y), kBanner, 30) ? 1 : 0;
                     // At least a quarter of the 64 × 72 tile.
                     return matching >= 64 * 72 / 4 / 4;
                 }),
                 "the page's picture is not on the card");
        user.shoot(QStringLiteral("link-card-loaded"));
        QVERIFY2(user.quit(), user.whyText());
    }

    void combinedCardScrollsToItsLastPart_data() { appearanceRows(); }
    void combinedCardScrollsToItsLastPart()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QStringList parts{QStringLiteral("First: the tide turns at six in the morning"),
                                QStringLiteral("Second: the ferry leaves from the north pier"),
                                QStringLiteral("Third: bring the blue folder with the charts"),
                                QStringLiteral("Fourth: lunch at the fish market by the quay"),
                                QStringLiteral("Fifth: back on the last boat before sunset")};
        user.seed([&](ClipStore &store) {
            Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Harbour day"), QString(), QStringLiteral("Gedit"),
                                         QStringLiteral("org.example.gedit"));
            QList<CombinedPart> pieces;
            // The parts keep the order of the list, so the first and last entries are also the top
            // and bottom of the card.
            for (const QString &text : parts)
                pieces.append(CombinedPart(text, {}));
            combined.parts = pieces;
            store.insert(combined, false);
        });
        QVERIFY2(user.launch(), user.whyText());

        const std::optional<AccessibleNode> combined = user.waitFind(card(QStringLiteral("Harbour day")));
        QVERIFY2(combined, user.whyText());
        // Kept from before the scrolling, both as the frame in which parts must lie and for the
        // comparison at the end.
        const QRect cardArea = combined->extents();
        std::optional<AccessibleNode> first;
        // A part's name is its text as laid out, line breaks and all: found by its start.
        const auto part = [](const QString &text) { return nameStartsWith(text.section(u' ', 0, 2)); };
        // The start used for the match is the first three words, here "First: the tide". The
        // assignment inside the wait leaves the node in first for the lines below.
        QVERIFY2(user.waitUntil([&] { return (first = combined->find(part(parts.first()))).has_value(); }),
                 qPrintable(combined->dump()));
        QVERIFY2(inside(cardArea, first->extents()), "the first part is not on its card");
        // The wheel is turned over this fixed point, which lies on the card because the first part
        // was just shown to be inside it.
        const QPoint column = first->extents().center();
        // The last part is below the card's edge (or not made yet) before the wheel turns.
        const auto lastShown = [&] {
            // Looked up again on each call, since the node may appear only while scrolling. A
            // missing node counts as not shown.
            const std::optional<AccessibleNode> last = combined->find(part(parts.last()));
            return last && inside(cardArea, last->extents());
        };
        // If the whole list fitted on the card, the wheel would have nothing to prove, so the last
        // part must be out of view at first.
        QVERIFY(!lastShown());
        user.shoot(QStringLiteral("combined-card-top"));

        // Stops as soon as the last part is in view and gives up after 12 turns, so a card that
        // doesn't scroll can't hang the test.
        for (int turn = 0; turn < 12 && !lastShown(); ++turn) {
            user.input().scroll(column, 2);
            // Gives the scrolling a moment to settle before the next turn. The result is ignored,
            // because the loop's condition asks again.
            user.waitUntil(lastShown, 600);
        }
        QVERIFY2(user.waitUntil(lastShown), qPrintable(combined->dump()));
        // The card stayed where it was: the wheel scrolled its parts, not the library.
        QCOMPARE(combined->extents(), cardArea);
        user.shoot(QStringLiteral("combined-card-last-part"));
        QVERIFY2(user.quit(), user.whyText());
    }

    void fileCardsShowTheirNames_data() { appearanceRows(); }
    void fileCardsShowTheirNames()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QColor red(0xE0, 0x20, 0x20);
        user.seed([&](ClipStore &store) {
            // The first file is 60 plain bytes under a PDF name and is checked for its name alone;
            // the second is a real image whose colour is checked too.
            const QList<QPair<QString, QByteArray>> files{
                {QStringLiteral("Quarterly report.pdf"), QByteArray(60, 'x')},
                {QStringLiteral("Harbour at night.png"), MediaFixtures::png(400, 300, red)}};
            // The bytes go into the Journey's folder first, and the clip is then made with what
            // writeAsset returns.
            for (const auto &[name, bytes] : files)
                store.insert(MediaFixtures::clip(ClipKind::file, {test::writeAsset(user.folder(), bytes, name)}, name), false);
        });
        QVERIFY2(user.launch(), user.whyText());

        for (const QString &name : {QStringLiteral("Quarterly report.pdf"), QStringLiteral("Harbour at night.png")}) {
            const std::optional<AccessibleNode> fileCard = user.waitFind(card(name));
            QVERIFY2(fileCard, user.whyText());
            std::optional<AccessibleNode> label;
            QVERIFY2(user.waitUntil([&] { return (label = fileCard->find(named(name))).has_value(); }),
                     qPrintable(fileCard->dump()));
            // It isn't enough that the name exists in the tree: its whole area has to lie on the
            // card.
            QVERIFY2(inside(fileCard->extents(), label->extents()), qPrintable(name));
        }
        // Once the picture replaced the placeholder, its name is still under it.
        const std::optional<AccessibleNode> picture = user.waitFind(named(QStringLiteral("File preview: Harbour at night.png")));
        QVERIFY2(picture, user.whyText());
        const QRect tile = picture->extents();
        // The image is red throughout, so its centre can stand for all of it. With the default
        // tolerance of 50, green and blue may reach 82 each.
        QVERIFY2(user.waitUntil([&] { return near(Journey::pixel(tile.center()), red); }, 20000),
                 "the picture's pixels are not on its card");
        const std::optional<AccessibleNode> pictureCard = user.find(card(QStringLiteral("Harbour at night.png")));
        QVERIFY(pictureCard);
        const std::optional<AccessibleNode> name = pictureCard->find(named(QStringLiteral("Harbour at night.png")));
        // QRect's bottom is the last row inside it: a tile with top 100 and height 80 ends at 179,
        // so a name starting at 179 or lower passes.
        QVERIFY2(name && name->extents().top() >= tile.bottom(), qPrintable(pictureCard->dump()));
        user.shoot(QStringLiteral("file-cards"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyCardControls)
#include "TestJourneyCardControls.moc"
