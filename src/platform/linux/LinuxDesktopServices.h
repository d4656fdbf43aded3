#pragma once

#include "DesktopServices.h"

#include <memory>

namespace ondrel::platform {

class DBusNotifications;
class LinuxPasteboard;
class LinuxSecureInput;
class LinuxWorkspace;
class QtCaptureSound;
class X11HotKeyRegistrar;
class X11KeyInjector;
class X11KeyObserver;
class X11PointerMonitor;

// An X11 desktop with a session bus: the CLIPBOARD selection, the EWMH workspace, XTest keys,
// XInput 2 key and pointer watches, freedesktop notifications over the session bus and the
// capture sound.
class LinuxDesktopServices final : public DesktopServices {
public:
    LinuxDesktopServices(const QString &ownIdentifier, const QString &ownName);
    ~LinuxDesktopServices() override;

    Pasteboard &pasteboard() override;
    Workspace &workspace() override;
    const SecureInput &secureInput() override;
    Notifications &notifications() override;
    CaptureSound &captureSound() override;
    HotKeyRegistrar &hotKeys() override;
    KeyInjector &keyInjector() override;
    KeyObserver &keyObserver() override;
    PointerMonitor &pointerMonitor() override;
    std::unique_ptr<ForeignDropReader> readForeignDrops(QList<DropFormat> formats,
                                                        ForeignDropReader::Handler handler) override;

private:
    std::unique_ptr<LinuxPasteboard> m_pasteboard;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    std::unique_ptr<LinuxSecureInput> m_secureInput;
    std::unique_ptr<DBusNotifications> m_notifications;
    std::unique_ptr<QtCaptureSound> m_sound;
    std::unique_ptr<X11HotKeyRegistrar> m_hotKeys;
    std::unique_ptr<X11KeyInjector> m_keys;
    std::unique_ptr<X11KeyObserver> m_keyObserver;
    std::unique_ptr<X11PointerMonitor> m_pointer;
};

} // namespace ondrel::platform
