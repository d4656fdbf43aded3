#pragma once

#include "ForeignDrops.h"

#include <QList>
#include <QString>

#include <memory>

namespace ondrel::platform {

class CaptureSound;
class HotKeyRegistrar;
class KeyInjector;
class KeyObserver;
class Notifications;
class Pasteboard;
class PointerMonitor;
class SecureInput;
class Workspace;

// The desktop of the running session as one set of services, made once by the application and
// living as long as it. The key observer and the pointer monitor watch the whole desktop from
// the moment they exist, so they are made the first time they are asked for.
class DesktopServices {
public:
    // The services of this session's desktop (X11). Windows of this process are reported by
    // the workspace under `ownIdentifier` and `ownName`. Needs a QGuiApplication.
    static std::unique_ptr<DesktopServices> forSession(const QString &ownIdentifier, const QString &ownName);

    virtual ~DesktopServices() = default;

    virtual Pasteboard &pasteboard() = 0;
    virtual Workspace &workspace() = 0;
    virtual const SecureInput &secureInput() = 0;
    virtual Notifications &notifications() = 0;
    virtual CaptureSound &captureSound() = 0;
    virtual HotKeyRegistrar &hotKeys() = 0;
    virtual KeyInjector &keyInjector() = 0;
    virtual KeyObserver &keyObserver() = 0;
    virtual PointerMonitor &pointerMonitor() = 0;

    // Starts reading the drops from other applications, in these formats, into `handler`; none
    // when this session's drops are left to the toolkit.
    virtual std::unique_ptr<ForeignDropReader> readForeignDrops(QList<DropFormat> formats,
                                                                ForeignDropReader::Handler handler) = 0;
};

} // namespace ondrel::platform
