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
// A key code typed with is lent to another character only once the give-back delay has passed
// since its last key (X11TextInjection.cpp): the receiving application decodes a key with the
// mapping it has when it reads the key, so a code remapped sooner could turn keys it has not yet
// read into the new character.
struct SpareKeyLease {
    xcb_connection_t *connection = nullptr;
    // keysym → the key code lent to it
    QHash<xcb_keysym_t, xcb_keycode_t> lent;
    // key code → when a key was last typed with it (milliseconds of a steady clock)
    QHash<xcb_keycode_t, qint64> lastUse;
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

// The connection state both halves of the injector use.
struct X11KeyInjector::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    bool xtest = false;
    // Spare key codes lent to characters while text is typed.
    SpareKeyLease spareKeys;

    ~X11()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
};

} // namespace ondrel::platform
