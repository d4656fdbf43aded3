#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "fake/FakeDesktopServices.h"
#include "hotkeys/KeyboardService.h"
#include "hotkeys/ShortcutService.h"
#include "runtime/AppRuntime.h"
#include "runtime/DesktopRuntimeServices.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The runtime with its services on an in-memory desktop; menu-bar-only switches are written down.
struct DesktopRig {
    platform::FakeDesktopServices desktop;
    QList<bool> menuBarOnly;
    std::unique_ptr<RuntimeRig> rig;

    DesktopRig()
    {
        AppRuntime::Deps setup;
        setup.services = std::make_shared<DesktopRuntimeServices>(desktop, [this](bool on) { menuBarOnly.append(on); });
        setup.keys = &desktop.injector;
        rig = std::make_unique<RuntimeRig>(RuntimeRig::Library::approved, std::move(setup));
    }
};

} // namespace

// The runtime's services on the desktop: what is asked of the desktop, and when.
class TestDesktopRuntimeServices : public QObject {
    Q_OBJECT
private slots:
    // The pointer's moves are watched only while the shelf may open on hover; presses always.
    void pointerMovesFollowTheShelf_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("onHover"); // -1: not set
        QTest::addColumn<bool>("watching");
        QTest::newRow("shelf on hover") << true << 1 << true;
        QTest::newRow("hover not set") << true << -1 << true;
        QTest::newRow("shelf by shortcut only") << true << 0 << false;
        QTest::newRow("shelf off") << false << 1 << false;
    }
    void pointerMovesFollowTheShelf()
    {
        QFETCH(bool, enabled);
        QFETCH(int, onHover);
        QFETCH(bool, watching);
        DesktopRig desk;
        QVERIFY(!desk.desktop.pointerAsked);
        desk.rig->runtime->start();
        QTRY_VERIFY(desk.rig->runtime->isStarted());
        QVERIFY(desk.desktop.pointerAsked);
        // From the other state: the shelf turned the other way first.
        desk.rig->store->updatePreferences([&](Preferences &p) { p.shelfEnabled = !enabled; });
        QCOMPARE(desk.desktop.pointer.watchingMoves, !enabled);
        desk.rig->store->updatePreferences([&](Preferences &p) {
            p.shelfEnabled = enabled;
            p.shelfOnHover = onHover < 0 ? std::nullopt : std::optional<bool>(onHover == 1);
        });
        QCOMPARE(desk.desktop.pointer.watchingMoves, watching);
    }

    // A session without desktop-wide hot keys says so once; menu-bar-only mode reaches the
    // application.
    void hotKeysAndMenuBarMode()
    {
        DesktopRig desk;
        desk.desktop.registrar.available = false;
        desk.rig->runtime->start();
        QTRY_VERIFY(desk.rig->runtime->isStarted());
        QCOMPARE(desk.rig->store->toast(), KeyboardService::kUnavailable);
        QVERIFY(desk.desktop.registrar.grabbed.isEmpty());
        QVERIFY(!desk.menuBarOnly.isEmpty());
        QCOMPARE(desk.menuBarOnly.last(), false);

        desk.rig->store->updatePreferences([](Preferences &p) { p.menuBarOnly = true; });
        desk.rig->runtime->shortcuts().applyShortcuts();
        QCOMPARE(desk.menuBarOnly.last(), true);
    }

    // The desktop's keys are watched only once inline triggers are wanted, and no longer when
    // they are turned off.
    void keysWatchedOnlyForInlineTriggers()
    {
        DesktopRig desk;
        desk.rig->runtime->start();
        QTRY_VERIFY(desk.rig->runtime->isStarted());
        QVERIFY(!desk.desktop.keyObserverAsked);

        desk.rig->store->updatePreferences([](Preferences &p) { p.inlineEnabled = true; });
        desk.rig->runtime->shortcuts().applyShortcuts();
        QVERIFY(desk.desktop.keyObserverAsked);
        QVERIFY(desk.desktop.keys.isWatching());

        desk.rig->store->updatePreferences([](Preferences &p) { p.inlineEnabled = false; });
        desk.rig->runtime->shortcuts().applyShortcuts();
        QVERIFY(!desk.desktop.keys.isWatching());
    }
};

ONDREL_TEST(TestDesktopRuntimeServices)
#include "TestDesktopRuntimeServices.moc"
