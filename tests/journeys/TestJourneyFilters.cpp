#include "TestRegistry.h"

#include "JourneySteps.h"

using namespace ondrel;
using namespace ondrel::journey;

// The user picks a kind in the sidebar that no clip has, meets the empty state and presses its
// "Clear filters": the library is back on All clips with every clip shown.
class TestJourneyFilters : public QObject {
    Q_OBJECT
private slots:
    void clearFiltersAfterAnEmptyKind_data() { appearanceRows(); }
    void clearFiltersAfterAnEmptyKind()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        const QStringList texts = {QStringLiteral("notes from the meeting"), QStringLiteral("https://example.org/report")};
        user.seed([&](ClipStore &store) {
            addClips(store, {{texts[0]}, {texts[1], QStringLiteral("Firefox"), ClipKind::link}});
        });
        QVERIFY2(user.launch(), user.whyText());
        for (const QString &text : texts)
            QVERIFY2(user.waitFind(card(text)), user.whyText());

        // No clip is a drawing: the SVG row shows the empty state.
        QVERIFY2(user.click(named(QStringLiteral("SVG"))), user.whyText());
        for (const QString &text : texts)
            QVERIFY2(user.waitGone(card(text)), user.whyText());
        const Test clear = named(QStringLiteral("Clear filters"), QStringLiteral("push button"));
        QVERIFY2(user.waitFind(clear), user.whyText());
        user.shoot(QStringLiteral("filters-empty-kind"));

        QVERIFY2(user.click(clear), user.whyText());
        for (const QString &text : texts)
            QVERIFY2(user.waitFind(card(text)), "after \"Clear filters\" the clips did not come back");
        QVERIFY2(user.waitGone(clear), "the empty state stayed after \"Clear filters\"");
        // The sidebar shows All clips chosen again.
        const std::optional<AccessibleNode> all = user.waitFind(named(QStringLiteral("All clips")));
        QVERIFY2(all, user.whyText());
        QVERIFY2(user.waitUntil([&] { return all->description() == QLatin1String("selected"); }, 5000),
                 "All clips is not the chosen row");
        user.shoot(QStringLiteral("filters-cleared"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyFilters)
#include "TestJourneyFilters.moc"
