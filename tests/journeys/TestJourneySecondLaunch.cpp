#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// On a desktop without a tray the user closes the library window and starts Ondrel again
// from the application menu: the running one shows its window with the library as it was,
// and the second start ends quietly.
class TestJourneySecondLaunch : public QObject {
    Q_OBJECT
private slots:
    void secondLaunchShowsTheRunningOne_data() { appearanceRows(); }
    void secondLaunchShowsTheRunningOne()
    {
        QFETCH(QString, appearance);
        Journey user(appearance, Journey::Tray::none);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("still here after a second start")}}); });
        QVERIFY2(user.launch(), user.whyText());
        const Test clip = card(QStringLiteral("still here after a second start"));
        QVERIFY2(user.waitFind(clip), user.whyText());

        QVERIFY2(user.closeLibraryWindow(), user.whyText());
        QCOMPARE(user.process().state(), QProcess::Running);

        QCOMPARE(user.launchAgain(), 0);
        QVERIFY2(user.waitFind(clip), user.whyText());
        QCOMPARE(user.process().state(), QProcess::Running);
        QVERIFY(libraryHolds(user, QStringLiteral("still here after a second start")));
        user.shoot(QStringLiteral("second-launch"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneySecondLaunch)
#include "TestJourneySecondLaunch.moc"
