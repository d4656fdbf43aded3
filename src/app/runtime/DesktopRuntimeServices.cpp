/*
 * Carries the runtime's requests out on the desktop of the session. Hot keys, pointer watching and
 * typed triggers run on objects the desktop hands out, while sync and update calls go to services
 * reached through the runtime. The keyboard service exists from construction; the click monitor,
 * the screenshot service and the triggers are empty until a call makes them, and are then kept.
 * News goes back through the callbacks handed in, a toast in the store or a signal tied to the
 * runtime.
 */
#include "DesktopRuntimeServices.h"

#include "DesktopServices.h"
#include "connections/Integrations.h"
#include "HotKeys.h"
#include "PointerMonitor.h"
#include "hotkeys/KeyboardService.h"
#include "panel/PanelService.h"
#include "panel/window/PanelMonitors.h"
#include "runtime/AppRuntime.h"
#include "screenshots/ScreenshotService.h"
#include "store/ClipStore.h"
#include "triggers/InlineTriggers.h"
#include "triggers/TriggerService.h"
#include "update/UpdateService.h"

#include <QPointer>

namespace ondrel {

// Keeps a reference to the desktop, which must therefore outlive this object.
DesktopRuntimeServices::DesktopRuntimeServices(platform::DesktopServices &desktop, std::function<void(bool)> menuBarOnly)
    : m_desktop(desktop),
      m_menuBarOnly(std::move(menuBarOnly)),
      m_keyboard(std::make_unique<KeyboardService>(desktop.hotKeys()))
{
}

// Defaulted here because the header only forward-declares the classes its unique_ptr members hold,
// and deleting them needs the full definitions included above.
DesktopRuntimeServices::~DesktopRuntimeServices() = default;

void DesktopRuntimeServices::applyMenuBarOnly(AppRuntime &, bool on)
{
    // Calling an empty std::function throws, so an application without a callback simply gets no
    // mode change.
    if (m_menuBarOnly)
        m_menuBarOnly(on);
}

QStringList DesktopRuntimeServices::registerHotKeys(AppRuntime &runtime, const QList<Shortcut> &bindings,
                                                    std::function<void(const QString &)> fired)
{
    const QStringList refused = m_keyboard->configure(bindings, std::move(fired));
    // Asked for after configure, so that a notice raised by this attempt can be shown at once. The
    // refused identifiers are returned whether or not there is a notice.
    if (const auto notice = m_keyboard->takeUnavailableNotice())
        runtime.store().setToast(*notice);
    return refused;
}

std::optional<quint32> DesktopRuntimeServices::baseKeysym(AppRuntime &, quint32 keycode)
{
    return m_desktop.hotKeys().baseKeysym(keycode);
}

void DesktopRuntimeServices::installHoverMonitor(AppRuntime &runtime, std::function<void(QPoint)> moved)
{
    platform::PointerMonitor &monitor = m_desktop.pointerMonitor();
    PanelMonitors::connectHover(monitor, &runtime, std::move(moved));
    // Moves matter only while the shelf may open on hover; the presses stay watched.
    runtime.store().subscribe(&monitor, [&monitor](const LibrarySnapshot &snapshot, const LibraryChange &change) {
        // An unset shelfOnHover counts as on: an enabled shelf with no stored choice watches
        // moves, and a disabled shelf never does. Library changes that touch neither the
        // preferences nor the whole library leave the monitor as it is.
        const Preferences &preferences = snapshot.preferences;
        if (change.preferences || change.reset)
            monitor.setWatchingMoves(preferences.shelfEnabled && preferences.shelfOnHover.value_or(true));
    });
}

void DesktopRuntimeServices::installLocalClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked)
{
    // The monitor belongs to these services and may outlive the runtime; with the runtime gone,
    // the check answers false instead of reaching a dead object. Installing again replaces the
    // earlier monitor.
    QPointer<AppRuntime> self(&runtime);
    m_localClicks = std::make_unique<LocalClickMonitor>([self] { return self && self->panel().panelShowing(); },
                                                        std::move(clicked));
}

void DesktopRuntimeServices::installOutsideClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked)
{
    PanelMonitors::connectOutsideClicks(m_desktop.pointerMonitor(), &runtime, std::move(clicked));
}

void DesktopRuntimeServices::configureScreenshots(AppRuntime &runtime)
{
    // Made on first use; it follows later changes of the preferences by itself.
    if (!m_screenshots) {
        m_screenshots = std::make_unique<ScreenshotService>(runtime.store(), runtime.clipboard());
        // Stays inside the first-use block so that repeated calls don't make the same service
        // follow the preferences twice.
        m_screenshots->followPreferences();
    }
    m_screenshots->configure();
}

QCoro::Task<void> DesktopRuntimeServices::chooseScreenshotFolder(AppRuntime &runtime)
{
    // Makes the service if this is its first use; without this call m_screenshots could still be
    // null below.
    configureScreenshots(runtime);
    // The service lives as long as these services, which outlive every window.
    co_await m_screenshots->chooseFolder();
}

bool DesktopRuntimeServices::configureInline(AppRuntime &runtime, bool enabled,
                                             std::function<std::optional<QString>(const QString &)> expansion)
{
    if (!m_triggers) {
        // Switching off what was never on counts as success and leaves the key observer unmade.
        if (!enabled)
            return true;
        InlineTriggers::Deps setup;
        setup.keys = &m_desktop.keyObserver();
        setup.injector = runtime.keyInjector();
        setup.workspace = runtime.workspace();
        setup.secureInput = &m_desktop.secureInput();
        // The getter returns a reference, so the fallback is static: it is still valid after the
        // call, even when the store has gone.
        setup.preferences = [store = QPointer<ClipStore>(&runtime.store())]() -> const Preferences & {
            static const Preferences none;
            return store ? store->snapshot().preferences : none;
        };
        m_triggers = std::make_unique<InlineTriggers>(std::move(setup));
        // The runtime is the receiver, so Qt drops the connection when it is destroyed and the
        // plain pointer in the lambda is not used after that. Connecting here, where the triggers
        // are made, keeps it to one connection.
        QObject::connect(m_triggers.get(), &InlineTriggers::failed, &runtime,
                         [runtime = &runtime](InlineTriggers::Failure failure) {
                             if (failure == InlineTriggers::Failure::tooLong)
                                 runtime->triggers().expansionTooLong();
                         });
    }
    // Reached for switching off as well once the triggers exist; they are kept for the next time,
    // with the dependencies taken from the first runtime.
    return m_triggers->configure(enabled, std::move(expansion));
}

void DesktopRuntimeServices::startAutomaticSync(AppRuntime &runtime)
{
    runtime.integrations().startAutomaticSync();
}

bool DesktopRuntimeServices::startAutomaticUpdateChecks(AppRuntime &runtime)
{
    return runtime.updates().startAutomaticChecks();
}

void DesktopRuntimeServices::acknowledgeHealthyUpdate(AppRuntime &runtime, bool libraryHealthy)
{
    runtime.updates().acknowledgeHealthyUpdate(libraryHealthy);
}

} // namespace ondrel
