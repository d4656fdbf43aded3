/*
 * Drives the quick panel through keys, clicks and store changes, and checks what it shows, selects
 * and puts on a fake clipboard. A rig fills a small library and applies preferences, and only then
 * is the panel built over the same runtime, so the panel starts with that data. Input goes to the
 * search field, the panel itself or the result viewport. The outcome is read from the panel's
 * state, its widgets, the sheet slots, the store and the clipboard. Checks that poll stand where
 * the panel may need turns of the event loop to catch up, and plain ones demand the result at
 * once.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "Screenshots.h"
#include "clips/LazyClipArea.h"
#include "clips/board/BoardView.h"
#include "panel/PanelService.h"
#include "inspect/ShelfPreview.h"
#include "panel/QuickPanel.h"
#include "store/MultiClip.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The plain text last written to the clipboard.
QString pastedText(const platform::FakePasteboard &board)
{
    // The prefix match also takes a type with a parameter, such as "text/plain;charset=utf-8". The
    // first match wins, and an empty string comes back when there is none, which the tests read as
    // "nothing was pasted".
    for (const platform::Representation &r : board.contents())
        if (r.type.startsWith(QStringLiteral("text/plain")))
            return QString::fromUtf8(r.data);
    return {};
}

// The runtime over a small library: "Alpha note", "Beta link", "Gamma code" and two more, the
// last added newest, from two applications; one collection "Work".
struct PanelRig {
    explicit PanelRig(const std::function<void(Preferences &)> &prefs = {}) : f(*rig.store)
    {
        // The order of these calls matters, because each clip added later counts as newer, and the
        // tests name expected rows by position. Adding, removing or reordering a clip shifts the
        // counts and indexes checked below.
        f.add({QStringLiteral("Alpha note"), ClipKind::text, QStringLiteral("Editor")});
        f.add({QStringLiteral("Beta link"), ClipKind::link, QStringLiteral("Browser"), true});
        f.add({QStringLiteral("Gamma code"), ClipKind::code, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        f.add({QStringLiteral("Delta text"), ClipKind::text, QStringLiteral("Browser"), false, true});
        f.add({QStringLiteral("Epsilon"), ClipKind::text, QStringLiteral("Editor")});
        // Preferences go in after the clips but before open() builds a panel. A
        // default-constructed function tests false, so a rig made without one keeps the store's
        // own defaults.
        if (prefs)
            rig.store->updatePreferences(prefs);
    }

    // The rig owns the panel, so the reference returned holds only until the next open() or the
    // end of the rig. Call it after extra clips are added if the test counts on them being there
    // from the start.
    QuickPanel &open(bool shelf = false)
    {
        panel = std::make_unique<QuickPanel>(rig.runtime->deps(), shelf);
        panel->show();
        return *panel;
    }

    // The plain text last written to the clipboard.
    QString pasted() const;

    // Delivers one key press synchronously, without needing the window to be active, and returns
    // whether it was accepted. False therefore means that nobody took the key, which is how the
    // sheet test shows that the panel ignores it. No key release is sent.
    static bool press(QWidget *target, int key, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // The order of these members matters. f is built from the store inside rig, so rig must come
    // first. Members are destroyed in reverse, so the panel goes before the runtime whose
    // dependencies it was given.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<QuickPanel> panel;
};

QString PanelRig::pasted() const
{
    return pastedText(rig.board);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
QStringList titles(const ClipList &clips)
{
    QStringList out;
    for (const Clip &clip : clips)
        out.append(clip.title);
    return out;
}

// Saves one picture for each scheme: the name "grid" gives quick-panel-grid-light.png and
// quick-panel-grid-dark.png. The widget is left in the dark scheme, which does no harm to a second
// call because each pass applies its own scheme first. A failed save marks the test as failed but
// returns only from this helper, so the calling test carries on.
void screenshot(QWidget &widget, const QString &name)
{
    for (const auto scheme : {ui::Scheme::light, ui::Scheme::dark}) {
        const bool dark = scheme == ui::Scheme::dark;
        widget.window()->setAttribute(Qt::WA_WindowPropagation);
        ui::Appearance::apply(&widget, scheme);
        // Lets pending style, layout and paint events run, so that the grab shows the scheme just
        // applied.
        QApplication::processEvents();
        const QString file = screenshotFolder() + QStringLiteral("/quick-panel-%1-%2.png").arg(name, dark ? "dark" : "light");
        QVERIFY2(widget.grab().save(file), qPrintable(file));
    }
}

} // namespace

// Each test builds its own rig, so no clips, preferences or clipboard contents carry over from one
// to the next. The slots whose names end in _data supply the rows for the test of the same name.
class TestQuickPanel : public QObject {
    Q_OBJECT

private slots:
    void typingNarrowsTheList()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        QCOMPARE(panel.searchField()->objectName(), QStringLiteral("quick-search"));
        QCOMPARE(panel.searchField()->placeholderText(), QStringLiteral("Find a clip\u2026"));
        QCOMPARE(panel.results()->itemCount(), 5);
        // Of the five titles only "Delta text" and "Beta link" contain "ta". The count is polled,
        // since the list may narrow some turns after the typing.
        QTest::keyClicks(panel.searchField(), QStringLiteral("ta"));
        QTRY_COMPARE(panel.results()->itemCount(), 2);
        // The pinned clip first.
        QCOMPARE(titles(panel.state().clips()), (QStringList{"Delta text", "Beta link"}));
        QCOMPARE(panel.statusLabel()->text(), QStringLiteral("2 clips"));
        // Space is typed into a search, not taken as the preview key.
        QTest::keyClick(panel.searchField(), Qt::Key_Space);
        QCOMPARE(panel.searchField()->text(), QStringLiteral("ta "));
        QVERIFY(!panel.state().previewing());
    }

    void returnPastesTheCurrentClip()
    {
        // The list view is needed for the Down key below: in a list it moves by one clip, in the
        // grid by a whole row. Typing "a" leaves Delta, Gamma, Beta and Alpha in that order,
        // because "Epsilon" has no "a", so one step down lands on "Gamma code".
        PanelRig r([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
        QuickPanel &panel = r.open();
        QTest::keyClicks(panel.searchField(), QStringLiteral("a"));
        // Down moves from the first match (the newest) to the second, at once after typing.
        QTest::keyClick(panel.searchField(), Qt::Key_Down);
        QCOMPARE(panel.state().current()->title, QStringLiteral("Gamma code"));
        QTest::keyClick(panel.searchField(), Qt::Key_Return);
        QCOMPARE(r.pasted(), QStringLiteral("Gamma code"));
        // The clip is fetched from the store again by id, so this checks the count that was
        // recorded there and not a copy held by the panel.
        QCOMPARE(r.rig.store->clipRef(r.f.ids.value(QStringLiteral("Gamma code")))->useCount, 1);
    }

    void returnCompletesBeforePasting()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        QTest::keyClicks(panel.searchField(), QStringLiteral("@brow"));
        QTRY_VERIFY(panel.completionStrip()->isVisible());
        // Return has two meanings. While the completion strip is up it takes the suggestion and
        // pastes nothing, and the next Return pastes. Here "@brow" becomes the quoted application
        // name with a space after it, ready for more typing.
        QTest::keyClick(panel.searchField(), Qt::Key_Return);
        QCOMPARE(panel.searchField()->text(), QStringLiteral("@\"Browser\" "));
        QVERIFY(r.pasted().isEmpty());
        QTRY_VERIFY(!panel.completionStrip()->isVisible());
        QCOMPARE(titles(panel.state().clips()), (QStringList{"Delta text", "Beta link"}));
        QTest::keyClick(panel.searchField(), Qt::Key_Return);
        // With the filter in place the first of the two Browser clips is current, so the second
        // Return pastes that one.
        QCOMPARE(r.pasted(), QStringLiteral("Delta text"));
    }

    void chipClickCompletes()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        // The word before the "@" must survive the completion: only "@co" is replaced, so "x @co"
        // ends as "x @code ".
        QTest::keyClicks(panel.searchField(), QStringLiteral("x @co"));
        QTRY_VERIFY(panel.completionStrip()->isVisible());
        const auto chips = panel.completionStrip()->findChildren<QToolButton *>();
        QCOMPARE(chips.size(), 3); // Code, Color, Combined
        QCOMPARE(chips.at(1)->accessibleName(), QStringLiteral("Filter by Color"));
        // The click empties the chip row: the chip clicked stays until its click is handled.
        QPointer<QToolButton> clicked = chips.at(0);
        bool aliveWhileHandled = false;
        // Slots run in the order they were connected and this one is connected last, so it looks
        // at the chip after the slots connected earlier have run. If one of them had deleted the
        // chip outright, the guarded pointer would be null or this slot would not run, and the
        // flag would stay false either way.
        connect(clicked, &QAbstractButton::clicked, &panel, [&] { aliveWhileHandled = !clicked.isNull(); });
        QTest::mouseClick(clicked, Qt::LeftButton);
        QVERIFY(aliveWhileHandled);
        QCOMPARE(panel.searchField()->text(), QStringLiteral("x @code "));
        QVERIFY(panel.state().focused());
        // Polling runs the event loop, which gives a deferred deletion the chance to take place.
        // The chip must outlive its click but not stay around afterwards.
        QTRY_VERIFY(!clicked);
        QVERIFY(panel.completionStrip()->findChildren<QToolButton *>().isEmpty());
    }

    void escape()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        // With the preview open Escape closes it and gives the search field the keys back.
        QVERIFY(PanelRig::press(&panel, Qt::Key_Space, QStringLiteral(" ")));
        QVERIFY(panel.state().previewing());
        QVERIFY(panel.previewBlock()->isVisibleTo(&panel));
        QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Escape));
        QVERIFY(!panel.state().previewing());
        QVERIFY(panel.state().focused());
        // Otherwise it closes the panel, which empties the panel's sheet slots.
        QSignalSpy closed(&r.rig.runtime->sheets(), &SheetRouter::panelEditorChanged);
        // The spy was created after the first Escape, so the single signal counted below belongs
        // to this second one.
        QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Escape));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!r.rig.runtime->sheets().panelEditor());
    }

    void sheetsTakeTheKeys()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        r.rig.runtime->sheets().setPanelSettings(true);
        // The sheet object exists as soon as the slot is set, but it may become visible only after
        // some turns of the event loop, which is why the next check polls.
        QVERIFY(panel.sheet());
        QTRY_VERIFY(panel.sheet()->isVisible());
        QCOMPARE(panel.sheet()->windowModality(), Qt::WindowModal);
        // No key reaches the panel under a sheet.
        QVERIFY(!PanelRig::press(panel.searchField(), Qt::Key_Down));
        QVERIFY(!PanelRig::press(panel.searchField(), Qt::Key_Escape));
        // The refused Down must also have had no effect, so the selection is still on the first
        // clip, and the refused Escape has left the settings slot filled.
        QCOMPARE(panel.state().selected(), 0);
        QVERIFY(r.rig.runtime->sheets().panelSettings());
        // Dismissing the sheet empties its slot.
        panel.sheet()->reject();
        // The slot is emptied at once, while the sheet object may take a few turns to go. Only
        // when both are gone does the panel have to accept keys again.
        QVERIFY(!r.rig.runtime->sheets().panelSettings());
        QTRY_VERIFY(!panel.sheet());
        QVERIFY(panel.state().acceptsKeys());
        // Closing the panel closes the sheets it shows.
        const Clip clip = *r.rig.store->clipRef(r.f.ids.value(QStringLiteral("Epsilon")));
        r.rig.runtime->sheets().setPanelPreview(clip);
        QVERIFY(panel.sheet());
        // The rig still owns the panel after it is closed, so reading its sheet below is valid.
        r.rig.runtime->panel().closePanel();
        QTRY_VERIFY(!panel.sheet());
    }

    // In these rows only the exact word "Preview" opens a preview. An empty value and an unknown
    // one such as the lower-case "paste" behave like "Copy" and put the clip on the clipboard.
    void clickBehaviour_data()
    {
        QTest::addColumn<QString>("behavior");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("previewing");
        QTest::newRow("Copy") << "Copy" << true << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("unknown") << "paste" << true << false;
        QTest::newRow("Paste") << "Paste" << true << false;
        QTest::newRow("Preview") << "Preview" << false << true;
    }

    void clickBehaviour()
    {
        QFETCH(QString, behavior);
        QFETCH(bool, copied);
        QFETCH(bool, previewing);
        PanelRig r([&](Preferences &p) {
            p.clickBehavior = behavior;
            p.defaultView = QStringLiteral("List");
        });
        QuickPanel &panel = r.open();
        panel.resize(760, 550);
        // Item widgets are made lazily, so the test waits until the row has one before it asks for
        // the row's rectangle and clicks there.
        QTRY_VERIFY(panel.results()->itemWidget(r.f.ids.value(QStringLiteral("Gamma code"))));
        const QRect rect = panel.results()->itemRect(r.f.ids.value(QStringLiteral("Gamma code")));
        QTest::mouseClick(panel.results()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(panel.state().current()->title, QStringLiteral("Gamma code"));
        // Comparing the test of equality with the flag covers both directions: the clip must be on
        // the clipboard in the pasting rows and must not be there in the preview row.
        QCOMPARE(r.pasted() == QStringLiteral("Gamma code"), copied);
        QCOMPARE(panel.state().previewing(), previewing);
        if (previewing) {
            QVERIFY(panel.state().panelFocused());
            QVERIFY(panel.shelfPreview());
            QCOMPARE(panel.shelfPreview()->clip().title, QStringLiteral("Gamma code"));
            QCOMPARE(panel.results()->height(), QuickPanel::kPreviewStripHeight);
        }
    }

    void footer()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        QCOMPARE(panel.statusLabel()->text(), QStringLiteral("5 clips"));
        QCOMPARE(panel.keyHint()->text(), QStringLiteral("Space  Preview    \u21B5  Paste"));
        // isVisibleTo() asks whether the button would show if the panel did, so the answer does
        // not depend on the window really being on screen.
        QVERIFY(panel.pasteAsButton()->isVisibleTo(&panel));
        QCOMPARE(panel.pasteAsButton()->toolTip(),
                 QStringLiteral("Paste original formatting, plain text or a different case"));
        // The store's toast takes the place of the count while it is set.
        r.rig.store->setToast(QStringLiteral("Copied"));
        QCOMPARE(panel.statusLabel()->text(), QStringLiteral("Copied"));
        r.rig.store->clearToast();
        QCOMPARE(panel.statusLabel()->text(), QStringLiteral("5 clips"));
        // One result: still plural; none: 0, no "Paste as", and no "New note" while searching.
        QTest::keyClicks(panel.searchField(), QStringLiteral("Epsilon"));
        QTRY_COMPARE(panel.statusLabel()->text(), QStringLiteral("1 clips"));
        // The keys are added to the text already there, so the search is now "Epsilonzz", which
        // matches nothing.
        QTest::keyClicks(panel.searchField(), QStringLiteral("zz"));
        QTRY_COMPARE(panel.statusLabel()->text(), QStringLiteral("0 clips"));
        QVERIFY(!panel.pasteAsButton()->isVisibleTo(&panel));
        QVERIFY(panel.emptyState()->isVisibleTo(&panel));
        QVERIFY(!panel.newNoteButton()->isVisibleTo(&panel));
    }

    void emptyLibraryOffersANote()
    {
        RuntimeRig rig;
        // The editor is made unavailable before the panel is built, and available again while the
        // panel is open. The button must therefore be right at the start and also follow later
        // changes.
        rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, false);
        QuickPanel panel(rig.runtime->deps(), false);
        panel.show();
        QVERIFY(panel.emptyState()->isVisibleTo(&panel));
        QVERIFY(!panel.results()->isVisibleTo(&panel));
        // A note is written in the editor: offered only while there is one.
        QVERIFY(!panel.newNoteButton()->isVisibleTo(&panel));
        rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, true);
        QVERIFY(panel.newNoteButton()->isVisibleTo(&panel));
        panel.newNoteButton()->click();
        // The note may open in either editor slot, and both count as success.
        QVERIFY(rig.runtime->sheets().editor() || rig.runtime->sheets().panelEditor());
    }

    void pasteAs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("text") << "hello" << QStringList{"Original", "Plain text", "Uppercase", "Lowercase", "Title case"};
        QTest::newRow("no text") << "" << QStringList{"Original"};
    }

    void pasteAs()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        RuntimeRig rig;
        // An empty text makes an image clip, which has nothing to change the case of, so only
        // "Original" is offered. The clip is inserted before the panel is built and is the only
        // one in the library, so it is the current clip.
        Clip clip = Clip::create(text.isEmpty() ? ClipKind::image : ClipKind::text, QStringLiteral("Picture"), text, QStringLiteral("Editor"),
                                 QStringLiteral("org.example.Editor"));
        rig.store->insert(clip, false);
        QuickPanel panel(rig.runtime->deps(), false);
        QCOMPARE(panel.pasteAsItems(), items);
        QMenu *menu = panel.pasteAsButton()->menu();
        // The signal is emitted by hand so that whatever the menu does just before opening is done
        // without a real popup, which would need a pointer or keys to close it.
        emit menu->aboutToShow();
        QStringList shown;
        for (const QAction *action : menu->actions())
            shown.append(action->text());
        QCOMPARE(shown, items);
        // Each item pastes the clip with its transform.
        if (!text.isEmpty()) {
            // Index 2 is "Uppercase" in the expected list, so "hello" must arrive as "HELLO".
            // Reordering the items breaks this index.
            menu->actions().at(2)->trigger();
            QCOMPARE(pastedText(rig.board), QStringLiteral("HELLO"));
        }
    }

    // The label shows progress out of twenty while nothing is pending, and switches to saved and
    // processing counts as soon as something is. In these rows one saved clip is not enough to
    // finish, and two are.
    void multiClipStrip_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("finish");
        QTest::newRow("none saved") << 0 << 0 << "Multi-Clip \u00B7 0/20" << false;
        QTest::newRow("one saved") << 1 << 0 << "Multi-Clip \u00B7 1/20" << false;
        QTest::newRow("one saved, two processing") << 1 << 2 << "1 saved \u00B7 2 processing" << false;
        QTest::newRow("two saved") << 2 << 0 << "Multi-Clip \u00B7 2/20" << true;
    }

    void multiClipStrip()
    {
        QFETCH(int, saved);
        QFETCH(int, pending);
        QFETCH(QString, text);
        QFETCH(bool, finish);
        PanelRig r;
        QuickPanel &panel = r.open();
        QVERIFY(!panel.captureStrip()->isVisibleTo(&panel));
        r.rig.store->multiClip().begin();
        const QStringList names{"Alpha note", "Beta link", "Gamma code"};
        // A clip counts as saved once the slot taken by reserve() is passed to complete() with the
        // id of a library clip. The names list holds three titles, so a row may not ask for more
        // than three saved clips.
        for (int i = 0; i < saved; ++i)
            r.rig.store->multiClip().complete(r.rig.store->multiClip().reserve(), r.f.ids.value(names.at(i)));
        // These slots are reserved and never completed, so they stay in processing: one saved and
        // two reserved give "1 saved · 2 processing".
        for (int i = 0; i < pending; ++i)
            r.rig.store->multiClip().reserve();
        QVERIFY(panel.captureStrip()->isVisibleTo(&panel));
        QCOMPARE(panel.captureLabel()->text(), text);
        QCOMPARE(panel.finishButton()->isEnabled(), finish);
        QVERIFY(panel.cancelButton()->isEnabled());
        panel.cancelButton()->click();
        QVERIFY(!r.rig.store->multiClip().running());
        QVERIFY(!panel.captureStrip()->isVisibleTo(&panel));
        QCOMPARE(panel.statusLabel()->text(), QStringLiteral("Multi-Clip cancelled \u00B7 original clips kept"));
    }

    // Finite values are held between the smallest and largest card size, so 12 is raised and 1e12
    // is lowered. Values that are not finite fall back to 170 instead, and this includes infinity,
    // which is not taken as "very large".
    void shelfCardWidth_data()
    {
        QTest::addColumn<double>("preference");
        QTest::addColumn<double>("width");
        QTest::newRow("default") << 170.0 << 170.0;
        QTest::newRow("zero") << 0.0 << QuickPanel::kMinShelfCardSize;
        QTest::newRow("negative") << -40.0 << QuickPanel::kMinShelfCardSize;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 170.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 170.0;
        QTest::newRow("tiny") << 12.0 << QuickPanel::kMinShelfCardSize;
        QTest::newRow("huge") << 1e12 << QuickPanel::kMaxShelfCardSize;
        QTest::newRow("in range") << 230.0 << 230.0;
        QTest::newRow("lowest") << 130.0 << 130.0;
    }

    void shelfCardWidth()
    {
        QFETCH(double, preference);
        QFETCH(double, width);
        QCOMPARE(QuickPanel::shelfCardWidth(preference), width);
        // A value that is no number cannot be saved in a library: only the others are shown.
        if (!std::isfinite(preference))
            return;
        PanelRig r([&](Preferences &p) {
            p.shelfCardSize = preference;
            p.shelfEdge = ShelfEdge::bottom;
        });
        QuickPanel &panel = r.open(true);
        panel.resize(1200, 340);
        QCOMPARE(panel.state().layout(), QuickLayout::horizontalShelf);
        QCOMPARE(panel.searchField()->placeholderText(), QStringLiteral("Your shelf"));
        const QUuid first = panel.state().ids().constFirst();
        QTRY_VERIFY(panel.results()->itemWidget(first));
        const QRect rect = panel.results()->itemRect(first);
        // The width is a double while rectangles are in whole pixels, so the expected value is
        // rounded the same way before comparing.
        QCOMPARE(rect.width(), int(std::lround(width)));
        // Cards stand side by side along the strip, as high as the strip.
        const QRect second = panel.results()->itemRect(panel.state().ids().at(1));
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach its outer
        // edge, and 12 is the gap between cards. A card of width 170 at left 0 has its right at
        // 169, and the next one starts at 182.
        QCOMPARE(second.left(), rect.right() + 1 + 12);
        QCOMPARE(second.top(), rect.top());
        QCOMPARE(rect.height(), panel.results()->viewport()->height());
        // The key hint stays on a horizontal shelf.
        QVERIFY(panel.keyHint()->isVisibleTo(&panel));
    }

    // View names are matched with their case, so "grid" ends up as a list. For a shelf the edge
    // decides the layout and the view name does not, as the "Board" row shows. Both enums travel
    // as int and are converted back in the test.
    void layouts_data()
    {
        QTest::addColumn<bool>("shelf");
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("layout");
        QTest::newRow("grid") << false << "Grid" << int(ShelfEdge::top) << int(QuickLayout::grid);
        QTest::newRow("lower-case grid is a list") << false << "grid" << int(ShelfEdge::top) << int(QuickLayout::list);
        QTest::newRow("board") << false << "Board" << int(ShelfEdge::top) << int(QuickLayout::board);
        QTest::newRow("board on a shelf shows cards") << true << "Board" << int(ShelfEdge::bottom) << int(QuickLayout::horizontalShelf);
        QTest::newRow("right shelf") << true << "List" << int(ShelfEdge::right) << int(QuickLayout::verticalShelf);
    }

    void layouts()
    {
        QFETCH(bool, shelf);
        QFETCH(QString, view);
        QFETCH(int, edge);
        QFETCH(int, layout);
        PanelRig r([&](Preferences &p) {
            p.defaultView = view;
            p.shelfEdge = ShelfEdge(edge);
        });
        QuickPanel &panel = r.open(shelf);
        panel.resize(shelf ? 340 : 760, shelf ? 900 : 550);
        QCOMPARE(int(panel.state().layout()), layout);
        QCOMPARE(bool(panel.board()), layout == int(QuickLayout::board));
        QCOMPARE(panel.keyHint()->isVisibleTo(&panel), layout != int(QuickLayout::verticalShelf));
        if (layout == int(QuickLayout::grid)) {
            // Three columns follow from the 760 pixel width set above. Down from index 0 therefore
            // lands on index 3, which the five clips of the rig just reach.
            QCOMPARE(panel.results()->layout().columns(), 3);
            // Down moves one grid row.
            QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Down));
            QCOMPARE(panel.state().selected(), 3);
        }
        if (layout == int(QuickLayout::verticalShelf)) {
            const QUuid first = panel.state().ids().constFirst();
            QTRY_VERIFY(panel.results()->itemWidget(first));
            QCOMPARE(panel.results()->itemRect(first).height(), QuickPanel::kVerticalShelfCardHeight);
        }
    }

    void highlightFollowsTheKeys()
    {
        PanelRig r([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
        // With the five clips of the rig this makes 35 rows, enough for twenty steps down to leave
        // the first screenful.
        for (int i = 0; i < 30; ++i)
            r.f.add({QStringLiteral("More %1").arg(i)});
        QuickPanel &panel = r.open();
        panel.resize(760, 550);
        // The viewport rectangle is copied just below, so the layout must have given it a real
        // height first. A copy taken earlier would be compared with rows placed later.
        QTRY_VERIFY(panel.results()->viewport()->height() > 100);
        const QRect viewport = panel.results()->viewport()->rect();
        for (int i = 0; i < 20; ++i)
            QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Down));
        const QUuid current = panel.state().current()->id;
        QCOMPARE(panel.state().selected(), 20);
        // The highlighted row is in view, at the bottom edge: the least scrolling.
        const QRect rect = panel.results()->itemRect(current);
        QVERIFY(viewport.contains(rect));
        QCOMPARE(rect.bottom(), viewport.bottom());
        // Moving back up inside the view scrolls nothing.
        const QRect before = panel.results()->itemRect(current);
        QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Up));
        // Item rectangles are relative to the viewport, so the same rectangle for the same clip
        // means that the view has not scrolled.
        QCOMPARE(panel.results()->itemRect(current), before);
    }

    void shelfStripScrollsSideways()
    {
        PanelRig r([](Preferences &p) {
            p.shelfEdge = ShelfEdge::top;
            p.clickBehavior = QStringLiteral("Preview");
        });
        // Thirty cards overflow a strip 900 pixels wide. With cards of 170 and gaps of 12, the
        // card at index 12 starts at 12 × 182 = 2184, so the strip has to scroll to show it.
        for (int i = 0; i < 25; ++i)
            r.f.add({QStringLiteral("More %1").arg(i)});
        QuickPanel &panel = r.open(true);
        panel.resize(900, 340);
        LazyClipArea *strip = panel.results();
        QTRY_VERIFY(strip->boundItemCount() > 0);
        QVERIFY(strip->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(strip->verticalScrollBar()->maximum(), 0);
        // Right walks the strip while the search is empty; the current card comes into view.
        for (int i = 0; i < 12; ++i)
            QVERIFY(PanelRig::press(panel.searchField(), Qt::Key_Right));
        QCOMPARE(panel.state().selected(), 12);
        const QUuid current = panel.state().current()->id;
        QVERIFY(strip->horizontalScrollBar()->value() > 0);
        QVERIFY(strip->viewport()->rect().contains(strip->itemRect(current)));
        // A click lands on the card under the pointer.
        const QUuid left = panel.state().ids().at(11);
        // The rectangle is read after the scrolling and is relative to the viewport, so its centre
        // can be used directly as the click position. A rectangle taken before the keys were
        // pressed would point at another card.
        const QRect target = strip->itemRect(left);
        QVERIFY(strip->viewport()->rect().intersects(target));
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, target.center());
        QCOMPARE(panel.state().current()->id, left);
        QVERIFY(panel.state().previewing());
        // A horizontal shelf has its own strip height while previewing, different in name from the
        // one the click test checks for the list.
        QCOMPARE(strip->height(), QuickPanel::kHorizontalPreviewStripHeight);
    }

    void filtersAndPills()
    {
        PanelRig r;
        QuickPanel &panel = r.open();
        const QList<ui::FilterPill *> pills = panel.collectionPills();
        QCOMPARE(pills.size(), 2);
        QCOMPARE(pills.at(0)->text(), QStringLiteral("All clips 5"));
        QCOMPARE(pills.at(1)->text(), QStringLiteral("Work 1"));
        QVERIFY(pills.at(0)->isSelected());
        pills.at(1)->click();
        QTRY_COMPARE(titles(panel.state().clips()), QStringList{"Gamma code"});
        // The pills are asked for again after the click, so the check does not rely on pointers
        // from the list taken earlier.
        QVERIFY(panel.collectionPills().at(1)->isSelected());
        panel.collectionPills().at(0)->click();
        QTRY_COMPARE(panel.state().clips().size(), 5);
        // The filter menu: kinds, then the applications of the whole library.
        QCOMPARE(panel.filterItems(), (QStringList{"All types", "Text", "Link", "Image", "Code", "Color", "File",
                                                   "SVG", "Video", "Combined", "-", "All apps", "Browser", "Editor"}));
        QCOMPARE(panel.filterButton()->accessibleName(), QStringLiteral("Filter by type or app"));
        QVERIFY(!panel.filterButton()->property("filtered").toBool());
        // The source is set on the state directly, without the menu, and the button must mark
        // itself as filtered at once, because the next line does not poll.
        panel.state().setSource(QStringLiteral("Browser"));
        QVERIFY(panel.filterButton()->property("filtered").toBool());
    }

    void hiddenFilters()
    {
        PanelRig r([](Preferences &p) {
            p.showFilters = false;
            p.showCollections = false;
        });
        QuickPanel &panel = r.open();
        QVERIFY(!panel.filterButton()->isVisibleTo(&panel));
        QVERIFY(!panel.collectionBar()->isVisibleTo(&panel));
    }

    // Each block has its own rig and panel, destroyed at the closing brace, so the layouts do not
    // affect one another. Every block waits until at least one item is bound before its first
    // picture, since items are made lazily and the grab could otherwise show an empty area.
    void screenshots()
    {
        {
            PanelRig r;
            r.f.add({QStringLiteral("A longer clip title that goes on and on past the card"), ClipKind::text,
                     QStringLiteral("Terminal")});
            QuickPanel &panel = r.open();
            panel.resize(760, 550);
            QTRY_VERIFY(panel.results()->boundItemCount() > 0);
            screenshot(panel, QStringLiteral("grid"));
        }
        {
            PanelRig r([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
            QuickPanel &panel = r.open();
            panel.resize(760, 550);
            QTest::keyClick(panel.searchField(), Qt::Key_Down);
            QTRY_VERIFY(panel.results()->boundItemCount() > 0);
            screenshot(panel, QStringLiteral("list"));
            QTest::keyClicks(panel.searchField(), QStringLiteral("e @bro"));
            QTRY_VERIFY(panel.completionStrip()->isVisible());
            // Starting a Multi-Clip here brings up the capture strip, so this picture shows it
            // together with the completion strip that "@bro" has opened.
            r.rig.store->multiClip().begin();
            screenshot(panel, QStringLiteral("list-query"));
        }
        {
            PanelRig r([](Preferences &p) { p.shelfEdge = ShelfEdge::bottom; });
            QuickPanel &panel = r.open(true);
            panel.resize(1100, 340);
            QTRY_VERIFY(panel.results()->boundItemCount() > 0);
            screenshot(panel, QStringLiteral("shelf-horizontal"));
        }
        {
            PanelRig r([](Preferences &p) { p.shelfEdge = ShelfEdge::left; });
            QuickPanel &panel = r.open(true);
            panel.resize(340, 800);
            QTRY_VERIFY(panel.results()->boundItemCount() > 0);
            screenshot(panel, QStringLiteral("shelf-vertical"));
        }
        {
            PanelRig r;
            QuickPanel &panel = r.open();
            panel.resize(760, 550);
            // Space goes to the panel itself and the search is empty, so it opens the preview
            // instead of being typed as text.
            QVERIFY(PanelRig::press(&panel, Qt::Key_Space, QStringLiteral(" ")));
            QTRY_VERIFY(panel.results()->boundItemCount() > 0);
            screenshot(panel, QStringLiteral("preview"));
        }
    }
};

ONDREL_TEST(TestQuickPanel)
#include "TestQuickPanel.moc"
