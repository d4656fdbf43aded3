/*
 * Drives the library footer through its own buttons and labels and checks what they show and what
 * they do to the clip store. Each scenario builds a fresh FooterRig, so no clips, selection or
 * session carry over from one to the next. The usual path is to arrange the store and window
 * state, call settle() so the footer catches up, then look widgets up by object name and read or
 * click them. Where a scenario waits with QTRY_ macros instead of settling, the footer has to
 * follow the store through the event loop on its own.
 */
#include "TestRegistry.h"

#include "LibraryCommandsRig.h"
#include "library/LibraryFooter.h"
#include "store/MultiClip.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The commands' rig with the footer on top, shown at a window's width.
struct FooterRig : LibraryCommandsRig {
    // The sources are passed through to the base rig; the combine test hands in five of them so
    // that grouping by application has something to separate.
    explicit FooterRig(const QStringList &sources = {}) : LibraryCommandsRig(sources)
    {
        // The base rig is fully constructed by now, so the state, the runtime and the commands the
        // footer is built from already exist.
        footer = std::make_unique<LibraryFooter>(*state, rig.runtime->deps(), *commands);
        footer->resize(820, LibraryFooter::kHeight);
        // Showing the footer matters beyond the screenshots: isVisible() on a button is true only
        // while its ancestors are shown, and batchButtonsAreRounded checks it.
        footer->show();
    }

    // Lets the window derive its values and the footer follow them.
    void settle()
    {
        // The order counts: the state recomputes first, queued notifications are delivered next,
        // and sync() then reads values that are up to date. Clicking a button before this could
        // find it still disabled, and click() on a disabled button does nothing.
        state->refresh();
        QCoreApplication::processEvents();
        footer->sync();
        // Lays out what was shown or hidden.
        QCoreApplication::processEvents();
    }

    // Searches the footer's whole widget tree by object name. The result is null when no child has
    // both that name and type T, and callers that dereference it directly rely on the name being
    // right.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return footer->findChild<T *>(name);
    }
    bool shows(const QString &name) const
    {
        // A name that matches no widget also counts as not shown, so a negative check alone does
        // not prove that the widget exists.
        const QWidget *w = find(name);
        // isVisibleTo() asks about the widget relative to the footer, so the answer does not
        // depend on whether the footer's own window is on screen.
        return w && w->isVisibleTo(footer.get());
    }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }

    // The move menu as it opens: its items' texts, a separator as "--".
    QStringList moveMenu() const
    {
        QMenu *menu = button(QStringLiteral("move-selection"))->menu();
        // Emitting the signal by hand runs whatever is connected to the menu's opening without
        // popping it up, which would need real user input to close again.
        emit menu->aboutToShow();
        QStringList items;
        for (const QAction *action : menu->actions())
            items.append(action->isSeparator() ? QStringLiteral("--") : action->text());
        return items;
    }
    // Triggers the first item whose raw text equals the argument, so a name with an ampersand has
    // to be given doubled, as in "R&&D". It returns right after triggering because the action may
    // change the menu being walked.
    void chooseFromMoveMenu(const QString &text) const
    {
        QMenu *menu = button(QStringLiteral("move-selection"))->menu();
        emit menu->aboutToShow();
        for (QAction *action : menu->actions())
            if (action->text() == text)
                return action->trigger();
        // QFAIL returns from this helper only: the failure is recorded, but the calling test
        // carries on with its next statement.
        QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
    }

    // As a member of the derived rig it is destroyed before the base's members, so the footer is
    // gone before the state and commands it was built with.
    std::unique_ptr<LibraryFooter> footer;
};

// Writes the widget, light and dark, as <build>/screenshots/<name>-<scheme>.png.
bool writeScreenshots(QWidget *widget, const QString &name)
{
    // The path is taken from the executable's folder, not the working directory, so the images
    // land in the same place wherever the tests are started from.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    // No focus ring on whichever button took the focus of the test's window.
    if (QWidget *focused = widget->focusWidget())
        focused->clearFocus();
    // Dark comes last, so the widget is left in the dark scheme; a further call starts by applying
    // light again.
    for (const auto &[scheme, suffix] : {std::pair{ui::Scheme::light, "light"}, std::pair{ui::Scheme::dark, "dark"}}) {
        ui::Appearance::apply(widget, scheme);
        // The first image that cannot be saved ends the loop with false. A folder that could not
        // be created shows up here too, since the result of mkpath() is not looked at.
        if (!widget->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix))))
            return false;
    }
    return true;
}

} // namespace

// QtTest runs the private slots as test functions; a slot whose name ends in _data fills the rows
// for the slot of the same name without that ending.
class TestLibraryFooter : public QObject {
    Q_OBJECT
private slots:
    // The rows fix which line wins: a running session comes before a message, a message before the
    // selection count, and the idle text appears when there is none of these.
    void statusLine_data()
    {
        QTest::addColumn<bool>("session");
        // Filled slots by clip letter, and slots still waiting for their clip.
        QTest::addColumn<QString>("collected");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("status");
        // Compared only in rows with a session, because the finish button is not shown otherwise.
        QTest::addColumn<bool>("finishEnabled");
        // True only where the message is the line on show; a message hidden behind a session
        // offers no dismiss button.
        QTest::addColumn<bool>("dismiss");

        QTest::newRow("nothing going on") << false << "" << 0 << "" << "" << "Ready when you are" << false << false;
        QTest::newRow("a selection") << false << "" << 0 << "" << "BCD" << "3 selected" << false << false;
        QTest::newRow("a message over the selection") << false << "" << 0 << "Copied" << "B" << "Copied" << false
                                                      << true;
        // Finishing needs at least two different clips and no slot still waiting, which this row
        // and the next two pin down from each side.
        QTest::newRow("one collected clip cannot be finished")
            << true << "A" << 0 << "" << "" << "Multi-Clip · 1/20" << false << false;
        // The waiting slot is counted apart: A and B give 2/20, and the third, unfilled slot adds
        // "1 processing" and keeps finishing disabled.
        QTest::newRow("two collected, one processing")
            << true << "AB" << 1 << "" << "" << "Multi-Clip · 2/20 · 1 processing" << false << false;
        QTest::newRow("two collected") << true << "AB" << 0 << "" << "" << "Multi-Clip · 2/20" << true << false;
        // Two slots are filled with the same clip, yet the count is of distinct clips, so it reads
        // 1/20 and finishing stays disabled.
        QTest::newRow("one clip twice counts once") << true << "AA" << 0 << "" << "" << "Multi-Clip · 1/20" << false
                                                    << false;
        QTest::newRow("the session hides a message and the selection")
            << true << "ABC" << 0 << "Copied" << "B" << "Multi-Clip · 3/20" << true << false;
    }

    void statusLine()
    {
        QFETCH(bool, session);
        QFETCH(QString, collected);
        QFETCH(int, pending);
        QFETCH(QString, toast);
        QFETCH(QString, selected);
        QFETCH(QString, status);
        QFETCH(bool, finishEnabled);
        QFETCH(bool, dismiss);

        FooterRig r;
        ClipStore &store = *r.rig.store;
        if (session) {
            // Each letter reserves a slot and fills it at once, while the pending ones are
            // reserved and never completed. "AB" with 1 pending therefore makes three reservations
            // and two completions.
            store.multiClip().begin();
            for (const QChar c : collected)
                store.multiClip().complete(store.multiClip().reserve(), r.id(c));
            for (int i = 0; i < pending; ++i)
                store.multiClip().reserve();
        }
        store.setToast(toast);
        // The rig takes a selection as three parts split by '|': the selected letters, then two
        // single letters, here both the first one. "BCD" becomes "BCD|B|B", and no selection
        // becomes "||".
        r.select(selected + u'|' + selected.left(1) + u'|' + selected.left(1));
        r.settle();

        QCOMPARE(r.footer->statusText(), status);
        QCOMPARE(r.shows(QStringLiteral("finish-multi-clip")), session);
        QCOMPARE(r.shows(QStringLiteral("cancel-multi-clip")), session);
        if (session)
            QCOMPARE(r.button(QStringLiteral("finish-multi-clip"))->isEnabled(), finishEnabled);
        QCOMPARE(r.shows(QStringLiteral("dismiss-message")), dismiss);
        // Looked up without regard to visibility, so the accessible name is checked in rows where
        // the button is hidden as well.
        QCOMPARE(r.find(QStringLiteral("dismiss-message"))->accessibleName(), QStringLiteral("Dismiss message"));
    }

    // The line follows the store by itself: the session's end brings its message, dismissing
    // the message brings the selection line.
    void statusLineFollowsTheStore()
    {
        // settle() is deliberately absent from this scenario: calling it would sync the footer by
        // hand and hide a missing connection to the store.
        FooterRig r;
        ClipStore &store = *r.rig.store;
        store.multiClip().begin();
        QTRY_COMPARE(r.footer->statusText(), QStringLiteral("Multi-Clip · 0/20"));
        store.setToast(QStringLiteral("Clip saved"));
        // The expected text is already on show, so QTRY_COMPARE would pass at once. Running the
        // events first gives the new message its chance to replace the session line wrongly.
        QCoreApplication::processEvents();
        QCOMPARE(r.footer->statusText(), QStringLiteral("Multi-Clip · 0/20"));

        // Cancelling ends the session within the click, but the label follows later, hence the
        // plain check and then the waiting one. The cancel message also takes the place of the
        // earlier "Clip saved".
        r.button(QStringLiteral("cancel-multi-clip"))->click();
        QVERIFY(!store.multiClip().running());
        QTRY_COMPARE(r.footer->statusText(), QStringLiteral("Multi-Clip cancelled · original clips kept"));

        r.find<QToolButton>(QStringLiteral("dismiss-message"))->click();
        QCOMPARE(store.toast(), QString());
        // Nothing is selected in this rig, so with the message gone the line falls back to the
        // idle text.
        QTRY_COMPARE(r.footer->statusText(), QStringLiteral("Ready when you are"));
        QVERIFY(!r.shows(QStringLiteral("dismiss-message")));
    }

    void finishCombinesTheSession()
    {
        FooterRig r;
        ClipStore &store = *r.rig.store;
        store.multiClip().begin();
        // C is collected before A so that the result can show that the parts keep the order of
        // collecting, not that of the alphabet.
        store.multiClip().complete(store.multiClip().reserve(), r.id(u'C'));
        store.multiClip().complete(store.multiClip().reserve(), r.id(u'A'));
        // Two distinct clips and no waiting slot allow finishing; settling brings that to the
        // button before it is clicked.
        r.settle();
        r.button(QStringLiteral("finish-multi-clip"))->click();
        QTRY_VERIFY(!store.multiClip().running());
        QCOMPARE(store.clips().first().text, QStringLiteral("Charlie\n\nAlpha"));
        QTRY_VERIFY(!r.shows(QStringLiteral("finish-multi-clip")));
    }

    // The copy label carries a number from two clips up, combining also needs two, and the arrows
    // depend on the manual order alone, not on how many clips are selected.
    void selectionBar_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("combine");
        QTest::addColumn<bool>("arrows");

        QTest::newRow("one clip") << "B" << "Newest" << "Copy" << false << false;
        QTest::newRow("three clips") << "BCE" << "Newest" << "Copy 3" << true << false;
        QTest::newRow("manual order offers the arrows") << "B" << "Manual" << "Copy" << false << true;
        QTest::newRow("two clips in manual order") << "AB" << "Manual" << "Copy 2" << true << true;
        QTest::newRow("no arrows under another order") << "AB" << "Most used" << "Copy 2" << true << false;
    }

    void selectionBar()
    {
        QFETCH(QString, selected);
        QFETCH(QString, sorting);
        QFETCH(QString, copy);
        QFETCH(bool, combine);
        QFETCH(bool, arrows);

        FooterRig r;
        r.settle();
        // With nothing selected the hint fills the place of the batch buttons; further down, the
        // same check is reversed once clips are selected.
        QVERIFY(r.shows(QStringLiteral("keyboard-hint")));
        // "Ctrl N" writes a new clip in the editor: the hint offers it only while there is one.
        r.rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, false);
        r.settle();
        QCOMPARE(r.find<QLabel>(QStringLiteral("keyboard-hint"))->text(), QStringLiteral("Ctrl F  Search"));
        r.rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, true);
        r.settle();
        QCOMPARE(r.find<QLabel>(QStringLiteral("keyboard-hint"))->text(), QStringLiteral("Ctrl F  Search   ·   Ctrl N  New clip"));
        QVERIFY(!r.shows(QStringLiteral("copy-selection")));

        // The captured sorting name is written to the store's preferences, and the settle() below
        // carries it to the footer, where it decides whether the arrows appear.
        r.rig.store->updatePreferences([&](Preferences &p) { p.sorting = sorting; });
        r.select(selected + u'|' + selected.left(1) + u'|' + selected.left(1));
        r.settle();
        QVERIFY(!r.shows(QStringLiteral("keyboard-hint")));
        QCOMPARE(r.button(QStringLiteral("copy-selection"))->text(), copy);
        // Moving and deleting are offered for a selection of any size in the table, so they have
        // no column of their own.
        QVERIFY(r.shows(QStringLiteral("move-selection")));
        QCOMPARE(r.shows(QStringLiteral("combine-selection")), combine);
        QCOMPARE(r.shows(QStringLiteral("move-selected-earlier")), arrows);
        QCOMPARE(r.shows(QStringLiteral("move-selected-later")), arrows);
        QVERIFY(r.shows(QStringLiteral("delete-selection")));
        QCOMPARE(r.find(QStringLiteral("delete-selection"))->accessibleName(), QStringLiteral("Delete selected clips"));
        QCOMPARE(r.find(QStringLiteral("delete-selection"))->toolTip(), QStringLiteral("Delete selected"));
    }

    void copyButtonCopiesInDisplayOrder()
    {
        FooterRig r;
        // E is named first here, but the copied text holds B before E: the order comes from the
        // list on display and not from how the selection was written.
        r.select(QStringLiteral("EB|E|E"));
        r.settle();
        r.button(QStringLiteral("copy-selection"))->click();
        QCOMPARE(LibraryCommandsRig::lettersIn(r.clipboardText()), QStringLiteral("BE"));
    }

    void moveMenu_data()
    {
        QTest::addColumn<QString>("viewMode");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("items");

        // The ampersand is doubled in the expected texts because a single one in a QAction's text
        // marks a mnemonic and would not be displayed.
        QTest::newRow("grid: no columns") << "Grid" << "All clips" << QStringList{"All clips", "Work", "R&&D"};
        QTest::newRow("board outside a collection: the default columns")
            << "Board" << "All clips" << QStringList{"All clips", "Work", "R&&D", "--", "Saved", "In progress", "Done"};
        QTest::newRow("board of a collection: its columns")
            << "Board" << "@Work" << QStringList{"All clips", "Work", "R&&D", "--", "Inbox", "Q&&A"};
    }

    void moveMenu()
    {
        QFETCH(QString, viewMode);
        QFETCH(QString, destination);
        QFETCH(QStringList, items);

        FooterRig r;
        // Only Work is given columns of its own, so the rows can tell a collection's columns from
        // the default ones.
        const QUuid work = r.f.collection(QStringLiteral("Work"));
        r.f.collection(QStringLiteral("R&D"));
        r.rig.store->updateCollections([&](QList<ClipCollection> &collections) {
            for (ClipCollection &c : collections)
                if (c.id == work)
                    c.columns = {QStringLiteral("Inbox"), QStringLiteral("Q&A")};
        });
        // B is put into Work so that the selected clip belongs to the collection opened in the
        // last row. In the "All clips" rows it is in Work too and the default columns are still
        // expected, so the columns follow the open destination, not the clip.
        r.rig.store->move(r.ids(QStringLiteral("AB")), work, std::nullopt);
        r.state->setDestination(r.f.destination(destination));
        r.state->setViewMode(viewMode);
        r.select(QStringLiteral("B|B|B"));
        r.settle();
        QCOMPARE(r.moveMenu(), items);
    }

    void moveMenuActs()
    {
        FooterRig r;
        const QUuid work = r.f.collection(QStringLiteral("Work"));
        // This gives the selection a mixed start: B is in Work and C in no collection. A is in
        // Work but stays unselected, to show at the end that it was left alone.
        r.rig.store->move(r.ids(QStringLiteral("AB")), work, std::nullopt);
        r.state->setViewMode(LibraryWindowState::kBoard);
        r.select(QStringLiteral("BC|C|B"));
        r.settle();

        // A board column outside a collection: only the column changes.
        r.chooseFromMoveMenu(QStringLiteral("In progress"));
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->column, QStringLiteral("In progress"));
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->collectionID, std::optional<QUuid>(work));
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->column, QStringLiteral("In progress"));
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->collectionID, std::nullopt);

        // The selection survives the previous move, so the same two clips are acted on again
        // without selecting them anew.
        r.chooseFromMoveMenu(QStringLiteral("Work"));
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->collectionID, std::optional<QUuid>(work));

        r.chooseFromMoveMenu(QStringLiteral("All clips"));
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->collectionID, std::nullopt);
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->collectionID, std::nullopt);
        // Leaving the collection also resets the column: B was in "In progress" and is back in the
        // default "Saved".
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->column, QStringLiteral("Saved"));
        QCOMPARE(r.rig.store->clip(r.id(u'A'))->collectionID, std::optional<QUuid>(work));
    }

    // Combine saves the parts in display order (grouped by application here), then the
    // selection is empty and the footer says so.
    void combineFollowsDisplayOrder()
    {
        // The sources go to the clips in letter order: A, C and E come from Editor, B and D from
        // Browser.
        FooterRig r({QStringLiteral("Editor"), QStringLiteral("Browser"), QStringLiteral("Editor"),
                     QStringLiteral("Browser"), QStringLiteral("Editor")});
        r.state->setGrouping(QStringLiteral("Source app"));
        r.select(QStringLiteral("ABE|A|A"));
        r.settle();
        // Taken before the click, because combining empties the selection and the order could not
        // be read afterwards.
        const QString display = r.letters(r.state->selection().ordered(r.state->visibleIDs()));
        // Guards the scenario itself: if the display order were plain ABE, the comparison below
        // could not tell it from the order of the letters.
        QVERIFY(display != QStringLiteral("ABE")); // grouping puts Bravo apart from the others
        r.button(QStringLiteral("combine-selection"))->click();

        const Clip &combined = r.rig.store->clips().first();
        QCOMPARE(combined.kind, ClipKind::combined);
        QCOMPARE(LibraryCommandsRig::lettersIn(combined.text), display);
        QVERIFY(combined.text.contains(QStringLiteral("\n\n")));
        QVERIFY(r.state->selection() == ClipSelection());
        r.settle();
        QVERIFY(r.shows(QStringLiteral("keyboard-hint")));
        QVERIFY(!r.shows(QStringLiteral("combine-selection")));
    }

    // The selected clips move as one block past a single neighbour per click. From ABCDE, CD
    // passes B to give ACDBE, then A to give CDABE, and one step later returns to ACDBE.
    void earlierAndLaterShiftTheSelection()
    {
        FooterRig r;
        r.setManualOrder(QStringLiteral("ABCDE"));
        r.select(QStringLiteral("CD|D|C"));
        r.settle();
        r.find<QAbstractButton>(QStringLiteral("move-selected-earlier"))->click();
        QCOMPARE(r.manualOrder(), QStringLiteral("ACDBE"));
        // The selection stays, so the same clips move again.
        r.find<QAbstractButton>(QStringLiteral("move-selected-earlier"))->click();
        QCOMPARE(r.manualOrder(), QStringLiteral("CDABE"));
        r.find<QAbstractButton>(QStringLiteral("move-selected-later"))->click();
        QCOMPARE(r.manualOrder(), QStringLiteral("ACDBE"));
    }

    void deleteAndUndo()
    {
        FooterRig r;
        r.select(QStringLiteral("BD|D|B"));
        r.settle();
        QVERIFY(!r.shows(QStringLiteral("undo-delete")));
        // The button only files a request in the window state; the store still holds five clips
        // until something acts on it.
        r.find<QAbstractButton>(QStringLiteral("delete-selection"))->click();
        QCOMPARE(r.state->deletion()->title, QStringLiteral("Delete 2 clips?"));
        QCOMPARE(r.rig.store->clips().size(), qsizetype(5));

        // The window's confirmation deletes.
        r.rig.store->remove(r.state->deletion()->ids);
        // Clears the request once it has been carried out, as the test is standing in for the
        // window's confirmation here.
        r.state->setDeletion(std::nullopt);
        QTRY_VERIFY(r.shows(QStringLiteral("undo-delete")));
        // The idle text, rather than "2 selected", shows that the deleted clips no longer count as
        // selected and that deleting leaves no message of its own.
        QTRY_COMPARE(r.footer->statusText(), QStringLiteral("Ready when you are"));

        r.button(QStringLiteral("undo-delete"))->click();
        QCOMPARE(r.rig.store->clips().size(), qsizetype(5));
        QTRY_VERIFY(!r.shows(QStringLiteral("undo-delete")));
        QTRY_COMPARE(r.footer->statusText(), QStringLiteral("Deletion undone"));
    }

    // The batch buttons are drawn as the window's other buttons are: a rounded surface as tall
    // as the footer's symbol buttons, on the footer's ground, in either scheme.
    void batchButtonsAreRounded_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(ui::Scheme::light);
        QTest::newRow("dark") << int(ui::Scheme::dark);
    }
    void batchButtonsAreRounded()
    {
        QFETCH(int, scheme);
        FooterRig r;
        r.select(QStringLiteral("BCD|D|B"));
        // Deleting the unselected E brings up the undo button while B, C and D stay selected, so
        // the four buttons checked below are on show together.
        r.rig.store->remove(r.ids(QStringLiteral("E")));
        r.settle();
        ui::Appearance::apply(r.footer.get(), ui::Scheme(scheme));
        if (QWidget *focused = r.footer->focusWidget())
            focused->clearFocus();
        // Widget coordinates are used directly as pixel positions in this image, which holds at a
        // device pixel ratio of 1.
        const QImage image = r.footer->grab().toImage();
        const QColor ground = ui::Theme::canvas(ui::Scheme(scheme));
        const QColor surface = ui::Theme::surface(ui::Scheme(scheme));
        QCOMPARE(image.pixelColor(2, 2), ground);
        // The delete button is a symbol button and serves as the yardstick for the height of the
        // text buttons.
        const int height = r.find(QStringLiteral("delete-selection"))->height();
        for (const char *name : {"copy-selection", "move-selection", "combine-selection", "undo-delete"}) {
            const QPushButton *button = r.button(QString::fromLatin1(name));
            QVERIFY2(button->isVisible(), name);
            // geometry() is relative to the button's parent, so it matches the footer's image as
            // long as the buttons sit directly in the footer.
            const QRect box = button->geometry();
            QCOMPARE(box.height(), height);
            QVERIFY2(image.pixelColor(box.left() + 3, box.center().y()) == surface, name);
            // The corners are cut round: the ground shows there.
            for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                QVERIFY2(image.pixelColor(corner) == ground, name);
        }
    }

    // One rig is taken through four states in turn, each building on the one before. The checks
    // are that the images can be written, not that they look a certain way.
    void screenshots()
    {
        FooterRig r;
        r.f.collection(QStringLiteral("Work"));
        QVERIFY(writeScreenshots(r.footer.get(), QStringLiteral("footer-ready")));

        // Manual order brings the arrows into the picture and deleting E brings the undo button,
        // so this image shows the fullest selection bar.
        r.rig.store->updatePreferences([](Preferences &p) { p.sorting = QStringLiteral("Manual"); });
        r.select(QStringLiteral("BCD|D|B"));
        r.rig.store->remove(r.ids(QStringLiteral("E")));
        r.settle();
        QVERIFY(r.shows(QStringLiteral("undo-delete")));
        QVERIFY(writeScreenshots(r.footer.get(), QStringLiteral("footer-selection")));

        r.rig.store->setToast(QStringLiteral("Copied 3 clips"));
        r.select(QStringLiteral("B|B|B"));
        r.settle();
        QVERIFY(writeScreenshots(r.footer.get(), QStringLiteral("footer-toast")));

        // Two filled slots and one left waiting give the longest session line, "Multi-Clip · 2/20
        // · 1 processing". The earlier message is still set but is hidden by the session.
        r.rig.store->multiClip().begin();
        r.rig.store->multiClip().complete(r.rig.store->multiClip().reserve(), r.id(u'A'));
        r.rig.store->multiClip().complete(r.rig.store->multiClip().reserve(), r.id(u'B'));
        r.rig.store->multiClip().reserve();
        r.select(QStringLiteral("||"));
        r.settle();
        QVERIFY(writeScreenshots(r.footer.get(), QStringLiteral("footer-multi-clip")));
    }
};

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included at
// the end, after the full class definition.
ONDREL_TEST(TestLibraryFooter)
#include "TestLibraryFooter.moc"
