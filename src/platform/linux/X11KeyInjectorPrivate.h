#pragma once

#include "X11KeyInjector.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace ondrel::platform {

// Key codes without any keysym, lent for a moment to characters that the keyboard layout has no
// key for (typing text). giveBack() empties them again, and so does the end of the lease, so the
// keyboard mapping always returns to what it was, also when typing stops half-way.
//
// A key code typed with is lent to another character, or given back, only once the receiving
// window has read a key typed with it (X11TextInjection.cpp): the application decodes a key with
// the mapping it read on the mapping notice ahead of the key, and it reads the mapping the server
// has at that moment, so a code remapped sooner could turn keys it has not yet read into the new
// character.
struct SpareKeyLease {
    xcb_connection_t *connection = nullptr;
    // keysym → the key code lent to it
    QHash<xcb_keysym_t, xcb_keycode_t> lent;
    // key code → its last use: when (milliseconds of a steady clock), and the window that got
    // the keys with the server time just before them (no window: it tells nothing of its reading)
    struct Use {
        qint64 time = 0;
        xcb_window_t window = XCB_NONE;
        xcb_timestamp_t since = 0;
    };
    QHash<xcb_keycode_t, Use> lastUse;
    // The server time after the last keys typed with lent codes.
    xcb_timestamp_t lastKeys = 0;
    // The number of keysyms per key code in the server's mapping.
    quint8 keysymsPerKeycode = 0;
    // Gives everything back a moment after the last typing (see X11TextInjection.cpp).
    QPointer<QTimer> timer;

    void giveBack()
    {
        if (!connection || lent.isEmpty())
            return;
        const QList<xcb_keysym_t> none(keysymsPerKeycode, 0);
        for (const xcb_keycode_t code : std::as_const(lent))
            xcb_change_keyboard_mapping(connection, 1, code, keysymsPerKeycode, none.constData());
        lent.clear();
        xcb_flush(connection);
    }
    ~SpareKeyLease() { giveBack(); }
};

// What the window that gets our keys has read: toolkits write the server time of the last key
// press they handled into _NET_WM_USER_TIME (of the window that _NET_WM_USER_TIME_WINDOW names,
// or of the window itself). A connection of our own reads it, and the server's time through a
// window of its own.
struct ReadWatch {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t clock = XCB_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t userTime = XCB_ATOM_NONE;
    xcb_atom_t userTimeWindow = XCB_ATOM_NONE;

    ~ReadWatch()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

// The connection state both halves of the injector use.
struct X11KeyInjector::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    bool xtest = false;
    // Spare key codes lent to characters while text is typed.
    SpareKeyLease spareKeys;
    ReadWatch reads;

    ~X11()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
};

} // namespace ondrel::platform
