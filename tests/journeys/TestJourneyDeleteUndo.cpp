/*
 * Seeds two clips and runs the same deletion twice on one of them, restoring it by the button in
 * the first round and by the keyboard in the second. Each step is checked both in the stored
 * library and in the window, since one can change before the other. The second round needs the
 * card the first one brought back.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user deletes a clip with the Delete key, confirms, and takes it back with "Undo delete";
// then deletes again and takes it back with Ctrl+Z.
class TestJourneyDeleteUndo : public QObject {
    Q_OBJECT
private slots:
    void deleteAndUndo_data() { appearanceRows(); }
    void deleteAndUndo()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QString doomed = QStringLiteral("a clip deleted by mistake");
        user.seed([&](ClipStore &store) { addClips(store, {{QStringLiteral("a clip that stays")}, {doomed}}); });
        QVERIFY2(user.launch(), user.whyText());

        for (const QString &undo : {QStringLiteral("button"), QStringLiteral("Ctrl+Z")}) {
            QVERIFY2(user.click(card(doomed)), user.whyText());
            user.press(QStringLiteral("Delete"));
            QVERIFY2(user.waitFind(named(QStringLiteral("Delete 1"), QStringLiteral("push button"))), user.whyText());
            user.shoot(QStringLiteral("delete-confirm"));
            QVERIFY2(user.click(named(QStringLiteral("Delete 1"), QStringLiteral("push button"))), user.whyText());
            QVERIFY2(user.waitUntil([&] { return !libraryHolds(user, doomed); }), "the clip was not deleted");
            QVERIFY2(user.waitGone(card(doomed)), user.whyText());
            // The neighbour must survive, or a deletion that took more than the selected clip
            // would pass unnoticed.
            QVERIFY(libraryHolds(user, QStringLiteral("a clip that stays")));
            // Waited for in both rounds, so Ctrl+Z is also pressed only once the undo is on offer.
            QVERIFY2(user.waitFind(named(QStringLiteral("Undo delete"))), user.whyText());
            user.shoot(QStringLiteral("delete-undo-offered"));
            // The loop value does double duty: "button" selects the click, while "Ctrl+Z" is
            // itself the key text handed to press().
            if (undo == QLatin1String("button"))
                QVERIFY2(user.click(named(QStringLiteral("Undo delete"))), user.whyText());
            else
                user.press(undo);
            QVERIFY2(user.waitUntil([&] { return libraryHolds(user, doomed); }), qPrintable(undo + QStringLiteral(" did not bring the clip back")));
            QVERIFY2(user.waitFind(card(doomed)), user.whyText());
        }
        user.shoot(QStringLiteral("delete-undone"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyDeleteUndo)
#include "TestJourneyDeleteUndo.moc"
