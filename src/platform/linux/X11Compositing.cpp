/*
 * Tells whether a compositing manager runs on the X screen the application uses, by deriving the
 * screen number from DISPLAY, building the name of that screen's selection and asking the server
 * who owns it.
 */
#include "X11Compositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace ondrel::platform {

bool x11CompositingActive()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = app ? app->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    // The screen the application's connection opened on, as DISPLAY names it (":0.1" is screen 1).
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    // The parser returns 0 when it can't read DISPLAY; screen 0 is then assumed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // A selection without an owner is reported as XCB_NONE, so a reply alone proves nothing.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return owned;
}

} // namespace ondrel::platform
