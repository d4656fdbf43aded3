/*
 * Tracks applications on an X11 desktop by reading window manager properties over the connection
 * Qt already holds. The constructor sets up the atoms, watches the root window and only then
 * stores m_x, so a null m_x means there is no usable X11 session and the window methods return
 * their empty results. A change of the active window passes through the native event filter to a
 * queued check, which compares the new application with m_lastActive and emits a signal only when
 * it differs. Names and identifiers come from the desktop entry index, with the window's class as
 * the fallback.
 */
#include "LinuxWorkspace.h"

#include "Platform.h"
#include "linux/X11Compositing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace ondrel::platform {

namespace {

// The connection belongs to Qt and must not be closed here. It is null before the application
// object exists and on Qt platforms other than xcb.
xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// Prefers the target of the exe link. That link cannot be read for some processes, such as those
// of another user, so the comm file is the second choice; the kernel cuts its name to 15
// characters. An empty result means neither could be read.
QString programOfProcess(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

} // namespace

// The connection is borrowed from Qt, while the atoms in ewmh are owned. A non-null connection
// also marks ewmh as initialised, which is what the destructor relies on.
struct LinuxWorkspace::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    xcb_window_t root = XCB_NONE;
    int screen = 0;

    ~X11()
    {
        if (connection)
            xcb_ewmh_connection_wipe(&ewmh);
    }

    xcb_window_t activeWindow()
    {
        xcb_window_t window = XCB_NONE;
        if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screen), &window, nullptr))
            return XCB_NONE;
        return window;
    }

    // Returns the instance and the class, in that order. The property holds both as
    // null-terminated strings, so "foo\0Foo\0" splits into "foo", "Foo" and an empty tail that is
    // ignored. The read is capped at 256 units of four bytes, or 1024 bytes.
    std::pair<QString, QString> windowClass(xcb_window_t window)
    {
        auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
        if (!reply)
            return {};
        const int length = xcb_get_property_value_length(reply);
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)), length);
        free(reply);
        const QList<QByteArray> parts = value.split('\0');
        return {parts.size() > 0 ? QString::fromUtf8(parts[0]) : QString(),
                parts.size() > 1 ? QString::fromUtf8(parts[1]) : QString()};
    }

    // The process id is a property the client sets itself, so it can be absent; 0 then stands for
    // unknown.
    qint64 windowPid(xcb_window_t window)
    {
        uint32_t pid = 0;
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr))
            return 0;
        return pid;
    }

    // Asks for the stacking list first, which runs from the bottom window to the top one, and
    // falls back to the plain client list when the window manager does not provide it. Either
    // request fills the same reply, which is wiped once after copying.
    QList<xcb_window_t> clientWindows()
    {
        QList<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (xcb_ewmh_get_client_list_stacking_reply(&ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, screen), &list,
                                                    nullptr)
            || xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &list, nullptr)) {
            for (uint32_t i = 0; i < list.windows_len; ++i)
                windows.append(list.windows[i]);
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
        return windows;
    }
};

LinuxWorkspace::LinuxWorkspace(QStringList applicationFolders, QObject *parent)
    : Workspace(parent), m_entries(new DesktopEntries(std::move(applicationFolders), this))
{
    // Connected before the X11 checks, so that index changes are announced even without an X11
    // connection.
    connect(m_entries, &DesktopEntries::indexChanged, this, &LinuxWorkspace::desktopEntriesChanged);
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    auto x = std::make_unique<X11>();
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection, &x->ewmh);
    if (!xcb_ewmh_init_atoms_replies(&x->ewmh, cookies, nullptr))
        return;
    // Set only after the atom replies succeeded, because the destructor wipes ewmh whenever this
    // is non-null.
    x->connection = connection;
    x->screen = 0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem)
        return;
    x->root = screens.data->root;

    // Watch property changes on the root window, keeping the events Qt already asked for.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (auto *attrs = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, x->root),
                                                      nullptr)) {
        mask |= attrs->your_event_mask;
        free(attrs);
    }
    xcb_change_window_attributes(connection, x->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // The filter and frontmostApplication() both need m_x, so it is stored first. Recording the
    // current application here keeps a later event for that same application from being reported
    // as an activation.
    m_x = std::move(x);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_lastActive = frontmostApplication();
}

LinuxWorkspace::~LinuxWorkspace()
{
    // The filter was installed only if m_x was set, and the application object may already be gone
    // at this point.
    if (m_x && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void LinuxWorkspace::setOwnIdentity(const QString &identifier, const QString &name)
{
    m_ownIdentifier = identifier;
    m_ownName = name;
}

// Fills in as much as the window reveals: the window and pid first, then an identity from the
// desktop entry, or from WM_CLASS when no entry matches. The identifier can stay empty if the
// window has no class either, and runningApplications() skips such windows.
RunningApplication LinuxWorkspace::applicationOfWindow(quint32 window)
{
    RunningApplication app;
    if (!m_x || window == XCB_NONE)
        return app;
    app.window = window;
    app.pid = m_x->windowPid(window);
    // Windows of this process take the configured identity without any lookup. Until
    // setOwnIdentity() has given an identifier, they are matched like other windows.
    if (app.pid != 0 && app.pid == QCoreApplication::applicationPid() && !m_ownIdentifier.isEmpty()) {
        app.identifier = m_ownIdentifier;
        app.name = m_ownName;
        return app;
    }
    const auto [instance, windowClass] = m_x->windowClass(window);
    if (auto entry = m_entries->match(instance, windowClass, programOfProcess(app.pid))) {
        app.identifier = entry->id;
        app.name = entry->name.isEmpty() ? (windowClass.isEmpty() ? instance : windowClass) : entry->name;
    } else {
        app.identifier = windowClass.isEmpty() ? instance : windowClass;
        app.name = app.identifier;
    }
    return app;
}

// Lists one entry per identifier. The first window met in clientWindows() represents its
// application, and further windows with that identifier are dropped. This process is left out.
QList<RunningApplication> LinuxWorkspace::runningApplications()
{
    QList<RunningApplication> applications;
    if (!m_x)
        return applications;
    QSet<QString> seen;
    for (xcb_window_t window : m_x->clientWindows()) {
        RunningApplication app = applicationOfWindow(window);
        if (app.identifier.isEmpty() || app.pid == QCoreApplication::applicationPid())
            continue;
        if (seen.contains(app.identifier))
            continue;
        seen.insert(app.identifier);
        applications.append(app);
    }
    return applications;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication()
{
    if (!m_x)
        return std::nullopt;
    const xcb_window_t window = m_x->activeWindow();
    if (window == XCB_NONE)
        return std::nullopt;
    // A window that cannot be identified still gives a value here, with an empty identifier;
    // nullopt is kept for no active window at all.
    return applicationOfWindow(window);
}

quint64 LinuxWorkspace::activeWindow()
{
    return m_x ? m_x->activeWindow() : 0;
}

// True means that the request was sent, not that the window manager has followed it. The
// remembered window is used only while it is still in the client list, since it may have closed
// since then.
bool LinuxWorkspace::activate(const RunningApplication &application)
{
    if (!m_x)
        return false;
    // With the stacking list, the last element is the topmost window, which is why the search by
    // pid below runs backwards.
    const QList<xcb_window_t> windows = m_x->clientWindows();
    xcb_window_t target = XCB_NONE;
    if (application.window != 0 && windows.contains(xcb_window_t(application.window))) {
        target = xcb_window_t(application.window);
    } else if (application.pid > 0) {
        // The topmost other window of the same process.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            if (m_x->windowPid(*it) == application.pid) {
                target = *it;
                break;
            }
        }
    }
    if (target == XCB_NONE)
        return false;
    // Source "pager": the request comes from a tool acting for the user, which window managers
    // honour without focus-stealing prevention.
    xcb_ewmh_request_change_active_window(&m_x->ewmh, m_x->screen, target, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, m_x->activeWindow());
    xcb_flush(m_x->connection);
    return true;
}

// Keeps two cases apart: nullopt when the server gave no answer, and 0 when it answered that no
// particular window has the focus.
std::optional<quint64> LinuxWorkspace::focusedWindow()
{
    if (!m_x)
        return std::nullopt;
    // A round trip: the server's answer follows every request this connection has sent.
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_x->connection, xcb_get_input_focus(m_x->connection), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_window_t focus = reply->focus;
    free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return quint64(0);
    return quint64(focus);
}

bool LinuxWorkspace::isRunning(const RunningApplication &application) const
{
    // For kill(), 0 and negative numbers address process groups, so they must not get through.
    if (application.pid <= 0)
        return false;
    // Signal 0 delivers nothing and only checks that the process exists. EPERM also proves that it
    // exists, but belongs to another user.
    return ::kill(pid_t(application.pid), 0) == 0 || errno == EPERM;
}

std::optional<QString> LinuxWorkspace::installedApplicationPath(const QString &identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    if (auto entry = m_entries->find(identifier))
        return entry->path;
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::installedApplicationIcon(const QString &identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    if (auto entry = m_entries->find(identifier); entry && !entry->icon.isEmpty())
        return entry->icon;
    return std::nullopt;
}

// Writes the properties directly instead of asking the window manager, which reads them when the
// window is mapped. It therefore belongs before the window is shown; setSkipTaskbar() sends a
// request instead, which suits a mapped window.
void LinuxWorkspace::markAsPanel(quint64 window)
{
    if (!m_x)
        return;
    // Qt merges its own states into the list when it maps the window.
    xcb_atom_t states[] = {m_x->ewmh._NET_WM_STATE_SKIP_TASKBAR, m_x->ewmh._NET_WM_STATE_SKIP_PAGER,
                           m_x->ewmh._NET_WM_STATE_STICKY, m_x->ewmh._NET_WM_STATE_ABOVE};
    xcb_ewmh_set_wm_state(&m_x->ewmh, xcb_window_t(window), uint32_t(std::size(states)), states);
    xcb_ewmh_set_wm_desktop(&m_x->ewmh, xcb_window_t(window), 0xFFFFFFFF); // every desktop
    xcb_flush(m_x->connection);
}

void LinuxWorkspace::setSkipTaskbar(quint64 window, bool skip)
{
    if (!m_x)
        return;
    xcb_ewmh_request_change_wm_state(&m_x->ewmh, m_x->screen, xcb_window_t(window),
                                     skip ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                     m_x->ewmh._NET_WM_STATE_SKIP_TASKBAR, XCB_ATOM_NONE,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(m_x->connection);
}

std::optional<bool> LinuxWorkspace::isCompositing()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    return x11CompositingActive();
}

// Returns false on every path, so Qt still handles each event itself.
bool LinuxWorkspace::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_x)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client and is masked off: 28 and 156 (28 + 128)
    // both count as a property notification.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
    if (property->window != m_x->root || property->atom != m_x->ewmh._NET_ACTIVE_WINDOW)
        return false;
    // Read the new window outside the event dispatch.
    if (!m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &LinuxWorkspace::activeWindowChanged);
    }
    return false;
}

void LinuxWorkspace::activeWindowChanged()
{
    // Cleared before anything else, so that a change arriving while the signal's receivers run can
    // queue a new check.
    m_checkQueued = false;
    const auto app = frontmostApplication();
    if (!app) {
        // Forgetting the application means that its return after a moment without an active window
        // is announced again.
        m_lastActive.reset();
        return;
    }
    if (m_lastActive && m_lastActive->sameApplication(*app)) {
        // Same application, perhaps another window: the record is refreshed without a signal, so
        // that desktopEntriesChanged() looks up the current window.
        m_lastActive = app;
        return;
    }
    m_lastActive = app;
    emit applicationActivated(*app);
}

void LinuxWorkspace::desktopEntriesChanged()
{
    // The remembered active application takes the name the new index gives it, so that a later
    // change of its window is not taken for another application becoming active.
    if (m_lastActive && m_lastActive->window != 0)
        m_lastActive = applicationOfWindow(quint32(m_lastActive->window));
    emit installedApplicationsChanged();
}

bool x11AccessibilityTrusted()
{
    if (!isX11Session())
        return false;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    // The reply is cached by the connection and owned by it, so it must not be freed.
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection, &xcb_test_id);
    return ext && ext->present;
}

} // namespace ondrel::platform
