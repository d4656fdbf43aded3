/*
 * Builds a sidebar over a small, known library, with no library window around it, and checks what
 * its rows show and what clicks on them and on their menus do. Control runs both ways: a change of
 * the store or the window state has to reach the rows, and a click or menu action has to reach the
 * state or the store. Each test makes its own rig, so nothing carries over between tests. Counts,
 * highlights and rebuilt rows may lag behind a change, so the tests wait with the QTRY macros,
 * often until the state is no longer stale, before they compare the rest directly.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "library/LibrarySidebar.h"
#include "library/LibraryWindowState.h"
#include "ui/SheetRouter.h"
#include "util/Clock.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Four clips whose flags overlap on purpose: Beta and Delta are favorites, Gamma and Delta are
// pinned, only Gamma is in Work, and Empty holds nothing. That gives the counts 4, 2, 2, 1 and 0
// that the tests start from. Changing one of these entries changes the expected numbers further
// down.
struct SidebarRig {
    SidebarRig() : f(*rig.store)
    {
        f.add({QStringLiteral("Alpha"), ClipKind::text, QStringLiteral("Editor")});
        f.add({QStringLiteral("Beta"), ClipKind::link, QStringLiteral("Browser"), true});
        f.add({QStringLiteral("Gamma"), ClipKind::text, QStringLiteral("Editor"), false, true, QStringLiteral("Work")});
        f.add({QStringLiteral("Delta"), ClipKind::code, QStringLiteral("Terminal"), true, true});
        f.collection(QStringLiteral("Empty"));
        state = std::make_unique<LibraryWindowState>(*rig.store);
        sidebar = std::make_unique<LibrarySidebar>(*state, rig.runtime->deps());
    }

    // Finds a row by its object name, which is "nav-" followed by the title, so "Work" looks for
    // "nav-Work". The result is null when there is no such row, and several tests rely on that to
    // check that a row is gone. Rows are rebuilt when collections change, so look a row up again
    // after a change instead of keeping the pointer.
    SidebarRow *row(const QString &title) const
    {
        return sidebar->findChild<SidebarRow *>(QStringLiteral("nav-") + title);
    }

    // Titles come in the order of the sidebar's child objects, not in the order they were
    // selected. Comparisons with a list of several titles depend on it: a kind's row is expected
    // before a collection's.
    QStringList selectedRows() const
    {
        QStringList titles;
        for (SidebarRow *r : sidebar->findChildren<SidebarRow *>())
            if (r->isSelected())
                titles.append(r->text());
        return titles;
    }

    // Looks the collection up afresh in the store, so the result shows changes made since an
    // earlier call. An unknown name gives a default collection, whose null id is how the delete
    // test sees that Work is gone.
    ClipCollection collection(const QString &name) const
    {
        for (const ClipCollection &c : rig.store->snapshot().collections)
            if (c.name == name)
                return c;
        return {};
    }

    // The order of these members matters. The fixture is built from the rig's store, so rig has to
    // come first, and since members are destroyed in reverse order the sidebar goes before the
    // state it was given, and the state before the store.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<LibrarySidebar> sidebar;
};

} // namespace

class TestLibrarySidebar : public QObject {
    Q_OBJECT
private slots:
    void countsIgnoreFiltersAndFollowTheLibrary()
    {
        SidebarRig s;
        // The window's filters narrow its list, never the counts.
        s.state->setDestination(LibraryWindowState::kFavorites);
        s.state->setKind(ClipKind::image);
        s.state->setQuery(QStringLiteral("nothing"));
        QTRY_VERIFY(!s.state->isStale());
        // A count of 0 and no count at all are different results: Empty shows 0, while the kind
        // rows and "Add collection" carry no number.
        QCOMPARE(s.row(QStringLiteral("All clips"))->count(), std::optional<qsizetype>(4));
        QCOMPARE(s.row(QStringLiteral("Favorites"))->count(), std::optional<qsizetype>(2));
        QCOMPARE(s.row(QStringLiteral("Pinned"))->count(), std::optional<qsizetype>(2));
        QCOMPARE(s.row(QStringLiteral("Work"))->count(), std::optional<qsizetype>(1));
        QCOMPARE(s.row(QStringLiteral("Empty"))->count(), std::optional<qsizetype>(0));
        QCOMPARE(s.row(QStringLiteral("Text"))->count(), std::nullopt);
        QCOMPARE(s.row(QStringLiteral("Add collection"))->count(), std::nullopt);

        // Changes of the library reach them.
        s.f.add({QStringLiteral("Epsilon"), ClipKind::text, QStringLiteral("Editor"), true, false,
                 QStringLiteral("Empty")});
        // Beta stops being a favorite while Epsilon arrives as one, so Favorites stays at 2, now
        // Delta and Epsilon. Work grows from 1 to 2 through Alpha, and Empty from 0 to 1 through
        // Epsilon.
        s.rig.store->toggleFavorite(s.f.ids.value(QStringLiteral("Beta")));
        s.rig.store->move({s.f.ids.value(QStringLiteral("Alpha"))}, s.collection(QStringLiteral("Work")).id,
                          std::nullopt);
        // Waiting for the first count is enough for the others: they are compared without a
        // further wait, so the counts have to change together.
        QTRY_COMPARE(s.row(QStringLiteral("All clips"))->count(), std::optional<qsizetype>(5));
        QCOMPARE(s.row(QStringLiteral("Favorites"))->count(), std::optional<qsizetype>(2));
        QCOMPARE(s.row(QStringLiteral("Work"))->count(), std::optional<qsizetype>(2));
        QCOMPARE(s.row(QStringLiteral("Empty"))->count(), std::optional<qsizetype>(1));

        // Takes away the only two pinned clips. Alpha, Beta and Epsilon are left, with Epsilon the
        // one favorite and Alpha the one clip in Work.
        s.rig.store->remove({s.f.ids.value(QStringLiteral("Delta")), s.f.ids.value(QStringLiteral("Gamma"))});
        QTRY_COMPARE(s.row(QStringLiteral("All clips"))->count(), std::optional<qsizetype>(3));
        QCOMPARE(s.row(QStringLiteral("Pinned"))->count(), std::optional<qsizetype>(0));
        QCOMPARE(s.row(QStringLiteral("Favorites"))->count(), std::optional<qsizetype>(1));
        QCOMPARE(s.row(QStringLiteral("Work"))->count(), std::optional<qsizetype>(1));
    }

    // Destinations are written as text and turned into the state's own values by the fixture; a
    // leading "@" marks a collection, so "@Work" is the collection and "Pinned" the built-in row.
    // The rows cover both directions: a click on a kind leaves the collection for all clips, and a
    // click on a destination drops the kind.
    void navigation_data()
    {
        QTest::addColumn<QString>("startDestination");
        QTest::addColumn<QString>("startKind");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("highlighted");

        QTest::newRow("a kind while a collection shows") << "@Work" << "" << "Text" << "All clips" << "text"
                                                         << QStringList{"Text"};
        QTest::newRow("favorites clears the kind") << "All clips" << "image" << "Favorites" << "Favorites" << ""
                                                   << QStringList{"Favorites"};
        QTest::newRow("all clips clears the kind") << "Pinned" << "code" << "All clips" << "All clips" << ""
                                                   << QStringList{"All clips"};
        QTest::newRow("a collection clears the kind") << "All clips" << "link" << "Work" << "@Work" << ""
                                                      << QStringList{"Work"};
        QTest::newRow("pinned") << "@Work" << "" << "Pinned" << "Pinned" << "" << QStringList{"Pinned"};
        QTest::newRow("svg kind") << "All clips" << "" << "SVG" << "All clips" << "svg" << QStringList{"SVG"};
    }

    void navigation()
    {
        QFETCH(QString, startDestination);
        QFETCH(QString, startKind);
        QFETCH(QString, clicked);
        QFETCH(QString, destination);
        QFETCH(QString, kind);
        QFETCH(QStringList, highlighted);
        SidebarRig s;
        s.state->setDestination(s.f.destination(startDestination));
        s.state->setKind(clipkind::fromRawValue(startKind));
        // The click has to start from a settled state, otherwise the wait after it could not tell
        // the click's result from that of the two setters.
        QTRY_VERIFY(!s.state->isStale());
        QTest::mouseClick(s.row(clicked), Qt::LeftButton);
        QCOMPARE(s.state->destination(), s.f.destination(destination));
        QCOMPARE(s.state->kind(), clipkind::fromRawValue(kind));
        QTRY_VERIFY(!s.state->isStale());
        // The whole list is compared, so a row left highlighted from the starting point fails the
        // test. With a kind chosen on all clips only the kind's row is lit, not "All clips".
        QCOMPARE(s.selectedRows(), highlighted);
    }

    // Clicking a kind in the sidebar always leads to all clips, so this combination is set through
    // the state. A kind narrowing a collection lights both rows, since neither alone describes the
    // list.
    void kindFilterElsewhereHighlightsTwoRows()
    {
        SidebarRig s;
        s.state->setDestination(s.f.destination(QStringLiteral("@Work")));
        s.state->setKind(ClipKind::text);
        QTRY_VERIFY(!s.state->isStale());
        QCOMPARE(s.selectedRows(), (QStringList{"Text", "Work"}));
    }

    void kindsAndCollectionsListed()
    {
        SidebarRig s;
        QStringList kinds;
        for (const char *title : {"Text", "Link", "Image", "Code", "Color", "File", "SVG", "Video"})
            QVERIFY2(s.row(QString::fromLatin1(title)), title);
        // Combined is a kind that clips and the search know, but it gets no row of its own here.
        QVERIFY(!s.row(QStringLiteral("Combined")));
        // "Settings" opens the settings only while there are some.
        QVERIFY(s.row(QStringLiteral("Settings"))->isEnabled());
        // The row is checked directly after the call, with no turn of the event loop between, so
        // it has to follow the router's signal at once.
        s.rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::settings, false);
        QVERIFY(!s.row(QStringLiteral("Settings"))->isEnabled());

        // A name with an ampersand shows as it is.
        s.rig.store->addCollection(QStringLiteral("R&D"));
        // In Qt button texts an ampersand marks the shortcut letter, so a name put in unescaped
        // would lose it on screen. The row has to give back the plain name through text() all the
        // same.
        QTRY_VERIFY(s.row(QStringLiteral("R&D")));
        QCOMPARE(s.row(QStringLiteral("R&D"))->text(), QStringLiteral("R&D"));

        // Hidden collections: no heading, rows or "Add collection"; the destination still works.
        s.state->setDestination(s.f.destination(QStringLiteral("@Work")));
        s.rig.store->updatePreferences([](Preferences &p) { p.showCollections = false; });
        QTRY_VERIFY(!s.row(QStringLiteral("Work")));
        QVERIFY(!s.row(QStringLiteral("Add collection")));
        for (QLabel *label : s.sidebar->findChildren<QLabel *>())
            QVERIFY(label->text() != QStringLiteral("COLLECTIONS"));
        QTRY_VERIFY(!s.state->isStale());
        QCOMPARE(s.state->title(), QStringLiteral("Work"));
    }

    // The sidebar opens no dialog itself; it raises a flag in the state, which is all that can be
    // seen here without a window.
    void addCollectionOpensTheDialog()
    {
        SidebarRig s;
        QTest::mouseClick(s.row(QStringLiteral("Add collection")), Qt::LeftButton);
        QVERIFY(s.state->addCollection());
    }

    void renameFillsTheDialogState()
    {
        SidebarRig s;
        // Stands for text from an earlier dialog. Rename has to replace it with the collection's
        // own name, or the dialog would open with the wrong one.
        s.state->setCollectionName(QStringLiteral("left over"));
        const ClipCollection work = s.collection(QStringLiteral("Work"));
        // No parent is passed, so the pointer here owns the menu. Its entries are used by
        // position: 0 is rename and 1 holds the colours.
        std::unique_ptr<QMenu> menu(s.sidebar->collectionMenu(work, nullptr));
        menu->actions().at(0)->trigger();
        QCOMPARE(s.state->collectionName(), QStringLiteral("Work"));
        QCOMPARE(s.state->renameCollection(), std::optional<ClipCollection>(work));
    }

    // The second row picks the colour the collection already has: the modification time must move
    // even when the colour does not. The third starts from a value the palette does not list,
    // which must not keep a new choice from being applied.
    void recolour_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("another colour") << "#0080FF" << "Rose";
        QTest::newRow("the same colour still stamps") << "#34C7C0" << "Teal";
        QTest::newRow("from a colour text outside the palette") << "#e96476" << "Green";
    }

    void recolour()
    {
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        SidebarRig s;
        const QUuid work = s.collection(QStringLiteral("Work")).id;
        // Sets a known old time, 1000, so that the stamp expected later can only come from the
        // choice in the menu.
        s.rig.store->updateCollections([&](QList<ClipCollection> &list) {
            for (ClipCollection &c : list)
                if (c.id == work) {
                    c.color = before;
                    c.modifiedAt = Date::fromUnix(1000);
                }
        });
        // Fixes the present for the rest of the test, which lets the stamp be compared exactly. It
        // has to be in place before the action is triggered.
        Clock::Override clock(Date::fromUnix(1'800'000'000));
        std::unique_ptr<QMenu> menu(s.sidebar->collectionMenu(s.collection(QStringLiteral("Work")), nullptr));
        QMenu *colors = menu->actions().at(1)->menu();
        QVERIFY(colors);
        QCOMPARE(colors->title(), QStringLiteral("Collection color"));
        // The menu's own test covers which colour it marks as the current one.
        QAction *choice = nullptr;
        for (QAction *action : colors->actions()) {
            if (action->text() == chosen)
                choice = action;
        }
        QVERIFY(choice);
        choice->trigger();
        const ClipCollection after = s.collection(QStringLiteral("Work"));
        // The expected colour is read from the action's data, so the test does not repeat the
        // palette's values.
        QCOMPARE(after.color, choice->data().toString());
        QCOMPARE(after.modifiedAt, std::optional<Date>(Date::fromUnix(1'800'000'000)));
    }

    // The menu was built for a collection that is removed before a colour is picked, as can happen
    // when another part of the app deletes it while the menu is open. The choice must neither
    // bring the collection back nor touch another one.
    void recolourOfAGoneCollectionChangesNothing()
    {
        SidebarRig s;
        const ClipCollection empty = s.collection(QStringLiteral("Empty"));
        std::unique_ptr<QMenu> menu(s.sidebar->collectionMenu(empty, nullptr));
        s.rig.store->removeCollection(empty.id);
        const auto before = s.rig.store->snapshot().collections;
        menu->actions().at(1)->menu()->actions().at(3)->trigger();
        QCOMPARE(s.rig.store->snapshot().collections, before);
    }

    void deleteShowsAllClips_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("the collection on show") << "@Work";
        QTest::newRow("another collection on show") << "@Empty";
        QTest::newRow("favorites on show") << "Favorites";
    }

    // Deleting Work leads to all clips whatever was on show, even another collection or the
    // favorites, but leaves the kind filter alone.
    void deleteShowsAllClips()
    {
        QFETCH(QString, shown);
        SidebarRig s;
        s.state->setDestination(s.f.destination(shown));
        s.state->setKind(ClipKind::text);
        const ClipCollection work = s.collection(QStringLiteral("Work"));
        std::unique_ptr<QMenu> menu(s.sidebar->collectionMenu(work, nullptr));
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("delete-collection"));
        QVERIFY(remove);
        QCOMPARE(remove->text(), QStringLiteral("Delete collection"));
        remove->trigger();
        QCOMPARE(s.state->destination(), LibraryWindowState::kAllClips);
        QCOMPARE(s.state->kind(), std::optional<ClipKind>(ClipKind::text));
        QVERIFY(s.collection(QStringLiteral("Work")).id.isNull());
        // Its clip stays, outside any collection.
        QVERIFY(!s.rig.store->clip(s.f.ids.value(QStringLiteral("Gamma")))->collectionID);
        // The store has lost the collection at once, while its row goes only when the sidebar
        // rebuilds its rows, hence the wait.
        QTRY_VERIFY(!s.row(QStringLiteral("Work")));
    }

    // At the window's default height with two collections the rows scroll without a scroll
    // bar: no bar takes their width, and the last row can be scrolled fully into view.
    void rowsScrollWithoutABar()
    {
        SidebarRig s;
        s.sidebar->resize(214, 800);
        s.sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.sidebar.get()));
        auto *scroll = s.sidebar->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        SidebarRow *add = s.row(QStringLiteral("Add collection"));
        SidebarRow *all = s.row(QStringLiteral("All clips"));
        QCOMPARE(add->width(), all->width());
        QCOMPARE(add->width(), scroll->viewport()->width());
        // The bar is hidden but still holds the scroll position, so setting its value scrolls the
        // rows just as a wheel would.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QRect shown(add->mapTo(scroll->viewport(), QPoint()), add->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
        // The settings row stays below the scrolled rows.
        SidebarRow *settings = s.row(QStringLiteral("Settings"));
        // QRect::bottom() is the last row of pixels inside the rectangle, one less than top plus
        // height, so a settings row directly below the area passes.
        QVERIFY(settings->mapTo(s.sidebar.get(), QPoint()).y() >= scroll->geometry().bottom());
    }

    void collectionMenuOutlivesTheRebuildItCauses_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("a colour") << "collection-color-rose";
        QTest::newRow("delete") << "delete-collection";
    }

    void collectionMenuOutlivesTheRebuildItCauses()
    {
        // The menu of a row is clicked as a person would: the collections change while the
        // menu still handles the release, and neither it nor its row may go before it is done.
        QFETCH(QString, choice);
        SidebarRig s;
        s.sidebar->resize(214, 900);
        s.sidebar->show();
        // QPointer turns null when its object is destroyed, which lets the test follow both
        // lifetimes without touching a dead object.
        QPointer<SidebarRow> row = s.row(QStringLiteral("Work"));
        QVERIFY(row);
        QPointer<QMenu> menu = s.sidebar->collectionMenu(s.collection(QStringLiteral("Work")), row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The colours are a submenu of their own, built as it shows.
        QMenu *owner = menu->findChild<QAction *>(choice, Qt::FindDirectChildrenOnly) ? menu.data()
                                                                                      : menu->actions().at(1)->menu();
        owner->popup(s.sidebar->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(owner));
        QAction *action = nullptr;
        for (QAction *shown : owner->actions())
            if (shown->objectName() == choice)
                action = shown;
        QVERIFY(action);
        // Read before the click, because the action may be gone by the time the stored colour is
        // compared.
        const QString color = action->data().toString();
        bool aliveWhileHandled = false;
        connect(action, &QAction::triggered, owner, [&] { aliveWhileHandled = row && menu; });
        QTest::mouseClick(owner, Qt::LeftButton, {}, owner->actionGeometry(action).center());
        QVERIFY(aliveWhileHandled);
        // Still alive after the click has returned: the rebuild has to be put off to the event
        // loop, not run inside the menu's own mouse handling.
        QVERIFY(row);
        // The rows are built again once the event loop is back.
        QTRY_VERIFY(!row);
        QTRY_VERIFY(!menu);
        if (choice == QLatin1String("delete-collection")) {
            QVERIFY(!s.row(QStringLiteral("Work")));
        } else {
            QVERIFY(s.row(QStringLiteral("Work")));
            QCOMPARE(s.collection(QStringLiteral("Work")).color, color);
        }
    }

    // The rows fix the order of precedence: paused beats everything, then a missing approval, then
    // the manual mode. "paused wins" sets the other two conditions as well, so it fails if they
    // are asked first.
    void captureStatus_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("text");
        QTest::newRow("paused wins") << true << false << true << "Capture paused";
        QTest::newRow("not approved") << false << false << true << "Capture is off";
        QTest::newRow("manual") << false << true << true << "Manual capture";
        QTest::newRow("saving") << false << true << false << "Saved on this computer";
    }

    void captureStatus()
    {
        QFETCH(bool, paused);
        QFETCH(bool, approved);
        QFETCH(bool, manual);
        QFETCH(QString, text);
        SidebarRig s;
        s.rig.store->updatePreferences([&](Preferences &p) {
            p.paused = paused;
            p.captureApproved = approved;
            p.captureMode = manual ? CaptureMode::manual : CaptureMode::automatic;
        });
        QCOMPARE(s.sidebar->findChild<QLabel *>(QStringLiteral("capture-status"))->text(), text);
    }
};

// The class has Q_OBJECT inside a source file, so the moc output is included after it; without
// that the test slots would have no meta-object to be found through.
ONDREL_TEST(TestLibrarySidebar)
#include "TestLibrarySidebar.moc"
