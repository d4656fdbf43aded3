#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace ondrel::test {

// Reads the window manager's view of the desktop on a connection of its own, as a pager or a
// panel does.
class X11Desktop {
public:
    X11Desktop() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~X11Desktop() { xcb_disconnect(m_connection); }
    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;
    bool isOpen() const { return m_root != 0; }

    // The managed windows of a process, with their titles.
    QList<QPair<xcb_window_t, QString>> windowsOf(qint64 pid)
    {
        QList<QPair<xcb_window_t, QString>> out;
        for (xcb_window_t window : windowProperty(m_root, atom("_NET_CLIENT_LIST"))) {
            if (cardinal(window, atom("_NET_WM_PID")) == quint32(pid))
                out.append({window, text(window, atom("_NET_WM_NAME"))});
        }
        return out;
    }
    std::optional<xcb_window_t> windowTitled(qint64 pid, const QString &title)
    {
        for (const auto &[window, name] : windowsOf(pid)) {
            if (name == title)
                return window;
        }
        return std::nullopt;
    }
    // The window with the focus, as the window manager says, or 0.
    xcb_window_t activeWindow() { return windowProperty(m_root, atom("_NET_ACTIVE_WINDOW")).value(0); }
    qint64 activeProcess()
    {
        const xcb_window_t active = activeWindow();
        return active == 0 ? 0 : cardinal(active, atom("_NET_WM_PID"));
    }
    // Asks the window manager to close the window, as its close button does.
    void close(xcb_window_t window) { askWindowManager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2}); }
    // Asks the window manager to minimize the window, as its title bar's button does (ICCCM
    // WM_CHANGE_STATE to IconicState).
    void minimize(xcb_window_t window) { askWindowManager(window, "WM_CHANGE_STATE", {kIconicState}); }
    // Whether the window manager keeps the window minimized (its WM_STATE is IconicState).
    bool isIconic(xcb_window_t window) { return cardinal(window, atom("WM_STATE"), atom("WM_STATE")) == kIconicState; }
    // Asks the window manager to give the window the focus, as a click on it does.
    void activate(xcb_window_t window) { askWindowManager(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME}); }
    // The managed windows from the bottom of the stack to its top.
    QList<xcb_window_t> stackingOrder() { return windowProperty(m_root, atom("_NET_CLIENT_LIST_STACKING")); }
    // The window a dialog belongs to (WM_TRANSIENT_FOR), or 0.
    xcb_window_t transientFor(xcb_window_t window)
    {
        const QList<xcb_window_t> owner = windowProperty(window, XCB_ATOM_WM_TRANSIENT_FOR);
        return owner.isEmpty() ? 0 : owner.first();
    }
    // Whether some client holds the system tray of the first screen (a tray host runs).
    bool hasSystemTray()
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        free(reply);
        return owned;
    }
    // The places of a process's windows that the window manager does not manage: its menus and
    // other popups.
    QList<QRect> popupsOf(qint64 pid)
    {
        QList<QRect> out;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return out;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (cardinal(children[i], atom("_NET_WM_PID")) == quint32(pid) && isViewable(children[i]))
                out.append(screenRect(children[i]));
        }
        free(tree);
        return out;
    }
    // Where a process's icon sits in the tray host, on the screen: its mapped window embedded
    // under another process's window.
    std::optional<QRect> trayIconOf(qint64 pid) { return embeddedIcon(m_root, pid, false); }

private:
    static constexpr uint32_t kIconicState = 3;

    // A request to the window manager about a window, as a pager or the user sends it (the
    // source indication 2 sits in the data where the message's type puts it).
    void askWindowManager(xcb_window_t window, const char *type, std::initializer_list<uint32_t> data)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(type);
        int at = 0;
        for (const uint32_t value : data)
            message.data.data32[at++] = value;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }
    std::optional<QRect> embeddedIcon(xcb_window_t parent, qint64 pid, bool insideOther)
    {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<QRect> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t child = children[i];
            const quint32 owner = cardinal(child, atom("_NET_WM_PID"));
            if (insideOther && owner == quint32(pid) && isViewable(child))
                found = screenRect(child);
            else
                found = embeddedIcon(child, pid, insideOther || (owner != 0 && owner != quint32(pid)));
        }
        free(tree);
        return found;
    }
public:
    // A window's place on the screen.
    QRect screenRect(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        QRect rect;
        if (geometry && place)
            rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(place);
        return rect;
    }

private:
    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 4096), nullptr);
        QByteArray bytes;
        if (reply)
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return bytes;
    }
    QList<xcb_window_t> windowProperty(xcb_window_t window, xcb_atom_t name)
    {
        const QByteArray bytes = property(window, name, XCB_ATOM_WINDOW);
        QList<xcb_window_t> out(bytes.size() / 4);
        // An empty list has no storage: memcpy must not be handed its null pointer.
        if (!out.isEmpty())
            memcpy(out.data(), bytes.constData(), size_t(out.size()) * 4);
        return out;
    }
    // The first 32-bit value of a property (of the type given, CARDINAL unless told).
    quint32 cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type = XCB_ATOM_CARDINAL)
    {
        const QByteArray bytes = property(window, name, type);
        quint32 value = 0;
        if (bytes.size() >= 4)
            memcpy(&value, bytes.constData(), 4);
        return value;
    }
    QString text(xcb_window_t window, xcb_atom_t name)
    {
        return QString::fromUtf8(property(window, name, atom("UTF8_STRING")));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

} // namespace ondrel::test
