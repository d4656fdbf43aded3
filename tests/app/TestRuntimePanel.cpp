#include "TestRegistry.h"

#include "ClipAreaOnScreen.h"
#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "Screenshots.h"
#include "fake/FakePointerMonitor.h"
#include "hotkeys/ShortcutService.h"
#include "panel/PanelService.h"
#include "panel/QuickPanel.h"
#include "panel/QuickPanelRow.h"
#include "clips/cards/ElidedLabel.h"
#include "panel/QuickPanelState.h"
#include "clips/LazyClipArea.h"
#include "panel/window/PanelMonitors.h"
#include "panel/window/PanelWindow.h"
#include "paste/PasteService.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <algorithm>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The panel windows that exist now, closing ones included.
QList<PanelWindow *> panelWindows()
{
    QList<PanelWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<PanelWindow *>(widget))
            windows.append(panel);
    return windows;
}

// The one panel that is open (not closing), or none.
PanelWindow *openPanel()
{
    PanelWindow *open = nullptr;
    for (PanelWindow *panel : panelWindows())
        if (panel->isVisible() && !panel->isDismissing()) {
            if (open)
                return nullptr;
            open = panel;
        }
    return open;
}

// No panel window shows (the runtime keeps them hidden between showings).
bool allPanelsGone()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<PanelWindow *> windows = panelWindows();
    return std::none_of(windows.cbegin(), windows.cend(), [](PanelWindow *w) { return w->isVisible(); });
}

const platform::RunningApplication kEditor{100, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 1600};

} // namespace

// Opening and closing the quick panel and the shelf through the runtime: the toggle, the shelf
// being off, the sheet slots that keep a panel open against outside clicks and lost focus,
// the focus going back to the remembered application, and the monitors that report clicks.
class TestRuntimePanel : public QObject {
    Q_OBJECT

private slots:
    void init() { QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center()); }
    void cleanup()
    {
        qDeleteAll(panelWindows());
        QVERIFY(allPanelsGone());
    }

    // A second request closes whichever panel shows, through the shortcut actions as through
    // the calls.
    void toggle_data()
    {
        QTest::addColumn<bool>("firstShelf");
        QTest::addColumn<bool>("secondShelf");
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("quick panel, quick panel") << false << false << false;
        QTest::newRow("quick panel, shelf") << false << true << false;
        QTest::newRow("shelf, quick panel") << true << false << false;
        QTest::newRow("shelf, shelf") << true << true << false;
        QTest::newRow("shortcuts: Quick Paste twice") << false << false << true;
        QTest::newRow("shortcuts: Quick Paste, then Shelf") << false << true << true;
        QTest::newRow("shortcuts: Shelf, then Quick Paste") << true << false << true;
    }
    void toggle()
    {
        QFETCH(bool, firstShelf);
        QFETCH(bool, secondShelf);
        QFETCH(bool, byShortcut);
        RuntimeRig rig;
        auto request = [&](bool shelf) {
            if (byShortcut)
                rig.runtime->shortcuts().shortcut(shelf ? QStringLiteral("Shelf") : QStringLiteral("Quick Paste"));
            else
                rig.runtime->panel().showPanel(shelf);
        };
        request(firstShelf);
        QVERIFY(rig.runtime->panel().panelShowing());
        PanelWindow *panel = openPanel();
        QVERIFY(panel);
        QCOMPARE(panel->isShelf(), firstShelf);
        QCOMPARE(panel->content()->isShelf(), firstShelf);
        QVERIFY(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel->windowType(), Qt::Tool);

        request(secondShelf);
        QVERIFY(!rig.runtime->panel().panelShowing());
        QVERIFY(!openPanel());
        QTRY_VERIFY(allPanelsGone());

        request(secondShelf);
        QVERIFY(rig.runtime->panel().panelShowing());
        QCOMPARE(openPanel()->isShelf(), secondShelf);
    }

    // The shelf placed by the preferences on the screen under the pointer.
    void shelfFollowsItsPreferences()
    {
        RuntimeRig rig;
        rig.store->updatePreferences([](Preferences &p) {
            p.shelfEdge = ShelfEdge::right;
            p.shelfWidth = 5000;
        });
        rig.runtime->panel().showPanel(true);
        PanelWindow *panel = openPanel();
        QVERIFY(panel);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry().adjusted(8, 8, -8, -8);
        QCOMPARE(panel->targetFrame().right(), area.right());
        QCOMPARE(panel->targetFrame().width(), 340);
        QCOMPARE(panel->targetFrame().height(), std::min(1600, area.height()));
        QTRY_COMPARE(panel->pos(), panel->targetFrame().topLeft());
    }

    void shelfTurnedOff()
    {
        RuntimeRig rig;
        rig.store->updatePreferences([](Preferences &p) { p.shelfEnabled = false; });
        rig.runtime->panel().showPanel(true);
        QCOMPARE(rig.store->toast(), QStringLiteral("Shelf is off · enable it in Appearance settings"));
        QVERIFY(!rig.runtime->panel().panelShowing());
        QVERIFY(panelWindows().isEmpty());
        // The quick panel still opens, and the shelf shortcut does not close it.
        rig.runtime->panel().showPanel(false);
        QVERIFY(rig.runtime->panel().panelShowing());
        rig.runtime->shortcuts().shortcut(QStringLiteral("Shelf"));
        QVERIFY(rig.runtime->panel().panelShowing());
    }

    // Turning the shelf off closes an open shelf, not the quick panel.
    void turningTheShelfOffClosesIt_data()
    {
        QTest::addColumn<bool>("shelf");
        QTest::newRow("shelf") << true;
        QTest::newRow("quick panel") << false;
    }
    void turningTheShelfOffClosesIt()
    {
        QFETCH(bool, shelf);
        RuntimeRig rig;
        rig.runtime->start();
        rig.runtime->panel().showPanel(shelf);
        QVERIFY(rig.runtime->panel().panelShowing());
        rig.store->updatePreferences([](Preferences &p) { p.shelfEnabled = false; });
        QTRY_COMPARE(rig.runtime->panel().panelShowing(), !shelf);
    }

    // An outside click, a click in our other windows and the panel losing the focus close a
    // plain panel, never one that shows an editor, a preview or the settings.
    void busyPanelsStayOpen_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("staysOpen");
        for (const QString trigger : {QStringLiteral("outside click"), QStringLiteral("focus lost")}) {
            QTest::addRow("plain list, %s", qPrintable(trigger)) << "none" << trigger << false;
            QTest::addRow("editor, %s", qPrintable(trigger)) << "editor" << trigger << true;
            QTest::addRow("preview, %s", qPrintable(trigger)) << "preview" << trigger << true;
            QTest::addRow("settings, %s", qPrintable(trigger)) << "settings" << trigger << true;
        }
        QTest::newRow("a click on the panel itself") << "none" << "click on the panel" << true;
    }
    void busyPanelsStayOpen()
    {
        QFETCH(QString, slot);
        QFETCH(QString, trigger);
        QFETCH(bool, staysOpen);
        RuntimeRig rig;
        const Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("a clip"), QStringLiteral("Editor"), QString());
        rig.runtime->panel().showPanel(false);
        PanelWindow *panel = openPanel();
        QVERIFY(panel);
        // The clip actions route to the panel while it shows.
        if (slot == QLatin1String("editor"))
            rig.runtime->sheets().edit(clip);
        else if (slot == QLatin1String("preview"))
            rig.runtime->sheets().inspect(clip);
        else if (slot == QLatin1String("settings"))
            rig.runtime->sheets().showSettings();
        QVERIFY(!rig.runtime->sheets().editor() && !rig.runtime->sheets().preview() && !rig.runtime->sheets().settings());

        if (trigger == QLatin1String("outside click"))
            rig.runtime->panel().outsideClick(panel->targetFrame().bottomRight() + QPoint(20, 20));
        else if (trigger == QLatin1String("focus lost"))
            emit panel->focusLost();
        else
            rig.runtime->panel().outsideClick(panel->targetFrame().center());
        QCOMPARE(rig.runtime->panel().panelShowing(), staysOpen);
        QCOMPARE(rig.runtime->sheets().panelEditor().has_value(), slot == QLatin1String("editor"));
        QCOMPARE(rig.runtime->sheets().panelPreview().has_value(), slot == QLatin1String("preview"));
        QCOMPARE(rig.runtime->sheets().panelSettings(), slot == QLatin1String("settings"));
    }

    // closePanel empties the three slots and forgets the panel at once: a new panel opens while
    // the old one still fades out, and the old one is hidden once faded.
    void closingClearsTheSlotsAndLetsANewPanelOpen()
    {
        RuntimeRig rig;
        const Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("a clip"), QStringLiteral("Editor"), QString());
        rig.runtime->panel().showPanel(false);
        QPointer<PanelWindow> first = openPanel();
        rig.runtime->sheets().setPanelEditor(clip);
        rig.runtime->sheets().setPanelPreview(clip);
        rig.runtime->sheets().setPanelSettings(true);
        rig.runtime->panel().closePanel();
        QVERIFY(!rig.runtime->sheets().panelEditor());
        QVERIFY(!rig.runtime->sheets().panelPreview());
        QVERIFY(!rig.runtime->sheets().panelSettings());
        QVERIFY(!rig.runtime->panel().panelShowing());
        QVERIFY(first && first->isVisible()); // still fading

        rig.runtime->panel().showPanel(true);
        QVERIFY(rig.runtime->panel().panelShowing());
        QCOMPARE(panelWindows().size(), 2);
        QVERIFY(openPanel()->isShelf());
        QTRY_VERIFY(!first->isVisible());
        QVERIFY(rig.runtime->panel().panelShowing());
    }

    // The window and its content are kept between showings; every showing starts from the
    // opening state, and shows the library as it is then (a panel asleep follows nothing).
    void reopenedPanelStartsAfresh()
    {
        RuntimeRig rig;
        rig.store->updatePreferences([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
        LibraryFixture f(*rig.store);
        const QUuid alpha = f.add({QStringLiteral("alpha")});
        f.add({QStringLiteral("beta")});
        rig.runtime->panel().showPanel(false);
        QPointer<PanelWindow> first = openPanel();
        QVERIFY(first);
        QuickPanelState &state = first->content()->state();
        state.setQuery(QStringLiteral("alp"));
        state.setKind(ClipKind::text);
        state.setFavoriteOnly(true);
        state.setPreviewing(true);
        state.refresh();
        rig.runtime->panel().closePanel();
        QTRY_VERIFY(!first->isVisible());
        QVERIFY(!state.isOpen());
        f.add({QStringLiteral("gamma")});
        // The clip its last list showed, changed while it slept.
        rig.store->update(alpha, [](Clip &clip) { clip.title = QStringLiteral("alpha, changed"); });
        QVERIFY(state.clips().size() < 3);

        rig.runtime->panel().showPanel(false);
        QCOMPARE(openPanel(), first.data());
        QVERIFY(state.isOpen());
        QCOMPARE(state.query(), QString());
        QCOMPARE(first->content()->searchField()->text(), QString());
        QVERIFY(!state.kind());
        QVERIFY(!state.favoriteOnly());
        QVERIFY(!state.previewing());
        QVERIFY(!state.selectedID());
        QTRY_VERIFY(!state.isStale());
        QCOMPARE(state.clips().size(), 3);
        QCOMPARE(state.current()->title, QStringLiteral("gamma"));
        auto *row = qobject_cast<QuickPanelRow *>(first->content()->results()->itemWidget(alpha));
        QVERIFY(row);
        QCOMPARE(row->titleLabel()->fullText(), QStringLiteral("alpha, changed"));

        // A layout changed meanwhile: a new panel.
        rig.runtime->panel().closePanel();
        rig.store->updatePreferences([](Preferences &p) { p.defaultView = QStringLiteral("Grid"); });
        QTRY_VERIFY(!first->isVisible());
        rig.runtime->panel().showPanel(false);
        QVERIFY(openPanel() != first.data());
        QCOMPARE(openPanel()->content()->state().layout(), QuickLayout::grid);
    }

    // The quick panel's window is made after the start, hidden, its first list drawn off the
    // screen, then asleep; the first showing uses it and starts from the opening state with the
    // library as it is then; it is made once, and again after its layout changed.
    void madeAheadOfItsFirstShowing()
    {
        AppRuntime::Deps setup;
        setup.panelAheadMs = 0;
        RuntimeRig rig(RuntimeRig::Library::approved, setup);
        rig.store->updatePreferences([](Preferences &p) { p.defaultView = QStringLiteral("Grid"); });
        LibraryFixture f(*rig.store);
        f.add({QStringLiteral("alpha")});
        rig.runtime->start();
        QTRY_COMPARE(panelWindows().size(), 1);
        QPointer<PanelWindow> made = panelWindows().constFirst();
        QVERIFY(!made->isShelf());
        QVERIFY(!made->isVisible());
        QVERIFY(made->testAttribute(Qt::WA_WState_Created));
        QTRY_VERIFY(!made->content()->state().isOpen());

        f.add({QStringLiteral("beta")});
        rig.runtime->panel().showPanel(false);
        QCOMPARE(openPanel(), made.data());
        QuickPanelState &state = made->content()->state();
        QVERIFY(state.isOpen());
        QTRY_VERIFY(!state.isStale());
        QCOMPARE(state.clips().size(), 2);
        QCOMPARE(state.current()->title, QStringLiteral("beta"));
        QCOMPARE(state.layout(), QuickLayout::grid);

        rig.runtime->panel().closePanel();
        QTRY_VERIFY(!made->isVisible());
        rig.runtime->panel().prepareAhead(0);
        QTest::qWait(50);
        QCOMPARE(panelWindows().size(), 1);

        rig.store->updatePreferences([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
        QTRY_VERIFY_WITH_TIMEOUT(!made, PanelService::kRemakeDelayMs + 5000);
        QTRY_COMPARE(panelWindows().size(), 1);
        PanelWindow *again = panelWindows().constFirst();
        QVERIFY(!again->isVisible());
        QTRY_VERIFY(!again->content()->state().isOpen());
        QCOMPARE(again->content()->state().layout(), QuickLayout::list);
        rig.runtime->panel().showPanel(false);
        QCOMPARE(openPanel(), again);
    }

    // The panel made ahead (its first list drawn off the screen, then asleep) is shown after
    // the library changed while it was hidden: a copy, an imported library, imported files,
    // and again after the next change; every card in view is there, in its place and drawn.
    void madeAheadShowsEveryCardAfterChanges_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("clips");
        QTest::newRow("grid, 13 clips") << "Grid" << 13;
        QTest::newRow("grid, 100 clips") << "Grid" << 100;
        QTest::newRow("list, 13 clips") << "List" << 13;
    }
    void madeAheadShowsEveryCardAfterChanges()
    {
        QFETCH(QString, layout);
        QFETCH(int, clips);
        AppRuntime::Deps setup;
        setup.panelAheadMs = 0;
        RuntimeRig rig(RuntimeRig::Library::approved, setup);
        rig.store->updatePreferences([&](Preferences &p) { p.defaultView = layout; });
        LibraryFixture f(*rig.store);
        for (int i = 0; i < clips; ++i)
            f.add({QStringLiteral("clip %1").arg(i)});
        rig.runtime->start();
        QTRY_COMPARE(panelWindows().size(), 1);
        QPointer<PanelWindow> made = panelWindows().constFirst();
        QTRY_VERIFY(!made->content()->state().isOpen());

        const auto showAndCheck = [&](const QString &after) {
            rig.runtime->panel().showPanel(false);
            QCOMPARE(openPanel(), made.data());
            QuickPanelState &state = made->content()->state();
            QTRY_VERIFY(!state.isStale());
            QVERIFY(QTest::qWaitForWindowExposed(made));
            QTRY_COMPARE(made->windowOpacity(), 1.0);
            QTRY_VERIFY2(test::undrawnItems(*made->content()->results()).isEmpty(),
                         qPrintable(after + QStringLiteral(": ") + test::undrawnItems(*made->content()->results()).join(u", ")));
            rig.runtime->panel().closePanel();
            QTRY_VERIFY(!made->isVisible());
        };
        f.add({QStringLiteral("a copy")});
        showAndCheck(QStringLiteral("after a copy"));
        if (QTest::currentTestFailed())
            return;
        LibrarySnapshot imported = rig.store->snapshot();
        for (int i = 0; i < 12; ++i)
            imported.clips.prepend(Clip::create(ClipKind::text, QString(), QStringLiteral("imported %1").arg(i),
                                                QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        rig.store->replaceLibrary(imported);
        showAndCheck(QStringLiteral("after an imported library"));
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 5; ++i)
            f.add({QStringLiteral("file %1").arg(i), ClipKind::file});
        showAndCheck(QStringLiteral("after imported files"));
        if (QTest::currentTestFailed())
            return;
        f.add({QStringLiteral("another copy")});
        showAndCheck(QStringLiteral("after another copy"));
    }

    // When the panel closes while it has the focus, or before it was given it, the remembered
    // application gets it back; after a click elsewhere, or when the focus went to another
    // window, it does not.
    void focusGoesBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("activated");
        QTest::newRow("closePanel") << "close" << true;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("the shortcut again") << "shortcut" << true;
        QTest::newRow("outside click") << "click" << false;
        QTest::newRow("another window took the focus") << "other window" << false;
        // The window manager may give it the focus yet: the target's activation comes after.
        QTest::newRow("closed before it had the focus") << "unfocused" << true;
        // The desktop knows before the toolkit does.
        QTest::newRow("the desktop gave it the focus already") << "desktop: panel" << true;
        QTest::newRow("the desktop moved the focus away already") << "desktop: elsewhere" << false;
    }
    void focusGoesBack()
    {
        QFETCH(QString, how);
        QFETCH(bool, activated);
        RuntimeRig rig;
        rig.runtime->paste().returned(kEditor);
        QCOMPARE(rig.runtime->paste().lastExternalApp(), std::optional(kEditor));
        rig.runtime->panel().showPanel(false);
        QPointer<PanelWindow> panel = openPanel();
        QVERIFY(panel);
        QWidget other;
        if (how == QLatin1String("unfocused")) {
            rig.runtime->panel().closePanel();
        } else if (how == QLatin1String("desktop: panel")) {
            rig.workspace.setFocusedWindow(panel->winId());
            QVERIFY(panel->isFocused());
            rig.runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
        } else if (how == QLatin1String("desktop: elsewhere")) {
            QTRY_VERIFY(panel->isActiveWindow());
            rig.workspace.setFocusedWindow(0);
            QVERIFY(!panel->isFocused());
            rig.runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
        } else {
            QTRY_VERIFY(panel->isFocused());
            if (how == QLatin1String("close")) {
                rig.runtime->panel().closePanel();
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(panel->content(), Qt::Key_Escape);
            } else if (how == QLatin1String("shortcut")) {
                rig.runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
            } else if (how == QLatin1String("click")) {
                rig.runtime->panel().outsideClick({0, 0});
            } else {
                other.setGeometry(0, 0, 100, 100);
                other.show();
                other.activateWindow();
                QTRY_VERIFY(!rig.runtime->panel().panelShowing());
            }
        }
        QVERIFY(!rig.runtime->panel().panelShowing());
        const QList<platform::RunningApplication> expected = activated ? QList{kEditor} : QList<platform::RunningApplication>{};
        QCOMPARE(rig.workspace.activations(), expected);
    }

    // The desktop monitor reports left and right presses only; every move goes to the hover.
    void desktopPresses_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("reported");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << true;
        QTest::newRow("middle") << int(Qt::MiddleButton) << false;
    }
    void desktopPresses()
    {
        QFETCH(int, button);
        QFETCH(bool, reported);
        platform::FakePointerMonitor monitor;
        QObject context;
        QList<QPoint> clicks, moves;
        PanelMonitors::connectOutsideClicks(monitor, &context, [&](QPoint p) { clicks.append(p); });
        PanelMonitors::connectHover(monitor, &context, [&](QPoint p) { moves.append(p); });
        monitor.press({5, 6}, Qt::MouseButton(button));
        monitor.move({7, 8});
        QCOMPARE(clicks, reported ? QList{QPoint(5, 6)} : QList<QPoint>{});
        QCOMPARE(moves, QList{QPoint(7, 8)});
    }

    // Presses in our own windows count while a panel shows, except in the panel and the windows
    // it owns.
    void localPresses_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("panelShowing");
        QTest::addColumn<bool>("reported");
        QTest::newRow("another window") << "other" << true << true;
        QTest::newRow("another window, no panel") << "other" << false << false;
        QTest::newRow("the panel") << "panel" << true << false;
        QTest::newRow("a window of the panel") << "owned" << true << false;
    }
    void localPresses()
    {
        QFETCH(QString, where);
        QFETCH(bool, panelShowing);
        QFETCH(bool, reported);
        RuntimeRig rig;
        QList<QPoint> clicks;
        LocalClickMonitor monitor([&] { return rig.runtime->panel().panelShowing(); }, [&](QPoint p) { clicks.append(p); });
        rig.runtime->panel().showPanel(false);
        PanelWindow *panel = openPanel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->windowHandle() && panel->windowHandle()->isExposed());
        QWidget other;
        other.setGeometry(0, 0, 120, 80);
        auto *owned = new QWidget(panel->content(), Qt::Window);
        owned->setGeometry(0, 0, 120, 80);
        QWidget *target = where == QLatin1String("panel") ? static_cast<QWidget *>(panel)
                          : where == QLatin1String("owned") ? owned : &other;
        target->show();
        QVERIFY(QTest::qWaitForWindowExposed(target));
        if (!panelShowing)
            rig.runtime->panel().closePanel();
        QTest::mousePress(target->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(target->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(clicks.first(), target->mapToGlobal(QPoint(10, 10)));
    }

    // With reduce motion the panel is in place and opaque at once, and gone at once when it
    // closes; otherwise it slides and fades in from its offset and out again.
    void motion_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shelf");
        QTest::newRow("animated quick panel") << false << false;
        QTest::newRow("animated shelf") << false << true;
        QTest::newRow("reduce motion") << true << false;
    }
    void motion()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shelf);
        RuntimeRig rig;
        const QRect frame(100, 50, 500, 300);
        const QPoint offset = shelf ? QPoint(0, -18) : QPoint(0, 8);
        QPointer<PanelWindow> panel = new PanelWindow(rig.runtime->deps(), shelf, frame, offset, reduceMotion);
        panel->open();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->size(), frame.size());
        if (reduceMotion) {
            QCOMPARE(panel->pos(), frame.topLeft());
            QCOMPARE(panel->windowOpacity(), 1.0);
        } else {
            QCOMPARE(panel->pos(), frame.topLeft() + offset);
            QCOMPARE(panel->windowOpacity(), 0.0);
            QTRY_COMPARE(panel->pos(), frame.topLeft());
            QTRY_COMPARE(panel->windowOpacity(), 1.0);
        }
        panel->dismiss();
        if (reduceMotion) {
            QVERIFY(!panel->isVisible());
        } else {
            QVERIFY(panel->isVisible());
            QTRY_VERIFY(!panel->isVisible());
        }
        // Kept for the next showing, asleep.
        QVERIFY(panel);
        QVERIFY(!panel->content()->state().isOpen());
        delete panel;
    }

    // The window as it shows: the content fills it; the background is left to the content.
    void screenshots()
    {
        RuntimeRig rig;
        for (const auto scheme : {ui::Scheme::light, ui::Scheme::dark}) {
            rig.runtime->panel().showPanel(false);
            PanelWindow *panel = openPanel();
            QVERIFY(panel);
            ui::Appearance::apply(panel, scheme);
            QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
            QCOMPARE(panel->content()->geometry(), panel->rect());
            const QString name = scheme == ui::Scheme::light ? QStringLiteral("light") : QStringLiteral("dark");
            QVERIFY(panel->grab().save(screenshotFolder() + QStringLiteral("/quick-panel-window-") + name + QStringLiteral(".png")));
            rig.runtime->panel().closePanel();
        }
    }
};

ONDREL_TEST(TestRuntimePanel)
#include "TestRuntimePanel.moc"
