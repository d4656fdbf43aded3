#include "TestRegistry.h"

#include "JourneySteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// The window manager's side of minimizing, on a connection of its own, as a pager sees it.
class WindowStates {
public:
    WindowStates() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~WindowStates() { xcb_disconnect(m_connection); }
    WindowStates(const WindowStates &) = delete;
    WindowStates &operator=(const WindowStates &) = delete;

    // Asks the window manager to minimize the window, as its title bar's button does (ICCCM
    // WM_CHANGE_STATE to IconicState).
    void minimize(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_CHANGE_STATE");
        message.data.data32[0] = 3;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }
    // Whether the window's WM_STATE, as the window manager keeps it, is IconicState.
    bool isIconic(xcb_window_t window) { return first(window, atom("WM_STATE"), atom("WM_STATE")) == 3; }
    // The window with the focus, as the window manager says (_NET_ACTIVE_WINDOW), or 0.
    xcb_window_t activeWindow() { return first(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW); }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    quint32 first(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1), nullptr);
        quint32 value = 0;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            memcpy(&value, xcb_get_property_value(reply), 4);
        free(reply);
        return value;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

// Opens the tray icon's menu with a right click (a menu that just closed may still hold the
// pointer: a second click then opens it).
bool openTrayMenu(Journey &user)
{
    std::optional<QRect> icon;
    if (!user.waitUntil([&] { return (icon = user.desktop().trayIconOf(user.process().processId())).has_value(); }))
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        user.input().click(icon->center(), 3);
        if (user.waitUntil([&] { return !user.desktop().popupsOf(user.process().processId()).isEmpty(); }, 3000))
            return true;
        user.press(QStringLiteral("Escape"));
    }
    return false;
}

enum class Way { trayClick, openLibrary, secondLaunch };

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
        std::optional<QRect> icon;
        if (!user.waitUntil([&] { return (icon = user.desktop().trayIconOf(user.process().processId())).has_value(); }))
            return false;
        user.input().click(icon->center());
        return true;
    }
    case Way::openLibrary:
        return openTrayMenu(user) && user.choose({QStringLiteral("Open Library")});
    case Way::secondLaunch:
        return user.launchAgain() == 0;
    }
    return false;
}

// The window back from the minimized state and in front with the keys.
bool backInFront(Journey &user, WindowStates &states, xcb_window_t window)
{
    return user.waitUntil([&] { return !states.isIconic(window) && states.activeWindow() == window; }, 15000);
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
        WindowStates states;
        const qint64 pid = user.process().processId();
        const std::optional<xcb_window_t> library = desktop.windowTitled(pid, QStringLiteral("Ondrel"));
        QVERIFY(library);

        for (const Way way : {Way::trayClick, Way::openLibrary, Way::secondLaunch}) {
            states.minimize(*library);
            QVERIFY2(user.waitUntil([&] { return states.isIconic(*library); }), "the window was not minimized");
            QVERIFY2(askForTheWindow(user, way), qPrintable(nameOf(way) + QStringLiteral(": ") + user.why()));
            QVERIFY2(backInFront(user, states, *library), qPrintable(nameOf(way) + QStringLiteral(" left the window minimized")));
            QVERIFY2(user.waitFind(clip), user.whyText());
            user.shoot(QStringLiteral("minimized-back-") + nameOf(way));
        }

        // A sheet minimized takes its window along; each way brings both back, the sheet in front.
        user.press(QStringLiteral("Ctrl+,"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
        std::optional<xcb_window_t> sheet;
        QVERIFY(user.waitUntil([&] { return (sheet = desktop.windowTitled(pid, QStringLiteral("Settings"))).has_value(); }));
        QCOMPARE(desktop.transientFor(*sheet), *library);
        for (const Way way : {Way::trayClick, Way::openLibrary, Way::secondLaunch}) {
            states.minimize(*sheet);
            QVERIFY2(user.waitUntil([&] { return states.isIconic(*sheet); }), "the sheet was not minimized");
            QVERIFY2(askForTheWindow(user, way), qPrintable(nameOf(way) + QStringLiteral(": ") + user.why()));
            QVERIFY2(backInFront(user, states, *sheet), qPrintable(nameOf(way) + QStringLiteral(" left the sheet minimized")));
            QVERIFY2(user.waitUntil([&] { return !states.isIconic(*library); }),
                     qPrintable(nameOf(way) + QStringLiteral(" left the window minimized")));
            QVERIFY2(user.waitFind(named(QStringLiteral("Make room for good ideas."))), user.whyText());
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
        Journey user(QStringLiteral("Light"));
        user.seed();
        const QString config = user.folder(QStringLiteral("../../config"));
        const QString earlier = config + QStringLiteral("/Unknown Organization/Ondrel.conf");
        QVERIFY(QDir().mkpath(QFileInfo(earlier).path()));
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nsyncUser=someone\n");
        file.close();
        QVERIFY2(user.launch(), user.whyText());
        const QString now = config + QStringLiteral("/Ondrel/Ondrel.conf");
        QVERIFY2(QFileInfo::exists(now), qPrintable(now));
        QVERIFY(!QFileInfo::exists(earlier));
        QFile moved(now);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QVERIFY(moved.readAll().contains("syncUser=someone"));
        QCOMPARE(QFileInfo(now).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyMinimizedWindow)
#include "TestJourneyMinimizedWindow.moc"
