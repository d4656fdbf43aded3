/*
 * Sets up a QuickPanelState over a test store and checks what keys, typed text, selection, store
 * changes and reopening do to it. A test usually builds a StateRig, lets make() apply the defaults
 * and derive the first list, then changes the state and reads it back. Changing the query or a
 * filter does not derive the list on the spot: a test either calls refresh() or spins the event
 * loop until isStale() turns false. Lists run newest first unless a clip is pinned, so the order
 * in which clips are added decides the expected titles and indexes.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "panel/QuickPanelState.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Test columns keep their values in a QVariant, so both types are declared as meta types before
// addColumn and QFETCH use them. The macro specialises a template of Qt's and must stand outside
// any namespace, hence the full names.
Q_DECLARE_METATYPE(ondrel::QuickKey)
Q_DECLARE_METATYPE(ondrel::QuickKeyEffect::Action)

namespace {

// A library of `count` text clips titled "Clip 1" ... (the last one newest, so listed first).
struct StateRig {
    explicit StateRig(int count = 5) : f(*rig.store)
    {
        // Titles count up in the order of adding. With the default five, index 0 of the list is
        // "Clip 5" and index 4 is "Clip 1". A count of 0 leaves the library empty for tests that
        // add their own clips.
        for (int i = 1; i <= count; ++i)
            f.add({QStringLiteral("Clip %1").arg(i)});
    }

    // Hands out a state whose list is already filled. The defaults go first because they choose
    // the collection and filters that refresh() then lists by. Tests that depend on preferences
    // set them before this call, and they declare the rig before the state, so that the state is
    // destroyed while the store still exists.
    std::unique_ptr<QuickPanelState> make(bool shelf = false)
    {
        auto state = std::make_unique<QuickPanelState>(*rig.store, shelf);
        state->applyDefaults();
        state->refresh();
        return state;
    }

    void preferences(const std::function<void(Preferences &)> &change) { rig.store->updatePreferences(change); }

    // Must stay above f: members are built in the order they are declared, and f is built from
    // *rig.store.
    RuntimeRig rig;
    LibraryFixture f;
};

// Keeps the order of the clips, so that one QCOMPARE checks both which clips are listed and how
// they are sorted.
QStringList titles(const ClipList &clips)
{
    QStringList out;
    for (const Clip &clip : clips)
        out.append(clip.title);
    return out;
}

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies a table. Rigs and states are locals of the slot, so no row sees what an earlier
// one left behind.
class TestQuickPanelState : public QObject {
    Q_OBJECT

private slots:
    // Each row describes a situation, one key and the expected effect. Together the rows fix which
    // condition wins: an open sheet makes the key ignored, even while previewing; after that an
    // open preview counts before text in the query; the surface and the text decide the rest.
    void keyTable_data()
    {
        QTest::addColumn<QString>("surface"); // "Grid", "List", "Board", "top shelf", "left shelf"
        QTest::addColumn<bool>("previewing");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<QuickKey>("key");
        QTest::addColumn<QuickKeyEffect::Action>("action");
        QTest::addColumn<int>("offset");

        using A = QuickKeyEffect;
        const QString none;
        // Matches all five clips, so rows with this query show the influence of typed text and not
        // that of a shorter list.
        const QString text = QStringLiteral("Clip");
        // Matches no clip, which gives the Return row its empty list.
        const QString nothing = QStringLiteral("zzz");
        // Escape.
        QTest::newRow("escape closes the preview") << "Grid" << true << none << false << false << QuickKey::escape << A::closePreview << 0;
        // Text in the search field makes no difference to Escape: with no preview open the panel
        // closes at once, without a first press that clears the query.
        QTest::newRow("escape closes the panel") << "Grid" << false << text << true << false << QuickKey::escape << A::closePanel << 0;
        QTest::newRow("escape under a sheet") << "Grid" << false << none << true << true << QuickKey::escape << A::ignore << 0;
        // Down and Up.
        QTest::newRow("down in the grid: a row") << "Grid" << false << none << true << false << QuickKey::down << A::move << 3;
        // A grid row holds three clips, hence the offsets 3 and -3. With the preview open, as in
        // the next row, the step is a single clip.
        QTest::newRow("up in the grid: a row") << "Grid" << false << none << true << false << QuickKey::up << A::move << -3;
        QTest::newRow("down in the grid while previewing") << "Grid" << true << none << false << false << QuickKey::down << A::move << 1;
        QTest::newRow("down in the list") << "List" << false << text << true << false << QuickKey::down << A::move << 1;
        QTest::newRow("up in the board") << "Board" << false << none << true << false << QuickKey::up << A::move << -1;
        // keyTable() sets the default view to "Grid" for shelves, so the step of 1 shows that
        // being a shelf overrides the three-clip row.
        QTest::newRow("down on a shelf") << "top shelf" << false << none << true << false << QuickKey::down << A::move << 1;
        // The surface goes into defaultView as written, and the view name is compared with regard
        // to case. "grid" is therefore not the grid, and Down moves by 1 instead of 3.
        QTest::newRow("lower-case grid is a list") << "grid" << false << none << true << false << QuickKey::down << A::move << 1;
        QTest::newRow("down under a sheet") << "List" << false << none << true << true << QuickKey::down << A::ignore << 0;
        // Right and Left.
        QTest::newRow("right while previewing in the list") << "List" << true << text << false << false << QuickKey::right << A::move << 1;
        QTest::newRow("right in the list") << "List" << false << none << true << false << QuickKey::right << A::ignore << 0;
        QTest::newRow("left in the board") << "Board" << false << none << true << false << QuickKey::left << A::ignore << 0;
        QTest::newRow("right in the grid with text") << "Grid" << false << text << true << false << QuickKey::right << A::ignore << 0;
        // Outside the preview, Right and Left move only on a grid or shelf, and only while the
        // query is empty. Otherwise the effect is ignore.
        QTest::newRow("right in the grid, no text") << "Grid" << false << none << true << false << QuickKey::right << A::move << 1;
        QTest::newRow("left on a shelf, no text") << "left shelf" << false << none << true << false << QuickKey::left << A::move << -1;
        QTest::newRow("left on a shelf with text") << "top shelf" << false << text << true << false << QuickKey::left << A::ignore << 0;
        // Space.
        QTest::newRow("space types into a search") << "Grid" << false << text << true << false << QuickKey::space << A::ignore << 0;
        QTest::newRow("space opens the preview") << "Grid" << false << none << true << false << QuickKey::space << A::togglePreview << 0;
        QTest::newRow("space closes the preview, text or not") << "List" << true << text << false << false << QuickKey::space << A::togglePreview << 0;
        QTest::newRow("space under a sheet") << "Grid" << false << none << true << true << QuickKey::space << A::ignore << 0;
        // Return.
        QTest::newRow("return in the search field submits") << "Grid" << false << none << true << false << QuickKey::enter << A::ignore << 0;
        // The focus decides about Return. With the search field focused the key is ignored here
        // and submit() has its own table further down; with the panel focused it pastes, provided
        // that something is listed.
        QTest::newRow("return on the panel pastes") << "Grid" << true << none << false << false << QuickKey::enter << A::paste << 0;
        QTest::newRow("return with nothing listed") << "List" << false << nothing << false << false << QuickKey::enter << A::ignore << 0;
        QTest::newRow("return under a sheet") << "Grid" << true << none << false << true << QuickKey::enter << A::ignore << 0;
    }

    void keyTable()
    {
        QFETCH(QString, surface);
        QFETCH(bool, previewing);
        QFETCH(QString, query);
        QFETCH(bool, focused);
        QFETCH(bool, sheet);
        QFETCH(QuickKey, key);
        QFETCH(QuickKeyEffect::Action, action);
        QFETCH(int, offset);

        StateRig r;
        // One column carries two settings. "left shelf" gives shelf true, view "Grid" and edge
        // left; "List" gives shelf false and view "List", with the edge falling back to top.
        const bool shelf = surface.endsWith(QStringLiteral("shelf"));
        r.preferences([&](Preferences &p) {
            p.defaultView = shelf ? QStringLiteral("Grid") : surface;
            p.shelfEdge = surface.startsWith(QStringLiteral("left")) ? ShelfEdge::left : ShelfEdge::top;
        });
        auto state = r.make(shelf);
        state->setQuery(query);
        state->setFocused(focused);
        state->setPreviewing(previewing);
        state->setAcceptsKeys(!sheet);
        // Brings the list in line with the query before the key is looked up. The row with nothing
        // listed would otherwise still have the five clips from make().
        state->refresh();

        // The effect is only inspected here. Carrying one out is the job of apply(), which
        // applyingKeys() covers.
        const QuickKeyEffect effect = state->keyEffect(key);
        QCOMPARE(effect.action, action);
        QCOMPARE(effect.offset, offset);
        // handled() has to be false for ignore and true for every other action, so it is derived
        // from the expected action and needs no column.
        QCOMPARE(effect.handled(), action != QuickKeyEffect::ignore);
    }

    void applyingKeys()
    {
        StateRig r;
        auto state = r.make();
        // No clip has been chosen yet, so the current one is the first listed.
        QCOMPARE(state->current()->title, QStringLiteral("Clip 5"));
        // Space opens the preview and moves the focus to the panel; Escape takes it back.
        state->apply(state->keyEffect(QuickKey::space));
        QVERIFY(state->previewing());
        QVERIFY(!state->focused());
        QVERIFY(state->panelFocused());
        // While previewing, Down goes one clip on, from "Clip 5" to "Clip 4", even if the view is
        // a grid.
        state->apply(state->keyEffect(QuickKey::down));
        QCOMPARE(state->current()->title, QStringLiteral("Clip 4"));
        state->apply(state->keyEffect(QuickKey::escape));
        QVERIFY(!state->previewing());
        QVERIFY(state->focused());
        QVERIFY(!state->panelFocused());
    }

    void listIsCappedAtEighty()
    {
        StateRig r(0);
        for (int i = 1; i <= 95; ++i)
            r.f.add({QStringLiteral("Clip %1").arg(i)});
        auto state = r.make();
        QCOMPARE(state->clips().size(), 80);
        // The first 80 of the sorted order: newest first.
        QCOMPARE(state->clips().first().title, QStringLiteral("Clip 95"));
        // Of the titles 95 down to 1 the first 80 remain, so the last is 95 - 79 = 16.
        QCOMPARE(state->clips().last().title, QStringLiteral("Clip 16"));
        // ids() is cut at the same point as clips(), so an index is good for both.
        QCOMPARE(state->ids().size(), 80);
        // Down stops at the 80th.
        state->navigate(200);
        // Indexes start at 0, so the 80th clip is 79. An offset that is too large is clamped to it
        // and not refused, and one more step leaves it there.
        QCOMPARE(state->selected(), 79);
        QCOMPARE(state->current()->title, QStringLiteral("Clip 16"));
        state->navigate(1);
        QCOMPARE(state->selected(), 79);
    }

    // The result is start + offset held within 0 to 4. From 3, a step of 3 gives 6 and is clamped
    // to 4; from 2, a step of -3 gives -1 and is clamped to 0.
    void navigateClamps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");
        // A start of -1 means that nothing was chosen. The first clip then counts as the current
        // one, so Down lands on index 1; plain addition from -1 would give 0.
        QTest::newRow("first down moves to the second") << -1 << 1 << 1;
        QTest::newRow("up on the first stays") << 0 << -1 << 0;
        QTest::newRow("down on the last stays") << 4 << 1 << 4;
        QTest::newRow("a grid row near the end goes to the last") << 3 << 3 << 4;
        QTest::newRow("a grid row up near the start goes to the first") << 2 << -3 << 0;
        QTest::newRow("a plain move") << 1 << 2 << 3;
    }

    void navigateClamps()
    {
        QFETCH(int, start);
        QFETCH(int, offset);
        QFETCH(int, expected);
        StateRig r;
        auto state = r.make();
        if (start >= 0)
            state->setSelectedID(state->ids().at(start));
        state->refresh();
        state->navigate(offset);
        QCOMPARE(state->selected(), expected);
        // Index and ID must agree after a move. The ID is what lets a choice follow its clip when
        // the order changes, as the pin row of selectionRepair() shows. The explicit optional
        // gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(state->selectedID(), std::optional<QUuid>(state->ids().at(expected)));
    }

    void navigateWithNothingListed()
    {
        StateRig r;
        auto state = r.make();
        state->setQuery(QStringLiteral("zzz"));
        state->refresh();
        // With an empty list there is no index to clamp to, so the move must leave the selection
        // empty and not point at a clip that is filtered out.
        state->navigate(1);
        QVERIFY(!state->selectedID());
        QVERIFY(!state->current());
    }

    // Losing a clip that was chosen explicitly falls back to the first listed clip and closes the
    // preview. Where nothing was chosen, the preview belongs to whatever is first, so it stays
    // open when the first clip is replaced.
    void selectionRepair_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the selected clip "Clip 3"
        QTest::addColumn<bool>("explicitChoice");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("previewing");

        QTest::newRow("deleted: first listed, preview closed") << "delete" << true << "Clip 5" << false;
        QTest::newRow("no longer matching: first listed") << "retitle" << true << "Clip 5" << false;
        QTest::newRow("moved but still listed: kept") << "pin" << true << "Clip 3" << true;
        QTest::newRow("no choice, first removed: preview stays on the new first") << "delete first" << false << "Clip 4" << true;
    }

    void selectionRepair()
    {
        QFETCH(QString, change);
        QFETCH(bool, explicitChoice);
        QFETCH(QString, current);
        QFETCH(bool, previewing);

        StateRig r;
        auto state = r.make();
        // The query is what makes the retitle row work: a clip without "Clip" in it drops out of
        // the list while it stays in the store.
        state->setQuery(QStringLiteral("Clip"));
        if (explicitChoice)
            state->setSelectedID(r.f.ids.value(QStringLiteral("Clip 3")));
        state->setPreviewing(true);
        state->refresh();

        const QUuid id = r.f.ids.value(QStringLiteral("Clip 3"));
        if (change == u"delete") {
            r.rig.store->remove({id});
        } else if (change == u"retitle") {
            // Title and text both change, so that the query no longer finds "Clip" in either.
            r.rig.store->update(id, [](Clip &clip) {
                clip.title = QStringLiteral("Other");
                clip.text = QStringLiteral("Other");
            });
        } else if (change == u"pin") {
            r.rig.store->update(id, [](Clip &clip) { clip.pinned = true; });
        } else {
            // Serves the "delete first" row: "Clip 5" is the newest and so heads the list, which
            // makes "Clip 4" the new first.
            r.rig.store->remove({r.f.ids.value(QStringLiteral("Clip 5"))});
        }
        // The state follows store changes through the event loop. Waiting here, without a call to
        // refresh(), checks that it does so by itself.
        QTRY_VERIFY(!state->isStale());
        QCOMPARE(state->current()->title, current);
        QCOMPARE(state->previewing(), previewing);
        // A pinned clip sorts to the front, so "Clip 3" goes from index 2 to 0 and the selection
        // goes with it.
        if (change == u"pin")
            QCOMPARE(state->selected(), 0);
    }

    void queryResetsSelection()
    {
        StateRig r;
        auto state = r.make();
        state->navigate(2);
        QCOMPARE(state->current()->title, QStringLiteral("Clip 3"));
        state->setQuery(QStringLiteral("Clip"));
        // The choice is dropped by setQuery() itself, before any list is derived. "Clip 3" still
        // matches the new query, so the return to "Clip 5" comes from this reset and not from the
        // clip being filtered out.
        QVERIFY(!state->selectedID());
        state->refresh();
        QCOMPARE(state->current()->title, QStringLiteral("Clip 5"));
        // Choosing a kind keeps a selection that stays listed.
        state->navigate(1);
        // All clips in this rig are text, so the filter removes none and "Clip 4", chosen one line
        // up, stays selected.
        state->setKind(ClipKind::text);
        state->refresh();
        QCOMPARE(state->current()->title, QStringLiteral("Clip 4"));
    }

    void submit_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("sheet");
        // Held as int because Submit, unlike QuickKey, has no meta type declaration above.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("queryAfter");

        using S = QuickPanelState::Submit;
        // Only the unfinished token is replaced: "Clip @tex" keeps its first word and becomes
        // "Clip @text ". The space at the end finishes the token, so the next submit finds nothing
        // to complete and can paste.
        QTest::newRow("completes the first suggestion") << "Clip @tex" << false << int(S::completed) << "Clip @text ";
        // The application is found without regard to case, "edi" for "Editor", and its name is
        // then put in quotes.
        QTest::newRow("completes an application in quotes") << "@edi" << false << int(S::completed) << "@\"Editor\" ";
        QTest::newRow("pastes without suggestions") << "Clip" << false << int(S::paste) << "Clip";
        QTest::newRow("a finished token pastes") << "@text " << false << int(S::paste) << "@text ";
        QTest::newRow("nothing listed, nothing to paste") << "zzz" << false << int(S::nothing) << "zzz";
        QTest::newRow("under a sheet nothing happens") << "@ima" << true << int(S::nothing) << "@ima";
    }

    void submit()
    {
        QFETCH(QString, query);
        QFETCH(bool, sheet);
        QFETCH(int, outcome);
        QFETCH(QString, queryAfter);
        StateRig r;
        auto state = r.make();
        state->setQuery(query);
        // Takes the focus away first, so that the check after a completion proves that submit()
        // gave it back to the search field.
        state->setFocused(false);
        state->setAcceptsKeys(!sheet);
        // No waiting for the derivation: the submit sees the text as typed.
        QCOMPARE(int(state->submit()), outcome);
        QCOMPARE(state->query(), queryAfter);
        if (outcome == int(QuickPanelState::Submit::completed)) {
            QVERIFY(state->focused());
            // A second Return pastes.
            QCOMPARE(state->submit(), QuickPanelState::Submit::paste);
        }
    }

    void defaultCollection_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("collection"); // the one selected, or empty
        QTest::addColumn<bool>("favorites");
        QTest::addColumn<QStringList>("listed");

        // The clips are added as Plain, Fav, Work, Fav in Work, and listed newest first, which is
        // the reverse.
        QTest::newRow("all clips") << "All clips" << "" << false
                                   << QStringList{"Fav in Work", "Work", "Fav", "Plain"};
        QTest::newRow("favourites") << "Favorites" << "" << true << QStringList{"Fav in Work", "Fav"};
        QTest::newRow("a named collection") << "Work" << "Work" << false << QStringList{"Fav in Work", "Work"};
        // No collection has this name, so nothing is selected and all clips are listed.
        QTest::newRow("a deleted collection") << "Gone" << "" << false
                                              << QStringList{"Fav in Work", "Work", "Fav", "Plain"};
        // Here the preference is both the built-in choice and the name of a collection. Both
        // filters apply, so only a favourite inside that collection is left: "Unstarred" fails the
        // first and "Fav" the second.
        QTest::newRow("a collection named Favorites applies both") << "Favorites" << "Favorites" << true
                                                                   << QStringList{"Starred"};
    }

    void defaultCollection()
    {
        QFETCH(QString, preference);
        QFETCH(QString, collection);
        QFETCH(bool, favorites);
        QFETCH(QStringList, listed);

        StateRig r(0);
        r.f.add({QStringLiteral("Plain")});
        // The fourth value marks a favourite, and the last one, where given, names the collection.
        r.f.add({QStringLiteral("Fav"), ClipKind::text, QStringLiteral("Editor"), true});
        r.f.add({QStringLiteral("Work"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        r.f.add({QStringLiteral("Fav in Work"), ClipKind::text, QStringLiteral("Editor"), true, false, QStringLiteral("Work")});
        // Only the last row needs a collection called "Favorites". In the plain favourites row it
        // must not exist, or the preference would select it as well.
        if (collection == u"Favorites") {
            r.f.add({QStringLiteral("Starred"), ClipKind::text, QStringLiteral("Editor"), true, false, QStringLiteral("Favorites")});
            r.f.add({QStringLiteral("Unstarred"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Favorites")});
            listed = QStringList{QStringLiteral("Starred")};
        }
        // Has to come before make(), whose applyDefaults() turns the preference into a collection
        // and a favourites filter.
        r.preferences([&](Preferences &p) { p.defaultCollection = preference; });
        auto state = r.make();
        QVERIFY(state->focused());
        QCOMPARE(state->favoriteOnly(), favorites);
        if (collection.isEmpty()) {
            QVERIFY(!state->collectionID());
            QVERIFY(!state->selectedCollection());
        } else {
            QCOMPARE(state->collectionID(), std::optional<QUuid>(r.f.collection(collection)));
            QCOMPARE(state->selectedCollection()->name, collection);
        }
        QCOMPARE(titles(state->clips()), listed);
    }

    void sourcesAndCounts()
    {
        StateRig r(0);
        r.f.add({QStringLiteral("a"), ClipKind::text, QStringLiteral("editor")});
        r.f.add({QStringLiteral("b"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        r.f.add({QStringLiteral("c"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        r.f.collection(QStringLiteral("Empty"));
        auto state = r.make();
        // Sources differing only in case stay apart, while the two clips from "Editor" give one
        // entry. The capital sorts first.
        QCOMPARE(state->sources(), (QStringList{"Editor", "editor"}));
        QCOMPARE(state->clipCount(), 3);
        QCOMPARE(state->collectionCount(r.f.collection(QStringLiteral("Work"))), 2);
        QCOMPARE(state->collectionCount(r.f.collection(QStringLiteral("Empty"))), 0);
        // A new source shows after the library changes.
        r.f.add({QStringLiteral("d"), ClipKind::text, QStringLiteral("Browser")});
        // Read straight after the add, with no refresh() and no event loop in between, so the
        // sources must not lag behind the store.
        QCOMPARE(state->sources(), (QStringList{"Browser", "Editor", "editor"}));
    }

    void derivesOncePerBurst()
    {
        StateRig r;
        auto state = r.make();
        // Created after make(), so that the derivation of its refresh() is not counted.
        QSignalSpy derived(state.get(), &QuickPanelState::derived);
        state->setQuery(QStringLiteral("C"));
        state->setQuery(QStringLiteral("Cl"));
        state->setKind(ClipKind::text);
        state->setFavoriteOnly(false);
        // The setters have only scheduled the work. The single derivation comes when the event
        // loop runs, and it sees the last values.
        QCOMPARE(derived.count(), 0);
        QTRY_COMPARE(derived.count(), 1);
        QCOMPARE(state->clips().size(), 5);
    }

    void bigLibraryFiltersOnAWorker()
    {
        StateRig r(30);
        auto state = r.make();
        // With 30 clips and a limit of 10, filtering moves to the worker.
        state->setBackgroundFilterFrom(10);
        state->setQuery(QStringLiteral("Clip 2"));
        // Replaces the first query before the event loop has run. An answer to "Clip 2" would
        // start with "Clip 29", so it could not pass for the list expected here, which starts with
        // "Clip 30".
        state->setQuery(QStringLiteral("Clip 3"));
        QTRY_VERIFY(!state->isStale());
        // Only the newest run's answer is shown: the clips holding "Clip" and "3".
        QCOMPARE(titles(state->clips()), (QStringList{"Clip 30", "Clip 23", "Clip 13", "Clip 3"}));
        QCOMPARE(state->current()->title, QStringLiteral("Clip 30"));
    }

    // Every opening starts from the defaults, whatever the last showing left; a state asleep
    // between showings derives nothing, and in a big library the first list of an opening
    // comes from a worker (none of the last showing's list stays meanwhile).
    void openingStartsAfresh()
    {
        StateRig r(30);
        auto state = r.make();
        state->setQuery(QStringLiteral("Clip 2"));
        // These calls move each setting away from its default, so that the checks after open() can
        // tell a reset from a value that was never changed.
        state->setKind(ClipKind::text);
        state->setFavoriteOnly(true);
        state->setPreviewing(true);
        state->refresh();
        state->close();
        QSignalSpy derived(state.get(), &QuickPanelState::derived);
        r.f.add({QStringLiteral("Clip 31")});
        // Gives the event loop time to run a derivation, had the added clip scheduled one in the
        // closed state.
        QTest::qWait(10);
        QCOMPARE(derived.count(), 0);

        // Set while the state is closed, so that the 31 clips are over the limit when open() asks
        // for the first list. That makes the pending phase visible below.
        state->setBackgroundFilterFrom(10);
        state->open();
        QVERIFY(state->isOpen());
        QVERIFY(state->listPending());
        QVERIFY(state->clips().isEmpty());
        QCOMPARE(state->query(), QString());
        QVERIFY(!state->kind());
        QVERIFY(!state->favoriteOnly());
        QVERIFY(!state->previewing());
        QVERIFY(!state->selectedID());
        QCOMPARE(state->source(), QuickPanelState::kAllApps);
        QTRY_VERIFY(!state->isStale());
        QVERIFY(!state->listPending());
        // Includes the clip added while the state was closed: nothing was derived then, but
        // opening reads the store as it is now.
        QCOMPARE(state->clips().size(), 31);
        QCOMPARE(state->current()->title, QStringLiteral("Clip 31"));
    }

    void pasteTransforms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("text") << "hello" << QStringList{"Original", "Plain text", "Uppercase", "Lowercase", "Title case"};
        // Without text there is nothing to transform, so only the original remains.
        QTest::newRow("empty text") << "" << QStringList{"Original"};
    }

    void pasteTransforms()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        // The clip is an image on purpose: the offered transforms depend on whether it has text
        // and not on its kind.
        Clip clip = Clip::create(ClipKind::image, QStringLiteral("t"), text, QStringLiteral("Editor"), QStringLiteral("e"));
        QCOMPARE(QuickPanelState::pasteTransforms(clip), names);
    }
};

ONDREL_TEST(TestQuickPanelState)
#include "TestQuickPanelState.moc"
