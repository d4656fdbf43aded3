#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherApplication.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ondrel::journey;

// A new user starts Ondrel: the welcome card sits over the library and only its two buttons
// close it; the library stays usable afterwards. "Use without clipboard capture" keeps copies
// out of the library; "Start saving my clipboard" (from Help › Quick start) lets them in.
class TestJourneyFirstRun : public QObject {
    Q_OBJECT
private slots:
    void welcomeCardAndItsTwoButtons_data() { appearanceRows(); }
    void welcomeCardAndItsTwoButtons()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed({}, true);
        QVERIFY2(user.launch(), user.whyText());
        const Test start = named(QStringLiteral("Start saving my clipboard"), QStringLiteral("push button"));
        const Test without = named(QStringLiteral("Use without clipboard capture"), QStringLiteral("push button"));
        QVERIFY2(user.waitFind(start), user.whyText());
        user.shoot(QStringLiteral("first-run-card"));

        // A click on the library beside the card leaves the card above it, its buttons in reach.
        QVERIFY2(user.click(named(QStringLiteral("Search"))), user.whyText());
        user.shootScreen(QStringLiteral("first-run-card-after-click-beside"));
        // The screen still shows the card's blue button where the accessibility bus places it.
        const std::optional<AccessibleNode> button = user.waitFind(start);
        QVERIFY2(button, user.whyText());
        const QColor shown = Journey::pixel(button->extents().center() + QPoint(0, button->extents().height() / 2 - 3));
        QVERIFY2(shown.blue() > shown.red() + 80, qPrintable(QStringLiteral("the library covers the welcome card (the screen shows ")
                                                             + shown.name() + QStringLiteral(" where its button is)")));
        QVERIFY2(user.click(without), user.whyText());
        QVERIFY2(user.waitGone(start), user.whyText());
        QVERIFY2(user.waitUntil([&] {
                     const QJsonObject p = user.library().value(QStringLiteral("preferences")).toObject();
                     return p.value(QStringLiteral("onboardingCompleted")).toBool() && !p.value(QStringLiteral("captureApproved")).toBool();
                 }),
                 "the answer was not saved");
        user.shoot(QStringLiteral("first-run-without-capture"));

        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "kept out of the library"}}));
        QTest::qWait(1500);
        QVERIFY(!QJsonDocument(user.clips()).toJson().contains("kept out of the library"));

        // The card again, from the Help menu; this time the user lets Ondrel save.
        QVERIFY2(user.choose({QStringLiteral("Help"), QStringLiteral("Quick start")}), user.whyText());
        QVERIFY2(user.click(start), user.whyText());
        QVERIFY2(user.waitGone(start), user.whyText());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "the first clip kept"}}));
        QVERIFY2(user.waitUntil([&] { return QJsonDocument(user.clips()).toJson().contains("the first clip kept"); }),
                 "the copy after approval was not saved");
        QVERIFY(user.library().value(QStringLiteral("preferences")).toObject().value(QStringLiteral("captureApproved")).toBool());
        QVERIFY2(user.waitFind(card(QStringLiteral("the first clip kept"))), user.whyText());
        user.shoot(QStringLiteral("first-run-first-clip"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyFirstRun)
#include "TestJourneyFirstRun.moc"
