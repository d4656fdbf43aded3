#include "TestRegistry.h"

#include "TempLibrary.h"
#include "fake/FakeSystem.h"
#include "hotkeys/KeyboardService.h"
#include "hotkeys/ShortcutService.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11HotKeys.h"
#include "panel/PanelService.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
#include "store/ClipStore.h"
#include "ui/SheetRouter.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <optional>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// The runtime's hot keys go to a keyboard service on the X server.
struct X11Steps : RuntimeServices {
    KeyboardService *keyboard = nullptr;
    QStringList registerHotKeys(AppRuntime &, const QList<Shortcut> &bindings,
                                std::function<void(const QString &)> fired) override
    {
        return keyboard->configure(bindings, std::move(fired));
    }
};

// Another X client on its own connection, grabbing keys on the root window.
class OtherClient {
public:
    OtherClient() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        if (auto *map = xcb_get_keyboard_mapping_reply(
                m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, quint8(count)), nullptr)) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count; ++i)
                for (int column = 0; column < map->keysyms_per_keycode; ++column) {
                    const xcb_keysym_t sym = syms[i * map->keysyms_per_keycode + column];
                    if (sym && !m_keycodes.contains(sym))
                        m_keycodes.insert(sym, xcb_keycode_t(setup->min_keycode + i));
                }
            free(map);
        }
    }
    ~OtherClient() { xcb_disconnect(m_c); }

    bool connected() const { return !xcb_connection_has_error(m_c) && !m_keycodes.isEmpty(); }

    // Grabs the key of `keysym` with the given core modifier bits; true when the server agreed.
    bool grab(xcb_keysym_t keysym, quint16 modifiers)
    {
        const xcb_keycode_t code = m_keycodes.value(keysym);
        xcb_generic_error_t *error = xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 0, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool refused = error != nullptr;
        free(error);
        return code != 0 && !refused;
    }
    void ungrabAll()
    {
        xcb_ungrab_key(m_c, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_NONE;
    QHash<xcb_keysym_t, xcb_keycode_t> m_keycodes;
};

constexpr quint16 kControlSuper = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4;

// A round trip on this process's own X connection, where the hot keys are grabbed: the server
// has handled every request sent on it before (grabs let go of without waiting for an answer),
// so that another client's request comes after them rather than racing them.
void roundTrip()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

// Global shortcuts on the X server: a synthetic press of Control-Super-0 copies the newest clip;
// a combination another client holds is reported; gated registration leaves every combination
// to other clients.
class TestDesktopHotKeys : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<X11HotKeyRegistrar> m_hotKeys;
    std::unique_ptr<KeyboardService> m_keyboard;
    std::shared_ptr<X11Steps> m_steps = std::make_shared<X11Steps>();
    std::unique_ptr<AppRuntime> m_runtime;

    // What another client reads from the clipboard as plain text, while this process serves it.
    QByteArray clipboardText()
    {
        QProcess reader;
        reader.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                     {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!reader.waitForStarted(5000))
            return {};
        QDeadlineTimer deadline(10000);
        while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            reader.waitForFinished(20);
        }
        return reader.exitCode() == 0 ? reader.readAllStandardOutput() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("needs xdotool and xclip");
        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{});
        m_hotKeys = std::make_unique<X11HotKeyRegistrar>();
        QVERIFY(m_hotKeys->isAvailable());
        m_keyboard = std::make_unique<KeyboardService>(*m_hotKeys);
        m_steps->keyboard = m_keyboard.get();
        AppRuntime::Deps setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {m_board.get(), m_workspace.get(), &m_secureInput};
        setup.services = m_steps;
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        ClipStore &store = m_runtime->store();
        store.updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
        });
        m_runtime->sheets().setShowingOnboarding(false);
        for (const auto &[text, created] : {std::pair{QStringLiteral("the older clip"), 10.0},
                                            std::pair{QStringLiteral("the newest clip"), 20.0}}) {
            Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
            clip.createdAt = Date(created);
            store.insert(clip, false);
        }
    }

    void cleanupTestCase()
    {
        m_runtime.reset();
        m_keyboard.reset();
        m_hotKeys.reset();
    }

    void pressCopiesTheNewestClip()
    {
        m_runtime->shortcuts().applyShortcuts();
        QCOMPARE(m_runtime->store().error(), QString());
        QVERIFY(m_keyboard->registrations().contains(QStringLiteral("Recent 0")));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("keydown"), QStringLiteral("ctrl+super+0")}), 0);
        QDeadlineTimer deadline(20000);
        QByteArray text;
        while (text != "the newest clip" && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            text = clipboardText();
        }
        // While the keys are still down the keyboard is free again: the press let go of the
        // grab it started, so a paste sent now would reach the focused window.
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        auto *reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, XCB_CURRENT_TIME,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const int status = reply ? reply->status : -1;
        free(reply);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_disconnect(c);
        QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("keyup"), QStringLiteral("ctrl+super+0")}), 0);
        QCOMPARE(text, QByteArrayLiteral("the newest clip"));
        QCOMPARE(status, int(XCB_GRAB_STATUS_SUCCESS));
    }

    // While a recorder records or the first-run card shows, another client can take our
    // combinations; one it keeps is reported when registration comes back, and none of its
    // lock variants stays grabbed by us.
    void gatingAndCombinationsTakenByOthers()
    {
        OtherClient other;
        QVERIFY(other.connected());
        m_runtime->shortcuts().applyShortcuts();
        QVERIFY(!other.grab('1', kControlSuper)); // ours now

        m_runtime->sheets().setShowingOnboarding(true);
        m_runtime->shortcuts().applyShortcuts();
        roundTrip();
        QVERIFY(other.grab('2', kControlSuper));
        other.ungrabAll();
        m_runtime->sheets().setShowingOnboarding(false);

        m_runtime->store().clearError();
        m_runtime->shortcuts().beginShortcutRecording();
        roundTrip();
        QVERIFY(other.grab('1', kControlSuper));
        m_runtime->shortcuts().endShortcutRecording();
        QCOMPARE(m_runtime->store().error(), QStringLiteral("These shortcuts are already in use: Recent 1"));
        QVERIFY(!m_keyboard->registrations().contains(QStringLiteral("Recent 1")));
        QVERIFY(m_keyboard->registrations().contains(QStringLiteral("Recent 2")));

        OtherClient third;
        QVERIFY(third.grab('1', kControlSuper | XCB_MOD_MASK_LOCK));
        QVERIFY(third.grab('1', kControlSuper | XCB_MOD_MASK_2));
        other.ungrabAll();
        third.ungrabAll();
    }

    // A new keyboard layout moves keysyms to other keys: the hot keys follow. On Dvorak the V of
    // Quick Paste (Control-Super-V) is where QWERTY has the full stop.
    void shortcutsFollowALayoutChange()
    {
        const QString setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
        const QString xkbcomp = QStandardPaths::findExecutable(QStringLiteral("xkbcomp"));
        if (setxkbmap.isEmpty() || xkbcomp.isEmpty())
            QSKIP("needs setxkbmap and xkbcomp");
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        const QString display = qEnvironmentVariable("DISPLAY");
        // The server's keymap as it is, put back whatever happens: later tests type on it.
        const QString saved = m_dir.file(QStringLiteral("keymap.xkb"));
        QCOMPARE(QProcess::execute(xkbcomp, {QStringLiteral("-xkb"), display, saved}), 0);
        const auto restore = qScopeGuard([&] { QProcess::execute(xkbcomp, {saved, display}); });
        m_runtime->shortcuts().applyShortcuts();
        QVERIFY(m_keyboard->registrations().contains(QStringLiteral("Quick Paste")));

        const auto opens = [&] {
            QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+super+v")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(m_runtime->panel().panelShowing(), 10000);
            m_runtime->panel().closePanel();
            QTRY_VERIFY_WITH_TIMEOUT(!m_runtime->panel().panelShowing(), 10000);
        };
        opens();
        if (QTest::currentTestFailed())
            return;
        constexpr quint32 v = 0x76; // the keysym of V
        const std::optional<quint32> qwertyKey = m_hotKeys->keycodeOf(v);
        QVERIFY(qwertyKey);
        QCOMPARE(QProcess::execute(setxkbmap, {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
                                               QStringLiteral("dvorak")}),
                 0);
        // The new mapping reaches this process as an event; a press before it is handled would
        // still find the old key. The hot keys read the mapping afresh and grab again in one
        // step, so once they find V on another key, they are grabbed there.
        QTRY_VERIFY_WITH_TIMEOUT(m_hotKeys->keycodeOf(v) && m_hotKeys->keycodeOf(v) != qwertyKey, 10000);
        opens();
    }
};

ONDREL_TEST(TestDesktopHotKeys)
#include "TestDesktopHotKeys.moc"
