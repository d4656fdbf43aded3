#pragma once

#include "runtime/RuntimeServices.h"

#include <functional>
#include <memory>

namespace ondrel {

namespace platform {
class DesktopServices;
} // namespace platform

class InlineTriggers;
class KeyboardService;
class LocalClickMonitor;
class ScreenshotService;

// The runtime's services on the desktop of the running session: hot keys through a keyboard
// service on the desktop's registrar, inline triggers on its key observer, the shelf's and the
// panel's pointer monitors, and the watched screenshot folder. The key observer, the pointer
// monitor, the triggers and the screenshot folder are made the first time they are wanted.
// Menu-bar-only mode goes to the callback the application gives.
class DesktopRuntimeServices final : public RuntimeServices {
public:
    DesktopRuntimeServices(platform::DesktopServices &desktop, std::function<void(bool)> menuBarOnly);
    ~DesktopRuntimeServices() override;

    void applyMenuBarOnly(AppRuntime &runtime, bool on) override;
    QStringList registerHotKeys(AppRuntime &runtime, const QList<Shortcut> &bindings,
                                std::function<void(const QString &)> fired) override;
    std::optional<quint32> baseKeysym(AppRuntime &runtime, quint32 keycode) override;
    void installHoverMonitor(AppRuntime &runtime, std::function<void(QPoint)> moved) override;
    void installLocalClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override;
    void installOutsideClickMonitor(AppRuntime &runtime, std::function<void(QPoint)> clicked) override;
    void configureScreenshots(AppRuntime &runtime) override;
    QCoro::Task<void> chooseScreenshotFolder(AppRuntime &runtime) override;
    void startAutomaticSync(AppRuntime &runtime) override;
    bool startAutomaticUpdateChecks(AppRuntime &runtime) override;
    void acknowledgeHealthyUpdate(AppRuntime &runtime, bool libraryHealthy) override;
    bool configureInline(AppRuntime &runtime, bool enabled,
                         std::function<std::optional<QString>(const QString &)> expansion) override;

private:
    platform::DesktopServices &m_desktop;
    std::function<void(bool)> m_menuBarOnly;
    std::unique_ptr<KeyboardService> m_keyboard;
    // Presses in our own windows outside the panel (the desktop's monitor sees the others).
    std::unique_ptr<LocalClickMonitor> m_localClicks;
    std::unique_ptr<ScreenshotService> m_screenshots;
    std::unique_ptr<InlineTriggers> m_triggers;
};

} // namespace ondrel
