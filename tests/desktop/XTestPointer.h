#pragma once

#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace ondrel::test {

// Moves the X pointer and presses its first button through the XTEST extension, on its own
// connection, as a user's hand would: the events reach the application from the X server,
// with the server's own time stamps.
class XTestPointer {
public:
    XTestPointer() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XTestPointer() { xcb_disconnect(m_c); }
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    bool isConnected() const { return m_root != XCB_NONE; }

    void moveTo(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()), int16_t(at.y()), 0);
        sync();
    }
    void button(bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

private:
    // A round trip: the server has handled every request sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_NONE;
};

} // namespace ondrel::test
