#pragma once

#include "X11KeyInjector.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace ondrel::platform {

// The connection state both halves of the injector use.
struct X11KeyInjector::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    bool xtest = false;

    ~X11()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
};

} // namespace ondrel::platform
