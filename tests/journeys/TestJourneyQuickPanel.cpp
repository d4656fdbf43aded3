#include "TestRegistry.h"

#include "JourneySteps.h"
#include "OtherApplication.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Ondrel started over two clips, its library window closed: it waits in the tray while the
// user works in another application's text field.
bool workingElsewhere(Journey &user, OtherApplication &field)
{
    user.seed([](ClipStore &store) {
        addClips(store, {{QStringLiteral("an older clip")}, {QStringLiteral("the address to paste")}});
    });
    return user.launch() && user.closeLibraryWindow() && field.start() && user.bringToFront(field.pid());
}

} // namespace

// The user works in another application's text field, calls the quick panel with
// Ctrl+Super+V, picks a clip and finds it pasted into the field.
class TestJourneyQuickPanel : public QObject {
    Q_OBJECT
private slots:
    void pasteIntoAnotherApplication_data() { appearanceRows(); }
    void pasteIntoAnotherApplication()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        OtherApplication field(OtherApplication::Kind::textField);
        QVERIFY2(workingElsewhere(user, field), user.whyText());

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, an older clip"))), user.whyText());
        user.shoot(QStringLiteral("panel-open"));
        user.type(QStringLiteral("older"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.shoot(QStringLiteral("panel-search"));
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitUntil([&] { return field.fieldText() == QLatin1String("an older clip"); }, 10000),
                 qPrintable(QStringLiteral("the field holds \"") + field.fieldText() + u'"'));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, an older clip"))), "the panel stayed open after the paste");
        QVERIFY2(user.quit(), user.whyText());
    }

    // The user works elsewhere a while after the start (Ondrel makes the panel meanwhile),
    // then calls the panel: it shows the library, searches, closes with Escape, and the next
    // call starts afresh.
    void calledOnceTheStartSettled_data() { appearanceRows(); }
    void calledOnceTheStartSettled()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        OtherApplication field(OtherApplication::Kind::textField);
        QVERIFY2(workingElsewhere(user, field), user.whyText());
        QTest::qWait(3500);

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, an older clip"))), user.whyText());
        QVERIFY2(user.find(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.shoot(QStringLiteral("panel-after-start"));
        user.type(QStringLiteral("older"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, an older clip"))), "Escape left the panel open");

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        const auto search = user.find(named(QStringLiteral("quick-search")));
        QVERIFY2(search, user.whyText());
        QCOMPARE(search->text(), QString());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), "Escape left the panel open");
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyQuickPanel)
#include "TestJourneyQuickPanel.moc"
