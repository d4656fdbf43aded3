#include "Application.h"

#include "ForeignDrop.h"
#include "SignalQuit.h"
#include "desktop/AppIcon.h"
#include "hotkeys/KeyboardService.h"
#include "library/LibraryWindow.h"
#include "linux/DBusNotifications.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxSecureInput.h"
#include "linux/LinuxWorkspace.h"
#include "linux/QtCaptureSound.h"
#include "linux/X11HotKeys.h"
#include "linux/X11KeyInjector.h"
#include "linux/X11PointerMonitor.h"
#include "panel/PanelService.h"
#include "panel/window/PanelMonitors.h"
#include "panel/window/ReduceMotion.h"
#include "reminders/PendingReminderFile.h"
#include "linux/X11KeyObserver.h"
#include "linux/XdndDropReader.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
#include "screenshots/ScreenshotService.h"
#include "store/ClipStore.h"
#include "transfer/TransferDialogs.h"
#include "tray/TrayMenu.h"
#include "triggers/InlineTriggers.h"
#include "triggers/TriggerService.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>

#include <xcb/xcb.h>

#include <unistd.h>

namespace ondrel {

QString defaultLibraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ondrel");
}

namespace {

// The start-up steps the application fills itself.
class ApplicationSteps final : public RuntimeServices {
public:
    std::function<void(bool)> menuBarOnly;
    void applyMenuBarOnly(AppRuntime &, bool on) override
    {
        if (menuBarOnly)
            menuBarOnly(on);
    }

    KeyboardService *keyboard = nullptr;
    QStringList registerHotKeys(AppRuntime &runtime, const QList<Shortcut> &bindings,
                                std::function<void(const QString &)> fired) override
    {
        if (!keyboard)
            return {};
        const QStringList refused = keyboard->configure(bindings, std::move(fired));
        if (const auto notice = keyboard->takeUnavailableNotice())
            runtime.store().setToast(*notice);
        return refused;
    }

    // The pointer over the whole desktop (shelf edge, clicks in other applications) and
    // presses in our own windows (outside the panel), made when the runtime installs them.
    std::unique_ptr<platform::X11PointerMonitor> pointer;
    std::unique_ptr<LocalClickMonitor> localClicks;
    platform::X11PointerMonitor &pointerMonitor()
    {
        if (!pointer)
            pointer = std::make_unique<platform::X11PointerMonitor>();
        return *pointer;
    }
    void installHoverMonitor(AppRuntime &runtime, std::function<void(QPoint)> moved) override
    {
        platform::X11PointerMonitor &monitor = pointerMonitor();
        PanelMonitors::connectHover(monitor, &runtime, std::move(moved));
        // Moves matter only while the shelf may open on hover; the presses stay watched.
        runtime.store().subscribe(&monitor, [&monitor](const LibrarySnapshot &snapshot, const LibraryChange &change) {
            const Preferences &preferences = snapshot.preferences;
            if (change.preferences || change.reset)
                monitor.setWatchingMoves(preferences.shelfEnabled && preferences.shelfOnHover.value_or(true));
        });
    }
    void installLocalClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override
    {
        QPointer<AppRuntime> self(&runtime);
        localClicks = std::make_unique<LocalClickMonitor>([self] { return self && self->panel().panelShowing(); },
                                                          std::move(clicked));
    }
    void installOutsideClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override
    {
        PanelMonitors::connectOutsideClicks(pointerMonitor(), &runtime, std::move(clicked));
    }
    // The watched screenshot folder, made on first use; it also follows later changes of
    // the preferences by itself.
    std::unique_ptr<ScreenshotService> screenshots;
    void configureScreenshots(AppRuntime &runtime) override
    {
        if (!screenshots) {
            screenshots = std::make_unique<ScreenshotService>(runtime.store(), runtime.clipboard());
            screenshots->followPreferences();
        }
        screenshots->configure();
    }
    // Inline triggers, made the first time they are wanted.
    const platform::SecureInput *secureInput = nullptr;
    std::unique_ptr<platform::X11KeyObserver> keyObserver;
    std::unique_ptr<InlineTriggers> triggers;
    bool configureInline(AppRuntime &runtime, bool enabled,
                         std::function<std::optional<QString>(const QString &)> expansion) override
    {
        if (!triggers) {
            if (!enabled)
                return true;
            keyObserver = std::make_unique<platform::X11KeyObserver>();
            InlineTriggers::Deps setup;
            setup.keys = keyObserver.get();
            setup.injector = runtime.keyInjector();
            setup.workspace = runtime.workspace();
            setup.secureInput = secureInput;
            setup.preferences = [store = QPointer<ClipStore>(&runtime.store())]() -> const Preferences & {
                static const Preferences none;
                return store ? store->snapshot().preferences : none;
            };
            triggers = std::make_unique<InlineTriggers>(std::move(setup));
            QObject::connect(triggers.get(), &InlineTriggers::failed, &runtime,
                             [runtime = &runtime](InlineTriggers::Failure failure) {
                                 if (failure == InlineTriggers::Failure::tooLong)
                                     runtime->triggers().expansionTooLong();
                             });
        }
        return triggers->configure(enabled, std::move(expansion));
    }
};

// Two overlapping rounded squares, drawn for the tray.
QIcon trayIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 16.0;
        QPen pen(QColor(0xE8, 0xE8, 0xE8), 1.4 * unit);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5 * unit, 1.5 * unit, 9 * unit, 9 * unit), 2 * unit, 2 * unit);
        p.setBrush(QColor(0x28, 0x78, 0xFF));
        p.drawRoundedRect(QRectF(5.5 * unit, 5.5 * unit, 9 * unit, 9 * unit), 2 * unit, 2 * unit);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Asks the window manager to keep the window off the taskbar (or to show it there again).
void setSkipTaskbar(QWidget *window, bool skip)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowHandle())
        return;
    xcb_connection_t *connection = x11->connection();
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state;
    message.data.data32[0] = skip ? 1 : 0; // add or remove
    message.data.data32[1] = skipTaskbar;
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

} // namespace

Application::Application(QString libraryFolder, QObject *parent) : QObject(parent)
{
    // Every window, sheet and alert carries the application's icon.
    QApplication::setWindowIcon(appIcon());
    m_pasteboard = std::make_unique<platform::LinuxPasteboard>();
    m_workspace = std::make_unique<platform::LinuxWorkspace>();
    m_workspace->setOwnIdentity(kIdentifier, QStringLiteral("Ondrel"));
    m_secureInput = std::make_unique<platform::LinuxSecureInput>();
    m_notifications = std::make_unique<platform::DBusNotifications>();
    m_sound = std::make_unique<platform::QtCaptureSound>();

    m_hotKeys = std::make_unique<platform::X11HotKeyRegistrar>();
    m_keyboard = std::make_unique<KeyboardService>(*m_hotKeys);
    m_keys = std::make_unique<platform::X11KeyInjector>();

    auto steps = std::make_shared<ApplicationSteps>();
    steps->keyboard = m_keyboard.get();
    steps->secureInput = m_secureInput.get();
    QPointer<Application> self(this);
    steps->menuBarOnly = [self](bool on) {
        if (self)
            self->setMenuBarOnly(on);
    };
    AppRuntime::Deps setup;
    setup.libraryFolder = std::move(libraryFolder);
    setup.loading = ClipStore::Loading::inBackground;
    setup.platform = {m_pasteboard.get(), m_workspace.get(), m_secureInput.get(), m_notifications.get(), m_sound.get()};
    setup.services = steps;
    setup.keys = m_keys.get();
    setup.reminderStateFile = PendingReminderFile::defaultPath();
    // The import and backup dialogs belong to the library window whenever it shows.
    setup.dialogs = std::make_shared<TransferDialogs>([self]() -> QWidget * { return self ? self->m_window.get() : nullptr; });
    m_runtime = std::make_unique<AppRuntime>(std::move(setup));
    // Asked now, so the first panel already knows whether to animate.
    ReduceMotion::instance();

    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("ONDREL_REPORT_READY", &ok);
    if (ok && fd > 2)
        m_readyFd = fd;

    m_window = std::make_unique<LibraryWindow>(m_runtime->deps());
    m_window->installEventFilter(this);

    ClipStore &store = m_runtime->store();
    connect(&store, &ClipStore::errorChanged, this, [](const QString &error) {
        if (!error.isEmpty())
            qWarning("ondrel: %s", qPrintable(error));
    });

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(trayIcon(), this);
        m_tray->setToolTip(QStringLiteral("Ondrel"));
        auto *menu = new TrayMenu(m_runtime->deps(), m_window.get());
        menu->deps.openLibrary = [this] { showLibrary(); };
        ClipboardService *clipboard = &m_runtime->clipboard();
        menu->deps.captureScreenText = [clipboard] { clipboard->captureScreen(true); };
        menu->deps.pickColor = [clipboard] { clipboard->pickColor(); };
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showLibrary();
        });
        m_tray->show();
    }

    // Capture and the other services start at launch, as soon as the library is loaded.
    m_runtime->start();
    if (store.isLoaded()) {
        libraryLoaded();
    } else {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&store, &ClipStore::loadedChanged, this, [this, connection](bool loaded) {
            if (!loaded)
                return;
            disconnect(*connection);
            libraryLoaded();
        });
    }

    m_signalQuit = new SignalQuit(this);
    connect(m_signalQuit, &SignalQuit::requested, m_runtime.get(), &AppRuntime::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_runtime->saveBeforeQuit(); });

    // Drops from other applications are read here within their limits, not by Qt whole on the
    // main thread; every drop target of ours ends in TransferService::dropped either way.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_dropReader = std::make_unique<platform::XdndDropReader>(
            ForeignDrop::formats(), [this](const platform::XdndDropReader::Drop &drop) {
                return ForeignDrop::import(*m_runtime, drop);
            });
        qApp->installNativeEventFilter(m_dropReader.get());
    }
}

Application::~Application()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void Application::libraryLoaded()
{
    const Preferences &preferences = m_runtime->store().snapshot().preferences;
    ui::Appearance::apply(preferences.appearance);
    if (preferences.menuBarOnly && m_tray && !m_showWhenLoaded) {
        reportReadyOnce();
        return;
    }
    showLibrary();
}

void Application::showLibrary()
{
    if (!m_windowPlaced) {
        m_windowPlaced = true;
        m_window->placeOnScreen();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void Application::showRequested()
{
    if (m_runtime->store().isLoaded())
        showLibrary();
    else
        m_showWhenLoaded = true;
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get()) {
        if (event->type() == QEvent::Show)
            windowShown();
        else if (event->type() == QEvent::Paint && m_readyFd >= 0 && m_runtime->store().isLoaded())
            reportReadyOnce();
    }
    return QObject::eventFilter(watched, event);
}

void Application::windowShown()
{
    // The appearance preference is applied every time the window comes up.
    ui::Appearance::apply(m_runtime->store().snapshot().preferences.appearance);
    if (m_menuBarOnly)
        setSkipTaskbar(m_window.get(), true);
}

void Application::setMenuBarOnly(bool menuBarOnly)
{
    // Without a tray there is no other way back to the window: it stays on the taskbar.
    const bool on = menuBarOnly && m_tray;
    if (on == m_menuBarOnly)
        return;
    m_menuBarOnly = on;
    if (m_window && m_window->isVisible())
        setSkipTaskbar(m_window.get(), on);
}

void Application::reportReadyOnce()
{
    if (m_readyFd < 0)
        return;
    static const char line[] = "ready\n";
    [[maybe_unused]] const auto written = ::write(m_readyFd, line, sizeof line - 1);
    ::close(m_readyFd);
    m_readyFd = -1;
}

} // namespace ondrel
