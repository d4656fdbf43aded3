/*
 * Checks how a library window's state turns its destination, kind, source, query, view mode and
 * grouping, together with the store's clips, collections and preferences, into lists, a title and
 * a selection. Each test builds a RuntimeRig, puts clips or collections into its store through a
 * LibraryFixture, and gives the same store to a LibraryWindowState, so store changes reach the
 * state under test. Derivation is queued, so a test has to let the event loop run, usually with
 * settle(), before it reads a derived value; refresh() is the way to derive without waiting.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "PoolHold.h"
#include "RuntimeRig.h"
#include "library/LibraryWindowState.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Five clips: two pinned, two favourites, two in "Work", three sources.
void fill(LibraryFixture &f)
{
    // The order of these calls matters: a later clip counts as newer, so Alpha is the oldest and
    // Epsilon the newest. After title, kind and source come favourite, pinned and collection;
    // moving one flag changes expected lists in many tests.
    f.add({QStringLiteral("Alpha"), ClipKind::text, QStringLiteral("Editor")});
    f.add({QStringLiteral("Beta"), ClipKind::link, QStringLiteral("Browser"), true});
    f.add({QStringLiteral("Gamma"), ClipKind::text, QStringLiteral("Editor"), false, true, QStringLiteral("Work")});
    // Delta is a favourite and pinned at once, and the one code clip, so it appears under both
    // fixed destinations and can be singled out by kind.
    f.add({QStringLiteral("Delta"), ClipKind::code, QStringLiteral("Terminal"), true, true});
    f.add({QStringLiteral("Epsilon"), ClipKind::text, QStringLiteral("Browser"), false, false, QStringLiteral("Work")});
}

// Lets every queued derivation run.
void settle(LibraryWindowState &state)
{
    // Spins the event loop until nothing is pending, which includes a worker's answer. Reading the
    // lists without this wait would show the result of the earlier settings.
    QTRY_VERIFY(!state.isStale());
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot it is named after. Rig, fixture and state are locals of each test, so nothing carries
// over from one to the next.
class TestLibraryWindowState : public QObject {
    Q_OBJECT
private slots:
    // An "@" before a destination marks a collection in these tables. The restricted column is
    // about which settings are active, not about how many clips are left.
    void derivedValues_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("restricted");

        const QString all = QStringLiteral("All apps");
        // Delta and Gamma are pinned and Delta was added later, so they lead; Epsilon, Beta and
        // Alpha follow from newest to oldest.
        QTest::newRow("all clips: pinned first, then newest")
            << "All clips" << "" << all << "" << QStringList{"Delta", "Gamma", "Epsilon", "Beta", "Alpha"}
            << "All clips" << false;
        QTest::newRow("favorites") << "Favorites" << "" << all << "" << QStringList{"Delta", "Beta"} << "Favorites"
                                   << true;
        QTest::newRow("pinned") << "Pinned" << "" << all << "" << QStringList{"Delta", "Gamma"} << "Pinned" << true;
        QTest::newRow("a collection alone is no restriction")
            << "@Work" << "" << all << "" << QStringList{"Gamma", "Epsilon"} << "Work" << false;
        QTest::newRow("kind") << "All clips" << "text" << all << "" << QStringList{"Gamma", "Epsilon", "Alpha"}
                              << "All clips" << true;
        QTest::newRow("source") << "All clips" << "" << "Browser" << "" << QStringList{"Epsilon", "Beta"}
                                << "All clips" << true;
        // The query matches inside a word: "ta" occurs in Delta and Beta and in none of the other
        // three titles.
        QTest::newRow("query") << "All clips" << "" << all << "ta" << QStringList{"Delta", "Beta"} << "All clips"
                               << true;
        // No title contains "@link", so Beta can only be found if the token is read as a kind; it
        // is the one link.
        QTest::newRow("kind token in the query") << "All clips" << "" << all << "@link" << QStringList{"Beta"}
                                                 << "All clips" << true;
        // Both clips in Work are text, so the kind removes nothing, yet the state must still
        // report a restriction.
        QTest::newRow("collection and kind") << "@Work" << "text" << all << "" << QStringList{"Gamma", "Epsilon"}
                                             << "Work" << true;
        QTest::newRow("pinned favourites only through the filters")
            << "Pinned" << "code" << all << "" << QStringList{"Delta"} << "Pinned" << true;
        // The favourites come from Browser and Terminal, so asking for Editor leaves an empty list
        // while the title stays.
        QTest::newRow("nothing matches") << "Favorites" << "" << "Editor" << "" << QStringList{} << "Favorites"
                                         << true;
    }

    void derivedValues()
    {
        QFETCH(QString, destination);
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, query);
        QFETCH(QStringList, clips);
        QFETCH(QString, title);
        QFETCH(bool, restricted);

        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        // All four settings change before the event loop runs, so one settle() covers them
        // together.
        state.setDestination(f.destination(destination));
        state.setKind(clipkind::fromRawValue(kind));
        state.setSource(source);
        state.setQuery(query);
        settle(state);
        QCOMPARE(f.titles(state.clips()), clips);
        // With no grouping set, the display order has to equal the order of clips(); the grouping
        // and board tests cover the cases where it differs.
        QCOMPARE(f.titles(state.visibleIDs()), clips);
        QCOMPARE(state.title(), title);
        QCOMPARE(state.searchRestricted(), restricted);
        // A collection is reported for the "@" rows alone; the fixed destinations must give an
        // empty optional.
        QCOMPARE(state.collection().has_value(), destination.startsWith(u'@'));
    }

    void clipsAreTheStoresRecords()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        settle(state);
        QCOMPARE(state.clips().size(), 5);
        // Compares addresses, not contents: the list has to share the store's own records, and an
        // equal copy of a clip would fail here.
        for (qsizetype i = 0; i < state.clips().size(); ++i)
            QCOMPARE(state.clips().ref(i).get(), rig.store->clipRef(state.clips().at(i).id).get());
    }

    void groupingChangesOrderNotClips()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        state.setGrouping(QStringLiteral("Source app"));
        settle(state);
        QCOMPARE(f.titles(state.clips()), (QStringList{"Delta", "Gamma", "Epsilon", "Beta", "Alpha"}));
        // The groups come as Browser, Editor, Terminal, and inside each one the order of clips()
        // is kept: Epsilon before Beta, then the pinned Gamma before Alpha, then Delta alone.
        QCOMPARE(f.titles(state.visibleIDs()), (QStringList{"Epsilon", "Beta", "Gamma", "Alpha", "Delta"}));
        QCOMPARE(state.groups().size(), 3);
        QCOMPARE(state.groups().first().title, QStringLiteral("Browser"));
    }

    void boardOrder_data()
    {
        QTest::addColumn<bool>("inCollection");
        QTest::addColumn<QStringList>("expected");
        // Without a collection the board has "Saved", "In progress", "Done"; in "Board" its own
        // columns, and clips of unknown columns go to the first.
        QTest::newRow("default columns") << false << QStringList{"Saved 2", "Odd 1", "Saved 1", "Doing 1", "Done 1"};
        // Done comes first here, so it takes the clip with the unknown column: Odd 1 was added
        // after Done 1 and stands before it. Then come Saved 2, Saved 1 and Doing 1. In the
        // default row Odd 1 falls into Saved instead, between the newer Saved 2 and the older
        // Saved 1.
        QTest::newRow("collection columns") << true << QStringList{"Odd 1", "Done 1", "Saved 2", "Saved 1", "Doing 1"};
    }

    void boardOrder()
    {
        QFETCH(bool, inCollection);
        QFETCH(QStringList, expected);
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        // In the default row the clips are added with an empty collection name. The Board
        // collection is still created, but its columns must not influence that row.
        const QString board = inCollection ? QStringLiteral("Board") : QString();
        const QUuid boardID = f.collection(QStringLiteral("Board"));
        // The columns are set before any clip is added, because the store checks a clip's column
        // against its collection's columns and would move one it does not find there.
        rig.store->updateCollections([&](QList<ClipCollection> &list) {
            for (ClipCollection &c : list)
                if (c.id == boardID)
                    c.columns = {QStringLiteral("Done"), QStringLiteral("Saved"), QStringLiteral("In progress")};
        });
        auto add = [&](const QString &title, const QString &column) {
            f.add({title, ClipKind::text, QStringLiteral("Editor"), false, false, board, column});
        };
        // Titles name the column and a running number. The order of adding decides the order
        // within a column, newest first.
        add(QStringLiteral("Saved 1"), QStringLiteral("Saved"));
        add(QStringLiteral("Doing 1"), QStringLiteral("In progress"));
        add(QStringLiteral("Done 1"), QStringLiteral("Done"));
        add(QStringLiteral("Odd 1"), QStringLiteral("Someday"));
        add(QStringLiteral("Saved 2"), QStringLiteral("Saved"));
        // The store files a clip into its collection's first column when its column is unknown
        // there; put the odd one back, as a board edit elsewhere may leave it.
        rig.store->update(f.ids.value(QStringLiteral("Odd 1")), [](Clip &c) { c.column = QStringLiteral("Someday"); });

        LibraryWindowState state(*rig.store);
        state.setViewMode(QStringLiteral("Board"));
        // Without this the destination stays at its default, and the board uses the default
        // columns.
        if (inCollection)
            state.setDestination(f.destination(QStringLiteral("@Board")));
        settle(state);
        QCOMPARE(f.titles(state.visibleIDs()), expected);
    }

    void selectedClipsInDisplayOrder()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        settle(state);
        ClipSelection selection;
        // With the last flag set, each call adds to the selection instead of replacing it, so
        // three clips end up selected. They are picked as Alpha, Delta, Epsilon, which is
        // deliberately not the order on screen.
        selection.select(f.ids.value(QStringLiteral("Alpha")), state.visibleIDs(), false, true);
        selection.select(f.ids.value(QStringLiteral("Delta")), state.visibleIDs(), false, true);
        selection.select(f.ids.value(QStringLiteral("Epsilon")), state.visibleIDs(), false, true);
        state.setSelection(selection);
        settle(state);
        // The result follows visibleIDs(), where Delta is first, Epsilon third and Alpha last, and
        // not the order of picking.
        QCOMPARE(f.titles(state.selectedClips()), (QStringList{"Delta", "Epsilon", "Alpha"}));
    }

    void hiddenClipsLeaveTheSelection()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        settle(state);
        ClipSelection selection;
        selection.select(f.ids.value(QStringLiteral("Beta")), state.visibleIDs(), false, false);
        selection.select(f.ids.value(QStringLiteral("Alpha")), state.visibleIDs(), true, false);
        state.setSelection(selection);
        // Beta is a link and Alpha is text, so this filter hides the first and keeps the second.
        // The selection is pruned during derivation, which is why it is read after settle().
        state.setKind(ClipKind::text);
        settle(state);
        QCOMPARE(state.selection().ids, (QSet<QUuid>{f.ids.value(QStringLiteral("Alpha"))}));
        // The focus has to rest on a clip that is still visible, since later keyboard or range
        // selection would start from it.
        QCOMPARE(state.selection().focusedID, std::optional<QUuid>(f.ids.value(QStringLiteral("Alpha"))));
        QCOMPARE(f.titles(state.selectedClips()), QStringList{"Alpha"});

        // A deleted clip leaves it too.
        rig.store->remove({f.ids.value(QStringLiteral("Alpha"))});
        settle(state);
        QVERIFY(state.selection().ids.isEmpty());
        QVERIFY(state.selectedClips().isEmpty());
    }

    void oneDerivationPerBurst()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        // The spy is in place before the event loop first runs, so no derivation after this point
        // escapes the counts below.
        QSignalSpy derived(&state, &LibraryWindowState::derived);

        // Several changes of state and library in one go: one derivation covers them all.
        state.setQuery(QStringLiteral("a"));
        state.setKind(ClipKind::text);
        state.setDestination(LibraryWindowState::kFavorites);
        // The last value wins: the passing visit to Favorites must leave no trace in the result.
        state.setDestination(LibraryWindowState::kAllClips);
        f.add({QStringLiteral("Zeta"), ClipKind::text});
        rig.store->togglePin(f.ids.value(QStringLiteral("Alpha")));
        // The changes so far may only have queued work. A count above zero would mean that a
        // setter or a store change derived on the spot.
        QCOMPARE(derived.count(), 0);
        QTRY_COMPARE(derived.count(), 1);
        // Gives a wrongly queued second derivation the chance to run, so that the unchanged count
        // below proves something.
        QCoreApplication::processEvents();
        QCOMPARE(derived.count(), 1);
        // Epsilon has no "a", and Beta and Delta are not text. Gamma and the newly pinned Alpha
        // lead, newest first, and Zeta follows although it is the newest of all.
        QCOMPARE(f.titles(state.clips()), (QStringList{"Gamma", "Alpha", "Zeta"}));

        // Preferences the list does not depend on derive nothing.
        rig.store->updatePreferences([](Preferences &p) {
            p.showFilters = !p.showFilters;
            p.paused = !p.paused;
        });
        QCoreApplication::processEvents();
        QVERIFY(!state.isStale());
        QCOMPARE(derived.count(), 1);

        // The sort order does.
        rig.store->updatePreferences([](Preferences &p) { p.sorting = QStringLiteral("Oldest"); });
        QTRY_COMPARE(derived.count(), 2);
        // Pinned clips stay in front under either sort order; only the order within the pinned and
        // the unpinned part turns round.
        QCOMPARE(f.titles(state.clips()), (QStringList{"Alpha", "Gamma", "Zeta"}));
        state.setQuery(QString());
        state.setKind(std::nullopt);
        // Clearing the query and the kind is again one burst, so the count goes from two to three
        // and not to four.
        QTRY_COMPARE(derived.count(), 3);
        QCOMPARE(f.titles(state.clips()), (QStringList{"Alpha", "Gamma", "Delta", "Beta", "Epsilon", "Zeta"}));

        // Setting a value it already has changes nothing.
        state.setGrouping(QStringLiteral("None"));
        state.setQuery(QString());
        QCoreApplication::processEvents();
        QCOMPARE(derived.count(), 3);
    }

    // In a big library the list is filtered on a worker: the old list stays on show until the
    // answer, and the answer to a query typed over is never shown.
    void filteringOnAWorker()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        // Lowers the threshold to one clip, so that this library of five already takes the path of
        // a big one.
        state.setBackgroundFilterFrom(1);
        QList<QStringList> shown;
        // Records what is on display at each derived signal, so a list that appeared only for a
        // moment can still be found at the end.
        connect(&state, &LibraryWindowState::derived, &state, [&] { shown.append(f.titles(state.visibleIDs())); });
        QSignalSpy derived(&state, &LibraryWindowState::derived);

        // The workers are held until the second query's run has started: a quick answer to the
        // first could otherwise come before it, while "Alpha" was still the query.
        PoolHold workers(*QThreadPool::globalInstance());
        // If the pool were not held, the first answer could arrive early and the checks below
        // would depend on timing.
        QVERIFY(workers.isHeld());
        state.setQuery(QStringLiteral("Alpha"));
        // The signal also comes when the filter run has merely started. The state is then still
        // stale and shows all five old clips.
        QVERIFY(derived.wait());
        QVERIFY(state.isStale());
        QCOMPARE(state.clips().size(), 5);
        state.setQuery(QStringLiteral("Beta"));
        QVERIFY(derived.wait());
        QVERIFY(state.isStale());
        workers.release();
        settle(state);
        QCOMPARE(f.titles(state.visibleIDs()), QStringList{QStringLiteral("Beta")});
        // The answer for "Alpha" may be computed once the workers run, but it belongs to a
        // replaced query and must be dropped.
        QVERIFY(!shown.contains(QStringList{QStringLiteral("Alpha")}));

        // A library change is filtered the same way; refresh() does it at once.
        f.add({QStringLiteral("Beta two"), ClipKind::text});
        QTRY_COMPARE(f.titles(state.visibleIDs()), (QStringList{"Beta two", "Beta"}));
        state.setQuery(QStringLiteral("two"));
        // No event loop runs between this call and the checks, so refresh() must have filtered on
        // this thread and left nothing pending.
        state.refresh();
        QCOMPARE(f.titles(state.visibleIDs()), QStringList{QStringLiteral("Beta two")});
        QVERIFY(!state.isStale());
    }

    void vanishedCollectionFallsBackToAllClips()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        state.setDestination(f.destination(QStringLiteral("@Work")));
        settle(state);
        QCOMPARE(state.title(), QStringLiteral("Work"));

        // Renamed elsewhere: the title follows.
        const QUuid work = f.collection(QStringLiteral("Work"));
        // Work is the only collection that fill() names, so it is first in the list. Its id was
        // taken beforehand, because the lookup goes by name and the name changes here.
        rig.store->updateCollections([&](QList<ClipCollection> &list) { list.first().name = QStringLiteral("Jobs"); });
        settle(state);
        QCOMPARE(state.title(), QStringLiteral("Jobs"));

        // Gone without the sidebar (a sync or an import replaced the collections): all clips.
        rig.store->updateCollections([&](QList<ClipCollection> &list) {
            list.removeIf([&](const ClipCollection &c) { return c.id == work; });
        });
        // The destination itself has to change, not just the list; otherwise the window would go
        // on pointing at a collection that no longer exists.
        settle(state);
        QCOMPARE(state.destination(), LibraryWindowState::kAllClips);
        QCOMPARE(state.title(), LibraryWindowState::kAllClips);
        QCOMPARE(state.clips().size(), 5);
        QVERIFY(!state.collection());
    }

    void defaults_data()
    {
        QTest::addColumn<QString>("defaultCollection");
        QTest::addColumn<QString>("defaultView");
        QTest::addColumn<QString>("destination");
        QTest::newRow("standard") << "All clips" << "Grid" << "All clips";
        QTest::newRow("a collection by name") << "Work" << "List" << "@Work";
        QTest::newRow("favorites") << "Favorites" << "Board" << "Favorites";
        QTest::newRow("pinned") << "Pinned" << "Grid" << "Pinned";
        // The collection is called "Work", so "work" finds nothing and falls back to all clips.
        QTest::newRow("collection names are compared exactly") << "work" << "Grid" << "All clips";
        // Only the destination falls back. The view name "Odd" is passed through as it is, as the
        // comparison with defaultView shows.
        QTest::newRow("unknown name") << "Elsewhere" << "Odd" << "All clips";
    }

    void defaults()
    {
        QFETCH(QString, defaultCollection);
        QFETCH(QString, defaultView);
        QFETCH(QString, destination);
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        rig.store->updatePreferences([&](Preferences &p) {
            p.defaultCollection = defaultCollection;
            p.defaultView = defaultView;
        });
        LibraryWindowState state(*rig.store);
        // Destination and view mode are plain settings and can be read right after this call,
        // without settle().
        state.applyDefaults();
        QCOMPARE(state.destination(), f.destination(destination));
        QCOMPARE(state.viewMode(), defaultView);
    }

    // A collection may carry the name of a fixed destination. The preference stores just a name,
    // so applyDefaults() has to look among the collections first; the other order would make this
    // collection unreachable as a default.
    void defaultsPreferACollectionNamedLikeAFixedDestination()
    {
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        f.collection(QStringLiteral("Favorites"));
        rig.store->updatePreferences([&](Preferences &p) { p.defaultCollection = QStringLiteral("Favorites"); });
        LibraryWindowState state(*rig.store);
        state.applyDefaults();
        QCOMPARE(state.destination(), f.destination(QStringLiteral("@Favorites")));
    }

    // Favorites and Pinned count as restrictions and are given up for all clips. A collection is a
    // place and not a filter, so it is kept.
    void clearRestrictions_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("after");
        QTest::newRow("favorites") << "Favorites" << "All clips";
        QTest::newRow("pinned") << "Pinned" << "All clips";
        QTest::newRow("a collection stays") << "@Work" << "@Work";
    }

    void clearRestrictions()
    {
        QFETCH(QString, destination);
        QFETCH(QString, after);
        RuntimeRig rig;
        LibraryFixture f(*rig.store);
        fill(f);
        LibraryWindowState state(*rig.store);
        state.setDestination(f.destination(destination));
        // No clip has this text and none is an image, so the list is empty: the situation in which
        // a user would want to clear everything.
        state.setQuery(QStringLiteral("nothing like this"));
        state.setKind(ClipKind::image);
        state.setSource(QStringLiteral("Browser"));
        settle(state);
        QVERIFY(state.searchRestricted());
        state.clearRestrictions();
        settle(state);
        QCOMPARE(state.destination(), f.destination(after));
        QCOMPARE(state.query(), QString());
        QCOMPARE(state.kind(), std::nullopt);
        // The neutral source is the "All apps" value and not an empty string.
        QCOMPARE(state.source(), LibraryWindowState::kAllApps);
        QVERIFY(!state.searchRestricted());
    }
};

// Registers the class with the test runner. Because Q_OBJECT is used in a .cpp file, the generated
// moc code has to be included after the class.
ONDREL_TEST(TestLibraryWindowState)
#include "TestLibraryWindowState.moc"
