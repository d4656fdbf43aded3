#include "TestRegistry.h"

#include "DevicePointer.h"
#include "HelperProcess.h"
#include "TempLibrary.h"
#include "WindowProperties.h"
#include "fake/FakeSystem.h"
#include "hotkeys/ShortcutService.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxWorkspace.h"
#include "linux/X11PointerMonitor.h"
#include "panel/PanelService.h"
#include "panel/QuickPanel.h"
#include "panel/window/PanelMonitors.h"
#include "panel/window/PanelWindow.h"
#include "paste/PasteService.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
#include "store/ClipStore.h"
#include "ui/SheetRouter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <optional>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// The pointer monitors as the application installs them.
struct PointerServices : RuntimeServices {
    X11PointerMonitor *pointer = nullptr;
    std::unique_ptr<LocalClickMonitor> local;
    void installHoverMonitor(AppRuntime &runtime, std::function<void(QPoint)> moved) override
    {
        PanelMonitors::connectHover(*pointer, &runtime, std::move(moved));
    }
    void installLocalClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override
    {
        local = std::make_unique<LocalClickMonitor>([&runtime] { return runtime.panel().panelShowing(); }, std::move(clicked));
    }
    void installOutsideClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override
    {
        PanelMonitors::connectOutsideClicks(*pointer, &runtime, std::move(clicked));
    }
};

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
}

// A compositing manager as far as windows can tell: the owner of the screen's _NET_WM_CM_S0
// selection, held on a connection of its own until destroyed.
class CompositorClaim {
public:
    CompositorClaim() : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            xcb_set_selection_owner(m_connection, m_window, atom->atom, XCB_CURRENT_TIME);
            // A round trip: the claim is in place before anyone asks.
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr);
            m_held = owner && owner->owner == m_window;
            free(owner);
            free(atom);
        }
    }
    ~CompositorClaim() { xcb_disconnect(m_connection); }
    CompositorClaim(const CompositorClaim &) = delete;
    CompositorClaim &operator=(const CompositorClaim &) = delete;
    bool isHeld() const { return m_held; }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    bool m_held = false;
};

// The colour the screen shows at a point.
QColor screenPixel(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

// The quick panel and the shelf on a real X server with openbox: the panel opens over another
// application's focused window and takes the focus, gives it back on Escape, closes on a click
// into the other window unless it shows an editor, and the shelf opens when the pointer rests
// at its edge.
class TestDesktopPanel : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    std::unique_ptr<X11PointerMonitor> m_pointer;
    FakeSecureInput m_secureInput;
    std::shared_ptr<PointerServices> m_services = std::make_shared<PointerServices>();
    std::unique_ptr<AppRuntime> m_runtime;
    HelperProcess m_target;
    quint64 m_targetWindow = 0;

    PanelWindow *panel() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<PanelWindow *>(widget); window && window->isVisible() && !window->isDismissing())
                return window;
        return nullptr;
    }
    qint64 frontPid() const
    {
        const auto front = m_workspace->frontmostApplication();
        return front ? front->pid : 0;
    }
    // Gives the test window the focus, as the user would by clicking it.
    bool focusTarget()
    {
        if (xdotool({QStringLiteral("windowactivate"), QString::number(m_targetWindow)}) != 0)
            return false;
        QDeadlineTimer deadline(10000);
        while (frontPid() != m_target.pid() && !deadline.hasExpired())
            QTest::qWait(20);
        return frontPid() == m_target.pid();
    }
    bool clickTarget()
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_targetWindow),
                        QStringLiteral("60"), QStringLiteral("40"), QStringLiteral("click"), QStringLiteral("1")}) == 0;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{});
        m_pointer = std::make_unique<X11PointerMonitor>();
        QVERIFY(m_pointer->isAvailable());
        m_services->pointer = m_pointer.get();
        AppRuntime::Deps setup;
        setup.libraryFolder = m_dir.file(QStringLiteral("library"));
        setup.platform = {m_board.get(), m_workspace.get(), &m_secureInput};
        setup.services = m_services;
        m_runtime = std::make_unique<AppRuntime>(std::move(setup));
        // The panel shows its stand-in editor sheet.
        m_runtime->sheets().setWindowAvailable(SheetRouter::Window::editor, true);
        m_runtime->store().updatePreferences([](Preferences &p) {
            p.onboardingCompleted = true;
            p.captureApproved = true;
            p.shelfEdge = ShelfEdge::top;
            p.shelfHoverDelay = 0.2;
        });
        m_runtime->sheets().setShowingOnboarding(false);
        m_runtime->start();
        // The runtime hears of application switches once it has started, after the library has
        // loaded: the target's window must come after that to become the remembered one.
        QTRY_VERIFY_WITH_TIMEOUT(m_runtime->isStarted(), 10000);

        QVERIFY(m_target.start(QStringLiteral(ONDREL_X11_HELPER),
                               {QStringLiteral("window"), QStringLiteral("paneltarget"), QStringLiteral("PanelTarget"),
                                QStringLiteral("Panel target")}));
        QDeadlineTimer deadline(10000);
        while (frontPid() != m_target.pid() && !deadline.hasExpired())
            QTest::qWait(20);
        QCOMPARE(frontPid(), m_target.pid());
        m_targetWindow = m_workspace->frontmostApplication()->window;
        // Away from where the quick panel shows in the middle of the screen.
        QCOMPARE(xdotool({QStringLiteral("windowmove"), QString::number(m_targetWindow), QStringLiteral("40"),
                          QStringLiteral("300")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_runtime->paste().lastExternalApp().value_or(RunningApplication{}).pid, m_target.pid(), 10000);
    }

    void cleanup()
    {
        if (m_runtime && m_runtime->panel().panelShowing())
            m_runtime->panel().closePanel();
        QTRY_VERIFY_WITH_TIMEOUT(!panel(), 10000);
        test::movePointer({{900, 700}});
    }

    void cleanupTestCase()
    {
        m_runtime.reset();
        m_target.stop();
    }

    // "Quick Paste" opens the panel over the focused window; the panel takes the focus, is
    // kept off the taskbar and on every desktop, and Escape gives the focus back.
    void quickPasteTakesTheFocusAndEscapeGivesItBack()
    {
        QVERIFY(focusTarget());
        QElapsedTimer clock;
        clock.start();
        m_runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
        PanelWindow *window = panel();
        QVERIFY(window);
        QVERIFY(!window->isShelf());
        // When the window was first shown on the screen and when it got the focus, as the
        // signals come.
        qint64 exposedMs = -1, focusedMs = -1;
        QObject probe; // the connections end with the test
        connect(window, &PanelWindow::exposed, &probe, [&] { exposedMs = clock.elapsed(); });
        connect(window->windowHandle(), &QWindow::activeChanged, &probe, [&] {
            if (focusedMs < 0 && window->windowHandle()->isActive())
                focusedMs = clock.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(exposedMs >= 0 && focusedMs >= 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFocused(), 10000);
        qInfo("quick panel: exposed %lld ms and focused %lld ms after the request", exposedMs, focusedMs);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), QCoreApplication::applicationPid(), 10000);
        const QStringList states = test::windowStates(window->winId());
        QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(states.join(u' ')));
        // On every desktop: openbox keeps no sticky state but the all-desktops number.
        QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_STICKY")) || test::windowDesktop(window->winId()) == 0xFFFFFFFF,
                 qPrintable(states.join(u' ')));
        QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), qPrintable(states.join(u' ')));

        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_runtime->panel().panelShowing(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), m_target.pid(), 10000);
    }

    // The same with the shortcut pressed again to close.
    void theShortcutAgainGivesTheFocusBack()
    {
        QVERIFY(focusTarget());
        m_runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
        QVERIFY(panel());
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isFocused(), 10000);
        m_runtime->shortcuts().shortcut(QStringLiteral("Quick Paste"));
        QVERIFY(!m_runtime->panel().panelShowing());
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), m_target.pid(), 10000);
    }

    // A click into the other window closes the panel, but not while the panel shows an editor.
    void clickingElsewhere()
    {
        QVERIFY(focusTarget());
        m_runtime->panel().showPanel(false);
        QVERIFY(panel());
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isFocused(), 10000);
        const Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("being edited"), QStringLiteral("Editor"), QString());
        m_runtime->sheets().edit(clip);
        QVERIFY(m_runtime->sheets().panelEditor());
        // The editor sheet is a window of its own: the click below must come after the window
        // manager has mapped and focused it, or the new window takes the focus back afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() && QApplication::activeModalWidget()->isActiveWindow(), 10000);

        QSignalSpy presses(m_pointer.get(), &PointerMonitor::pressed);
        QVERIFY(clickTarget());
        QTRY_VERIFY_WITH_TIMEOUT(!presses.isEmpty(), 10000);
        // The click moved the focus to the other window, and the panel heard of both.
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), m_target.pid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->isActiveWindow(), 10000);
        QCoreApplication::processEvents();
        QVERIFY(m_runtime->panel().panelShowing());
        QVERIFY(m_runtime->sheets().panelEditor());

        m_runtime->sheets().setPanelEditor(std::nullopt);
        QVERIFY(clickTarget());
        QTRY_VERIFY_WITH_TIMEOUT(!m_runtime->panel().panelShowing(), 10000);
        // The click's window keeps the focus.
        QCOMPARE(frontPid(), m_target.pid());
    }

    // A click in the panel itself is not a click elsewhere.
    void clickingThePanelKeepsIt()
    {
        QVERIFY(focusTarget());
        m_runtime->panel().showPanel(false);
        PanelWindow *window = panel();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFocused(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->pos(), window->targetFrame().topLeft(), 10000);
        QSignalSpy presses(m_pointer.get(), &PointerMonitor::pressed);
        const QPoint inside = window->targetFrame().center();
        QCOMPARE(xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
                          QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        // The press reaches the panel's own window; then a click elsewhere still counts.
        QTRY_VERIFY_WITH_TIMEOUT(m_runtime->panel().panelShowing() && panel() == window, 10000);
        QVERIFY(clickTarget());
        QTRY_VERIFY_WITH_TIMEOUT(!m_runtime->panel().panelShowing(), 10000);
        QVERIFY(presses.size() >= 1);
        for (const QList<QVariant> &press : presses)
            QVERIFY(!window->targetFrame().contains(press.first().toPoint()));
    }

    // Rounded corners need a compositing manager, which the test session does not run: without
    // one the panel paints square corners, so the screen shows its ground at the corners, not
    // black wedges. With one (its selection owned) the same kept panel is rounded at the next
    // showing.
    void cornersFollowTheCompositingManager_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("compositor");
        for (const char *appearance : {"Light", "Dark"}) {
            QTest::addRow("%s, openbox alone", appearance) << appearance << false;
            QTest::addRow("%s, a compositing manager", appearance) << appearance << true;
            QTest::addRow("%s, the compositing manager gone", appearance) << appearance << false;
        }
    }
    void cornersFollowTheCompositingManager()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, compositor);
        m_runtime->store().updatePreferences([&](Preferences &p) { p.appearance = appearance; });
        std::optional<CompositorClaim> claim;
        if (compositor) {
            claim.emplace();
            QVERIFY(claim->isHeld());
        }
        QVERIFY(focusTarget());
        m_runtime->panel().showPanel(false);
        PanelWindow *window = panel();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFocused(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->pos(), window->targetFrame().topLeft(), 10000);
        QCOMPARE(window->content()->roundedCorners(), compositor);
        if (!compositor) {
            // At each corner, where a rounded panel leaves its window transparent (black on the
            // screen without a compositing manager), the screen shows what it shows along the
            // panel's sides: its edge line, and its ground just inside.
            const QRect frame = window->targetFrame();
            const int middle = frame.center().y();
            for (const int inset : {0, 2}) {
                const QColor side = screenPixel({frame.left() + inset, middle});
                const QPoint corners[] = {frame.topLeft() + QPoint(inset, inset), frame.topRight() + QPoint(-inset, inset),
                                          frame.bottomLeft() + QPoint(inset, -inset),
                                          frame.bottomRight() + QPoint(-inset, -inset)};
                // Within the rounding of antialiased lines.
                const auto near = [&side](const QColor &color) {
                    return std::abs(color.red() - side.red()) <= 6 && std::abs(color.green() - side.green()) <= 6
                        && std::abs(color.blue() - side.blue()) <= 6;
                };
                for (const QPoint &corner : corners)
                    QTRY_VERIFY2_WITH_TIMEOUT(near(screenPixel(corner)),
                                              qPrintable(screenPixel(corner).name() + QStringLiteral(" against ") + side.name()), 5000);
            }
            QVERIFY(screenPixel(frame.topLeft()) != QColor(Qt::black));
        }
        m_runtime->panel().closePanel();
    }

    // Resting the pointer at the middle of the top edge opens the shelf after the delay.
    void theShelfOpensAtItsEdge()
    {
        QVERIFY(focusTarget());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(test::movePointer({{screen.center().x() + 40, 300}, {screen.center().x() + 40, 2}}));
        QTRY_VERIFY_WITH_TIMEOUT(m_runtime->panel().panelShowing(), 10000);
        QVERIFY(clock.elapsed() >= 200);
        PanelWindow *window = panel();
        QVERIFY(window->isShelf());
        QCOMPARE(window->targetFrame().top(), QGuiApplication::primaryScreen()->availableGeometry().top() + 8);
        QTRY_VERIFY_WITH_TIMEOUT(window->isFocused(), 10000);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_runtime->panel().panelShowing(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), m_target.pid(), 10000);
    }
};

ONDREL_TEST(TestDesktopPanel)
#include "TestDesktopPanel.moc"
