#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user opens a library holding two links: a website and their router. The website's card
// shows its host and title and offers "Load website preview" (nothing is fetched unless it is
// pressed); the router's card shows its host and says why it cannot be previewed, with no
// button. The press itself, against the test's own server, is walked in the library window
// test of tests/linkpreview: the program as shipped reaches only public addresses.
class TestJourneyLinkPreviews : public QObject {
    Q_OBJECT
private slots:
    void linkCardsOfferPreviews_data() { appearanceRows(); }
    void linkCardsOfferPreviews()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) {
            Clip site = Clip::create(ClipKind::link, QStringLiteral("Harbour lights"), QStringLiteral("https://harbour.example.com/lights"),
                                     QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"));
            site.title = QStringLiteral("Harbour lights");
            store.insert(site, false);
            Clip router = Clip::create(ClipKind::link, QStringLiteral("Router"), QStringLiteral("http://192.168.1.1/admin"),
                                       QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"));
            router.title = QStringLiteral("Router");
            store.insert(router, false);
        });
        QVERIFY2(user.launch(), user.whyText());

        QVERIFY2(user.waitFind(card(QStringLiteral("Harbour lights"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("harbour.example.com"))), user.whyText());
        const std::optional<AccessibleNode> load = user.waitFind(named(QStringLiteral("Load website preview")));
        QVERIFY2(load, user.whyText());
        QCOMPARE(load->description(), QStringLiteral("Sends a request to this website. No preview is fetched automatically."));

        QVERIFY2(user.waitFind(named(QStringLiteral("192.168.1.1"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Previews require a public HTTP or HTTPS address."))), user.whyText());
        user.shoot(QStringLiteral("link-cards"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyLinkPreviews)
#include "TestJourneyLinkPreviews.moc"
