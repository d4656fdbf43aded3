#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace ondrel::test {

// Reads properties of a window as the window manager sees them, on a connection of its own.
struct WindowProperty {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    WindowProperty() = default;
    WindowProperty(const WindowProperty &) = delete;
    WindowProperty &operator=(const WindowProperty &) = delete;
    ~WindowProperty() { xcb_disconnect(c); }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // The property's 32-bit values (at most 64).
    QList<quint32> values(quint64 window, const char *name, xcb_atom_t type)
    {
        QList<quint32> values;
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), atom(name), type, 0, 64), nullptr);
        if (reply) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        std::free(reply);
        return values;
    }
};

// The names of a window's _NET_WM_STATE atoms.
inline QStringList windowStates(quint64 window)
{
    WindowProperty property;
    QStringList names;
    for (quint32 atom : property.values(window, "_NET_WM_STATE", XCB_ATOM_ATOM)) {
        xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(property.c, xcb_get_atom_name(property.c, atom), nullptr);
        if (name)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
        std::free(name);
    }
    return names;
}

// A window's _NET_WM_DESKTOP (0xFFFFFFFF: every desktop); 0 when it has none.
inline quint32 windowDesktop(quint64 window)
{
    const QList<quint32> values = WindowProperty().values(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    return values.size() == 1 ? values.first() : 0;
}

} // namespace ondrel::test
