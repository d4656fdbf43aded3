/*
 * Minimizes a window through the X11 desktop, asks for it back in one of three ways, and waits
 * until it is both restored and active. The same round is made first for the library window alone
 * and then for the settings sheet on top of it, with the window ids looked up once and used
 * throughout. A separate test writes a settings file at an old path before the first launch and
 * checks where it ends up.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

enum class Way { trayClick, openLibrary, secondLaunch };

// The names go into both failure messages and screenshot names, so the three ways do not share a
// picture.
QString nameOf(Way way)
{
    switch (way) {
    case Way::trayClick: return QStringLiteral("tray-click");
    case Way::openLibrary: return QStringLiteral("open-library");
    case Way::secondLaunch: return QStringLiteral("second-launch");
    }
    return {};
}

// Asks for the library window one way, as the person would.
bool askForTheWindow(Journey &user, Way way)
{
    switch (way) {
    case Way::trayClick: {
        const std::optional<QRect> icon = trayIcon(user);
        if (!icon)
            return false;
        user.input().click(icon->center());
        return true;
    }
    case Way::openLibrary:
        // The menu entry is chosen only if the tray menu opened; either step failing makes the
        // whole request fail.
        return openTrayMenu(user) && user.choose({QStringLiteral("Open Library")});
    case Way::secondLaunch:
        // The second start has to end with exit code 0; any other result counts as a failed
        // request.
        return user.launchAgain() == 0;
    }
    return false;
}

// The window back from the minimized state and in front with the keys.
bool backInFront(Journey &user, xcb_window_t window)
{
    test::X11Desktop &desktop = user.desktop();
    // Both conditions must hold in the same poll: a window can be restored yet stay behind another
    // one, without the keyboard.
    return user.waitUntil([&] { return !desktop.isIconic(window) && desktop.activeWindow() == window; }, 15000);
}

} // namespace

// The person minimizes the library window (or a sheet on it, which takes the window along) and
// brings it back: a click on the tray icon, the tray's "Open Library" and starting Ondrel again
// each bring it up in front, with the sheet it holds.
class TestJourneyMinimizedWindow : public QObject {
    Q_OBJECT
private slots:
    void everyWayBringsItBack_data() { appearanceRows(); }
    void everyWayBringsItBack()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        QVERIFY2(user.desktop().hasSystemTray(), "no tray host");
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("waiting behind the minimized window")}}); });
        QVERIFY2(user.launch(), user.whyText());
        const Test clip = card(QStringLiteral("waiting behind the minimized window"));
        QVERIFY2(user.waitFind(clip), user.whyText());
        test::X11Desktop &desktop = user.desktop();
        const qint64 pid = user.process().processId();
        const std::optional<xcb_window_t> library = desktop.windowTitled(pid, QStringLiteral("Ondrel"));
        QVERIFY(library);

        for (const Way way : {Way::trayClick, Way::openLibrary, Way::secondLaunch}) {
            desktop.minimize(*library);
            // The minimizing has to be seen before the window is asked for. Otherwise the check
            // for its return could pass at once on a window that had not gone away yet.
            QVERIFY2(user.waitUntil([&] { return desktop.isIconic(*library); }), "the window was not minimized");
            QVERIFY2(askForTheWindow(user, way), qPrintable(nameOf(way) + QStringLiteral(": ") + user.why()));
            QVERIFY2(backInFront(user, *library), qPrintable(nameOf(way) + QStringLiteral(" left the window minimized")));
            QVERIFY2(user.waitFind(clip), user.whyText());
            user.shoot(QStringLiteral("minimized-back-") + nameOf(way));
        }

        // A sheet minimized takes its window along; each way brings both back, the sheet in front.
        user.press(QStringLiteral("Ctrl+,"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
        std::optional<xcb_window_t> sheet;
        // The lambda stores each lookup in sheet, so the id from the successful poll is there for
        // the steps that follow.
        QVERIFY(user.waitUntil([&] { return (sheet = desktop.windowTitled(pid, QStringLiteral("Settings"))).has_value(); }));
        QCOMPARE(desktop.transientFor(*sheet), *library);
        for (const Way way : {Way::trayClick, Way::openLibrary, Way::secondLaunch}) {
            desktop.minimize(*sheet);
            QVERIFY2(user.waitUntil([&] { return desktop.isIconic(*sheet); }), "the sheet was not minimized");
            QVERIFY2(askForTheWindow(user, way), qPrintable(nameOf(way) + QStringLiteral(": ") + user.why()));
            QVERIFY2(backInFront(user, *sheet), qPrintable(nameOf(way) + QStringLiteral(" left the sheet minimized")));
            // The library window only has to be restored here, not active, because the sheet in
            // front of it holds the keyboard.
            QVERIFY2(user.waitUntil([&] { return !desktop.isIconic(*library); }),
                     qPrintable(nameOf(way) + QStringLiteral(" left the window minimized")));
            QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
            // A restored window can be mapped before its content is painted, so the screen itself
            // is polled as well.
            QVERIFY2(user.waitUntil([&] { return drawnOnScreen(desktop.screenRect(*sheet)); }),
                     qPrintable(nameOf(way) + QStringLiteral(" brought the sheet back undrawn")));
            user.shootScreen(QStringLiteral("minimized-sheet-back-") + nameOf(way));
        }
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Close settings"))), user.whyText());
        QVERIFY2(user.quit(), user.whyText());
    }

    // Settings that earlier versions kept under "Unknown Organization" are found at their new
    // place from the first start on.
    void earlierSettingsMoveToTheirPlace()
    {
        // This test has no data rows and runs once, in Light, as it looks only at files.
        Journey user(QStringLiteral("Light"));
        user.seed();
        const QString config = user.folder(QStringLiteral("../../config"));
        const QString earlier = config + QStringLiteral("/Unknown Organization/Ondrel.conf");
        // The folder has to exist before the file can be opened for writing, and both have to be
        // there before the launch, since the first start is what is tested.
        QVERIFY(QDir().mkpath(QFileInfo(earlier).path()));
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nsyncUser=someone\n");
        file.close();
        QVERIFY2(user.launch(), user.whyText());
        const QString now = config + QStringLiteral("/Ondrel/Ondrel.conf");
        QVERIFY2(QFileInfo::exists(now), qPrintable(now));
        // The settings must have moved, not been copied: the old file is gone and its entry is
        // found in the new one.
        QVERIFY(!QFileInfo::exists(earlier));
        QFile moved(now);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QVERIFY(moved.readAll().contains("syncUser=someone"));
        // With the owner's read and write bits masked out, nothing may remain. Mode 0600 gives an
        // empty set and passes; 0644 leaves the read bits of group and others and fails.
        QCOMPARE(QFileInfo(now).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyMinimizedWindow)
#include "TestJourneyMinimizedWindow.moc"
