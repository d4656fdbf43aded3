/*
 * Works the sidebar by the names and roles its controls show to accessibility tools, then waits
 * for the result in the collections that the Journey reports. Names and the deletion are checked
 * on the screen as well, the colour in the reported data alone. The steps form one chain on a
 * single collection: it is Recipes until the rename and Dinners after it, so a step moved or left
 * out breaks those that follow.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Gives an empty object unless there is exactly one collection. Reading "name" from that object
// matches no string, so a wait that uses it goes on while nothing is saved, and a duplicate makes
// it fail instead of passing on the first entry.
QJsonObject onlyCollection(const Journey &user)
{
    const QJsonArray all = user.collections();
    return all.size() == 1 ? all.first().toObject() : QJsonObject();
}

} // namespace

// The user makes a collection from the sidebar, renames it, gives it a colour and deletes it,
// all through the sidebar and its context menu; the application lives on through each step.
class TestJourneyCollections : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slot of the same name once for each row added here, and QFETCH reads the
    // row's appearance.
    void createRenameColourDelete_data() { appearanceRows(); }
    void createRenameColourDelete()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("a clip to file away")}}); });
        QVERIFY2(user.launch(), user.whyText());

        QVERIFY2(user.click(named(QStringLiteral("Add collection"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Create"), QStringLiteral("push button"))), user.whyText());
        // No field is clicked first, so the text goes wherever the focus is; the wait for Create
        // keeps the typing from starting before the form is there.
        user.type(QStringLiteral("Recipes"));
        user.shoot(QStringLiteral("collection-new"));
        QVERIFY2(user.click(named(QStringLiteral("Create"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return onlyCollection(user).value(QStringLiteral("name")) == QLatin1String("Recipes"); }),
                 "the new collection was not saved");
        QVERIFY2(user.waitFind(named(QStringLiteral("Recipes"), QStringLiteral("push button"))), user.whyText());
        user.shoot(QStringLiteral("collection-created"));

        QVERIFY2(user.rightClick(named(QStringLiteral("Recipes"), QStringLiteral("push button"))), user.whyText());
        user.shoot(QStringLiteral("collection-menu"));
        QVERIFY2(user.choose({QStringLiteral("Rename")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Save"), QStringLiteral("push button"))), user.whyText());
        // Selects the old name so that the typed one replaces it instead of being added to it.
        user.press(QStringLiteral("Ctrl+A"));
        user.type(QStringLiteral("Dinners"));
        QVERIFY2(user.click(named(QStringLiteral("Save"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return onlyCollection(user).value(QStringLiteral("name")) == QLatin1String("Dinners"); }),
                 "the new name was not saved");
        QVERIFY2(user.waitFind(named(QStringLiteral("Dinners"), QStringLiteral("push button"))), user.whyText());

        // Read before the menu opens, and used only in the failure message.
        const QString colourBefore = onlyCollection(user).value(QStringLiteral("color")).toString();
        QVERIFY2(user.rightClick(named(QStringLiteral("Dinners"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Collection color")}), user.whyText());
        user.shoot(QStringLiteral("collection-colours"));
        QVERIFY2(user.choose({QStringLiteral("Violet")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return onlyCollection(user).value(QStringLiteral("color")) == QLatin1String("#A27DFF"); }),
                 qPrintable(QStringLiteral("the colour stayed ") + colourBefore));
        QVERIFY2(user.process().state() == QProcess::Running, "Ondrel ended after choosing a colour");
        user.shoot(QStringLiteral("collection-coloured"));

        QVERIFY2(user.rightClick(named(QStringLiteral("Dinners"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Delete collection")}), user.whyText());
        // Asks for an empty list directly, because onlyCollection also gives an empty object when
        // several collections exist.
        QVERIFY2(user.waitUntil([&] { return user.collections().isEmpty(); }), "the collection was not deleted");
        QVERIFY2(user.waitGone(named(QStringLiteral("Dinners"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.process().state() == QProcess::Running, "Ondrel ended after deleting a collection");
        // The clip was never put in the collection; it must still be in the library after the
        // deletion.
        QVERIFY(libraryHolds(user, QStringLiteral("a clip to file away")));
        user.shoot(QStringLiteral("collection-deleted"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

// The moc include has to follow the class, since Q_OBJECT is used in a source file and not in a
// header.
ONDREL_TEST(TestJourneyCollections)
#include "TestJourneyCollections.moc"
