/*
 * Seeds three clips, then walks the layout menu from grid to list to board and back, judging the
 * grid and list by where the cards sit on the screen. One helper collects the cards' rectangles,
 * and the checks compare the first two of them. The steps build on each other: each menu choice
 * starts from the layout the one before it left.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user switches the library between grid, list and board from the layout menu and sees
// the same clips laid out each way.
class TestJourneyLayouts : public QObject {
    Q_OBJECT
private slots:
    void gridListBoard_data() { appearanceRows(); }
    void gridListBoard()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QStringList texts = {QStringLiteral("first of three"), QStringLiteral("second of three"),
                                   QStringLiteral("third of three")};
        user.seed([&](ClipStore &store) {
            for (const QString &text : texts)
                addClips(store, {{text}});
        });
        QVERIFY2(user.launch(), user.whyText());
        // Gives one rectangle for each text, in the order of texts. A card that is not found gives
        // QRect(), so the indexes still match.
        auto places = [&] {
            QList<QRect> out;
            for (const QString &text : texts) {
                const std::optional<AccessibleNode> node = user.waitFind(card(text), 10000);
                out.append(node ? node->extents() : QRect());
            }
            return out;
        };
        const Test layoutButton = named(QStringLiteral("Layout, sorting and history"));

        // The grid: cards side by side on one line.
        QList<QRect> grid = places();
        // Missing cards are ruled out first: two of them would both have top 0 and pass the next
        // comparison.
        QVERIFY2(!grid.contains(QRect()), user.whyText());
        QCOMPARE(grid[0].top(), grid[1].top());
        QVERIFY(grid[0].left() != grid[1].left());
        user.shoot(QStringLiteral("layout-grid"));

        QVERIFY2(user.click(layoutButton), user.whyText());
        user.shoot(QStringLiteral("layout-menu"));
        QVERIFY2(user.choose({QStringLiteral("List")}), user.whyText());
        // Polled, because the grid's cards may still be found just after the choice. Cards at (20,
        // 100) and (20, 160) pass; (20, 100) and (240, 100) are still side by side.
        QVERIFY2(user.waitUntil([&] {
                     const QList<QRect> list = places();
                     return !list.contains(QRect()) && list[0].left() == list[1].left() && list[0].top() != list[1].top();
                 }, 10000),
                 "the list does not stack its rows");
        user.shoot(QStringLiteral("layout-list"));

        QVERIFY2(user.click(layoutButton), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Board")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Saved"))), user.whyText());
        QVERIFY2(user.waitFind(card(texts[0])), user.whyText());
        user.shoot(QStringLiteral("layout-board"));

        QVERIFY2(user.click(layoutButton), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Grid")}), user.whyText());
        QVERIFY2(user.waitUntil([&] {
                     const QList<QRect> back = places();
                     return !back.contains(QRect()) && back[0].top() == back[1].top();
                 }, 10000),
                 "the grid did not come back");
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyLayouts)
#include "TestJourneyLayouts.moc"
