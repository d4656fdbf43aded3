/*
 * Builds the set of desktop services for a Linux session and hands them out by reference through
 * the DesktopServices interface. The constructor creates seven of the services, while the key
 * observer and the pointer monitor wait for their first request. Those references stay valid only
 * as long as this object lives, but a drop reader belongs to its caller.
 */
#include "LinuxDesktopServices.h"

#include "linux/DBusNotifications.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxSecureInput.h"
#include "linux/LinuxWorkspace.h"
#include "linux/QtCaptureSound.h"
#include "linux/X11HotKeys.h"
#include "linux/X11KeyInjector.h"
#include "linux/X11KeyObserver.h"
#include "linux/X11PointerMonitor.h"
#include "linux/XdndDropReader.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace ondrel::platform {

std::unique_ptr<DesktopServices> DesktopServices::forSession(const QString &ownIdentifier, const QString &ownName)
{
    return std::make_unique<LinuxDesktopServices>(ownIdentifier, ownName);
}

// The QGuiApplication must exist by now, because LinuxPasteboard's constructor takes its clipboard
// and connects to it.
LinuxDesktopServices::LinuxDesktopServices(const QString &ownIdentifier, const QString &ownName)
    : m_pasteboard(std::make_unique<LinuxPasteboard>()),
      m_workspace(std::make_unique<LinuxWorkspace>()),
      m_secureInput(std::make_unique<LinuxSecureInput>()),
      m_notifications(std::make_unique<DBusNotifications>()),
      m_sound(std::make_unique<QtCaptureSound>()),
      m_hotKeys(std::make_unique<X11HotKeyRegistrar>()),
      m_keys(std::make_unique<X11KeyInjector>())
{
    m_workspace->setOwnIdentity(ownIdentifier, ownName);
}

// Defaulted here because the header only forward-declares the service classes, and unique_ptr
// needs the complete types to delete them.
LinuxDesktopServices::~LinuxDesktopServices() = default;

Pasteboard &LinuxDesktopServices::pasteboard()
{
    return *m_pasteboard;
}

Workspace &LinuxDesktopServices::workspace()
{
    return *m_workspace;
}

const SecureInput &LinuxDesktopServices::secureInput()
{
    return *m_secureInput;
}

Notifications &LinuxDesktopServices::notifications()
{
    return *m_notifications;
}

CaptureSound &LinuxDesktopServices::captureSound()
{
    return *m_sound;
}

HotKeyRegistrar &LinuxDesktopServices::hotKeys()
{
    return *m_hotKeys;
}

KeyInjector &LinuxDesktopServices::keyInjector()
{
    return *m_keys;
}

KeyObserver &LinuxDesktopServices::keyObserver()
{
    // Created on the first call and kept, so later calls return the same observer; the check takes
    // no lock, so concurrent first calls must not happen.
    if (!m_keyObserver)
        m_keyObserver = std::make_unique<X11KeyObserver>();
    return *m_keyObserver;
}

PointerMonitor &LinuxDesktopServices::pointerMonitor()
{
    if (!m_pointer)
        m_pointer = std::make_unique<X11PointerMonitor>();
    return *m_pointer;
}

std::unique_ptr<ForeignDropReader> LinuxDesktopServices::readForeignDrops(QList<DropFormat> formats,
                                                                          ForeignDropReader::Handler handler)
{
    // Under another Qt platform, such as offscreen, the caller gets null and the handler is
    // dropped uncalled.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto reader = std::make_unique<XdndDropReader>(std::move(formats), std::move(handler));
    // The application keeps only a raw pointer; returning the unique_ptr does not move the reader
    // itself, and destroying it removes the filter.
    QCoreApplication::instance()->installNativeEventFilter(reader.get());
    return reader;
}

} // namespace ondrel::platform
