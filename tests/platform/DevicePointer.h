#pragma once

#include <QList>
#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace ondrel::test {

// Moves the pointer through the points as a pointing device would (XTest), on a connection of
// its own, and waits until the server has taken every move. Unlike a warp (xdotool mousemove),
// these moves also come as raw input events to the clients that watch them.
inline bool movePointer(const QList<QPoint> &path)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const QPoint &p : path)
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, qint16(p.x()), qint16(p.y()), 0);
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool done = reply != nullptr;
    free(reply);
    xcb_disconnect(c);
    return done;
}

} // namespace ondrel::test
