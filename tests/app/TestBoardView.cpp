/*
 * Runs the board view against a small fixed library and compares what it shows with what the store
 * holds. Each test function builds its own BoardRig, which fills a store, points a window state at
 * a destination and lays a BoardView over both. A change in the store or the state reaches the
 * board through a derivation that may finish later, so the tests wait for the state to stop being
 * stale, or for a label or list to change, before they compare. Input goes in by direct calls such
 * as dropOnColumn or as synthetic mouse, key and drag events, and the last test saves images of
 * the board.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "clips/ClipMimeData.h"
#include "clips/LazyClipArea.h"
#include "clips/board/BoardColumnEditor.h"
#include "clips/board/BoardView.h"
#include "clips/cards/ClipItemWidget.h"
#include "library/LibraryWindowState.h"
#include "pasteboard/PasteboardTypes.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

using Entry = LibraryFixture::ClipEntry;

// The board of the collection "Work" with the columns A and B. Newest first: "empty" (no
// column name), "x" (a column the board does not list), "a" (in A); "other" sits in column B of
// the collection "Other" and "loose" in no collection.
struct BoardRig {
    // The build order matters: entries first, then the columns of their collections, then the
    // window state, and the board last, since it takes the state by reference. The destination is
    // a parameter so that a test can look at the same library without a collection.
    explicit BoardRig(const QString &destination = QStringLiteral("@Work")) : f(*rig.store)
    {
        // The tests read previews from this same sheet router, so onboarding is switched off
        // before anything else.
        rig.runtime->sheets().setShowingOnboarding(false);
        // Entries go in oldest first: loose, other, a, x, empty. Sorted newest first, the clips of
        // "Work" therefore read empty, x, a, which is the order the tests expect.
        f.add(Entry(QStringLiteral("loose")));
        f.add(Entry(QStringLiteral("other"), ClipKind::text, QStringLiteral("Editor"), false, false,
                    QStringLiteral("Other"), QStringLiteral("B")));
        // The column name also makes the title: "A" gives the clip "a", "X" gives "x", and the
        // empty name gives "empty".
        for (const QString &column : {QStringLiteral("A"), QStringLiteral("X"), QString()})
            f.add(Entry(column.isEmpty() ? QStringLiteral("empty") : column.toLower(), ClipKind::text,
                        QStringLiteral("Editor"), false, false, QStringLiteral("Work"), column));
        // Runs after the entries are in, so that the loop meets their collections. "X" is left out
        // of the list on purpose of the rig: it makes "x" a clip whose column the board does not
        // have.
        rig.store->updateCollections([](QList<ClipCollection> &collections) {
            for (ClipCollection &c : collections)
                c.columns = {QStringLiteral("A"), QStringLiteral("B")};
        });
        state = std::make_unique<LibraryWindowState>(*rig.store);
        state->setViewMode(LibraryWindowState::kBoard);
        state->setDestination(f.destination(destination));
        board = std::make_unique<BoardView>(*state, rig.runtime->deps());
        board->resize(800, 560);
        // On failure QTRY_VERIFY returns from the function around it. Inside the lambda this ends
        // just the wait, and the constructor still runs to its end.
        [&] { QTRY_VERIFY(!state->isStale()); }();
    }
    // Writes the sorting into the preferences and turns the event loop until the state is up to
    // date, so that a following drop meets the board under that sorting.
    void sorted(const QString &sorting)
    {
        rig.store->updatePreferences([&](Preferences &p) { p.sorting = sorting; });
        QTRY_VERIFY(!state->isStale());
    }
    QUuid id(const QString &title) const { return f.ids.value(title); }
    QStringList titles(const QString &column) const { return f.titles(board->columnClips(column)); }
    // Looks the clip up on each call, so a test reads its column and collection as they are after
    // a drop. The title must belong to a clip in the store, as the result is dereferenced.
    const Clip &clip(const QString &title) const { return *rig.store->clip(id(title)); }

    // Plays a whole drag on the widget: enter, move, then drop, all with the left button and the
    // copy action. sendEvent delivers each one before it returns, so the caller's data needs to
    // live just for the length of this call. The result tells whether the final drop was accepted;
    // the answers to enter and move are not reported.
    static bool drop(QWidget *target, QPoint at, const QMimeData &data)
    {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // The member order is needed. The fixture and the window state take the store from the rig,
    // and the board takes the state and the runtime's dependencies. Members are destroyed in
    // reverse, so the board goes first and the rig last.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<BoardView> board;
};

} // namespace

// Each private slot is run by Qt Test. A slot ending in _data fills a table, and the slot of the
// same name then runs once for each row, with a fresh BoardRig each time.
class TestBoardView : public QObject {
    Q_OBJECT
private slots:
    // Clips of an unknown or empty column show and count in the first column, in the caller's
    // order; the header counts only the clips on show.
    void columnsAndCounts()
    {
        BoardRig r;
        QCOMPARE(r.board->columns(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // All three clips of "Work" land in A: "a" belongs there, while "empty" and "x" fall back
        // to the first column. That leaves B with nothing and a count of 0.
        QCOMPARE(r.titles(QStringLiteral("A")),
                 (QStringList{QStringLiteral("empty"), QStringLiteral("x"), QStringLiteral("a")}));
        QCOMPARE(r.titles(QStringLiteral("B")), QStringList());
        QCOMPARE(r.board->columnCount(QStringLiteral("A"))->text(), QStringLiteral("3"));
        QCOMPARE(r.board->columnCount(QStringLiteral("B"))->text(), QStringLiteral("0"));
        // The header's label and the area's item count are checked separately, as one could be
        // right while the other lags.
        QCOMPARE(r.board->columnArea(QStringLiteral("A"))->itemCount(), 3);
        QCOMPARE(r.board->columnArea(QStringLiteral("A"))->mode(), ClipAreaMode::compact);
        // isHidden() is asked because the board is never shown in this test. isVisible() would be
        // false for any child of an unshown window, whether or not the button had been hidden.
        QVERIFY(!r.board->editButton()->isHidden());

        // A search narrows the columns and their counts; the window state's order is kept.
        r.state->setQuery(QStringLiteral("x"));
        // Of the titles in "Work" just "x" matches, so the count falls from 3 to 1. Once the label
        // has changed the lists can be compared without a further wait.
        QTRY_COMPARE(r.board->columnCount(QStringLiteral("A"))->text(), QStringLiteral("1"));
        QCOMPARE(r.titles(QStringLiteral("A")), QStringList{QStringLiteral("x")});
        QCOMPARE(r.state->visibleIDs(), r.board->columnClips(QStringLiteral("A")));
    }

    // A hidden board (the library window shows its grid) does not follow the derivations; shown
    // again, it catches up at once.
    void hiddenBoardCatchesUpWhenShown()
    {
        BoardRig r;
        QWidget page;
        // The board becomes a child of a page that stays on show, so hiding it later hides the
        // board alone. It is attached before page.show(), which shows it along with the page.
        r.board->setParent(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        r.board->hide();
        r.state->setQuery(QStringLiteral("x"));
        QTRY_VERIFY(!r.state->isStale());
        // The state has already narrowed to one clip, yet the label still says 3: the hidden board
        // has left its columns alone.
        QCOMPARE(r.board->columnCount(QStringLiteral("A"))->text(), QStringLiteral("3"));
        r.board->show();
        // Compared without a wait, so the catching up has to happen inside show() and not in a
        // later turn of the event loop.
        QCOMPARE(r.board->columnCount(QStringLiteral("A"))->text(), QStringLiteral("1"));
        QCOMPARE(r.titles(QStringLiteral("A")), QStringList{QStringLiteral("x")});
        // The page is destroyed before the rig and would delete its child, which the rig's
        // unique_ptr still owns. Clearing the parent leaves one owner.
        r.board->setParent(nullptr);
    }

    // Without a collection: the three default columns, no "Edit columns", and a drop changes
    // only the column of the dropped clips.
    void boardWithoutCollection()
    {
        BoardRig r(LibraryWindowState::kAllClips);
        QCOMPARE(r.board->columns(), ClipCollection::defaultColumns());
        QVERIFY(r.board->editButton()->isHidden());
        // Drops two clips at once, one from a collection and one from none, with a null card id as
        // the target.
        r.board->dropOnColumn(QStringLiteral("Done"), {r.id(QStringLiteral("other")), r.id(QStringLiteral("loose"))},
                              QUuid());
        // The store changes within the call, so the clips can be read straight away. Their
        // collections must be as before: "Other" for one and none for the other.
        QCOMPARE(r.clip(QStringLiteral("other")).column, QStringLiteral("Done"));
        QCOMPARE(r.clip(QStringLiteral("loose")).column, QStringLiteral("Done"));
        QCOMPARE(r.clip(QStringLiteral("other")).collectionID, std::optional(r.f.collection(QStringLiteral("Other"))));
        QVERIFY(!r.clip(QStringLiteral("loose")).collectionID.has_value());
        // The board's own lists follow the derivation, so this side needs the wait.
        QTRY_COMPARE(r.titles(QStringLiteral("Done")).size(), 2);
    }

    // A drop on a column files the clips there; under "Manual" a drop on a card of the column
    // the clips already sit in reorders them instead.
    void drops_data()
    {
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("column");
        // An empty onCard is turned into a null id, meaning that the drop has no card as its
        // target.
        QTest::addColumn<QString>("onCard");
        QTest::addColumn<QString>("expectedColumn");
        QTest::addColumn<bool>("reordered");
        QTest::newRow("gap of another column") << "Newest" << "a" << "B" << "" << "B" << false;
        QTest::newRow("manual, card of another column") << "Manual" << "a" << "B" << "" << "B" << false;
        // "a" already sits in A and is dropped on the card "x" of A, so this is a reorder and the
        // stored column stays "A".
        QTest::newRow("manual, card of the same column") << "Manual" << "a" << "A" << "x" << "A" << true;
        // "x" is shown in A but stored under "X". What counts is the column it is shown in, so a
        // drop on "a" reorders it, and the stored name must still be "X" afterwards.
        QTest::newRow("manual, stray onto a card of the first column") << "Manual" << "x" << "A" << "a" << "X" << true;
        // The same drop as in the manual row, but here the sorting sets the order, so no reorder
        // is asked for and the clip stays filed in A.
        QTest::newRow("newest, card of the same column") << "Newest" << "a" << "A" << "x" << "A" << false;
        // "other" is not on this board at all. Even with a card as the target and manual sorting
        // it is filed: it moves to the collection "Work" and its column "A".
        QTest::newRow("manual, from another collection") << "Manual" << "other" << "A" << "a" << "A" << false;
        QTest::newRow("from no collection") << "Newest" << "loose" << "B" << "" << "B" << false;
    }
    void drops()
    {
        QFETCH(QString, sorting);
        QFETCH(QString, dragged);
        QFETCH(QString, column);
        QFETCH(QString, onCard);
        QFETCH(QString, expectedColumn);
        QFETCH(bool, reordered);
        BoardRig r;
        r.sorted(sorting);
        QList<QPair<QSet<QUuid>, QUuid>> reorders;
        // Records each request and reports success without moving a clip. The test is thus about
        // which path a drop takes, not about the order that would come of it.
        r.board->setReorder([&](const QSet<QUuid> &ids, const QUuid &target) {
            reorders.append({ids, target});
            return true;
        });
        r.board->dropOnColumn(column, {r.id(dragged)}, onCard.isEmpty() ? QUuid() : r.id(onCard));
        QCOMPARE(r.clip(dragged).column, expectedColumn);
        // Holds for each row: "a" and "x" stay in "Work", while "other" and "loose" are brought
        // into it by the drop.
        QCOMPARE(r.clip(dragged).collectionID, std::optional(r.f.collection(QStringLiteral("Work"))));
        QCOMPARE(reorders.size(), reordered ? 1 : 0);
        // The target passed on must be the card dropped on, not the dragged clip.
        if (reordered)
            QCOMPARE(reorders.first().second, r.id(onCard));
    }

    // Drops arrive through the column's drag events: clips of this process are taken, a
    // foreign drag with the private types and identifiers of no clip change nothing.
    void dropEvents()
    {
        BoardRig r;
        r.board->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.board.get()));
        // The events are sent to the area's viewport, the widget over which the cards are
        // scrolled, and the drop point is in that widget's coordinates.
        QWidget *columnB = r.board->columnArea(QStringLiteral("B"))->viewport();
        const QPoint inB = columnB->rect().center();

        // Carries the private types and the identifier of an existing clip, but in a plain
        // QMimeData that ClipMimeData did not build. The result of the drop is not looked at; what
        // counts is that "a" stays where it is, which is checked further down.
        auto foreign = std::make_unique<QMimeData>();
        foreign->setData(PasteboardTypes::clipID, PasteboardTypes::clipIDData(r.id(QStringLiteral("a"))));
        foreign->setData(PasteboardTypes::clipIDs, PasteboardTypes::clipIDsData({r.id(QStringLiteral("a"))}));
        BoardRig::drop(columnB, inB, *foreign);

        // A copy of "a" under a fresh identifier gives data built by this process for a clip the
        // store does not know. The drop is accepted all the same, but must change nothing.
        Clip ghost = r.clip(QStringLiteral("a"));
        ghost.id = QUuid::createUuid();
        const auto unknown = ClipMimeData::build({ghost}, ghost.id, r.rig.store->directory());
        QVERIFY(BoardRig::drop(columnB, inB, *unknown));
        // That nothing happens cannot be waited for, since a QTRY check would pass at its first
        // look. Work put off by the two drops gets its turn here, before the columns are compared.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(r.titles(QStringLiteral("B")), QStringList());
        QCOMPARE(r.clip(QStringLiteral("a")).column, QStringLiteral("A"));

        // The data lists "a" before "x", but B is expected to show "x" first: the column follows
        // the window state's order, not the order of the drag. A is left with "empty", hence the
        // count of 1.
        const auto own = ClipMimeData::build({r.clip(QStringLiteral("a")), r.clip(QStringLiteral("x"))},
                                             r.id(QStringLiteral("a")), r.rig.store->directory());
        QVERIFY(BoardRig::drop(columnB, inB, *own));
        QTRY_COMPARE(r.titles(QStringLiteral("B")), (QStringList{QStringLiteral("x"), QStringLiteral("a")}));
        QCOMPARE(r.board->columnCount(QStringLiteral("A"))->text(), QStringLiteral("1"));

        // The column's header takes drops too.
        QWidget *headerA = r.board->columnCount(QStringLiteral("A"))->parentWidget();
        const auto back = ClipMimeData::build({r.clip(QStringLiteral("a"))}, r.id(QStringLiteral("a")),
                                              r.rig.store->directory());
        // The header is reached as the parent of the count label, and the point lies near its top
        // left corner. "a" returns to A and stands after "empty", which is newer, while "x" stays
        // behind in B.
        QVERIFY(BoardRig::drop(headerA, QPoint(4, 4), *back));
        QTRY_COMPARE(r.titles(QStringLiteral("A")), (QStringList{QStringLiteral("empty"), QStringLiteral("a")}));
    }

    // A click goes to the receiver when there is one, else it previews; a double click always
    // previews.
    void clicks()
    {
        BoardRig r;
        r.board->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.board.get()));
        LazyClipArea *area = r.board->columnArea(QStringLiteral("A"));
        // The rectangle comes from the laid out area, which is why the window must be exposed
        // first. It is used as a position in the viewport, where the click is sent.
        const QPoint onA = area->itemRect(r.id(QStringLiteral("a"))).center();
        QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, onA);
        QTRY_VERIFY(r.rig.runtime->sheets().preview().has_value());
        QCOMPARE(r.rig.runtime->sheets().preview()->id, r.id(QStringLiteral("a")));
        // The preview is cleared so that the check after the next click speaks for that click
        // alone.
        r.rig.runtime->sheets().setPreview(std::nullopt);

        // A QSignalSpy connects to the signal, so from here on clipClicked has a receiver. The
        // same click that previewed before must now reach the spy and open nothing.
        QSignalSpy clicked(r.board.get(), &BoardView::clipClicked);
        QSignalSpy doubled(r.board.get(), &BoardView::clipDoubleClicked);
        QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::ShiftModifier, onA);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).value<QUuid>(), r.id(QStringLiteral("a")));
        // The keyboard modifiers travel with the signal, so that its receiver can tell a Shift
        // click from a plain one.
        QCOMPARE(clicked.first().at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
        QVERIFY(!r.rig.runtime->sheets().preview().has_value());
        // A double click previews even though clipDoubleClicked has a receiver as well.
        QTest::mouseDClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, onA);
        QCOMPARE(doubled.size(), 1);
        QVERIFY(r.rig.runtime->sheets().preview().has_value());
    }

    // The arrows move the focus one clip on or back in board order: down a column and on to the
    // top of the next; the keyboard focus follows the clip into its column. Shift extends.
    void keys_data()
    {
        // The rows assume the layout made in keys(): "empty" and "x" in column A, "a" in column B.
        // The board order is thus empty, x, a.
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("selected");
        using K = QKeyCombination;
        const K down(Qt::Key_Down), up(Qt::Key_Up), right(Qt::Key_Right), left(Qt::Key_Left);
        QTest::newRow("down with no focus takes the first clip") << QList<K>{down} << "empty" << QStringList{"empty"};
        // The first key takes "empty", the second "x", and the third leaves column A for "a" at
        // the top of B.
        QTest::newRow("down runs on into the next column") << QList<K>{down, down, down} << "a" << QStringList{"a"};
        QTest::newRow("up comes back to the column before") << QList<K>{down, down, down, up} << "x" << QStringList{"x"};
        QTest::newRow("right and left move like down and up")
            << QList<K>{right, right, right, left} << "x" << QStringList{"x"};
        // Five keys for three clips: the last two find no further clip, and the focus neither
        // wraps round nor gets lost.
        QTest::newRow("down on the last clip stays") << QList<K>{down, down, down, down, down} << "a" << QStringList{"a"};
        // Two plain keys put the focus on "x", and the one with Shift moves it to "a" while "x"
        // stays selected.
        QTest::newRow("shift extends across columns")
            << QList<K>{down, down, K(Qt::ShiftModifier, Qt::Key_Down)} << "a" << QStringList{"x", "a"};
    }
    void keys()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, focused);
        QFETCH(QStringList, selected);
        BoardRig r;
        // Column A: "empty", "x"; column B: "a".
        r.rig.store->update(r.id(QStringLiteral("a")), [](Clip &c) { c.column = QStringLiteral("B"); });
        QTRY_COMPARE(r.titles(QStringLiteral("B")), QStringList{QStringLiteral("a")});
        r.board->show();
        // Keyboard focus needs an active window, not just an exposed one.
        QVERIFY(QTest::qWaitForWindowActive(r.board.get()));
        r.board->columnArea(QStringLiteral("A"))->setFocus();
        QTRY_VERIFY(r.state->libraryFocused());

        for (const QKeyCombination &key : keys) {
            // Asked again for each key, because the focus may have moved to the other column's
            // area with the key before. A fixed target would miss that handover.
            QWidget *target = QApplication::focusWidget();
            QVERIFY(target);
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
            // The next key should start from a settled board.
            QTRY_VERIFY(!r.state->isStale());
        }
        QCOMPARE(r.state->selection().focusedID, std::optional<QUuid>(r.id(focused)));
        // The selected identifiers are put into the order of the visible clips, so that the
        // comparison does not depend on the order in which they were selected.
        QStringList titles = r.f.titles(r.state->selection().ordered(r.state->visibleIDs()));
        QCOMPARE(titles, selected);
        // The keyboard focus sits in the focused clip's column, which shows it.
        LazyClipArea *column = r.board->columnArea(r.board->columnOf(r.id(focused)));
        QCOMPARE(QApplication::focusWidget(), column);
        QVERIFY(r.state->libraryFocused());
        // The clip must at least partly lie in the visible part of its column, so the area has to
        // scroll along with the focus.
        QVERIFY(column->itemRect(r.id(focused)).intersects(column->viewport()->rect()));
        // The area may make the widget for a clip later than it moves the focus, so the card is
        // waited for before its selected state is read.
        QTRY_VERIFY(column->itemWidget(r.id(focused)));
        QVERIFY(qobject_cast<ClipItemWidget *>(column->itemWidget(r.id(focused)))->isSelected());
    }

    // Return copies the selection and Space previews its first clip, as in the grid; with the
    // focus elsewhere the board answers no key.
    void returnAndSpace()
    {
        BoardRig r;
        r.board->show();
        QVERIFY(QTest::qWaitForWindowActive(r.board.get()));
        LazyClipArea *area = r.board->columnArea(QStringLiteral("A"));
        area->setFocus();
        QTRY_VERIFY(r.state->libraryFocused());
        // The first key selects "empty" and the second, with Shift, adds "x", which gives the two
        // selected clips.
        QTest::keyClick(area, Qt::Key_Down);
        QTest::keyClick(area, Qt::Key_Down, Qt::ShiftModifier);
        QTRY_VERIFY(!r.state->isStale());
        QCOMPARE(r.state->selection().ids.size(), 2);

        const int writes = r.rig.board.writes();
        QTest::keyClick(area, Qt::Key_Return);
        // Two clips are selected, but Return makes one write to the pasteboard for both.
        QCOMPARE(r.rig.board.writes(), writes + 1);
        QTest::keyClick(area, Qt::Key_Space);
        QVERIFY(r.rig.runtime->sheets().preview().has_value());
        // The focus has moved on to "x", yet the preview shows "empty", the first clip of the
        // selection.
        QCOMPARE(r.rig.runtime->sheets().preview()->id, r.id(QStringLiteral("empty")));
        r.rig.runtime->sheets().setPreview(std::nullopt);

        // The search field has the focus: the keys go on untouched.
        r.state->setSearchFocused(true);
        // A copy, so that it keeps the old focus for comparison. The keys are still sent straight
        // to the area; it is the state's search flag that must make the board pass them on.
        const ClipSelection before = r.state->selection();
        QTest::keyClick(area, Qt::Key_Down);
        QTest::keyClick(area, Qt::Key_Space);
        QCOMPARE(r.state->selection().focusedID, before.focusedID);
        QVERIFY(!r.rig.runtime->sheets().preview().has_value());
    }

    // "Edit columns" opens the editor for the collection; after a save the board shows the new
    // columns with the clips under their new name.
    void editColumnsRebuildsTheBoard()
    {
        BoardRig r;
        r.board->show();
        r.board->editButton()->click();
        BoardColumnEditor *editor = r.board->editor();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        // Renames the first column, A, through the identifier of its edit. The column added next
        // comes last and is called "New column".
        editor->setName(editor->edits().first().id, QStringLiteral("Inbox"));
        editor->add();
        editor->save();
        // Saving ends with the editor gone, and the board's pointer to it then reads null. The
        // local pointer must not be used after this.
        QTRY_VERIFY_WITH_TIMEOUT(!r.board->editor(), 10'000);
        QTRY_COMPARE(r.board->columns(),
                     (QStringList{QStringLiteral("Inbox"), QStringLiteral("B"), QStringLiteral("New column")}));
        // "a" has followed its column from "A" to "Inbox". "empty" and "x" show there too, as the
        // renamed column is still the first.
        QCOMPARE(r.titles(QStringLiteral("Inbox")),
                 (QStringList{QStringLiteral("empty"), QStringLiteral("x"), QStringLiteral("a")}));
        QCOMPARE(r.board->columnCount(QStringLiteral("Inbox"))->text(), QStringLiteral("3"));
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void screenshots()
    {
        QFETCH(QString, scheme);
        BoardRig r;
        // Column B has no clips of "Work" in the rig, so two are added to it, a long text and a
        // link, to give the pictures something in both columns.
        r.f.add(Entry(QStringLiteral("Call the printer people about the invoice"), ClipKind::text,
                      QStringLiteral("Mail"), false, false, QStringLiteral("Work"), QStringLiteral("B")));
        r.f.add(Entry(QStringLiteral("https://example.com/notes"), ClipKind::link, QStringLiteral("Browser"), false,
                      false, QStringLiteral("Work"), QStringLiteral("B")));
        QWidget host;
        ui::Appearance::apply(&host, scheme);
        host.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 16, 16, 16);
        // The host owns the board from here on (the window state outlives it).
        BoardView *board = r.board.release();
        // The host is declared after the rig and so destroyed before it. It deletes the board
        // while the window state and the store are still there.
        board->setParent(&host);
        layout->addWidget(board);
        host.resize(640, 520);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(!r.state->isStale());
        // Waits for the link's card to exist, so that the picture is not taken of a column still
        // being filled.
        QTRY_VERIFY(board->columnArea(QStringLiteral("B"))->itemWidget(r.id(QStringLiteral("https://example.com/notes"))));
        const QString path = screenshotFolder() + QStringLiteral("/board-") + scheme.toLower() + QStringLiteral(".png");
        QVERIFY(host.grab().save(path));
    }
};

// The test class is defined in a source file, so the moc output for its Q_OBJECT is included at
// the end, after the class is complete.
ONDREL_TEST(TestBoardView)
#include "TestBoardView.moc"
