/*
 * Drives the whole library window over a runtime with a store of its own, and checks its frame,
 * lists, menus, dialogs, sheets, drops and appearance. A test fills the store, shows the window
 * through WindowRig, acts by mouse, key, menu action or state setter, and then reads the result
 * from the widgets, the window state, the store or the sheet router. Filters and selection are
 * worked out after the event loop turns, so most steps wait until the state is no longer stale.
 * Dialogs also come up later and are waited for. The last test saves pictures of the window in its
 * main looks.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "clips/ClipMenu.h"
#include "clips/LazyClipArea.h"
#include "clips/LibraryCommands.h"
#include "clips/board/BoardView.h"
#include "library/ClipSearchSuggestions.h"
#include "library/LibraryHeader.h"
#include "library/LibrarySidebar.h"
#include "library/LibraryWindow.h"
#include "library/LibraryWindowState.h"
#include "model/LibraryCoding.h"
#include "onboarding/OnboardingSheet.h"
#include "panel/PanelService.h"
#include "ui/EmptyLibrary.h"
#include "ui/SheetRouter.h"
#include "ui/Theme.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The fixture needs the rig's store, so rig comes before f. The window is declared last and so
// destroyed first, while the runtime and store it uses still exist. Nothing is shown until show()
// is called, which leaves a test room to prepare clips, preferences or an error beforehand.
struct WindowRig {
    explicit WindowRig(RuntimeRig::Library library = RuntimeRig::Library::approved) : rig(library), f(*rig.store)
    {
        // The rig completes onboarding after the runtime decided to show the first-run card.
        if (library != RuntimeRig::Library::fresh)
            rig.runtime->sheets().setShowingOnboarding(false);
    }

    // Shown in the default order this gives Gamma, Beta, Alpha, with the pinned Gamma first. Work
    // comes into being through Gamma's entry, so the store lists Work before Home; tests that
    // compare collection names rely on that order. Home stays empty.
    void fill()
    {
        f.add({QStringLiteral("Alpha"), ClipKind::text, QStringLiteral("Editor")});
        f.add({QStringLiteral("Beta"), ClipKind::link, QStringLiteral("Browser"), true});
        f.add({QStringLiteral("Gamma"), ClipKind::text, QStringLiteral("Editor"), false, true, QStringLiteral("Work")});
        f.collection(QStringLiteral("Home"));
    }

    // Makes a new window each time, so a second call would destroy the first and leave references
    // to it dangling. It returns once the window is exposed and its first list has been worked
    // out.
    LibraryWindow &show()
    {
        window = std::make_unique<LibraryWindow>(rig.runtime->deps());
        window->show();
        // The Qt Test macros leave the enclosing function with a plain return, which does not
        // compile in one that returns a value. The lambda gives them a void function to leave;
        // after a failure the outer function still goes on and returns the window.
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_VERIFY(!window->state().isStale());
        }();
        return *window;
    }

    // Looks in the window, so show() must have run. The menu actions are children of the window
    // and are found by object name, not by their visible text.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QString::fromLatin1(name)); }

    QStringList collectionNames() const
    {
        QStringList names;
        for (const ClipCollection &c : rig.store->snapshot().collections)
            names.append(c.name);
        return names;
    }

    // Gives a default collection when the name is unknown; a caller that then reads the id gets a
    // null one, not an error.
    ClipCollection collection(const QString &name) const
    {
        for (const ClipCollection &c : rig.store->snapshot().collections)
            if (c.name == name)
                return c;
        return {};
    }

    // Polls find until it gives a widget that is visible, since dialogs and menus are created a
    // turn or more after the request. T has to be named by the caller, as it cannot be deduced
    // from a lambda. On a timeout the failure is recorded and the last result is returned, which
    // may be null.
    template <typename T>
    T *waitFor(std::function<T *()> find)
    {
        T *found = nullptr;
        [&] { QTRY_VERIFY((found = find()) && found->isVisible()); }();
        return found;
    }

    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindow> window;
};

// Colours by position so that pictures look the same on every run: the first three collections get
// the listed colours and a fourth or later one falls back to #0080FF. The collections have to
// exist before this is called.
void colourCollections(WindowRig &w)
{
    const QStringList colors{QStringLiteral("#F4A340"), QStringLiteral("#30B868"), QStringLiteral("#E96476")};
    w.rig.store->updateCollections([&](QList<ClipCollection> &list) {
        for (int i = 0; i < list.size(); ++i)
            list[i].color = colors.value(i, QStringLiteral("#0080FF"));
    });
}

// Writes real files, note-0.txt up to note-(count-1).txt, because the import reads them from disk.
// The directory has to outlive the import, and the caller owns the returned data.
QMimeData *fileDrop(const QTemporaryDir &dir, int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("note-%1.txt").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("dropped note " + QByteArray::number(i));
        urls.append(QUrl::fromLocalFile(path));
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

class TestLibraryWindow : public QObject {
    Q_OBJECT
private slots:
    void frame()
    {
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Ondrel"));
        QCOMPARE(window.minimumSize(), QSize(880, 620));
        QCOMPARE(window.size(), QSize(1160, 800));
        // 214 is also the width the sidebar's own tests give it when they check that its rows
        // scroll and fit.
        QCOMPARE(window.sidebar().width(), 214);
        QVERIFY(window.acceptDrops());
        QCOMPARE(window.findChild<QWidget *>(QStringLiteral("library-footer"))->height(), 48);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("library-title"))->text(), QStringLiteral("All clips"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("library-count"))->text(), QStringLiteral("3 clips · Local library"));

        // The clip area follows the state; a click selects, Ctrl adds, Shift extends.
        LazyClipArea &area = window.clipArea();
        QVERIFY(area.isVisible());
        QCOMPARE(area.itemCount(), 3);
        // Gamma was added last and is also pinned, so it leads the list; the selection steps below
        // build on the order Gamma, Beta, Alpha.
        QCOMPARE(area.sections().constFirst().ids.constFirst(), w.f.ids.value(QStringLiteral("Gamma")));
        auto centre = [&](const char *title) { return area.itemRect(w.f.ids.value(QLatin1String(title))).center(); };
        QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, centre("Alpha"));
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ControlModifier, centre("Gamma"));
        QTRY_VERIFY(!window.state().isStale());
        // The titles come in display order, not in the order of the clicks: Alpha was clicked
        // first but is listed second.
        QCOMPARE(w.f.titles(window.state().selectedClips()), (QStringList{"Gamma", "Alpha"}));
        QVERIFY(window.state().libraryFocused());
        QVERIFY(area.hasFocus());
        QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("library-status"))->text(), QStringLiteral("2 selected"));
        // The range starts at the last clip clicked without Shift, Gamma, and replaces the
        // selection. From Gamma to Beta it leaves Alpha out; had Alpha stayed the anchor, the
        // result would be Beta and Alpha.
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre("Beta"));
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(w.f.titles(window.state().selectedClips()), (QStringList{"Gamma", "Beta"}));

        // The store's message takes the footer line, as plain text.
        w.rig.store->setToast(QStringLiteral("<b>Copied</b>"));
        QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("library-status"))->text(), QStringLiteral("<b>Copied</b>"));
        // Titles from copied content can reach this line. With Qt's default of guessing the
        // format, the tags would be drawn as bold text instead of shown.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("library-status"))->textFormat(), Qt::PlainText);

        // A title edited elsewhere shows at once.
        const QUuid gamma = w.f.ids.value(QStringLiteral("Gamma"));
        w.rig.store->update(gamma, [](Clip &c) { c.title = QStringLiteral("Gamma 2"); });
        QCOMPARE(area.itemWidget(gamma)->accessibleName(), QStringLiteral("Text, Gamma 2"));
    }

    // Ten thousand clips: cards exist only near the viewport, in the grid and the list, and
    // the keys move through the clips, scrolling the focused one into the middle.
    void bigLibrary()
    {
        WindowRig w;
        // The clips are added to one snapshot and stored in a single step. Adding them one by one
        // through the fixture would make the store handle ten thousand separate changes.
        LibrarySnapshot library = w.rig.store->snapshot();
        for (int i = 0; i < 10'000; ++i)
            library.clips.append(Clip::create(ClipKind::text, QString(), QStringLiteral("Clip %1").arg(i),
                                              QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        QVERIFY(w.rig.store->wait(w.rig.store->replaceLibrary(library)));
        LibraryWindow &window = w.show();
        LazyClipArea &area = window.clipArea();
        QCOMPARE(area.itemCount(), 10'000);
        // The bound is loose on purpose. It only has to show that the number of cards depends on
        // the viewport and not on the 10,000 clips.
        QVERIFY(area.itemWidgetCount() < 60);

        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        // Cards for the new position are made as the event loop runs, so without this turn the
        // last clip might not have its card yet.
        QCoreApplication::processEvents();
        QVERIFY(area.itemWidgetCount() < 60);
        const QUuid last = window.state().visibleIDs().constLast();
        QVERIFY(area.itemWidget(last));

        // Home is the area's own key; the arrows are the library's.
        area.setFocus();
        // Keys reach the clips only while the state holds that the library has the focus, and that
        // follows the widget's focus.
        QTRY_VERIFY(window.state().libraryFocused());
        QTest::keyClick(&area, Qt::Key_Home);
        QCOMPARE(area.verticalScrollBar()->value(), 0);
        // Scrolling with Home focused no clip, so the first press of Down has no clip to start
        // from and lands on the first one.
        QTest::keyClick(&area, Qt::Key_Down);
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(window.state().selection().focusedID, window.state().visibleIDs().constFirst());
        QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(window.state().selection().ids.size(), 10'000);
        // Select-all puts the focus on the last clip: the area scrolls to it.
        QTRY_VERIFY(area.itemWidget(last) && area.itemRect(last).intersects(area.viewport()->rect()));
        QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("library-status"))->text(),
                     QStringLiteral("10000 selected"));
        // The request is in the state at once, while the message box for it comes up later and is
        // waited for. Rejecting the box has to clear the request, or the next one could not be
        // told from it.
        QTest::keyClick(&area, Qt::Key_Delete);
        QVERIFY(window.state().deletion());
        QCOMPARE(window.state().deletion()->title, QStringLiteral("Delete 10000 clips?"));
        w.waitFor<QMessageBox>([&] { return window.deleteConfirmation(); })->reject();
        QTRY_VERIFY(!window.state().deletion());

        window.state().setViewMode(QStringLiteral("List"));
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(area.mode(), ClipAreaMode::list);
        QVERIFY(area.itemWidgetCount() < 60);
        // Changing from grid to list alters every position. The focused last clip has to keep a
        // card, so the area must stay with it and not keep the old scroll offset.
        QVERIFY(area.itemWidget(last));
    }

    // Grouped by source application, each section has its header; Shift-click selects across
    // sections in display order; "None" shows one untitled section.
    void groupedSections()
    {
        // Grouped, the clips read Beta under Browser, then Gamma and Alpha under Editor. Ungrouped
        // the order is Gamma, Beta, Alpha, so the range from Beta to Alpha would hold two clips
        // instead of three; the test tells the two orders apart.
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        window.state().setGrouping(QStringLiteral("Source app"));
        QTRY_VERIFY(!window.state().isStale());
        LazyClipArea &area = window.clipArea();
        QCOMPARE(area.sections().size(), 2);
        QCOMPARE(area.sections().at(0).title, QStringLiteral("Browser"));
        QCOMPARE(area.sections().at(1).title, QStringLiteral("Editor"));
        // The header of the second section is the one asked for, since it lies between cards and
        // needs room of its own in the layout.
        QVERIFY(!area.layout().headerRect(1).isEmpty());

        auto centre = [&](const char *title) { return area.itemRect(w.f.ids.value(QLatin1String(title))).center(); };
        QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, centre("Beta"));
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre("Alpha"));
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(w.f.titles(window.state().selectedClips()), (QStringList{"Beta", "Gamma", "Alpha"}));

        window.state().setGrouping(QStringLiteral("None"));
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(area.sections().size(), 1);
        QVERIFY(area.sections().constFirst().title.isEmpty());

        // The board layout shows the board in place of the clip area, and back.
        window.state().setViewMode(QStringLiteral("Board"));
        QTRY_VERIFY(window.board().isVisible());
        QVERIFY(!area.isVisible());
        QCOMPARE(window.board().columns(), (QStringList{"Saved", "In progress", "Done"}));
        // Clips that were never placed on the board show in its first column, so the three clips
        // of the fixture are all there.
        QCOMPARE(window.board().columnClips(QStringLiteral("Saved")).size(), 3);
        window.state().setViewMode(QStringLiteral("Grid"));
        QTRY_VERIFY(area.isVisible());
        QCOMPARE(area.itemCount(), 3);
    }

    // A secondary click on a card opens that clip's menu; its items act on the clip.
    void contextMenu()
    {
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        const QUuid alpha = w.f.ids.value(QStringLiteral("Alpha"));
        QWidget *card = window.clipArea().itemWidget(alpha);
        QVERIFY(card);
        // The event is sent straight to the card, so the test does not depend on how the platform
        // turns a right click into a menu request. It carries the point twice, in the card's own
        // coordinates and on the screen, where the menu is placed.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), card->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(card, &event);
        auto *menu = w.waitFor<QMenu>([&] { return window.findChild<QMenu *>(QStringLiteral("clip-menu")); });
        QAction *pin = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Pin"))
                pin = action;
        QVERIFY(pin);
        pin->trigger();
        // Triggering an action from code does not close its menu as a click would.
        menu->close();
        QVERIFY(w.rig.store->clip(alpha)->pinned);
    }

    // Closing must hide the window and not destroy it: the same reference is used again
    // afterwards, and the runtime's callback brings back the same object.
    void closingHidesAndTheRuntimeReopens()
    {
        WindowRig w;
        LibraryWindow &window = w.show();
        QVERIFY(w.rig.runtime->sheets().openLibraryWindow);
        window.close();
        QVERIFY(!window.isVisible());
        w.rig.runtime->sheets().openLibraryWindow();
        QVERIFY(window.isVisible());
    }

    // The column "searching" says which of two faces the empty view shows. Pinned without clips
    // counts as searching although nothing was typed, because the destination itself narrows the
    // library; an empty collection does not, and offers a note instead. Clearing keeps a
    // collection on show but leaves favorites and pinned for all clips.
    void emptyState_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("destinationAfter");
        QTest::addColumn<QString>("noteCollection");

        QTest::newRow("empty collection: a note there") << "@Home" << "" << false << "Create a note" << "@Home"
                                                        << "Home";
        QTest::newRow("search in a collection keeps it") << "@Work" << "zzz" << true << "Clear filters" << "@Work"
                                                         << "";
        QTest::newRow("favorites search goes to all clips") << "Favorites" << "zzz" << true << "Clear filters"
                                                            << "All clips" << "";
        QTest::newRow("pinned without clips") << "Pinned" << "" << true << "Clear filters" << "All clips" << "";
    }

    void emptyState()
    {
        QFETCH(QString, destination);
        QFETCH(QString, query);
        QFETCH(bool, searching);
        QFETCH(QString, button);
        QFETCH(QString, destinationAfter);
        QFETCH(QString, noteCollection);
        WindowRig w;
        w.f.add({QStringLiteral("Alpha"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        w.f.collection(QStringLiteral("Home"));
        LibraryWindow &window = w.show();
        // Takes away the builder of the editor, so the window starts as one that cannot open a
        // note.
        window.setSheetFactory(LibraryWindow::Sheet::editor, {});
        window.state().setDestination(w.f.destination(destination));
        window.state().setQuery(query);
        QTRY_VERIFY(!window.state().isStale());

        auto *empty = window.findChild<ui::EmptyLibrary *>(QStringLiteral("empty-library"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->isSearching(), searching);
        QPushButton *action = empty->findChild<QPushButton *>();
        // The button exists with its text in both cases; only its visibility depends on the
        // editor. "Clear filters" needs no editor and shows from the start.
        QCOMPARE(action->text(), button);
        // A note needs the editor to be written in: without one the button is not offered.
        QCOMPARE(action->isVisible(), searching);
        // The button has to appear at once when a builder arrives, without the view being built
        // again. A bare dialog is enough, as only the request in the router is checked.
        window.setSheetFactory(LibraryWindow::Sheet::editor, [](LibraryWindow &parent) { return new QDialog(&parent); });
        QVERIFY(action->isVisible());
        action->click();
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(window.state().destination(), w.f.destination(destinationAfter));
        if (searching) {
            QCOMPARE(window.state().query(), QString());
            QVERIFY(!w.rig.runtime->sheets().editor());
        } else {
            QVERIFY(w.rig.runtime->sheets().editor());
            // The note has to be made for the collection on show, so the request carries Home's
            // id. In the searching cases no request may be left at all.
            QCOMPARE(w.rig.runtime->sheets().editor()->collectionID, std::optional<QUuid>(w.collection(noteCollection).id));
        }
    }

    // "Clear filters" with filters set where a person sets them: a kind in the sidebar or the
    // filter row, a source app, a search, on favorites or pinned.
    void clearFiltersClearsEveryRestriction_data()
    {
        // In each row the filters together match none of the three clips of fill(), which are two
        // texts and a link. In the source app row, for example, Browser matches only Beta and
        // "Alpha" only Alpha, so either filter alone would still leave a clip on show.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("clips");
        QTest::newRow("a kind in the sidebar") << "SVG" << "" << "" << "" << true;
        QTest::newRow("a kind in an empty library") << "SVG" << "" << "" << "" << false;
        QTest::newRow("a kind in the filter row") << "" << "filter-color" << "" << "" << true;
        QTest::newRow("favorites and a kind") << "Favorites" << "filter-image" << "" << "" << true;
        QTest::newRow("a source app and a search") << "" << "" << "Browser" << "Alpha" << true;
        QTest::newRow("every filter on pinned") << "Pinned" << "filter-code" << "Mail" << "zzz" << true;
    }

    void clearFiltersClearsEveryRestriction()
    {
        QFETCH(QString, row);
        QFETCH(QString, pill);
        QFETCH(QString, source);
        QFETCH(QString, query);
        QFETCH(bool, clips);
        WindowRig w;
        if (clips)
            w.fill();
        // The pills are clicked below, so the filter row has to be on before the window is used.
        w.rig.store->updatePreferences([](Preferences &p) { p.showFilters = true; });
        LibraryWindow &window = w.show();
        // The sidebar goes first. A click on a destination there drops the kind, so a pill clicked
        // before it would lose its effect and the row would not test both filters.
        if (!row.isEmpty())
            window.sidebar().findChild<QAbstractButton *>(QStringLiteral("nav-") + row)->click();
        if (!pill.isEmpty())
            window.findChild<QAbstractButton *>(pill)->click();
        if (!source.isEmpty())
            window.state().setSource(source);
        if (!query.isEmpty())
            window.state().setQuery(query);
        QTRY_VERIFY(!window.state().isStale());
        auto *empty = window.findChild<ui::EmptyLibrary *>(QStringLiteral("empty-library"));
        QVERIFY(empty->isVisible());
        QPushButton *action = empty->button();
        QCOMPARE(action->text(), QStringLiteral("Clear filters"));
        // One click has to undo every restriction at once: kind, search, source app and a
        // destination such as pinned. The checks after it read each of them, since one left behind
        // could still show an empty list.
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(window.state().kind(), std::nullopt);
        QCOMPARE(window.state().query(), QString());
        QCOMPARE(window.state().source(), LibraryWindowState::kAllApps);
        QCOMPARE(window.state().destination(), LibraryWindowState::kAllClips);
        QCOMPARE(window.state().visibleIDs().size(), clips ? 3 : 0);
        // With clips the empty view goes away; without them it stays but turns to its other face,
        // as there is nothing left to clear.
        QTRY_COMPARE(empty->isVisible(), !clips);
        // An empty library offers no "Clear filters" any more.
        if (!clips)
            QVERIFY(!empty->isSearching());
        QVERIFY(window.sidebar().findChild<SidebarRow *>(QStringLiteral("nav-All clips"))->isSelected());
        // The field keeps its own text, so clearing the query in the state is not enough unless
        // the field follows.
        QCOMPARE(window.findChild<LibraryHeader *>()->searchField()->text(), QString());
    }

    // "@" completion in the window, letter by letter as a person types: the chips follow every
    // letter, and once they go the filter row is back where it was.
    void searchCompletionFollowsTyping()
    {
        WindowRig w;
        // The three source apps are picked by their first letters: Code Editor shares its start
        // with the kinds Code and Color, Image Viewer starts differently, and Xterm is matched by
        // no kind.
        w.f.add({QStringLiteral("One"), ClipKind::text, QStringLiteral("Xterm")});
        w.f.add({QStringLiteral("Two"), ClipKind::image, QStringLiteral("Image Viewer")});
        w.f.add({QStringLiteral("Three"), ClipKind::code, QStringLiteral("Code Editor")});
        w.rig.store->updatePreferences([](Preferences &p) { p.showFilters = true; });
        LibraryWindow &window = w.show();
        window.activateWindow();
        // Keyboard focus goes only to an active window; typing before that might not reach the
        // field.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *row = window.findChild<ClipSearchSuggestions *>();
        QWidget *filters = window.findChild<QWidget *>(QStringLiteral("library-filters"));
        QWidget *all = filters->findChild<QWidget *>(QStringLiteral("filter-all"));
        // Taken before any typing, so the end of the test can tell whether the filter row came
        // back to exactly this place.
        const QPoint pillsAt = all->mapTo(&window, QPoint());
        QLineEdit *field = window.findChild<LibraryHeader *>()->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(window.state().searchFocused());

        // Each step adds one letter, so the field reads "@", "@c", "@co" and "@cod" in turn, and
        // the list is what has to be on show at that point. The bare "@" offers kinds only, and
        // Combined comes up only once letters ask for it. Source apps follow the kinds, as Code
        // Editor does. The third letter drops Color and Combined.
        const QList<std::pair<QString, QStringList>> steps{
            {QStringLiteral("@"), {"Text", "Link", "Image", "Code", "Color", "File", "SVG", "Video"}},
            {QStringLiteral("c"), {"Code", "Color", "Combined", "Code Editor"}},
            {QStringLiteral("o"), {"Code", "Color", "Combined", "Code Editor"}},
            {QStringLiteral("d"), {"Code", "Code Editor"}},
        };
        for (const auto &[letter, labels] : steps) {
            QTest::keyClicks(field, letter);
            QTRY_VERIFY(!window.state().isStale());
            // The state has settled by now, but the chips may still need a turn of the event loop
            // to be laid out, and their positions are measured below.
            QCoreApplication::processEvents();
            QVERIFY2(row->isVisible(), qPrintable(field->text()));
            QStringList shown;
            for (const ClipSearchSuggestion &s : row->suggestions()) {
                shown.append(s.label);
                // Each chip shows whole in the row.
                SearchSuggestionChip *chip = row->chip(s.token);
                QVERIFY2(chip && chip->isVisible() && chip->height() > 0, qPrintable(s.label));
                // The lower edge of each chip has to lie 8 pixels above the lower edge of the row.
                // A chip cut off by a row that grew too late, or laid out outside it, fails here
                // even though it counts as visible.
                QCOMPARE(chip->mapTo(row, QPoint(0, chip->height())).y(), row->height() - 8);
            }
            QCOMPARE(shown, labels);
            // The chips change with every letter and must not take the focus, or the next letter
            // would be lost.
            QVERIFY(field->hasFocus());
        }
        field->clear();
        QTest::keyClicks(field, QStringLiteral("@xt"));
        QTRY_VERIFY(!window.state().isStale());
        QVERIFY(row->isVisible());
        // Typed in lower case, "@xt" still finds Xterm, so matching ignores the letter case.
        QVERIFY(row->chip(QStringLiteral("Xterm")));

        // The chip completes the token; the row goes and the pills come back to their place.
        QTest::mouseClick(row->chip(QStringLiteral("Xterm")), Qt::LeftButton);
        QTRY_VERIFY(!row->isVisible());
        // The name goes in with quotation marks and a space after it, so the token is closed and
        // further words can be typed behind it. A closed token asks for no more suggestions, which
        // is why the row goes.
        QCOMPARE(field->text(), QStringLiteral("@\"Xterm\" "));
        QTRY_COMPARE(all->mapTo(&window, QPoint()), pillsAt);
    }

    // The board's columns line up with the header and the filter pills, clear of the sidebar,
    // and "Edit columns" ends where the header ends.
    void boardLinesUpWithTheHeader()
    {
        WindowRig w;
        w.fill();
        w.rig.store->updatePreferences([](Preferences &p) { p.showFilters = true; });
        LibraryWindow &window = w.show();
        window.state().setDestination(w.f.destination(QStringLiteral("@Work")));
        window.state().setViewMode(LibraryWindowState::kBoard);
        QTRY_VERIFY(!window.state().isStale());
        QTRY_VERIFY(window.board().isVisible());
        // Delivers the layout requests still waiting, so the positions read below are final ones
        // and not those from before the board took the place of the clip area.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Both helpers give window coordinates, because the widgets compared have different
        // parents. The right edge is x plus width, one pixel past the widget, so touching
        // neighbours have a distance of 0.
        const auto left = [&](const QWidget *widget) { return widget->mapTo(&window, QPoint()).x(); };
        const auto right = [&](const QWidget *widget) { return widget->mapTo(&window, QPoint(widget->width(), 0)).x(); };
        QWidget *column = window.board().findChild<QWidget *>(QStringLiteral("board-column-") + window.state().boardColumns().first());
        QVERIFY(column);
        QWidget *title = window.findChild<QWidget *>(QStringLiteral("library-title"));
        QWidget *pill = window.findChild<QWidget *>(QStringLiteral("filter-all"));
        QCOMPARE(left(column), left(title));
        QCOMPARE(left(column), left(pill));
        // The header's side margin is 28 pixels, and the board has to keep the same one on both
        // sides: at least that far from the sidebar here, and exactly that far from the header's
        // end for the edit button.
        QVERIFY(left(column) - right(&window.sidebar()) >= 28);
        QWidget *header = window.findChild<QWidget *>(QStringLiteral("library-header"));
        QCOMPARE(right(window.board().editButton()), right(header) - 28);

    }

    // A built-in destination such as favorites is not a collection, so a note made there belongs
    // to none. Only the "@" row expects an id.
    void newNoteTakesTheCollectionOnShow_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("a collection") << "@Work";
        QTest::newRow("all clips") << "All clips";
        QTest::newRow("favorites") << "Favorites";
    }

    void newNoteTakesTheCollectionOnShow()
    {
        QFETCH(QString, destination);
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        window.setSheetFactory(LibraryWindow::Sheet::editor, {});
        window.state().setDestination(w.f.destination(destination));
        QAction *note = w.action("menu-new-note");
        QCOMPARE(note->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QVERIFY(!note->isEnabled()); // no editor to write it in
        // The action has to follow the arrival of a builder at once; the window itself is not
        // built again.
        window.setSheetFactory(LibraryWindow::Sheet::editor, [](LibraryWindow &parent) { return new QDialog(&parent); });
        QVERIFY(note->isEnabled());
        note->trigger();
        QVERIFY(w.rig.runtime->sheets().editor());
        // mid(1) drops the "@" to get the collection's name.
        const std::optional<QUuid> expected =
            destination.startsWith(u'@') ? std::optional<QUuid>(w.collection(destination.mid(1)).id) : std::nullopt;
        QCOMPARE(w.rig.runtime->sheets().editor()->collectionID, expected);
        // Menu and shortcut ask for an empty note, not for the text of a clip that happens to be
        // selected.
        QVERIFY(w.rig.runtime->sheets().editor()->text.isEmpty());
    }

    void menus()
    {
        WindowRig w;
        w.show();
        QCOMPARE(w.action("menu-import-files")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(w.action("menu-quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(w.action("menu-library-export")->text(), QStringLiteral("Export library…"));
        QVERIFY(w.action("menu-library-export")->isEnabled());
        QVERIFY(w.action("menu-settings")->isEnabled());
        QCOMPARE(w.action("menu-settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        // The quick panel and the shelf open from the menu.
        for (const char *name : {"menu-quick-paste", "menu-show-shelf"}) {
            QVERIFY(w.action(name)->isEnabled());
            w.action(name)->trigger();
            QVERIFY2(w.rig.runtime->panel().panelShowing(), name);
            // Closed between the two rounds; a panel still open from the first would let the
            // second pass without opening anything.
            w.rig.runtime->panel().closePanel();
            QVERIFY(!w.rig.runtime->panel().panelShowing());
        }
        // Checked before the action, so the flag seen afterwards can only come from "Quick start".
        // The rig turned it off when it was made.
        QVERIFY(!w.rig.runtime->sheets().showingOnboarding());
        w.action("menu-quick-start")->trigger();
        QVERIFY(w.rig.runtime->sheets().showingOnboarding());
    }

    // While the library file cannot be read, commands that exchange the library as a whole are
    // off, but files can still be imported and the clipboard saved.
    void recoveryDisablesTheLibraryCommands()
    {
        WindowRig w(RuntimeRig::Library::unreadable);
        w.show();
        QVERIFY(w.rig.store->needsRecovery());
        QVERIFY(!w.action("menu-library-import")->isEnabled());
        QVERIFY(!w.action("menu-library-export")->isEnabled());
        QVERIFY(w.action("menu-import-files")->isEnabled());
        QVERIFY(w.action("menu-save-clipboard")->isEnabled());

        // Leaving the recovery state enables them again.
        TempLibrary good;
        // An empty library written in the app's own format, so the recovery reads it as it would
        // read a real backup.
        good.write(QStringLiteral("library.json"), coding::encodeLibrary(LibrarySnapshot{}));
        // Recovery runs as a task, so its end has to be awaited before the store and the menu are
        // looked at.
        finish(w.rig.store->recover(good.file(QStringLiteral("library.json"))));
        QVERIFY(!w.rig.store->needsRecovery());
        QVERIFY(w.action("menu-library-import")->isEnabled());
        QVERIFY(w.action("menu-library-export")->isEnabled());
    }

    void storeErrorAlert()
    {
        WindowRig w;
        // An error from before the window showed is shown with it.
        w.rig.store->setError(QStringLiteral("Changes could not be saved. <b>Disk</b> full."));
        LibraryWindow &window = w.show();
        QMessageBox *alert = w.waitFor<QMessageBox>([&] { return window.errorAlert(); });
        QCOMPARE(alert->windowTitle(), QStringLiteral("Couldn’t complete that"));
        QCOMPARE(alert->text(), QStringLiteral("Couldn’t complete that"));
        QCOMPARE(alert->informativeText(), QStringLiteral("Changes could not be saved. <b>Disk</b> full."));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        // QMessageBox builds labels of its own for both texts. Each one is checked, as a single
        // label left at automatic format would turn the tags in the message into markup.
        for (QLabel *label : alert->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        alert->button(QMessageBox::Ok)->click();
        // The box has to be gone and the store's error cleared with it, otherwise the same alert
        // would come up again.
        QTRY_VERIFY(!window.errorAlert());
        QCOMPARE(w.rig.store->error(), QString());

        // Dismissed with Escape: cleared as well.
        w.rig.store->setError(QStringLiteral("Another"));
        alert = w.waitFor<QMessageBox>([&] { return window.errorAlert(); });
        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_COMPARE(w.rig.store->error(), QString());
    }

    // Both answers share the test, as they start from the same request and differ only in what is
    // left: after confirming, Alpha alone and no selection; after cancelling, three clips and
    // Alpha still selected.
    void deleteConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void deleteConfirmation()
    {
        QFETCH(bool, confirm);
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        // The selection is another clip than the ones deleted.
        window.clickClip(w.f.ids.value(QStringLiteral("Alpha")), {});
        const QSet<QUuid> doomed{w.f.ids.value(QStringLiteral("Beta")), w.f.ids.value(QStringLiteral("Gamma"))};
        // The request is put into the state directly, with texts of the test's own. The window has
        // to take its wording from there, while the label "Delete 2" comes from the number of ids.
        window.state().setDeletion(LibraryDeletion{doomed, QStringLiteral("Delete 2 clips?"),
                                                   QStringLiteral("You can undo this in the library.")});
        QMessageBox *box = w.waitFor<QMessageBox>([&] { return window.deleteConfirmation(); });
        QCOMPARE(box->text(), QStringLiteral("Delete 2 clips?"));
        QCOMPARE(box->informativeText(), QStringLiteral("You can undo this in the library."));
        auto *destroy = box->findChild<QPushButton *>(QStringLiteral("confirm-delete"));
        QCOMPARE(destroy->text(), QStringLiteral("Delete 2"));
        // The destructive role lets the style set the button apart and place it away from the
        // harmless answer.
        QCOMPARE(box->buttonRole(destroy), QMessageBox::DestructiveRole);
        // Wide enough for its title in a window manager's title bar: bold and larger than the
        // alert's own font, beside the bar's icon and three buttons.
        QTRY_VERIFY(box->isVisible());
        QFont titleFont = box->font();
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
        // The 120 pixels leave room for the icon and the buttons of a title bar. The box's width
        // has to be measured after it is visible, when its layout is done.
        QVERIFY2(box->width() >= QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 120,
                 qPrintable(QString::number(box->width())));

        if (confirm)
            destroy->click();
        else
            box->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!window.deleteConfirmation());
        QVERIFY(!window.state().deletion());
        QTRY_VERIFY(!window.state().isStale());
        if (confirm) {
            QCOMPARE(w.f.titles(w.rig.store->clips()), QStringList{"Alpha"});
            // The selection is emptied even though Alpha was not among the clips deleted, so a
            // deletion leaves no selection behind that a following key could act on.
            QVERIFY(window.state().selection() == ClipSelection());
            QVERIFY(w.rig.store->canUndoDeletion());
        } else {
            QCOMPARE(w.rig.store->clips().size(), 3);
            QCOMPARE(w.f.titles(window.state().selectedClips()), QStringList{"Alpha"});
        }
    }

    // "Clear unfavorited history…" asks first; a clip pinned while the question shows is kept.
    void clearHistoryKeepsWhatStoppedBeingHistory()
    {
        WindowRig w;
        // Three clips tell the cases apart: one that stays because it is a favorite, one that gets
        // pinned in time, and one that is really cleared.
        w.f.add({QStringLiteral("Old note"), ClipKind::text});
        w.f.add({QStringLiteral("Older note"), ClipKind::text});
        w.f.add({QStringLiteral("Favourite"), ClipKind::text, QStringLiteral("Editor"), true});
        LibraryWindow &window = w.show();
        QMenu *layout = window.findChild<LibraryHeader *>()->layoutMenu();
        QVERIFY(layout);
        // The menu makes its entries as it is about to show. Emitting the signal fills it without
        // opening a popup that would hold the mouse.
        emit layout->aboutToShow();
        QAction *clear = nullptr;
        for (QAction *action : layout->actions())
            if (action->text() == QStringLiteral("Clear unfavorited history…"))
                clear = action;
        QVERIFY(clear && clear->isEnabled());
        clear->trigger();
        auto *box = w.waitFor<QMessageBox>([&] { return window.deleteConfirmation(); });
        QCOMPARE(box->text(), QStringLiteral("Clear history?"));

        // The pin comes after the question was asked. What counts as history has to be decided
        // again on confirming; a list fixed when the box opened would delete this clip.
        w.rig.store->togglePin(w.f.ids.value(QStringLiteral("Old note")));
        box->findChild<QPushButton *>(QStringLiteral("confirm-delete"))->click();
        QTRY_VERIFY(!window.deleteConfirmation());
        QCOMPARE(w.f.titles(w.rig.store->clips()), (QStringList{"Favourite", "Old note"}));
    }

    // Work and Home come from fill(). A name is trimmed first, and then turned down if nothing is
    // left, if another collection has it in whatever letter case, or if it is longer than 80
    // characters.
    void newCollection_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("collections");
        QTest::newRow("new") << "Recipes" << QStringList{"Work", "Home", "Recipes"};
        QTest::newRow("trimmed") << "  Recipes  " << QStringList{"Work", "Home", "Recipes"};
        QTest::newRow("empty") << "   " << QStringList{"Work", "Home"};
        QTest::newRow("taken in another case") << "HOME" << QStringList{"Work", "Home"};
        QTest::newRow("81 characters") << QString(81, u'n') << QStringList{"Work", "Home"};
    }

    void newCollection()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, collections);
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        QTest::mouseClick(window.sidebar().findChild<SidebarRow *>(QStringLiteral("nav-Add collection")),
                          Qt::LeftButton);
        QDialog *dialog = w.waitFor<QDialog>([&] { return window.collectionDialog(); });
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New collection"));
        auto *field = dialog->findChild<QLineEdit *>();
        QCOMPARE(field->placeholderText(), QStringLiteral("Collection name"));
        QTest::keyClicks(field, typed);
        // The field passes its text on to the state as typed, spaces included; trimming happens
        // only when the collection is created.
        QCOMPARE(window.state().collectionName(), typed);
        QPushButton *create = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Create"))
                create = b;
        QVERIFY(create);
        create->click();
        // A name that was turned down closes the dialog as well. Only the list of collections
        // shows whether one was made.
        QTRY_VERIFY(!window.collectionDialog());
        QCOMPARE(w.collectionNames(), collections);
        QVERIFY(!window.state().addCollection());
        // Creating empties the shared name, so the next dialog starts blank. Cancelling does not,
        // as the next test shows.
        QCOMPARE(window.state().collectionName(), QString());
    }

    // The typed text lives in the window state and not in the dialog, which is destroyed on
    // Escape. That is what lets the second dialog open with "Half" in its field.
    void cancellingKeepsTheTypedName()
    {
        WindowRig w;
        LibraryWindow &window = w.show();
        window.state().setAddCollection(true);
        QDialog *dialog = w.waitFor<QDialog>([&] { return window.collectionDialog(); });
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("Half"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!window.collectionDialog());
        QVERIFY(!window.state().addCollection());
        QVERIFY(w.rig.store->snapshot().collections.isEmpty());
        // The next dialog opens with it.
        window.state().setAddCollection(true);
        dialog = w.waitFor<QDialog>([&] { return window.collectionDialog(); });
        QCOMPARE(dialog->findChild<QLineEdit *>()->text(), QStringLiteral("Half"));
    }

    // The limit of 80 applies to the text as typed, before trimming: "Jobs" with 76 spaces is 80
    // characters long and is taken, with 77 it is 81 and is not, although both trim to the same
    // name. A collection may change the letter case of its own name, but not take another's. The
    // no-break space counts as white space too.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("collections");
        QTest::newRow("new name") << "Jobs" << QStringList{"Jobs", "Home"};
        QTest::newRow("trimmed") << "\n Jobs  " << QStringList{"Jobs", "Home"};
        QTest::newRow("only the letter case") << "WORK" << QStringList{"WORK", "Home"};
        QTest::newRow("another's name in another case") << "hOME" << QStringList{"Work", "Home"};
        QTest::newRow("empty") << QStringLiteral(" \u00A0 ") << QStringList{"Work", "Home"};
        QTest::newRow("80 characters") << QString(80, u'w') << QStringList{QString(80, u'w'), "Home"};
        QTest::newRow("81 characters") << QString(81, u'w') << QStringList{"Work", "Home"};
        QTest::newRow("short but padded past 80 as typed") << QStringLiteral("Jobs") + QString(77, u' ')
                                                           << QStringList{"Work", "Home"};
        QTest::newRow("80 as typed with padding") << QStringLiteral("Jobs") + QString(76, u' ')
                                                  << QStringList{"Jobs", "Home"};
        QTest::newRow("ampersand") << "R&D" << QStringList{"R&D", "Home"};
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, collections);
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        const ClipCollection work = w.collection(QStringLiteral("Work"));
        window.sidebar().rename(work);
        QDialog *dialog = w.waitFor<QDialog>([&] { return window.collectionDialog(); });
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename collection"));
        auto *field = dialog->findChild<QLineEdit *>();
        QCOMPARE(field->text(), QStringLiteral("Work"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
        // The field opens with the old name in it, so that has to go before typing; otherwise the
        // new text would be added to "Work".
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        // Line breaks cannot be typed into a one-line field; the shared text can hold them.
        if (typed.contains(u'\n'))
            window.state().setCollectionName(typed);
        else
            QTest::keyClicks(field, typed);
        QCOMPARE(window.state().collectionName(), typed);
        QPushButton *save = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Save"))
                save = b;
        QVERIFY(save);
        save->click();
        // As with a new collection, the dialog closes whether or not the name was taken.
        QTRY_VERIFY(!window.collectionDialog());
        QCOMPARE(w.collectionNames(), collections);
        QVERIFY(!window.state().renameCollection());
        // Unlike creating, renaming leaves the shared text as it was typed. This does no harm to
        // the next rename, which fills in the name of its own collection first.
        QCOMPARE(window.state().collectionName(), typed);
        // The renamed collection is stamped and is still the same collection.
        const ClipCollection after = w.rig.store->snapshot().collections.first();
        QCOMPARE(after.id, work.id);
        // Stamped exactly when the name changed: a rename that was turned down must not make the
        // collection look newer.
        QCOMPARE(after.modifiedAt != work.modifiedAt, after.name != work.name);
    }

    // The two rows sit on either side of the limit, so a comparison that is off by one fails in
    // one of them.
    void drops_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200 files") << 200 << true;
        QTest::newRow("201 files") << 201 << false;
    }

    void drops()
    {
        QFETCH(int, count);
        QFETCH(bool, accepted);
        WindowRig w;
        LibraryWindow &window = w.show();
        QTemporaryDir files;
        std::unique_ptr<QMimeData> data(fileDrop(files, count));

        // The window takes the drag in both rows; the number of items is judged only when they are
        // dropped, where there is a message to explain a refusal.
        QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(500, 400), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts as not accepted, so the answer read below can only come from the window.
        drop.setAccepted(false);
        QCoreApplication::sendEvent(&window, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        if (accepted) {
            // The files are read and saved one after another behind the event loop, so the wait
            // may last up to 120,000 ms, two minutes. The temporary directory lives until after
            // it.
            QTRY_COMPARE_WITH_TIMEOUT(w.rig.store->clips().size(), 200, 120000);
            QVERIFY(!window.errorAlert());
        } else {
            QMessageBox *alert = w.waitFor<QMessageBox>([&] { return window.errorAlert(); });
            QCOMPARE(alert->informativeText(), QStringLiteral("Drop up to 200 items at a time."));
            // A drop over the limit is refused as a whole; the first 200 files are not taken
            // either.
            QVERIFY(w.rig.store->clips().isEmpty());
        }
    }

    // A clip dragged out of the app carries a type of its own beside its text. The window has to
    // turn such a drag away by that type, or letting go of a clip over its own library would save
    // a copy of it.
    void ownClipDragsAreNotTaken()
    {
        WindowRig w;
        LibraryWindow &window = w.show();
        QMimeData data;
        data.setData(QStringLiteral("application/x-local.ondrel.clip-id"), QByteArray("whatever"));
        data.setText(QStringLiteral("a clip's text"));
        QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(!enter.isAccepted());
    }

    void onboardingSheet()
    {
        // With a fresh library the rig leaves the first-run flag set, so the window finds it on
        // coming up and opens the sheet without being asked.
        WindowRig w(RuntimeRig::Library::fresh);
        QVERIFY(w.rig.runtime->sheets().showingOnboarding());
        LibraryWindow &window = w.show();
        QDialog *sheet = w.waitFor<QDialog>([&] { return window.sheet(LibraryWindow::Sheet::onboarding); });
        QVERIFY(qobject_cast<OnboardingSheet *>(sheet));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);

        // Escape does not close it.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(sheet->isVisible());
        QVERIFY(w.rig.runtime->sheets().showingOnboarding());

        // The button does three things that are checked in turn: it closes the sheet, clears the
        // flag so the sheet does not return, and records the approval to capture.
        sheet->findChild<QPushButton *>(QStringLiteral("enable-clipboard"))->click();
        QTRY_VERIFY(!window.sheet(LibraryWindow::Sheet::onboarding));
        QVERIFY(!w.rig.runtime->sheets().showingOnboarding());
        QVERIFY(w.rig.store->snapshot().preferences.captureApproved);

        // "Quick start" brings it back; turning the flag off elsewhere closes it.
        w.action("menu-quick-start")->trigger();
        sheet = w.waitFor<QDialog>([&] { return window.sheet(LibraryWindow::Sheet::onboarding); });
        // The window forgets the sheet at once, while the dialog itself is destroyed later by the
        // event loop. The guard turns null only when that has happened, so a dialog merely hidden
        // would be noticed.
        QPointer<QDialog> guard(sheet);
        w.rig.runtime->sheets().setShowingOnboarding(false);
        QVERIFY(!window.sheet(LibraryWindow::Sheet::onboarding));
        QTRY_VERIFY(!guard);
    }

    // A minimized window comes back, with the sheet it holds in front, from the one entry the
    // tray, a second start and the sheets use; the window manager is asked to activate the front
    // window as a pager would. Sheets ask for no minimize or maximize button of their own.
    void minimizedComesBackWithItsSheet_data()
    {
        // An empty sheet name means the window is alone. The column for a minimized sheet covers
        // window managers that minimize both windows, where bringing back the main window only
        // would leave its modal sheet out of reach.
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("sheetMinimized");
        QTest::newRow("the window alone") << QString() << false;
        QTest::newRow("the window holding the settings") << QStringLiteral("settings") << false;
        QTest::newRow("the settings sheet minimized") << QStringLiteral("settings") << true;
        QTest::newRow("the first-run card minimized") << QStringLiteral("onboarding") << true;
    }
    void minimizedComesBackWithItsSheet()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, sheetMinimized);
        const bool onboarding = sheet == u"onboarding";
        // The first-run card shows only for a library that has not finished onboarding, while the
        // settings need one that has.
        WindowRig w(onboarding ? RuntimeRig::Library::fresh : RuntimeRig::Library::approved);
        LibraryWindow &window = w.show();
        QDialog *dialog = nullptr;
        if (!sheet.isEmpty()) {
            if (!onboarding)
                w.rig.runtime->sheets().showSettings();
            const LibraryWindow::Sheet which = onboarding ? LibraryWindow::Sheet::onboarding : LibraryWindow::Sheet::settings;
            dialog = w.waitFor<QDialog>([&] { return window.sheet(which); });
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QVERIFY(dialog->windowFlags() & Qt::WindowTitleHint);
        }
        // The window that has to end up with the keys: the sheet if there is one, since a
        // window-modal dialog blocks the window below it.
        QWidget *front = dialog ? static_cast<QWidget *>(dialog) : &window;

        // The window manager minimizes a sheet's window together with it.
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        if (sheetMinimized)
            dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(window.isMinimized());
        // Counted here so that requests made while the windows first came up are left out.
        const qsizetype asked = w.rig.workspace.activations().size();

        QVERIFY(w.rig.runtime->sheets().openLibraryWindow);
        w.rig.runtime->sheets().openLibraryWindow();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        if (dialog) {
            QVERIFY(!dialog->isMinimized());
            QVERIFY(dialog->isVisible());
        }
        QTRY_COMPARE(QApplication::activeWindow(), front);
        // Exactly one request, and for the front window. A second one for the main window could
        // put it before its sheet.
        QCOMPARE(w.rig.workspace.activations().size(), asked + 1);
        QCOMPARE(w.rig.workspace.activations().last().window, quint64(front->winId()));
    }

    // A window that was hidden is shown and activated by the toolkit once it is mapped; the
    // window manager is not asked about a window it has not seen yet.
    void hiddenWindowComesBackWithoutAskingTheWindowManager()
    {
        WindowRig w;
        LibraryWindow &window = w.show();
        window.close();
        QVERIFY(!window.isVisible());
        // A window system moves the keys off a window it withdraws; the offscreen one keeps
        // the hidden window as its focus window, so another window takes them here.
        QWidget elsewhere;
        elsewhere.show();
        QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);
        // Counted after the other window has become active, so only what bringForward() asks for
        // can change the number.
        const qsizetype asked = w.rig.workspace.activations().size();
        window.bringForward();
        QVERIFY(window.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        QCOMPARE(w.rig.workspace.activations().size(), asked);
    }

    void sheetsWithoutABuilderOpenNothing()
    {
        WindowRig w;
        LibraryWindow &window = w.show();
        window.setSheetFactory(LibraryWindow::Sheet::settings, {});
        // Asks through the flag the runtime uses. With no builder the router has to refuse it; a
        // flag left set would make the app believe that settings are open.
        w.rig.runtime->sheets().setSettings(true);
        QVERIFY(!w.rig.runtime->sheets().settings());
        QVERIFY(!window.sheet(LibraryWindow::Sheet::settings));

        // A builder given later opens the sheet the runtime asks for, and closing it writes the
        // field back.
        window.setSheetFactory(LibraryWindow::Sheet::settings, [](LibraryWindow &parent) -> QDialog * {
            auto *dialog = new QDialog(&parent);
            dialog->setObjectName(QStringLiteral("settings-sheet"));
            return dialog;
        });
        // Both entries come back as soon as the builder is there. They are checked before the
        // request, so it is not the open sheet that enables them.
        QVERIFY(window.findChild<QAction *>(QStringLiteral("menu-settings"))->isEnabled());
        QVERIFY(window.sidebar().findChild<QAbstractButton *>(QStringLiteral("nav-Settings"))->isEnabled());
        w.rig.runtime->sheets().setSettings(true);
        QDialog *sheet = w.waitFor<QDialog>([&] { return window.sheet(LibraryWindow::Sheet::settings); });
        sheet->reject();
        // Closing the sheet by its own means has to clear the field too, or the next request would
        // find it already set and open nothing.
        QVERIFY(!w.rig.runtime->sheets().settings());
        QVERIFY(!window.sheet(LibraryWindow::Sheet::settings));
    }

    // A request for a window this build does not have changes nothing: no field is set, no
    // window comes up, and the library's keys go on working. Every entry to such a window is
    // disabled or hidden.
    void requestsForMissingWindows_data()
    {
        // The requests cover each way in: direct calls to the router, the bare field, a key, a
        // menu action and a double click. An entry that is disabled on screen can still be reached
        // by another of these.
        QTest::addColumn<QString>("request");
        QTest::newRow("settings") << "settings";
        QTest::newRow("settings field") << "settings field";
        QTest::newRow("edit") << "edit";
        QTest::newRow("preview") << "preview";
        QTest::newRow("new note") << "note";
        QTest::newRow("space") << "space";
        QTest::newRow("ctrl n") << "ctrl n";
        QTest::newRow("double click") << "double click";
    }

    void requestsForMissingWindows()
    {
        QFETCH(QString, request);
        WindowRig w;
        w.fill();
        LibraryWindow &window = w.show();
        window.setSheetFactory(LibraryWindow::Sheet::editor, {});
        window.setSheetFactory(LibraryWindow::Sheet::settings, {});
        window.setSheetFactory(LibraryWindow::Sheet::preview, {});
        int opened = 0;
        // Replaces the window's own callback by a counter. It has to happen after show(), and
        // stands in for bringing the window up, which a refused request must not do.
        w.rig.runtime->sheets().openLibraryWindow = [&opened] { ++opened; };
        QTRY_VERIFY(!window.state().isStale());
        // The first clip on show, which with the order of fill() is Gamma; the second, reached by
        // Down at the end, is Beta.
        const QUuid alpha = window.state().visibleIDs().first();
        window.clickClip(alpha, {});
        // Without a real focus change the state is told that the library has the keys, so that
        // handleKey() treats them as meant for the clips.
        window.state().setLibraryFocused(true);
        QTRY_VERIFY(!window.state().isStale());
        const Clip clip = *w.rig.store->clip(alpha);

        // The entries.
        QVERIFY(!w.action("menu-settings")->isEnabled());
        QVERIFY(!w.action("menu-new-note")->isEnabled());
        QVERIFY(!window.sidebar().findChild<QAbstractButton *>(QStringLiteral("nav-Settings"))->isEnabled());
        // The hint line names only keys that do something. With preview and editor missing just
        // the search is left.
        QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("keyboard-hint"))->text(), QStringLiteral("Ctrl F  Search"));
        QMenu clipMenu;
        ClipMenu::populate(clipMenu, clip, w.rig.runtime->deps());
        QStringList disabled;
        // Goes into submenus as well, since "Set shortcut…" and "Custom…" may sit in one. It is a
        // std::function because a plain lambda cannot call itself by name.
        const std::function<void(QMenu &)> collect = [&](QMenu &menu) {
            for (QAction *action : menu.actions()) {
                if (action->menu())
                    collect(*action->menu());
                else if (!action->isSeparator() && !action->isEnabled())
                    disabled.append(action->text());
            }
        };
        collect(clipMenu);
        // Exactly the entries that need a missing window are off. One more in the list would mean
        // that a command which works without them was lost.
        QCOMPARE(disabled, (QStringList{"Preview", "Edit", "Set shortcut…", "Custom…"}));

        // The request.
        const auto key = [&](int code, Qt::KeyboardModifiers modifiers = {}) {
            QKeyEvent press(QEvent::KeyPress, code, modifiers);
            return window.commands().handleKey(press);
        };
        if (request == QLatin1String("settings"))
            w.rig.runtime->sheets().showSettings(QStringLiteral("Shortcuts"));
        else if (request == QLatin1String("settings field"))
            w.rig.runtime->sheets().setSettings(true);
        else if (request == QLatin1String("edit"))
            w.rig.runtime->sheets().edit(clip);
        else if (request == QLatin1String("preview"))
            w.rig.runtime->sheets().inspect(clip);
        else if (request == QLatin1String("note"))
            w.rig.runtime->sheets().note();
        else if (request == QLatin1String("space"))
            key(Qt::Key_Space);
        else if (request == QLatin1String("ctrl n"))
            w.action("menu-new-note")->trigger();
        else if (request == QLatin1String("double click"))
            emit window.clipArea().doubleClicked(alpha);

        QVERIFY(!w.rig.runtime->sheets().settings());
        // The request named the tab "Shortcuts". A refused request must leave the tab alone too,
        // or the settings would later open on a page nobody asked for.
        QCOMPARE(w.rig.runtime->sheets().settingsTab(), QStringLiteral("General"));
        QVERIFY(!w.rig.runtime->sheets().editor());
        QVERIFY(!w.rig.runtime->sheets().preview());
        QCOMPARE(opened, 0);
        QCOMPARE(window.findChildren<QDialog *>().size(), 0);
        // The keys still reach the library.
        QVERIFY(key(Qt::Key_Down));
        QTRY_VERIFY(!window.state().isStale());
        QCOMPARE(window.state().selection().focusedID, std::optional<QUuid>(window.state().visibleIDs().value(1)));
        QVERIFY(key(Qt::Key_A, Qt::ControlModifier));
        QCOMPARE(window.state().selection().ids.size(), 3);
    }

    // The window opens whole on the screen it is given, at its default size where that fits.
    void initialGeometry_data()
    {
        // The height allowed is the screen's less 48 pixels for title bar and border: 740 - 48 =
        // 692 on the laptop, while 968 - 48 = 920 still leaves room for the full 800. The minimum
        // of 880 x 620 wins over a screen that is too small. The second screen starts at x 1920,
        // which catches a position worked out from 0.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large screen") << QRect(0, 0, 1920, 1080) << QSize(1160, 800);
        QTest::newRow("1600 x 1000") << QRect(0, 0, 1600, 1000) << QSize(1160, 800);
        QTest::newRow("1600 x 1000 under a panel") << QRect(0, 32, 1600, 968) << QSize(1160, 800);
        QTest::newRow("1366 x 768 laptop") << QRect(0, 0, 1366, 740) << QSize(1160, 692);
        QTest::newRow("second screen") << QRect(1920, 0, 1600, 1000) << QSize(1160, 800);
        QTest::newRow("smaller than the minimum") << QRect(0, 0, 800, 600) << QSize(880, 620);
    }

    void initialGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        const QRect geometry = LibraryWindow::initialGeometry(available);
        QCOMPARE(geometry.size(), size);
        // Holds even on a screen smaller than the window: it may run over the right and lower
        // edges, but its upper left corner stays within reach.
        QVERIFY(geometry.left() >= available.left());
        QVERIFY(geometry.top() >= available.top());
        // The frame takes 8 pixels at each side and below and 40 above, so 16 in width and 48 in
        // height. On the 1366 x 740 screen, 692 + 48 fills the height exactly. Screens without
        // room for the minimum and its frame are left out, as nothing could fit there.
        if (available.width() >= 880 + 16 && available.height() >= 620 + 48) {
            // Title bar and borders included, the window stays on the screen, in its middle.
            QVERIFY(available.contains(geometry.adjusted(-8, -40, 8, 8)));
            // Half pixels are rounded, so the two centres may differ by one.
            QVERIFY(std::abs(geometry.center().x() - available.center().x()) <= 1);
        }
    }

    // Only "Light" gives the light scheme; "Dark" and an unknown text both give the dark one, so a
    // value from elsewhere still leaves a usable look.
    void appearance_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << "Light" << false;
        QTest::newRow("dark") << "Dark" << true;
        QTest::newRow("anything else") << "Sepia" << true;
    }

    void appearance()
    {
        QFETCH(QString, preference);
        QFETCH(bool, dark);
        WindowRig w;
        LibraryWindow &window = w.show();
        w.rig.store->updatePreferences([&](Preferences &p) { p.appearance = preference; });
        // Both are read directly after the preference changed, and the sidebar is asked separately
        // because it has to take the scheme along with the window.
        QCOMPARE(ui::Theme::schemeOf(&window) == ui::Scheme::dark, dark);
        QCOMPARE(ui::Theme::schemeOf(&window.sidebar()) == ui::Scheme::dark, dark);
    }

    // The row's name becomes part of the file name, so "list-dark" ends up as
    // library-window-list-dark.png. Renaming a row renames its picture.
    void screenshots_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("withClips");
        QTest::addColumn<QString>("view");
        QTest::newRow("light") << "Light" << true << "Grid";
        QTest::newRow("dark") << "Dark" << true << "Grid";
        QTest::newRow("list-light") << "Light" << true << "List";
        QTest::newRow("list-dark") << "Dark" << true << "List";
        QTest::newRow("board-light") << "Light" << true << "Board";
        QTest::newRow("board-dark") << "Dark" << true << "Board";
        QTest::newRow("empty-light") << "Light" << false << "Grid";
        QTest::newRow("empty-dark") << "Dark" << false << "Grid";
    }

    // Makes pictures to be looked at; nothing is compared with an earlier one. The test fails only
    // if the window does not settle or the file cannot be saved. The clips are fixed, so two runs
    // show the same content.
    void screenshots()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, withClips);
        QFETCH(QString, view);
        WindowRig w;
        // Set before the window is made, so it comes up in the right scheme and no change of
        // colours is caught halfway.
        w.rig.store->updatePreferences([&](Preferences &p) { p.appearance = appearance; });
        if (withClips) {
            const QStringList collections{QStringLiteral("Work"), QStringLiteral("Recipes & notes"),
                                          QStringLiteral("Travel")};
            // Made ahead of the clips so that their order, and with it their colours, does not
            // depend on which clip names a collection first.
            w.f.collection(collections.at(0));
            w.f.collection(collections.at(1));
            w.f.collection(collections.at(2));
            colourCollections(w);
            const QStringList sources{QStringLiteral("Editor"), QStringLiteral("Browser"), QStringLiteral("Terminal"),
                                      QStringLiteral("Mail")};
            const QStringList titles{
                QStringLiteral("Quarterly planning notes"), QStringLiteral("https://example.org/docs/getting-started"),
                QStringLiteral("git rebase -i HEAD~3"), QStringLiteral("#34C7C0"),
                QStringLiteral("Meeting moved to Thursday 10:30"), QStringLiteral("Flight LH 1234 confirmation"),
                QStringLiteral("Pasta with lemon and basil"), QStringLiteral("SELECT * FROM clips WHERE pinned = 1"),
                QStringLiteral("Address: 12 Harbour Street"), QStringLiteral("Draft reply to Anna"),
                QStringLiteral("ssh deploy@staging"), QStringLiteral("Wi-Fi name: Lighthouse"),
                QStringLiteral("Packing list for the coast"), QStringLiteral("Invoice #2026-114"),
                QStringLiteral("Bread: 500 g flour, 10 g salt"), QStringLiteral("Release checklist"),
                QStringLiteral("Train times to the airport"), QStringLiteral("Ideas for the team offsite"),
                QStringLiteral("Color palette for the poster"), QStringLiteral("Weekly groceries"),
            };
            // The remainders spread the features over the 20 clips: code at 2, 7, 12 and 17,
            // favorites at 1, 7, 13 and 19, pins at 4 and 9. Every third clip is in a collection,
            // taken in turn: clip 0 goes to Work, 3 to "Recipes & notes", 6 to Travel, and 9 to
            // Work again.
            for (int i = 0; i < titles.size(); ++i) {
                LibraryFixture::ClipEntry entry{titles.at(i), i % 5 == 2 ? ClipKind::code : ClipKind::text,
                                          sources.at(i % sources.size())};
                entry.favorite = i % 6 == 1;
                entry.pinned = i == 4 || i == 9;
                entry.collection = i % 3 == 0 ? collections.at((i / 3) % collections.size()) : QString();
                w.f.add(entry);
            }
        }
        LibraryWindow &window = w.show();
        window.state().setViewMode(view);
        if (view == QLatin1String("List"))
            window.state().setGrouping(QStringLiteral("Source app"));
        // The board is shown for one collection, so its picture holds just the clips of Work: 0, 9
        // and 18.
        if (view == LibraryWindowState::kBoard)
            window.state().setDestination(w.f.destination(QStringLiteral("@Work")));
        if (withClips)
            window.clickClip(w.f.ids.value(QStringLiteral("Release checklist")), {});
        // View, grouping, destination and selection were set one after another; a single wait
        // covers them, as the state is stale until the last has been worked in.
        QTRY_VERIFY(!window.state().isStale());
        // The footer follows within a turn of the event loop, and lays its row out in the next.
        QTRY_COMPARE(window.findChild<QWidget *>(QStringLiteral("keyboard-hint"))->isVisible(),
                     window.state().selection().isEmpty());
        // Layout requests are delivered by hand so that the grab does not show the footer with its
        // old arrangement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Scroll bars follow their ranges a turn of the event loop later.
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("library-window-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        // The folder comes from the screenshot helper. A failed save fails the test, so a missing
        // picture does not go unnoticed.
        QVERIFY(window.grab().save(screenshotFolder() + u'/' + name));
    }

};

// As with the sidebar's tests, the moc output for this class has to follow it in the same source
// file, because the class is declared in no header.
ONDREL_TEST(TestLibraryWindow)
#include "TestLibraryWindow.moc"
