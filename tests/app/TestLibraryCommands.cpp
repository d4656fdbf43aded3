/*
 * Checks what library commands do to a set of five clips, named by the letters A to E, when they
 * arrive as key events or as direct calls. Each test builds its own LibraryCommandsRig, puts the
 * selection into a known state, runs a command, and reads the result back from the window state,
 * the store, the clipboard or the sheets. Selections are written as text in three parts, the
 * selected letters, the focused clip and the anchor, so "CD|D|C" is Charlie and Delta selected
 * with the focus on Delta and the anchor on Charlie. Spies and counters are attached after the
 * setup, so that they count only what the command itself causes.
 */
#include "TestRegistry.h"

#include "LibraryCommandsRig.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Hands a key straight to the command handler, with no widget or event delivery between them. The
// result tells whether the key was used; false means that it should travel on to someone else.
bool press(LibraryCommands &commands, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
{
    // The event carries no text, so the handler has to recognise the key by its code and modifiers
    // alone. The last argument marks it as the auto-repeat of a held key.
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
    return commands.handleKey(event);
}

// What covers the clip area, or takes the keys from it.
void cover(LibraryCommandsRig &r, const QString &what)
{
    // Alpha fills the sheets whichever clips the row selects. An unknown name ends in the
    // comparison with "active" below, which fails the test; a failing QCOMPARE by default returns
    // only from this helper, so the calling test still runs on.
    const Clip alpha = *r.rig.store->clip(r.id(u'A'));
    if (what == QLatin1String("unfocused"))
        r.state->setLibraryFocused(false);
    else if (what == QLatin1String("search"))
        r.state->setSearchFocused(true);
    else if (what == QLatin1String("editor"))
        r.rig.runtime->sheets().setEditor(alpha);
    else if (what == QLatin1String("preview"))
        r.rig.runtime->sheets().setPreview(alpha);
    else if (what == QLatin1String("settings"))
        r.rig.runtime->sheets().setSettings(true);
    else if (what == QLatin1String("onboarding"))
        r.rig.runtime->sheets().setShowingOnboarding(true);
    else if (what == QLatin1String("confirming"))
        r.state->setDeletion(LibraryDeletion{{alpha.id}, QStringLiteral("pending"), QString()});
    else
        QCOMPARE(what, QStringLiteral("active"));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. No state passes from one test to the next, so they can run alone or in
// any order.
class TestLibraryCommands : public QObject {
    Q_OBJECT
private slots:
    // Each row is one key press in one situation. A streamed value must have the type of its
    // column, which is why the key codes are converted to int; plain string literals become
    // QString.
    void keys_data()
    {
        QTest::addColumn<QString>("covered");
        QTest::addColumn<int>("key");
        // Kept as a plain int, and turned back into keyboard modifiers in keys().
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        // An empty part means none, so "||" is no selection, no focus and no anchor. The letters
        // may be given in any order: "DB|B|D" is reported back as "BD|B|D".
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("after");
        // In this column and the next two, empty means that no confirmation, copy or preview was
        // caused by the key, not that one appeared with empty contents.
        QTest::addColumn<QString>("deletion");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("previewed");

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const QString active = QStringLiteral("active");
        // Deletion
        QTest::newRow("backspace asks to delete three") << active << int(Qt::Key_Backspace) << none << false
                                                        << "BCD|D|B" << true << "BCD|D|B" << "Delete 3 clips?" << "" << "";
        QTest::newRow("delete asks too, one clip") << active << int(Qt::Key_Delete) << none << false << "B|B|B" << true
                                                   << "B|B|B" << "Delete 1 clip?" << "" << "";
        // The deletion keys are recognised by key alone, so Ctrl changes nothing here.
        QTest::newRow("backspace whatever the modifiers") << active << int(Qt::Key_Backspace) << ctrl << false
                                                          << "B|B|B" << true << "B|B|B" << "Delete 1 clip?" << "" << "";
        // With nothing to act on the key is not used up: handled is false and no confirmation
        // appears.
        QTest::newRow("backspace with nothing selected") << active << int(Qt::Key_Backspace) << none << false << "||"
                                                         << false << "||" << "" << "" << "";
        // Both conditions hold at once, a confirmation already open and a repeated key. The
        // pending deletion set up by cover() is not reported, because the spy in keys() starts
        // after it.
        QTest::newRow("delete held while confirming") << "confirming" << int(Qt::Key_Delete) << none << true
                                                      << "B|B|B" << false << "B|B|B" << "" << "" << "";
        QTest::newRow("backspace in the search field") << "search" << int(Qt::Key_Backspace) << none << false
                                                       << "B|B|B" << false << "B|B|B" << "" << "" << "";
        QTest::newRow("delete without the clip area's focus") << "unfocused" << int(Qt::Key_Delete) << none << false
                                                              << "B|B|B" << false << "B|B|B" << "" << "" << "";
        // Preview
        QTest::newRow("space previews the first in display order") << active << int(Qt::Key_Space) << none << false
                                                                   << "BD|D|D" << true << "BD|D|D" << "" << "" << "B";
        // Space needs a selection just as deletion does; without one it is left unhandled.
        QTest::newRow("space with nothing selected") << active << int(Qt::Key_Space) << none << false << "||" << false
                                                     << "||" << "" << "" << "";
        QTest::newRow("space under the editor") << "editor" << int(Qt::Key_Space) << none << false << "B|B|B"
                                                << false << "B|B|B" << "" << "" << "";
        QTest::newRow("space in the search field") << "search" << int(Qt::Key_Space) << none << false << "B|B|B"
                                                   << false << "B|B|B" << "" << "" << "";
        // Copy
        QTest::newRow("return copies one clip") << active << int(Qt::Key_Return) << none << false << "C|C|C" << true
                                                << "C|C|C" << "" << "C" << "";
        // Clips are copied in the order shown, not the order selected: Delta was named first, yet
        // Alpha leads on the clipboard.
        QTest::newRow("enter copies several in display order") << active << int(Qt::Key_Enter) << none << false
                                                               << "DA|A|A" << true << "AD|A|A" << "" << "AD" << "";
        QTest::newRow("return with nothing selected") << active << int(Qt::Key_Return) << none << false << "||"
                                                      << false << "||" << "" << "" << "";
        QTest::newRow("return under the settings") << "settings" << int(Qt::Key_Return) << none << false << "C|C|C"
                                                   << false << "C|C|C" << "" << "" << "";
        QTest::newRow("ctrl+c copies in display order") << active << int(Qt::Key_C) << ctrl << false << "DB|B|D"
                                                        << true << "BD|B|D" << "" << "BD" << "";
        QTest::newRow("ctrl+c with nothing selected") << active << int(Qt::Key_C) << ctrl << false << "||" << false
                                                      << "||" << "" << "" << "";
        QTest::newRow("ctrl+c under the preview") << "preview" << int(Qt::Key_C) << ctrl << false << "B|B|B" << false
                                                  << "B|B|B" << "" << "" << "";
        // A held Ctrl+C must not write the clipboard again and again, so the repeat is refused
        // although the same press without repeat would copy.
        QTest::newRow("ctrl+c held") << active << int(Qt::Key_C) << ctrl << true << "B|B|B" << false << "B|B|B" << ""
                                     << "" << "";
        QTest::newRow("c alone") << active << int(Qt::Key_C) << none << false << "B|B|B" << false << "B|B|B" << ""
                                 << "" << "";
        // Select all
        QTest::newRow("ctrl+a selects every clip on show") << active << int(Qt::Key_A) << ctrl << false << "B|B|B"
                                                           << true << "ABCDE|E|A" << "" << "" << "";
        // Starting from nothing shows where select-all puts the other two parts: the focus on the
        // last clip, Echo, and the anchor on the first, Alpha.
        QTest::newRow("ctrl+shift+a too") << active << int(Qt::Key_A) << (ctrl | shift) << false << "||" << true
                                          << "ABCDE|E|A" << "" << "" << "";
        QTest::newRow("ctrl+a held") << active << int(Qt::Key_A) << ctrl << true << "B|B|B" << false << "B|B|B" << ""
                                     << "" << "";
        QTest::newRow("ctrl+a under the first-run card") << "onboarding" << int(Qt::Key_A) << ctrl << false << "B|B|B"
                                                         << false << "B|B|B" << "" << "" << "";
        QTest::newRow("ctrl+a in the search field") << "search" << int(Qt::Key_A) << ctrl << false << "B|B|B"
                                                    << false << "B|B|B" << "" << "" << "";
        // Undo with nothing to undo travels on.
        QTest::newRow("ctrl+z with nothing to undo") << active << int(Qt::Key_Z) << ctrl << false << "B|B|B" << false
                                                     << "B|B|B" << "" << "" << "";
        // Arrows
        QTest::newRow("down") << active << int(Qt::Key_Down) << none << false << "B|B|B" << true << "C|C|C" << ""
                              << "" << "";
        QTest::newRow("right goes on like down") << active << int(Qt::Key_Right) << none << false << "B|B|B" << true
                                                 << "C|C|C" << "" << "" << "";
        QTest::newRow("up") << active << int(Qt::Key_Up) << none << false << "C|C|C" << true << "B|B|B" << "" << ""
                            << "";
        QTest::newRow("left goes back like up") << active << int(Qt::Key_Left) << none << false << "C|C|C" << true
                                                << "B|B|B" << "" << "" << "";
        // Echo has nothing after it, so the focus stays, but an arrow without Shift still reduces
        // the selection to the focused clip: "DE|E|D" becomes "E|E|E". The key counts as handled
        // even though the focus did not move.
        QTest::newRow("down on the last collapses to it") << active << int(Qt::Key_Down) << none << false << "DE|E|D"
                                                          << true << "E|E|E" << "" << "" << "";
        QTest::newRow("up on the first collapses to it") << active << int(Qt::Key_Up) << none << false << "AB|A|B"
                                                         << true << "A|A|A" << "" << "" << "";
        QTest::newRow("down with no focus takes the first") << active << int(Qt::Key_Down) << none << false << "||"
                                                            << true << "A|A|A" << "" << "" << "";
        // Up does not wrap to the end of the list; with no focus to start from, both directions
        // take Alpha.
        QTest::newRow("up with no focus takes the first") << active << int(Qt::Key_Up) << none << false << "||"
                                                          << true << "A|A|A" << "" << "" << "";
        // The focus steps from Charlie to Delta while the anchor stays, and the selection becomes
        // everything between the two.
        QTest::newRow("shift+down extends from the anchor") << active << int(Qt::Key_Down) << shift << false
                                                            << "C|C|C" << true << "CD|D|C" << "" << "" << "";
        // The range is built anew from anchor to focus, not added to. The focus goes from Charlie
        // to Bravo, so the range is Bravo to Charlie and Delta drops out.
        QTest::newRow("shift+up across the anchor") << active << int(Qt::Key_Up) << shift << false << "CD|C|C"
                                                    << true << "BC|B|C" << "" << "" << "";
        // With no anchor there is no range to extend, so Shift+Down acts like a plain Down and
        // leaves the anchor on the clip it reached.
        QTest::newRow("shift+down without an anchor moves and anchors") << active << int(Qt::Key_Down) << shift
                                                                        << false << "B|B|" << true << "C|C|C" << ""
                                                                        << "" << "";
        QTest::newRow("ctrl does not change an arrow") << active << int(Qt::Key_Down) << ctrl << false << "B|B|B"
                                                       << true << "C|C|C" << "" << "" << "";
        // Repeats are refused, so holding an arrow does not run through the list.
        QTest::newRow("held arrow moves once") << active << int(Qt::Key_Down) << none << true << "B|B|B" << false
                                               << "B|B|B" << "" << "" << "";
        QTest::newRow("arrow in the search field") << "search" << int(Qt::Key_Down) << none << false << "B|B|B"
                                                   << false << "B|B|B" << "" << "" << "";
        QTest::newRow("arrow under a confirmation") << "confirming" << int(Qt::Key_Up) << none << false << "B|B|B"
                                                    << false << "B|B|B" << "" << "" << "";
        QTest::newRow("a key the library does not use") << active << int(Qt::Key_X) << ctrl << false << "B|B|B"
                                                        << false << "B|B|B" << "" << "" << "";
    }

    void keys()
    {
        QFETCH(QString, covered);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(QString, before);
        QFETCH(bool, handled);
        QFETCH(QString, after);
        QFETCH(QString, deletion);
        QFETCH(QString, copied);
        QFETCH(QString, previewed);

        LibraryCommandsRig r;
        r.select(before);
        // This has to come before the spies: the "confirming" and "preview" states set a deletion
        // or a preview themselves, which would otherwise be taken for the work of the key.
        cover(r, covered);
        QSignalSpy deletions(r.state.get(), &LibraryWindowState::deletionChanged);
        QSignalSpy previews(&r.rig.runtime->sheets(), &SheetRouter::previewChanged);
        // The clipboard may hold something already, so a copy is recognised by a rise in the
        // number of writes and not by the contents.
        const int writes = r.rig.board.writes();

        QCOMPARE(press(*r.commands, key, Qt::KeyboardModifiers(modifiers), repeat), handled);

        // Derives the window's list again before the selection is read, so that what is compared
        // is the selection as it stands after a refresh.
        r.state->refresh();
        QCOMPARE(r.selection(), after);
        // The title is read only when the key changed the deletion. In the "confirming" row one
        // with the title "pending" is set, and the result still has to be empty.
        QCOMPARE(deletions.isEmpty() ? QString() : r.state->deletion()->title, deletion);
        if (!deletion.isEmpty()) {
            QCOMPARE(r.state->deletion()->message, QStringLiteral("You can undo this in the library."));
            // The selected clips are all on show in these rows, so the confirmation covers the
            // whole selection; keysFollowTheListOnShow() has the case where some are hidden.
            QCOMPARE(r.state->deletion()->ids, r.state->selection().ids);
        }
        // The letters are taken from the clipboard text in the order they stand there, so this
        // checks the order of the copied clips as well as which they are.
        QCOMPARE(r.rig.board.writes() > writes ? LibraryCommandsRig::lettersIn(r.clipboardText()) : QString(), copied);
        QCOMPARE(previews.isEmpty() ? QString() : LibraryCommandsRig::letter(r.rig.runtime->sheets().preview()->title),
                 previewed);
        // Nothing is deleted before the confirmation.
        QCOMPARE(r.rig.store->clips().size(), qsizetype(5));
    }

    // A click on the third clip, Shift-Down, then Shift-Up twice: the anchor stays on the third.
    void shiftArrowsPivotOnTheAnchor()
    {
        LibraryCommandsRig r;
        r.select(QStringLiteral("C|C|C"));
        // The focus goes from Charlie to Delta, back to Charlie and on to Bravo. With the anchor
        // fixed, the ranges are CD, then C alone, then BC.
        QVERIFY(press(*r.commands, Qt::Key_Down, Qt::ShiftModifier));
        QCOMPARE(r.selection(), QStringLiteral("CD|D|C"));
        QVERIFY(press(*r.commands, Qt::Key_Up, Qt::ShiftModifier));
        QVERIFY(press(*r.commands, Qt::Key_Up, Qt::ShiftModifier));
        QCOMPARE(r.selection(), QStringLiteral("BC|B|C"));
        // Ctrl+A puts the focus on the last clip on show; an arrow goes on from there.
        QVERIFY(press(*r.commands, Qt::Key_A, Qt::ControlModifier));
        // The focus was on Echo, so Up lands on Delta and replaces the full selection with that
        // one clip.
        QVERIFY(press(*r.commands, Qt::Key_Up));
        QCOMPARE(r.selection(), QStringLiteral("D|D|D"));
    }

    // The keys work on the list as it is now, even before the window has derived it again.
    void keysFollowTheListOnShow()
    {
        LibraryCommandsRig r;
        r.select(QStringLiteral("B|B|B"));
        // Only Charlie and Echo have "ch"; the focused Bravo is no longer on show.
        r.state->setQuery(QStringLiteral("ch"));
        // No refresh comes between the new query and this key, which is the point of the test.
        // Bravo has the focus but is hidden, so Down acts as if there were no focus and takes the
        // first clip on show, Charlie.
        QVERIFY(press(*r.commands, Qt::Key_Down));
        QCOMPARE(r.selection(), QStringLiteral("C|C|C"));
        // Delta lies between Charlie and Echo in the library but is hidden, so the step passes
        // over it.
        QVERIFY(press(*r.commands, Qt::Key_Down));
        QCOMPARE(r.selection(), QStringLiteral("E|E|E"));

        // Delete asks only for the selected clips still on show.
        r.state->setQuery(QString());
        // Both clips are selected while everything is on show; the query set afterwards then hides
        // Delta, so only Charlie may reach the confirmation.
        r.select(QStringLiteral("CD|D|C"));
        r.state->setQuery(QStringLiteral("ch"));
        QVERIFY(press(*r.commands, Qt::Key_Delete));
        QCOMPARE(r.state->deletion()->ids, r.ids(QStringLiteral("C")));
        QCOMPARE(r.state->deletion()->title, QStringLiteral("Delete 1 clip?"));
        // An open confirmation keeps keys from the library, so it has to be closed before the next
        // presses can show anything about the list.
        r.state->setDeletion(std::nullopt);

        r.state->setQuery(QStringLiteral("nothing like it"));
        // In an empty list an arrow has nowhere to go and is left unhandled, whereas Ctrl+A is
        // still handled and ends with nothing selected.
        QVERIFY(!press(*r.commands, Qt::Key_Down));
        QVERIFY(press(*r.commands, Qt::Key_A, Qt::ControlModifier));
        QCOMPARE(r.selection(), QStringLiteral("||"));
    }

    void deletionIsUndoneByCtrlZ()
    {
        LibraryCommandsRig r;
        r.select(QStringLiteral("BC|C|B"));
        // The key only asks. The deletion itself is done by the test through the store, in place
        // of the window.
        QVERIFY(press(*r.commands, Qt::Key_Backspace));
        QCOMPARE(r.state->deletion()->title, QStringLiteral("Delete 2 clips?"));
        // The window's confirmation deletes.
        r.rig.store->remove(r.state->deletion()->ids);
        r.state->setDeletion(std::nullopt);
        QCOMPARE(r.rig.store->clips().size(), qsizetype(3));

        // One undo brings back both clips, since they were removed in a single call: the count
        // goes from three to five.
        QVERIFY(press(*r.commands, Qt::Key_Z, Qt::ControlModifier));
        QCOMPARE(r.rig.store->clips().size(), qsizetype(5));
        // Waits with the event loop running until the message appears, as it need not be there
        // when the key press returns.
        QTRY_COMPARE(r.rig.store->toast(), QStringLiteral("Deletion undone"));
        // Nothing more to undo: the key travels on.
        QVERIFY(!press(*r.commands, Qt::Key_Z, Qt::ControlModifier));
    }

    // An empty list of clips must not open a confirmation.
    void requestDeleteOfNothingDoesNothing()
    {
        LibraryCommandsRig r;
        r.commands->requestDelete({});
        QVERIFY(!r.state->deletion());
    }

    void combineFollowsDisplayOrderAndClearsTheSelection()
    {
        LibraryCommandsRig r;
        // Library order is newest first as well, so the store's own order for a set (bottom to
        // top) would put Charlie before Alpha.
        r.select(QStringLiteral("CA|C|C"));
        // Charlie is named first and has the focus, but the texts are joined in display order with
        // a blank line between them.
        r.commands->combineSelection();
        // The combined clip is expected at the front of the store's list.
        const Clip &combined = r.rig.store->clips().first();
        QCOMPARE(combined.kind, ClipKind::combined);
        QCOMPARE(combined.text, QStringLiteral("Alpha\n\nCharlie"));
        QCOMPARE(r.selection(), QStringLiteral("||"));
    }

    // Under grouping by application the display order differs from the library's manual order;
    // the step is still taken in the manual order among the clips on show.
    void shiftSelection_data()
    {
        QTest::addColumn<QString>("grouping");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("selected");
        // The direction of the move: -1 is one place earlier, 1 is one place later.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("order");
        // The clips whose record the step changed.
        QTest::addColumn<QString>("edited");

        // In ABCDE Charlie passes Bravo, which gives ACBDE and changes just those two. Charlie's
        // group holds only Alpha and Echo besides, so a step taken in display order would have
        // passed one of them instead.
        QTest::newRow("earlier under grouping moves only the selected clip")
            << "Source app" << "" << "C" << -1 << "ACBDE" << "BC";
        QTest::newRow("later under grouping moves only the selected clip")
            << "Source app" << "" << "B" << 1 << "ACBDE" << "BC";
        QTest::newRow("first clip earlier stays") << "None" << "" << "A" << -1 << "ABCDE" << "";
        // The two move as a block past Delta, so three clips get a new place: B, C and D.
        QTest::newRow("two adjacent later move together") << "None" << "" << "BC" << 1 << "ADBCE" << "BCD";
        // There is no room after Echo, and Delta must not change places with Echo inside the block
        // either, so no change is reported.
        QTest::newRow("two adjacent at the end stay") << "None" << "" << "DE" << 1 << "ABCDE" << "";
        // Only Charlie and Echo are on show: Echo passes Charlie, the hidden clips keep their places.
        QTest::newRow("hidden clips keep their places") << "None" << "ch" << "E" << -1 << "ABEDC" << "CE";
    }

    void shiftSelection()
    {
        QFETCH(QString, grouping);
        QFETCH(QString, query);
        QFETCH(QString, selected);
        QFETCH(int, step);
        QFETCH(QString, order);
        QFETCH(QString, edited);

        // Alpha, Charlie and Echo come from the editor, Bravo and Delta from the browser.
        LibraryCommandsRig r({QStringLiteral("Editor"), QStringLiteral("Browser"), QStringLiteral("Editor"),
                              QStringLiteral("Browser"), QStringLiteral("Editor")});
        // Fixes the starting order on which the expected orders are based.
        r.setManualOrder(QStringLiteral("ABCDE"));
        r.state->setGrouping(grouping);
        r.state->setQuery(query);
        r.state->refresh();
        // Makes sure that grouping really changes the display order; if it did not, these rows
        // could not tell the two orders apart.
        if (grouping != QLatin1String("None"))
            QVERIFY(r.letters(r.state->visibleIDs()) != QStringLiteral("ABCDE"));
        // The first selected letter also serves as focus and anchor: "BC" becomes "BC|B|B".
        r.select(selected + u'|' + selected.left(1) + u'|' + selected.left(1));
        int changes = 0;
        QString updated;
        // Ties the connection to a local object. It is declared after the counters and so
        // destroyed before them, which ends the connection before the variables the lambda refers
        // to are gone.
        QObject receiver;
        QObject::connect(r.rig.store, &ClipStore::snapshotChanged, &receiver,
                         [&](const LibrarySnapshot &, const LibraryChange &change) {
                             ++changes;
                             // A copy, since the change is const. Sorting it by letter keeps the
                             // order in which the store lists its updates out of the comparison.
                             QList<QUuid> ids = change.updated;
                             std::sort(ids.begin(), ids.end(), [&](const QUuid &a, const QUuid &b) {
                                 return r.letter(a) < r.letter(b);
                             });
                             updated += r.letters(ids);
                         });

        // For the row with the query "ch", Charlie holds the third place and Echo the fifth. Only
        // those two places are exchanged, which turns ABCDE into ABEDC and leaves Delta fourth.
        r.commands->shiftSelection(step);

        QCOMPARE(r.manualOrder(), order);
        // One change when anything moved, none when nothing did; only the clips that moved.
        QCOMPARE(changes, edited.isEmpty() ? 0 : 1);
        QCOMPARE(updated, edited);
        // Moving clips leaves them selected, so the same command can be given again.
        QCOMPARE(r.state->selection().ids, r.ids(selected));
    }

    // Dropped clips go, as one block in their old order, directly before the clip they were
    // dropped on, in the whole library's manual order (clips the window hides count too); only
    // the clips whose place changes are edited, in one change; nothing moves without "Manual".
    void reorderBefore_data()
    {
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("dropped");
        // The letter Z stands for a clip that is not in the library.
        QTest::addColumn<QChar>("target");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("edited");
        // Taking out A and C leaves BDE; put back before E they give BDACE. Echo keeps the fifth
        // place and is not edited.
        QTest::newRow("two clips before the last") << "Manual" << "" << "AC" << QChar(u'E') << "BDACE" << "ABCD";
        // The result is ACBDE. Alpha was dropped too but stays first, so only B and C are edited.
        QTest::newRow("the block lands before the target") << "Manual" << "" << "AC" << QChar(u'B') << "ACBDE" << "BC";
        QTest::newRow("one clip up") << "Manual" << "" << "D" << QChar(u'B') << "ADBCE" << "BCD";
        // The target is part of the block itself, so there is no place to put it and the order
        // stays.
        QTest::newRow("onto one of the dropped clips") << "Manual" << "" << "AC" << QChar(u'C') << "ABCDE" << "";
        QTest::newRow("onto a clip not in the library") << "Manual" << "" << "A" << QChar(u'Z') << "ABCDE" << "";
        // Only Charlie and Echo are on show; Delta, hidden between them, moves behind Echo.
        QTest::newRow("hidden clips count") << "Manual" << "ch" << "E" << QChar(u'C') << "ABECD" << "CDE";
        QTest::newRow("not sorted by hand") << "Newest" << "" << "AC" << QChar(u'E') << "ABCDE" << "";
    }
    void reorderBefore()
    {
        QFETCH(QString, sorting);
        QFETCH(QString, query);
        QFETCH(QString, dropped);
        QFETCH(QChar, target);
        QFETCH(QString, order);
        QFETCH(QString, edited);

        LibraryCommandsRig r;
        r.setManualOrder(QStringLiteral("ABCDE"));
        // Set before the counters are connected, because a change of preferences is not part of
        // the reordering being counted.
        r.rig.store->updatePreferences([&](Preferences &p) { p.sorting = sorting; });
        r.state->setQuery(query);
        r.state->refresh();
        int changes = 0;
        QString updated;
        QObject receiver;
        QObject::connect(r.rig.store, &ClipStore::snapshotChanged, &receiver,
                         [&](const LibrarySnapshot &, const LibraryChange &change) {
                             ++changes;
                             QList<QUuid> ids = change.updated;
                             std::sort(ids.begin(), ids.end(), [&](const QUuid &a, const QUuid &b) {
                                 return r.letter(a) < r.letter(b);
                             });
                             updated += r.letters(ids);
                         });

        const QUuid onto = target == u'Z' ? QUuid::createUuid() : r.id(target);
        // The result says whether the library is sorted by hand, not whether anything moved:
        // dropping onto an unknown clip, or onto one of the dropped clips, still gives true.
        QCOMPARE(r.commands->reorderBefore(r.ids(dropped), onto), sorting == QLatin1String("Manual"));
        QCOMPARE(r.manualOrder(), order);
        QCOMPARE(changes, edited.isEmpty() ? 0 : 1);
        QCOMPARE(updated, edited);
    }

    // Outside a collection a board column is set on the clips alone: one change, one save, and
    // the clips keep their collection.
    void moveToAColumnOutsideACollection()
    {
        LibraryCommandsRig r;
        const QUuid work = r.f.collection(QStringLiteral("Work"));
        // Puts Bravo alone into a collection, so that one selected clip has a collection to keep
        // and the other, Delta, has none.
        r.rig.store->move({r.id(u'B')}, work, QStringLiteral("Saved"));
        r.state->setViewMode(LibraryWindowState::kBoard);
        r.select(QStringLiteral("BD|D|B"));
        // Writes out what the setup left pending; otherwise that save could be counted together
        // with the one for the move.
        QVERIFY(r.rig.store->flush());
        QSignalSpy changes(r.rig.store, &ClipStore::snapshotChanged);
        QSignalSpy writes(r.rig.store, &ClipStore::writeFinished);

        r.commands->moveSelection(QStringLiteral("Done"));

        QCOMPARE(changes.size(), 1);
        // Forces the pending save now, so that its signal has arrived before the saves are
        // counted.
        QVERIFY(r.rig.store->flush());
        QCOMPARE(writes.size(), 1);
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->column, QStringLiteral("Done"));
        QCOMPARE(r.rig.store->clip(r.id(u'D'))->column, QStringLiteral("Done"));
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->collectionID, std::optional<QUuid>(work));
        // Setting a column must not put a clip into a collection as a side effect.
        QCOMPARE(r.rig.store->clip(r.id(u'D'))->collectionID, std::nullopt);
        // Alpha was neither selected nor given a column by the test, so it still has the one it
        // started with.
        QCOMPARE(r.rig.store->clip(r.id(u'A'))->column, QStringLiteral("Saved"));
    }

    void moveToAColumnOfTheCollectionOnShow()
    {
        LibraryCommandsRig r;
        const QUuid work = r.f.collection(QStringLiteral("Work"));
        r.rig.store->updateCollections([&](QList<ClipCollection> &collections) {
            for (ClipCollection &c : collections)
                if (c.id == work)
                    c.columns = {QStringLiteral("Inbox"), QStringLiteral("Later")};
        });
        // No column is named here, and the clips land in "Inbox", as the last check shows for
        // Delta.
        r.rig.store->move(r.ids(QStringLiteral("BCD")), work, std::nullopt);
        // Shows the collection itself, unlike the test before; the first collection is the one
        // created above.
        r.state->setDestination(LibraryWindowState::destinationOf(*r.rig.store->snapshot().collections.cbegin()));
        r.state->setViewMode(LibraryWindowState::kBoard);
        r.select(QStringLiteral("BC|C|B"));
        // Attached after the setup, whose own moves and edits would otherwise be counted.
        QSignalSpy changes(r.rig.store, &ClipStore::snapshotChanged);

        r.commands->moveSelection(QStringLiteral("Later"));

        QCOMPARE(changes.size(), 1);
        QCOMPARE(r.rig.store->clip(r.id(u'B'))->column, QStringLiteral("Later"));
        QCOMPARE(r.rig.store->clip(r.id(u'C'))->column, QStringLiteral("Later"));
        // Delta is on the same board but not selected, so it stays where it was.
        QCOMPARE(r.rig.store->clip(r.id(u'D'))->column, QStringLiteral("Inbox"));
    }
};

ONDREL_TEST(TestLibraryCommands)
#include "TestLibraryCommands.moc"
