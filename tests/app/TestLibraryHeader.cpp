/*
 * Tests the library window's header against a real store and window state: title and count, search
 * field, add and layout menus, capture buttons and the two clearing commands. Most tests build a
 * HeaderRig, change either the state or a widget, and check that the other side follows. Menus are
 * exercised without opening them, by emitting aboutToShow and then triggering an action found by
 * its text. Where a setting must survive, the saved library file is read back as well as the
 * store's snapshot. The rules for what counts as history are also checked directly through
 * ClipHistory, and the last test writes pictures of the assembled window top.
 */
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "library/ClipHistory.h"
#include "library/ClipSearchSuggestions.h"
#include "library/LibraryFilterRow.h"
#include "library/LibraryHeader.h"
#include "library/LibraryWindowState.h"
#include "library/SymbolMenuButton.h"
#include "store/MultiClip.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The header over a small library: three text clips from two applications, one a favourite.
struct HeaderRig {
    // Pass false for a library with no clips, as the clearing tests need. The state is built after
    // the clips are added, so it starts from the finished library.
    explicit HeaderRig(bool withClips = true) : f(*rig.store)
    {
        if (withClips) {
            f.add({QStringLiteral("Alpha"), ClipKind::text, QStringLiteral("Editor")});
            // The fourth value marks the favourite. Beta is the only one, which is why the
            // Favorites destination counts 1 clip out of 3.
            f.add({QStringLiteral("Beta"), ClipKind::link, QStringLiteral("Browser"), true});
            f.add({QStringLiteral("Gamma"), ClipKind::text, QStringLiteral("Editor")});
        }
        state = std::make_unique<LibraryWindowState>(*rig.store);
        column = new QVBoxLayout(&window);
        // With no margins or spacing, a window as high as the header's size hint holds exactly the
        // header.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header = new LibraryHeader(*state, rig.runtime->deps(), &window);
        column->addWidget(header);
        window.resize(940, header->sizeHint().height());
    }

    // Keyboard focus reaches a widget only in the active window, so focus tests must call this
    // instead of a plain show(). It returns false if activation times out, and callers wrap it in
    // QVERIFY.
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // The menu as it shows: built when it is about to show.
    static QStringList items(QMenu *menu)
    {
        // Emitting the signal runs the menu's building code without opening a popup, so each call
        // reflects the state at that moment.
        emit menu->aboutToShow();
        QStringList out;
        for (QAction *action : menu->actions()) {
            // Separators become "-" and disabled entries get " (off)", so comparing the whole list
            // also checks order, grouping and enabled state. A submenu appears only by its own
            // title.
            if (action->isSeparator())
                out.append(QStringLiteral("-"));
            else
                out.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
        return out;
    }

    // Finds an action by exact text, first in the menu and then one submenu level down; the first
    // match wins and nullptr means there is none. Because aboutToShow is emitted again on each
    // call, look the action up afresh rather than keeping a pointer from an earlier call.
    static QAction *item(QMenu *menu, const QString &text)
    {
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
            // Only the parent menu's aboutToShow is emitted, so a submenu's entries must already
            // exist once the parent has been built.
            if (QMenu *sub = action->menu())
                for (QAction *inner : sub->actions())
                    if (inner->text() == text)
                        return inner;
        }
        return nullptr;
    }

    bool choose(QMenu *menu, const QString &text)
    {
        QAction *action = item(menu, text);
        // QAction::trigger() does nothing on a disabled action, so a missing or disabled entry is
        // reported as false and fails the caller's QVERIFY instead of passing unnoticed.
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    // The library file as written.
    QJsonObject savedPreferences() const
    {
        // Flushing first puts pending changes on disk before the file is read. A failed flush, an
        // unreadable file or broken JSON all end in an empty object, in which the looked-up key is
        // undefined and the caller's comparison fails.
        if (!rig.store->flush())
            return {};
        QFile file(rig.dir.file(QStringLiteral("library")) + QStringLiteral("/library.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("preferences")).toObject();
    }

    // The order of these members matters, since they are destroyed in reverse. The window goes
    // first and deletes the header and other child widgets while the state they refer to still
    // exists; the state goes next, and the rig that provides the store goes last.
    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    QWidget window;
    QVBoxLayout *column = nullptr;
    LibraryHeader *header = nullptr;
};

// A clip with none of the marks that keep it: no favourite, pin, collection, shortcut or trigger.
// Each historyRule row then adds at most one mark.
Clip historyClip() { return Clip::create(ClipKind::text, QStringLiteral("t"), QStringLiteral("t"), {}, {}); }

// Writes the widget, in light and in dark, as build/screenshots/<name>-<scheme>.png.
bool writeScreenshots(QWidget *widget, const QString &name)
{
    // The folder is taken relative to the executable, so the result does not depend on the
    // directory the tests are started from.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    for (const auto &[scheme, suffix] : {std::pair{ui::Scheme::light, "light"}, std::pair{ui::Scheme::dark, "dark"}}) {
        ui::Appearance::apply(widget, scheme);
        // For the name "library-header" this writes library-header-light.png and then
        // library-header-dark.png. A folder that could not be created also shows up here, as a
        // failed save. The widget is left in the dark scheme afterwards.
        if (!widget->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix))))
            return false;
    }
    return true;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a header build their own rig, so changes in one do not
// reach the next.
class TestLibraryHeader : public QObject {
    Q_OBJECT
private slots:
    void countLine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << QStringLiteral("0 clips · Local library");
        QTest::newRow("one") << 1 << QStringLiteral("1 clip · Local library");
        QTest::newRow("two") << 2 << QStringLiteral("2 clips · Local library");
        // A locale-aware format could print 12,345 or 12.345; this row holds the count to plain
        // digits.
        QTest::newRow("thousands, no separator") << 12345 << QStringLiteral("12345 clips · Local library");
    }
    void countLine()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        QCOMPARE(LibraryHeader::countLine(count), line);
    }

    void titleAndCountFollowTheWindow()
    {
        HeaderRig h;
        QCOMPARE(h.header->title(), QStringLiteral("All clips"));
        QCOMPARE(h.header->countText(), QStringLiteral("3 clips · Local library"));
        // QTRY_COMPARE runs the event loop until the value matches, so the header may update a
        // little after the state changes. The count goes from 3 to 1 for the favourite, then to 0
        // once a query that matches nothing is added.
        h.state->setDestination(LibraryWindowState::kFavorites);
        QTRY_COMPARE(h.header->title(), QStringLiteral("Favorites"));
        QCOMPARE(h.header->countText(), QStringLiteral("1 clip · Local library"));
        h.state->setQuery(QStringLiteral("nothing like it"));
        QTRY_COMPARE(h.header->countText(), QStringLiteral("0 clips · Local library"));
        // In Qt's menus and buttons a single "&" marks a shortcut letter, so this collection name
        // checks that the title comes back whole.
        h.state->setDestination(h.f.destination(QStringLiteral("@Work & Play")));
        QTRY_COMPARE(h.header->title(), QStringLiteral("Work & Play"));
    }

    // Typing writes the query; the query shows in the field; the clear button is there only
    // while there is text and empties the query only.
    void searchFieldAndQueryBothWays()
    {
        HeaderRig h;
        QLineEdit *field = h.header->searchField();
        QAbstractButton *clear = h.header->searchBox()->clearButton();
        // isVisible() is false for any child of a hidden window, so without this the checks that
        // the clear button appears could not succeed.
        h.window.show();
        QCOMPARE(field->objectName(), QStringLiteral("library-search"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Search your clipboard"));
        QVERIFY(!clear->isVisible());
        // Typing must reach the query at once, hence the plain QCOMPARE after each key. The
        // opposite direction, from query to field, is allowed to wait for the event loop.
        QTest::keyClicks(field, QStringLiteral("a"));
        QCOMPARE(h.state->query(), QStringLiteral("a"));
        QVERIFY(clear->isVisible());
        QTest::keyClicks(field, QStringLiteral("lp"));
        QCOMPARE(h.state->query(), QStringLiteral("alp"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(h.state->query(), QString());
        QVERIFY(!clear->isVisible());

        // Set only so that the end of the test can show that clearing the text leaves the kind
        // filter alone.
        h.state->setKind(ClipKind::text);
        // The quoted part limits the source to Editor, leaving Alpha and Gamma, and "gam" then
        // leaves Gamma alone.
        h.state->setQuery(QStringLiteral("@\"Editor\" gam"));
        QTRY_COMPARE(field->text(), QStringLiteral("@\"Editor\" gam"));
        QVERIFY(clear->isVisible());
        QCOMPARE(h.f.titles(h.state->clips()), QStringList{"Gamma"});
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(h.state->query(), QString());
        QCOMPARE(field->text(), QString());
        QCOMPARE(h.state->kind(), std::optional<ClipKind>(ClipKind::text));
        QVERIFY(!clear->isVisible());
    }

    void searchFocusBothWays()
    {
        HeaderRig h;
        // A second focusable field gives the focus somewhere to go, so that leaving the search
        // field can be seen in the state.
        auto *other = new QLineEdit(&h.window);
        h.column->addWidget(other);
        QVERIFY(h.showActive());
        QLineEdit *field = h.header->searchField();
        h.state->setSearchFocused(true);
        QTRY_VERIFY(field->hasFocus());
        other->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!h.state->searchFocused());
        field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(h.state->searchFocused());
        // Here the field must lose focus within the call itself; there is no waiting as in the
        // steps above.
        h.state->setSearchFocused(false);
        QVERIFY(!field->hasFocus());
    }

    void addClipMenu()
    {
        HeaderRig h;
        QMenu *menu = h.header->addClipMenu();
        QCOMPARE(h.header->addClipButton()->objectName(), QStringLiteral("add-clip"));
        QCOMPARE(h.header->addClipButton()->toolTip(), QStringLiteral("Add clip"));
        // The screen tools are the clipboard service's unless the window sets others.
        QCOMPARE(HeaderRig::items(menu),
                 (QStringList{"Save Current Clipboard", "Quick note", "Start Multi-Clip", "Import files…", "-",
                              "Capture screenshot", "Capture screen text", "Pick a color"}));

        QList<bool> captures;
        int picks = 0;
        // Replaces both tools with recorders, so the test takes no real screenshot. The first
        // callback gets textOnly, which gives false for "Capture screenshot" and true for "Capture
        // screen text", in the order chosen.
        h.header->setScreenTools({[&](bool textOnly) { captures.append(textOnly); }, [&] { ++picks; }});
        QVERIFY(h.choose(menu, QStringLiteral("Capture screenshot")));
        QVERIFY(h.choose(menu, QStringLiteral("Capture screen text")));
        QVERIFY(h.choose(menu, QStringLiteral("Pick a color")));
        QCOMPARE(captures, (QList<bool>{false, true}));
        QCOMPARE(picks, 1);

        // Multi-Clip: offered only while no session runs.
        QVERIFY(h.choose(menu, QStringLiteral("Start Multi-Clip")));
        QVERIFY(h.rig.store->multiClip().running());
        // While a session runs, the entry is left out rather than disabled; a disabled one would
        // be listed with " (off)".
        QCOMPARE(HeaderRig::items(menu),
                 (QStringList{"Save Current Clipboard", "Quick note", "Import files…", "-", "Capture screenshot",
                              "Capture screen text", "Pick a color"}));
        h.rig.store->multiClip().cancel();
        QVERIFY(HeaderRig::items(menu).contains(QStringLiteral("Start Multi-Clip")));

        // A quick note goes into the collection on show.
        h.state->setDestination(h.f.destination(QStringLiteral("@Work")));
        // Nothing between the change of destination and the menu choice waits for the event loop,
        // so the state is refreshed explicitly.
        h.state->refresh();
        QVERIFY(h.choose(menu, QStringLiteral("Quick note")));
        QVERIFY(h.rig.runtime->sheets().editor());
        QCOMPARE(h.rig.runtime->sheets().editor()->collectionID, std::optional<QUuid>(h.f.collection(QStringLiteral("Work"))));
        // With the editor window unavailable, the entry stays in the menu but is disabled, unlike
        // the Multi-Clip entry, which disappears.
        h.rig.runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, false);
        QVERIFY(!HeaderRig::item(menu, QStringLiteral("Quick note"))->isEnabled());

        // "Save Current Clipboard" saves what the clipboard holds.
        h.rig.board.copyFromOtherApplication({{QStringLiteral("text/plain"), QByteArray("from the clipboard")}});
        QVERIFY(h.choose(menu, QStringLiteral("Save Current Clipboard")));
        // The clip and its toast may arrive after the menu action returns, so both checks wait.
        QTRY_VERIFY(h.rig.clipTexts().contains(QStringLiteral("from the clipboard")));
        QTRY_COMPARE(h.rig.store->toast(), QStringLiteral("Clipboard saved"));
    }

    void saveButtonOnlyInManualMode_data()
    {
        QTest::addColumn<CaptureMode>("mode");
        QTest::newRow("automatic") << CaptureMode::automatic;
        QTest::newRow("manual") << CaptureMode::manual;
    }
    void saveButtonOnlyInManualMode()
    {
        QFETCH(CaptureMode, mode);
        HeaderRig h;
        h.window.show();
        // The header must react before updatePreferences returns, since visibility is compared
        // straight away.
        h.rig.store->updatePreferences([&](Preferences &p) { p.captureMode = mode; });
        QCOMPARE(h.header->saveButton()->isVisible(), mode == CaptureMode::manual);
        QCOMPARE(h.header->saveButton()->toolTip(), QStringLiteral("Save Current Clipboard"));
        // The menu entry is present in both modes; only the separate button depends on manual
        // mode.
        QVERIFY(HeaderRig::items(h.header->addClipMenu()).contains(QStringLiteral("Save Current Clipboard")));
    }

    void pauseTogglePersists()
    {
        HeaderRig h;
        int publications = 0;
        // Counts store publications, so the check below catches a click that changes the store
        // twice. Using the header as context ends the connection when the header is destroyed.
        connect(h.rig.store, &ClipStore::snapshotChanged, h.header, [&] { ++publications; });
        ui::ToolButton *toggle = h.header->captureToggle();
        // The symbol and tooltip show what a click will do, not the current state: pause while
        // capturing, play while paused.
        QCOMPARE(toggle->symbol(), QStringLiteral("pause.fill"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Pause capture"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(publications, 1);
        QVERIFY(h.rig.store->snapshot().preferences.paused);
        QCOMPARE(toggle->symbol(), QStringLiteral("play.fill"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Resume capture"));
        QCOMPARE(h.savedPreferences().value(QStringLiteral("paused")), QJsonValue(true));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!h.rig.store->snapshot().preferences.paused);
        QCOMPARE(toggle->symbol(), QStringLiteral("pause.fill"));
        // A missing key would be an undefined value, which is not equal to false, so this also
        // proves that the key was written.
        QCOMPARE(h.savedPreferences().value(QStringLiteral("paused")), QJsonValue(false));
    }

    void layoutMenu()
    {
        HeaderRig h;
        QMenu *menu = h.header->layoutMenu();
        QCOMPARE(h.header->layoutButton()->objectName(), QStringLiteral("library-layout-menu"));
        QCOMPARE(h.header->layoutButton()->toolTip(), QStringLiteral("Layout, sorting and history"));
        // Both clearing commands are listed without " (off)" because Alpha and Gamma are
        // unfavourited history.
        QCOMPARE(HeaderRig::items(menu),
                 (QStringList{"Grid", "List", "Board", "-", "Newest", "Oldest", "Title", "Recently used",
                              "Most used", "Manual", "-", "Group by", "-", "Clear unfavorited history…",
                              "Clear all clips…"}));
        QVERIFY(h.choose(menu, QStringLiteral("List")));
        QCOMPARE(h.state->viewMode(), QStringLiteral("List"));
        QTRY_COMPARE(h.header->layoutButton()->symbol(), QStringLiteral("list.bullet"));
        QVERIFY(h.choose(menu, QStringLiteral("Board")));
        QTRY_COMPARE(h.header->layoutButton()->symbol(), QStringLiteral("rectangle.split.3x1"));
        // "Source app" is absent from the top-level list above, so it is found through the submenu
        // search in item().
        QVERIFY(h.choose(menu, QStringLiteral("Source app")));
        QCOMPARE(h.state->grouping(), QStringLiteral("Source app"));
    }

    void layoutSymbol_data()
    {
        QTest::addColumn<QString>("viewMode");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("grid") << QStringLiteral("Grid") << QStringLiteral("square.grid.2x2");
        QTest::newRow("list") << QStringLiteral("List") << QStringLiteral("list.bullet");
        QTest::newRow("board") << QStringLiteral("Board") << QStringLiteral("rectangle.split.3x1");
        // The match is case-sensitive: "list" is treated like an unknown mode and gets the grid
        // symbol.
        QTest::newRow("other case") << QStringLiteral("list") << QStringLiteral("square.grid.2x2");
        QTest::newRow("unknown") << QStringLiteral("Cards") << QStringLiteral("square.grid.2x2");
    }
    void layoutSymbol()
    {
        QFETCH(QString, viewMode);
        QFETCH(QString, symbol);
        QCOMPARE(LibraryHeader::layoutSymbol(viewMode), symbol);
    }

    // A sorting is one change and one save of the library; "Manual" also ends any grouping.
    void sorting_data()
    {
        QTest::addColumn<QString>("sorting");
        QTest::addColumn<QString>("grouping");
        QTest::newRow("manual ends grouping") << QStringLiteral("Manual") << QStringLiteral("None");
        QTest::newRow("title keeps it") << QStringLiteral("Title") << QStringLiteral("Date");
        QTest::newRow("most used keeps it") << QStringLiteral("Most used") << QStringLiteral("Date");
    }
    void sorting()
    {
        QFETCH(QString, sorting);
        QFETCH(QString, grouping);
        HeaderRig h;
        // Starting from "Date" makes both outcomes visible: "Manual" must turn it into "None", the
        // other sortings must leave it. It is set before the counter is connected, so it does not
        // count as a publication.
        h.state->setGrouping(QStringLiteral("Date"));
        int publications = 0;
        connect(h.rig.store, &ClipStore::snapshotChanged, h.header, [&] { ++publications; });
        QVERIFY(h.choose(h.header->layoutMenu(), sorting));
        // Holds for "Manual" too, where the sorting and the grouping both change.
        QCOMPARE(publications, 1);
        QCOMPARE(h.rig.store->snapshot().preferences.sorting, sorting);
        QCOMPARE(h.state->grouping(), grouping);
        QCOMPARE(h.savedPreferences().value(QStringLiteral("sorting")).toString(), sorting);
    }

    // The "change" text names the mark to add, and text that names none is used as the trigger. A
    // clip is history when nothing keeps it; a disabled shortcut or a malformed trigger does not
    // keep it.
    void historyRule_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("history");
        QTest::newRow("plain clip") << QString() << true;
        QTest::newRow("favourite") << QStringLiteral("favorite") << false;
        QTest::newRow("pinned") << QStringLiteral("pinned") << false;
        QTest::newRow("in a collection") << QStringLiteral("collection") << false;
        QTest::newRow("enabled shortcut") << QStringLiteral("shortcut on") << false;
        QTest::newRow("disabled shortcut") << QStringLiteral("shortcut off") << true;
        QTest::newRow("trigger") << QStringLiteral(";sig_2") << false;
        QTest::newRow("trigger of one character") << QStringLiteral(";a") << false;
        // The limit applies to the part after the semicolon: 48 characters, 49 with the semicolon,
        // still form a trigger, while one more makes the clip plain history.
        QTest::newRow("trigger of 48 characters") << QStringLiteral(";") + QString(48, u'x') << false;
        QTest::newRow("trigger of 49 characters") << QStringLiteral(";") + QString(49, u'x') << true;
        QTest::newRow("semicolon alone") << QStringLiteral(";") << true;
        QTest::newRow("hyphen") << QStringLiteral(";a-b") << true;
        // In many regular expressions "$" also matches before a final line feed; this row requires
        // the whole text to match.
        QTest::newRow("trailing line feed") << QStringLiteral(";abc\n") << true;
        QTest::newRow("no semicolon") << QStringLiteral("abc") << true;
        // Unicode-aware letter and digit tests would accept this row and the next; a trigger takes
        // ASCII only.
        QTest::newRow("letter beyond ASCII") << QStringLiteral(";caf\u00e9") << true;
        QTest::newRow("digit beyond ASCII") << QStringLiteral(";\u0663") << true;
    }
    void historyRule()
    {
        QFETCH(QString, change);
        QFETCH(bool, history);
        Clip clip = historyClip();
        // The shortcut rows differ only in their ending: "shortcut on" passes true as the enabled
        // flag, "shortcut off" passes false. The plain clip's null string falls through to the
        // last branch and leaves the trigger empty.
        if (change == QLatin1String("favorite"))
            clip.favorite = true;
        else if (change == QLatin1String("pinned"))
            clip.pinned = true;
        else if (change == QLatin1String("collection"))
            clip.collectionID = QUuid::createUuid();
        else if (change.startsWith(QLatin1String("shortcut")))
            clip.customShortcut = Shortcut(QStringLiteral("clip"), 18, Shortcut::kCommand, change.endsWith(QLatin1String("on")));
        else
            clip.trigger = change;
        // The single-clip test, the list of IDs and the yes-or-no question must agree on every
        // row, since the menu and the deletion would otherwise disagree about the same clip.
        QCOMPARE(ClipHistory::isHistory(clip), history);
        QCOMPARE(ClipHistory::historyClipIDs(ClipList{clip}).size(), qsizetype(history ? 1 : 0));
        QCOMPARE(ClipHistory::hasHistory(ClipList{clip}), history);
    }

    void clearingCommands()
    {
        HeaderRig h(false);
        QMenu *menu = h.header->layoutMenu();
        // An empty library offers neither.
        QVERIFY(HeaderRig::items(menu).contains(QStringLiteral("Clear unfavorited history… (off)")));
        QVERIFY(HeaderRig::items(menu).contains(QStringLiteral("Clear all clips… (off)")));

        // Only kept clips: no history to clear.
        h.f.add({QStringLiteral("Kept"), ClipKind::text, QStringLiteral("Editor"), true});
        // Kept is held by its favourite mark and Filed by its collection. History is therefore
        // still empty, while clearing everything covers both clips.
        h.f.add({QStringLiteral("Filed"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work")});
        QVERIFY(HeaderRig::items(menu).contains(QStringLiteral("Clear unfavorited history… (off)")));
        QVERIFY(h.choose(menu, QStringLiteral("Clear all clips…")));
        // Choosing the command only places a request in the state; the clips stay until it is
        // confirmed.
        QVERIFY(h.state->deletion());
        QCOMPARE(h.state->deletion()->ids, (QSet<QUuid>{h.f.ids.value("Kept"), h.f.ids.value("Filed")}));
        QCOMPARE(h.state->deletion()->title, QStringLiteral("Delete every clip?"));
        QCOMPARE(h.state->deletion()->message,
                 QStringLiteral("Deletes all 2 clips, including favorites, pins and snippets. You can undo this in the library."));
        QVERIFY(!h.state->deletion()->historyOnly);
        // Drops the first request, so the checks below can only be met by a new one.
        h.state->setDeletion(std::nullopt);

        // Clips shown or not: history counts over the whole library.
        const QUuid loose = h.f.add({QStringLiteral("Loose")});
        // The Favorites destination shows Kept but not Loose, yet the request must hold exactly
        // Loose.
        h.state->setDestination(LibraryWindowState::kFavorites);
        h.state->refresh();
        QVERIFY(h.choose(menu, QStringLiteral("Clear unfavorited history…")));
        QVERIFY(h.state->deletion());
        QCOMPARE(h.state->deletion()->ids, QSet<QUuid>{loose});
        QCOMPARE(h.state->deletion()->title, QStringLiteral("Clear history?"));
        QCOMPARE(h.state->deletion()->message,
                 QStringLiteral("Deletes 1 clips. Favorites, pins, collections and reusable snippets stay saved. You can "
                                "undo this in the library."));
        QVERIFY(h.state->deletion()->historyOnly);

        // One clip of the library: the plural noun all the same.
        QCOMPARE(ClipHistory::clearAllDeletion(ClipList{historyClip()})->message,
                 QStringLiteral("Deletes all 1 clips, including favorites, pins and snippets. You can undo this in the library."));
    }

    // Between the click and the confirmation the user keeps some of the clips: the
    // confirmation deletes only what is still history. A clear of everything is not narrowed.
    void clearHistoryChecksAgainOnConfirmation()
    {
        HeaderRig h(false);
        // Each name says what happens to its clip between the click and the confirmation. All
        // eight start as plain history, so the request begins with eight IDs.
        const QStringList names{"Favourited", "Pinned", "Filed", "Triggered", "Shortcut", "Gone", "Still", "Disabled"};
        for (const QString &name : names)
            h.f.add({name});
        QVERIFY(h.choose(h.header->layoutMenu(), QStringLiteral("Clear unfavorited history…")));
        // A copy, so the IDs collected at the click stay fixed while the store changes below.
        const LibraryDeletion deletion = *h.state->deletion();
        QCOMPARE(deletion.ids.size(), qsizetype(names.size()));

        ClipStore &store = *h.rig.store;
        auto id = [&](const char *name) { return h.f.ids.value(QString::fromLatin1(name)); };
        store.toggleFavorite(id("Favourited"));
        store.togglePin(id("Pinned"));
        store.move({id("Filed")}, h.f.collection(QStringLiteral("Work")), std::nullopt);
        store.update(id("Triggered"), [](Clip &c) { c.trigger = QStringLiteral(";sig"); });
        store.update(id("Shortcut"), [](Clip &c) { c.customShortcut = Shortcut(QStringLiteral("clip"), 18, Shortcut::kCommand, true); });
        store.update(id("Disabled"), [](Clip &c) { c.customShortcut = Shortcut(QStringLiteral("clip"), 18, Shortcut::kCommand, false); });
        store.remove({id("Gone")});

        // Of the eight, five are now kept by a favourite mark, pin, collection, trigger or enabled
        // shortcut, and Gone no longer exists. That leaves Still, which was not touched, and
        // Disabled, whose shortcut is switched off and so does not keep it.
        QCOMPARE(ClipHistory::confirmedIDs(deletion, store), (QSet<QUuid>{id("Still"), id("Disabled")}));
        LibraryDeletion everything = deletion;
        // Without historyOnly the IDs come back as they were requested, all eight, including that
        // of the clip already removed.
        everything.historyOnly = false;
        QCOMPARE(ClipHistory::confirmedIDs(everything, store), deletion.ids);
    }

    // The header, the completion row and the filter row as they sit in the window.
    void screenshots()
    {
        HeaderRig h;
        // Gives the "@i" typed below an application whose name starts with that letter.
        h.f.add({QStringLiteral("Delta"), ClipKind::image, QStringLiteral("Image Viewer")});
        auto *suggestions = new ClipSearchSuggestions(*h.state, &h.window);
        h.column->addWidget(suggestions);
        auto *filters = new LibraryFilterRow(*h.state, &h.window);
        h.column->addWidget(filters);
        // The stretch takes up the spare height, so the rows keep their own heights at the top of
        // the window.
        h.column->addStretch();
        h.window.resize(940, 210);
        // Manual mode brings up the save button and pausing switches the toggle to its resume
        // symbol, so both appear in the pictures.
        h.rig.store->updatePreferences([](Preferences &p) {
            p.captureMode = CaptureMode::manual;
            p.paused = true;
        });
        QVERIFY(h.showActive());
        h.state->setSearchFocused(true);
        QTest::keyClicks(h.header->searchField(), QStringLiteral("@i"));
        h.state->setKind(ClipKind::text);
        h.state->setSource(QStringLiteral("Editor"));
        // The completion row may appear only after the event loop has run; grabbing earlier could
        // leave it out of the picture.
        QTRY_VERIFY(suggestions->isVisible());
        QVERIFY(writeScreenshots(&h.window, QStringLiteral("library-header")));
    }
};

// The class is defined in a .cpp file, so the moc output for its Q_OBJECT is included at the end,
// after the full class definition it needs.
ONDREL_TEST(TestLibraryHeader)
#include "TestLibraryHeader.moc"
