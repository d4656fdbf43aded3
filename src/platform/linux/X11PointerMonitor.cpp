/*
 * Reports presses and movement of the pointer in Qt's coordinates. The constructor connects,
 * checks XInput, selects events and creates the notifier last, so the notifier's existence stands
 * for availability. readEvents() drains the queue: a button press is handled at once, while motion
 * only schedules reportMotion(). Both ask queryPointer(), whose awaited reply can bring further
 * events into the queue, so draining has to go on after it.
 */
#include "X11PointerMonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace ondrel::platform {

// m_x always points to one of these; an unavailable monitor holds an empty one, with null
// connection and notifier. The notifier has no parent and is deleted here, before its socket
// closes.
struct X11PointerMonitor::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    quint8 opcode = 0;
    QSocketNotifier *notifier = nullptr;

    ~X11()
    {
        delete notifier;
        if (connection)
            xcb_disconnect(connection);
    }
};

namespace {

// The server's XInput version, when it is at least 2.2 (raw events to the root window
// whatever grabs other clients hold).
bool hasXInput22(xcb_connection_t *c, quint8 *opcode)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return false;
    *opcode = extension->major_opcode;
    xcb_input_xi_query_version_reply_t *reply =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    // 2.1 is refused, 2.2 and 3.0 pass; a missing reply counts as refused.
    const bool ok = reply && (reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 2));
    free(reply);
    return ok;
}

Qt::MouseButton buttonOf(quint32 detail)
{
    switch (detail) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        return Qt::NoButton; // wheel steps and extra buttons
    }
}

} // namespace

X11PointerMonitor::X11PointerMonitor(QObject *parent) : PointerMonitor(parent), m_x(std::make_unique<X11>())
{
    // Qt itself must run on X11: under another platform plugin an X server may be reachable, yet
    // the monitor stays unavailable.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    quint8 opcode = 0;
    if (!hasXInput22(c, &opcode)) {
        xcb_disconnect(c);
        return;
    }
    m_x->connection = c;
    m_x->opcode = opcode;
    m_x->root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    if (!selectEvents()) {
        m_x.reset(new X11);
        return;
    }
    m_x->notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_x->notifier, &QSocketNotifier::activated, this, &X11PointerMonitor::readEvents);
}

X11PointerMonitor::~X11PointerMonitor() = default;

bool X11PointerMonitor::isAvailable() const
{
    return m_x->notifier != nullptr;
}

bool X11PointerMonitor::selectEvents()
{
    xcb_connection_t *c = m_x->connection;
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    // A selection replaces the previous one for the same devices, so button presses are requested
    // again each time, with or without motion.
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (m_watchingMoves)
        mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    xcb_generic_error_t *error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, m_x->root, 1, &mask.head));
    if (error) {
        free(error);
        return false;
    }
    return true;
}

void X11PointerMonitor::setWatchingMoves(bool on)
{
    if (m_watchingMoves == on)
        return;
    m_watchingMoves = on;
    if (!isAvailable())
        return;
    selectEvents();
    // Moves that came before the change are not reported after it.
    if (!on)
        m_motionPending = false;
    // The answer to the selection may have brought events along.
    readEvents();
}

void X11PointerMonitor::readEvents()
{
    xcb_connection_t *c = m_x->connection;
    if (!c)
        return;
    // Events may also be waiting in the connection's queue, read there while a reply was
    // awaited: both are drained.
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == m_x->opcode) {
            if (generic->event_type == XCB_INPUT_RAW_MOTION) {
                // Ten moves read in one turn set the flag once and start one timer, so they cost
                // one query and at most one signal.
                if (m_watchingMoves && !m_motionPending) {
                    m_motionPending = true;
                    QTimer::singleShot(0, this, &X11PointerMonitor::reportMotion);
                }
            } else if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
                const Qt::MouseButton button = buttonOf(press->detail);
                QPoint position;
                // The cheap test comes first, so wheel steps cause no round trip. The position is
                // the one at the time of the server's answer, not of the press itself.
                if (button != Qt::NoButton && queryPointer(&position) && !overOwnWindow(position))
                    emit pressed(position, button);
            }
        }
        free(event);
    }
    // The socket of a broken connection can stay readable and would wake the event loop again and
    // again.
    if (xcb_connection_has_error(c))
        m_x->notifier->setEnabled(false);
}

void X11PointerMonitor::reportMotion()
{
    // The flag is cleared before anything else, so motion read at the end of this method can
    // schedule the next report. It is already false when setWatchingMoves(false) withdrew this
    // one.
    if (!std::exchange(m_motionPending, false))
        return;
    QPoint position;
    if (queryPointer(&position))
        emit moved(position);
    // The reply may have brought events along that the socket will not announce again.
    readEvents();
}

bool X11PointerMonitor::queryPointer(QPoint *position)
{
    xcb_connection_t *c = m_x->connection;
    if (!c)
        return false;
    ++m_queries;
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x->root), nullptr);
    if (!reply)
        return false;
    // The server counts device pixels; Qt's positions are divided by the screen's scale.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With a scale of 2, device pixel 301 becomes 150.5 and is rounded to 151. Without a screen
    // the pixels pass unchanged.
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    *position = QPoint(int(std::lround(reply->root_x / scale)), int(std::lround(reply->root_y / scale)));
    free(reply);
    return true;
}

bool X11PointerMonitor::overOwnWindow(QPoint position) const
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // The frame counts as part of the window, title bar included. Desktop windows are left out
    // because they can span the screen and would then swallow every press.
    for (const QWindow *window : windows)
        if (window->isVisible() && window->type() != Qt::Desktop && window->frameGeometry().contains(position))
            return true;
    return false;
}

} // namespace ondrel::platform
