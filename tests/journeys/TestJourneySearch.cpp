#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user searches: "@" proposes kinds and applications, more letters narrow the proposals
// (every kind and application whose label contains them), a chosen proposal filters the
// library to it.
class TestJourneySearch : public QObject {
    Q_OBJECT
private slots:
    void searchWithAtCompletion_data() { appearanceRows(); }
    void searchWithAtCompletion()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) {
            addClips(store, {{QStringLiteral("grocery list for the weekend")},
                             {QStringLiteral("int main() { return 0; }"), QStringLiteral("Console"), ClipKind::code},
                             {QStringLiteral("https://example.org/colors"), QStringLiteral("Firefox"), ClipKind::link}});
        });
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("grocery list for the weekend"))), user.whyText());

        QVERIFY2(user.click(named(QStringLiteral("Search"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("@"));
        const Test suggestions = named(QStringLiteral("Search suggestions"));
        // A proposal the user can see: a chip with room on the screen (a collapsed row keeps
        // its chips but shows none).
        const auto shows = [](const std::optional<AccessibleNode> &row, const QString &name) {
            const std::optional<AccessibleNode> chip = row ? row->find(named(name)) : std::nullopt;
            return chip && chip->extents().height() > 4 && row->extents().height() > 4;
        };
        std::optional<AccessibleNode> row = user.waitFind(suggestions);
        QVERIFY2(row, user.whyText());
        user.shoot(QStringLiteral("search-at"));
        QVERIFY2(shows(row, QStringLiteral("Code")), qPrintable(row->dump()));

        // "@co": Code and Console still proposed, Firefox not. The row is already there: what
        // it proposes follows once the program has taken the two keys.
        user.type(QStringLiteral("co"));
        user.waitUntil([&] {
            row = user.find(suggestions);
            return shows(row, QStringLiteral("Code")) && shows(row, QStringLiteral("Console"))
                && !shows(row, QStringLiteral("Firefox"));
        });
        user.shoot(QStringLiteral("search-at-co"));
        QVERIFY2(row, "the proposals vanished after \"@co\"");
        QVERIFY2(shows(row, QStringLiteral("Code")), "after \"@co\" the chip Code is not on the screen");
        QVERIFY2(shows(row, QStringLiteral("Console")), "after \"@co\" the chip Console is not on the screen");
        QVERIFY2(!shows(row, QStringLiteral("Firefox")), "after \"@co\" the chip Firefox is still proposed");

        // Choosing Code leaves only the code clip.
        const QRect code = row->find(named(QStringLiteral("Code")))->extents();
        user.input().click(code.center());
        QVERIFY2(user.waitGone(card(QStringLiteral("grocery list for the weekend"))), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("int main() { return 0; }"))), user.whyText());
        user.shoot(QStringLiteral("search-kind-chosen"));

        // A plain word finds by text.
        user.press(QStringLiteral("Ctrl+A"));
        user.press(QStringLiteral("BackSpace"));
        user.press(QStringLiteral("BackSpace"));
        user.type(QStringLiteral("grocery"));
        QVERIFY2(user.waitFind(card(QStringLiteral("grocery list for the weekend"))), user.whyText());
        QVERIFY2(user.waitGone(card(QStringLiteral("https://example.org/colors"))), user.whyText());
        user.shoot(QStringLiteral("search-word"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneySearch)
#include "TestJourneySearch.moc"
