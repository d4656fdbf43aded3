/*
 * Renames a board column in the column editor and follows the clips filed under it. The seed puts
 * one clip in Done and one in Saved, so that the rename has a clip to carry along and another to
 * leave alone. The same Journey is launched twice: the first run makes the change and waits until
 * it is saved, the second confirms that the saved library still has it. The checks read both the
 * window and the stored clips through columnOf.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

QString columnOf(const Journey &user, const QString &text)
{
    // A clip that isn't found and a clip without a column both give an empty string, which equals
    // none of the names compared here.
    return clipWith(user.clips(), text).value(QStringLiteral("column")).toString();
}

} // namespace

// The user opens a collection on the board, renames one of its columns in the column editor
// and finds the column's clips under the new name, on the board and in the library after a
// restart; the clips of the other columns stay where they were.
class TestJourneyBoardColumns : public QObject {
    Q_OBJECT
private slots:
    void renameAColumn_data() { appearanceRows(); }
    void renameAColumn()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QString finished = QStringLiteral("ship the release");
        const QString waiting = QStringLiteral("plan the week");
        user.seed([&](ClipStore &store) {
            addClips(store, {{waiting}, {finished}});
            store.addCollection(QStringLiteral("Work"));
            // The id exists only once the collection has been added, so it is read back from the
            // store before the clips are moved.
            const QUuid work = store.snapshot().collections.first().id;
            // The clip with the finished text goes to Done, the other one to Saved.
            for (const Clip &c : store.clips())
                store.move({c.id}, work, c.text == finished ? QStringLiteral("Done") : QStringLiteral("Saved"));
        });
        QVERIFY2(user.launch(), user.whyText());

        QVERIFY2(user.click(named(QStringLiteral("Work"), QStringLiteral("push button"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Layout, sorting and history"))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Board")}), user.whyText());
        // The column title and the clip are awaited in their old state, so what appears after the
        // rename can be told apart from it.
        QVERIFY2(user.waitFind(named(QStringLiteral("Done"))), user.whyText());
        QVERIFY2(user.waitFind(card(finished)), user.whyText());
        user.shoot(QStringLiteral("board-columns-before"));

        QVERIFY2(user.click(named(QStringLiteral("Edit columns"), QStringLiteral("push button"))), user.whyText());
        // The field is found through the column's present name, so this must come before the
        // typing changes it.
        QVERIFY2(user.click(named(QStringLiteral("Name for Done"))), user.whyText());
        // Selects the old name so that typing replaces it; otherwise the new letters would be
        // added to Done.
        user.press(QStringLiteral("Ctrl+A"));
        user.type(QStringLiteral("Shipped"));
        user.shoot(QStringLiteral("board-columns-editor"));
        QVERIFY2(user.click(named(QStringLiteral("Save"), QStringLiteral("push button"))), user.whyText());

        // Saving happens in the program's own time, so this waits. Once it holds, the other clip's
        // column can be compared at once.
        QVERIFY2(user.waitUntil([&] { return columnOf(user, finished) == QLatin1String("Shipped"); }),
                 "the renamed column's clip was not saved under the new name");
        QCOMPARE(columnOf(user, waiting), QStringLiteral("Saved"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Shipped"))), user.whyText());
        QVERIFY2(user.waitFind(card(finished)), user.whyText());
        user.shoot(QStringLiteral("board-columns-renamed"));
        QVERIFY2(user.quit(), user.whyText());

        // After a restart the library still files both clips where the user left them.
        QVERIFY2(user.launch(), user.whyText());
        // Read from the library directly, without a wait: both columns were saved before the first
        // run quit.
        QCOMPARE(columnOf(user, finished), QStringLiteral("Shipped"));
        QCOMPARE(columnOf(user, waiting), QStringLiteral("Saved"));
        const QJsonArray collections = user.collections();
        QCOMPARE(collections.size(), 1);
        // The arrays are compared in order, so Shipped must stand third, after Saved and In
        // progress. A rename that appended a new column and kept Done would fail here.
        QCOMPARE(collections.first().toObject().value(QStringLiteral("columns")).toArray(),
                 QJsonArray({QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Shipped")}));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyBoardColumns)
#include "TestJourneyBoardColumns.moc"
