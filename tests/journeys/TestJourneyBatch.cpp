/*
 * Selects two of three seeded clips and puts that selection through three footer actions in a row:
 * copy, move and combine. Each result is checked outside the window, on the clipboard or in the
 * saved library, with waits because the program works in its own time. The order matters: the
 * clips move into the collection first, so the test has to return to the view of all clips before
 * it combines them.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user picks several clips with Ctrl+click and acts on them at once from the footer: copy
// them together, move them into a collection, combine them into one clip.
class TestJourneyBatch : public QObject {
    Q_OBJECT

    static bool pickTwo(Journey &user)
    {
        // The plain click starts the selection and the Ctrl+click extends it. Seeing "Copy 2"
        // confirms that both clips are held before a caller goes on to use the footer.
        return user.click(card(QStringLiteral("alpha line"))) && user.clickWith(QStringLiteral("Ctrl"), card(QStringLiteral("beta line")))
            && user.waitFind(named(QStringLiteral("Copy 2")), 10000).has_value();
    }

private slots:
    void copyMoveCombine_data() { appearanceRows(); }
    void copyMoveCombine()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) {
            addClips(store, {{QStringLiteral("alpha line")}, {QStringLiteral("beta line")}, {QStringLiteral("gamma line")}});
            store.addCollection(QStringLiteral("Work"));
        });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(pickTwo(user), user.whyText());
        user.shoot(QStringLiteral("batch-two-selected"));

        QVERIFY2(user.click(named(QStringLiteral("Copy 2"))), user.whyText());
        // Both texts have to be there, but their order and the separator between them are left
        // open.
        QVERIFY2(user.waitUntil([] {
                     const QString text = Journey::clipboardText();
                     return text.contains(QStringLiteral("alpha line")) && text.contains(QStringLiteral("beta line"));
                 }, 10000),
                 qPrintable(QStringLiteral("the clipboard holds: ") + Journey::clipboardText()));

        QVERIFY2(user.click(named(QStringLiteral("Move"))), user.whyText());
        user.shoot(QStringLiteral("batch-move-menu"));
        QVERIFY2(user.choose({QStringLiteral("Work")}), user.whyText());
        // Saved clips refer to their collection by id, not by name. Work is the only collection
        // seeded, so the first entry is the right one.
        const QString work = user.collections().first().toObject().value(QStringLiteral("id")).toString();
        QVERIFY2(user.waitUntil([&] {
                     return clipWith(user.clips(), QStringLiteral("alpha line")).value(QStringLiteral("collectionID")).toString() == work
                         && clipWith(user.clips(), QStringLiteral("beta line")).value(QStringLiteral("collectionID")).toString() == work;
                 }),
                 "the clips did not move into Work");
        // A clip outside any collection has no collectionID key at all, so the key's absence shows
        // that the unselected clip stayed put.
        QVERIFY(!clipWith(user.clips(), QStringLiteral("gamma line")).contains(QStringLiteral("collectionID")));

        QVERIFY2(user.click(named(QStringLiteral("All clips"), QStringLiteral("push button"))), user.whyText());
        // The selection may or may not last through the change of view. This looks once, without
        // waiting, and picks the two clips again only if the button is gone.
        if (!user.find(named(QStringLiteral("Copy 2"))))
            QVERIFY2(pickTwo(user), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Combine"))), user.whyText());
        QVERIFY2(user.waitUntil([&] {
                     // The new clip is recognised by its kind, since its text and its place in the
                     // list are not fixed here.
                     for (const QJsonValue &clip : user.clips())
                         if (clip.toObject().value(QStringLiteral("kind")) == QLatin1String("combined"))
                             return true;
                     return false;
                 }),
                 "no combined clip was saved");
        // Three seeded clips plus the combined one make 4, so combining must keep its sources and
        // save just one new clip.
        QCOMPARE(user.clips().size(), 4);
        user.shoot(QStringLiteral("batch-combined"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyBatch)
#include "TestJourneyBatch.moc"
