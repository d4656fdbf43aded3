/*
 * Builds the running application in a fixed order: desktop parts, runtime, library window, tray,
 * start of the services, then quit handling and the drop reader. The library loads in the
 * background, so showing the window waits in libraryLoaded() until the store reports it is loaded.
 * From then on the window's own events drive the rest: the event filter applies the appearance and
 * taskbar state at each show and reports readiness at a paint. The runtime and the services hold
 * pointers into the desktop parts, so those must be created first and destroyed last.
 */
#include "Application.h"

#include "DesktopServices.h"
#include "ForeignDrop.h"
#include "SignalQuit.h"
#include "Workspace.h"
#include "clips/cards/SourceAppIcon.h"
#include "desktop/AppIcon.h"
#include "library/LibraryWindow.h"
#include "panel/window/ReduceMotion.h"
#include "reminders/PendingReminderFile.h"
#include "runtime/AppRuntime.h"
#include "runtime/DesktopRuntimeServices.h"
#include "store/ClipStore.h"
#include "transfer/TransferDialogs.h"
#include "tray/TrayMenu.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>

#include <unistd.h>

namespace ondrel {

QString defaultLibraryFolder()
{
    // GenericDataLocation has no organization or application name in it, so the folder stays the
    // same whatever names the application is given.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ondrel");
}

namespace {

// Two overlapping rounded squares, drawn for the tray.
QIcon trayIcon()
{
    QIcon icon;
    // The shapes are laid out on a 16-unit grid and scaled for each size. At 32 pixels a unit is
    // 2, so the first square runs from 3 to 21 and the second from 11 to 29. The filled square is
    // drawn last and covers the corner where they overlap.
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
        // The painter has to finish before the pixmap it draws on is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

Application::Application(QString libraryFolder, QObject *parent) : QObject(parent)
{
    // Every window, sheet and alert carries the application's icon.
    QApplication::setWindowIcon(appIcon());
    m_desktop = platform::DesktopServices::forSession(kIdentifier, QStringLiteral("Ondrel"));
    // Source applications' icons come from the installed applications the workspace reads.
    SourceIconResolver::shared().followWorkspace(&m_desktop->workspace());
    // The callbacks below are kept by shared objects, so they go through a guarded pointer and do
    // nothing once this object is gone.
    QPointer<Application> self(this);
    auto services = std::make_shared<DesktopRuntimeServices>(*m_desktop, [self](bool on) {
        if (self)
            self->setMenuBarOnly(on);
    });
    AppRuntime::Deps setup;
    setup.libraryFolder = std::move(libraryFolder);
    // The store may still be unloaded when this constructor ends, so the code further down handles
    // both states.
    setup.loading = ClipStore::Loading::inBackground;
    setup.platform = {&m_desktop->pasteboard(), &m_desktop->workspace(), &m_desktop->secureInput(),
                      &m_desktop->notifications(), &m_desktop->captureSound()};
    setup.services = std::move(services);
    setup.keys = &m_desktop->keyInjector();
    setup.reminderStateFile = PendingReminderFile::defaultPath();
    // The import and backup dialogs belong to the library window whenever it shows.
    setup.dialogs = std::make_shared<TransferDialogs>([self]() -> QWidget * { return self ? self->m_window.get() : nullptr; });
    m_runtime = std::make_unique<AppRuntime>(std::move(setup));
    // Asked now, so the first panel already knows whether to animate.
    ReduceMotion::instance();

    // An unset or non-numeric variable leaves m_readyFd at -1, which turns the report off.
    // Descriptors 0 to 2 are the standard streams and are not taken: "7" is used, "1" is ignored.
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

    // Without a tray m_tray stays null, and libraryLoaded() and setMenuBarOnly() both read that as
    // "the window must stay reachable".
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
    // A store that is already loaded may not signal again, so its state is looked at before
    // waiting for the change.
    if (store.isLoaded()) {
        libraryLoaded();
    } else {
        // The handle is shared with the lambda so that it can disconnect itself. It does so at the
        // first true value, which keeps a later reload from bringing the window up again.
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
    // Saving hangs on aboutToQuit rather than on the signal handler, so it also runs when the
    // event loop is ended some other way.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_runtime->saveBeforeQuit(); });

    // Drops from other applications are read here within their limits, not by Qt whole on the
    // main thread; every drop target of ours ends in TransferService::dropped either way.
    m_dropReader = m_desktop->readForeignDrops(ForeignDrop::formats(), [this](const platform::DropContent &drop) {
        return ForeignDrop::import(*m_runtime, drop);
    });
}

// The window is destroyed after this body, as a member. Events sent during its teardown must not
// reach eventFilter(), which reads members that are going away too.
Application::~Application()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

// Menu-bar-only mode keeps the window hidden unless showRequested() came in during loading. No
// paint will follow in that case, so readiness is reported here.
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
    // Placed the first time only, so that later calls leave the window where the user moved it.
    if (!m_windowPlaced) {
        m_windowPlaced = true;
        m_window->placeOnScreen();
    }
    m_window->bringForward();
}

void Application::showRequested()
{
    if (m_runtime->store().isLoaded())
        showLibrary();
    else
        m_showWhenLoaded = true;
}

// Readiness is tied to a paint with the library loaded, not to the show event, as the window can
// be shown before it has anything to draw. The event is only observed and goes on to the window.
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
    // A switch to menu-bar-only mode while the window was hidden only stored the flag; it takes
    // effect here.
    if (m_menuBarOnly)
        setSkipTaskbar(true);
}

void Application::setMenuBarOnly(bool menuBarOnly)
{
    // Without a tray there is no other way back to the window: it stays on the taskbar.
    const bool on = menuBarOnly && m_tray;
    if (on == m_menuBarOnly)
        return;
    m_menuBarOnly = on;
    if (m_window && m_window->isVisible())
        setSkipTaskbar(on);
}

void Application::setSkipTaskbar(bool skip)
{
    // winId() would create a native window if there were none, so the handle is checked first.
    if (m_window->windowHandle())
        m_desktop->workspace().setSkipTaskbar(m_window->winId(), skip);
}

void Application::reportReadyOnce()
{
    if (m_readyFd < 0)
        return;
    static const char line[] = "ready\n";
    // The terminating zero is left out, so 6 bytes are written. The result is ignored because
    // startup does not depend on anyone reading it.
    [[maybe_unused]] const auto written = ::write(m_readyFd, line, sizeof line - 1);
    ::close(m_readyFd);
    m_readyFd = -1;
}

} // namespace ondrel
