// An X11 client that owns the CLIPBOARD with content of a chosen size, for tests of bounded,
// non-blocking selection reads. Written on plain xcb so that it never holds the whole content:
// the bytes are made piece by piece as they are sent.
//
//   ondrel_selection_owner <mode> <target> <bytes>
//     serve         offers <target>; the data goes in one property up to 256 KiB, else in
//                   incremental (INCR) pieces of 256 KiB announced with their total size
//     incr          always incremental, in pieces of 16 KiB, announced with the total size
//     incr-unsized  always incremental, in pieces of 16 KiB, announced as size 0
//     silent        takes the CLIPBOARD and never answers a request
//     silent-data   answers TARGETS but never the data
// Prints "ready" once it owns the CLIPBOARD, then for each data transfer "sent <n>" when the
// reader took everything, or "stopped <n>" when the reader went away first. Exits when
// another client takes the CLIPBOARD or when killed.
//
//   ondrel_selection_owner <mode> <target> <bytes> drop <window> <x> <y>
//     a drag source instead: owns XdndSelection, drags <target> onto the window (XdndEnter,
//     XdndPosition at the root position x, y), drops once the window accepts, serves the data
//     as above, and prints "finished <accepted> <copy|none>" when the window says it is done.
#include "SelectionPattern.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

namespace {

xcb_connection_t *c = nullptr;

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

void say(const char *what, long long n = -1)
{
    if (n < 0)
        std::printf("%s\n", what);
    else
        std::printf("%s %lld\n", what, n);
    std::fflush(stdout);
}

struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    long long sent = 0;
    bool finished = false; // the empty closing piece went out
};

void notify(const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request->time;
    event.requestor = request->requestor;
    event.selection = request->selection;
    event.target = request->target;
    event.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
}

// False when the requestor is gone.
bool put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count, const void *data)
{
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data));
    std::free(error);
    return error == nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const bool drag = argc == 8 && std::string(argv[4]) == "drop";
    if (argc != 4 && !drag)
        return 2;
    const std::string mode = argv[1];
    const char *targetName = argv[2];
    const long long total = std::atoll(argv[3]);
    const bool silent = mode == "silent";
    const bool silentData = mode == "silent-data";
    const bool alwaysIncr = mode == "incr" || mode == "incr-unsized";
    const long long directMax = alwaysIncr ? -1 : 256 * 1024;
    const long long piece = alwaysIncr ? 16 * 1024 : 256 * 1024;
    const uint32_t announced = mode == "incr-unsized" ? 0u : uint32_t(std::min<long long>(total, 0xffffffffLL));

    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screens.data->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = atom(drag ? "XdndSelection" : "CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t incr = atom("INCR");
    const xcb_atom_t target = atom(targetName);

    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return 4;
    say("ready");

    const xcb_window_t dropWindow = drag ? xcb_window_t(std::strtoul(argv[5], nullptr, 0)) : 0;
    const xcb_atom_t xdndStatus = atom("XdndStatus"), xdndFinished = atom("XdndFinished");
    const xcb_atom_t copy = atom("XdndActionCopy");
    const auto send = [&](const char *name, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = dropWindow;
        message.type = atom(name);
        message.data.data32[0] = window;
        message.data.data32[1] = d1;
        message.data.data32[2] = d2;
        message.data.data32[3] = d3;
        message.data.data32[4] = d4;
        xcb_send_event(c, 0, dropWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(c);
    };
    bool dropped = false;
    if (drag) {
        const uint32_t x = uint32_t(std::atoi(argv[6])), y = uint32_t(std::atoi(argv[7]));
        send("XdndEnter", 5u << 24, target, 0, 0);
        send("XdndPosition", 0, (x << 16) | y, XCB_CURRENT_TIME, copy);
    }

    std::list<Transfer> transfers;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            return 0;
        }
        if (type == XCB_SELECTION_REQUEST && !silent) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
            if (request->target == targets) {
                const xcb_atom_t offered[] = {targets, target};
                notify(request, put(request->requestor, property, XCB_ATOM_ATOM, 32, 2, offered) ? property : XCB_ATOM_NONE);
            } else if (request->target == target && !silentData) {
                if (total <= directMax) {
                    const QByteArray bytes = ondrel::test::selectionPattern(0, total);
                    const bool ok = put(request->requestor, property, target, 8, uint32_t(bytes.size()), bytes.constData());
                    notify(request, ok ? property : XCB_ATOM_NONE);
                    if (ok)
                        say("sent", total);
                } else {
                    // Watch the requestor's property deletions and its going away, then announce.
                    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                    if (put(request->requestor, property, incr, 32, 1, &announced)) {
                        transfers.push_back({request->requestor, property, target});
                        notify(request, property);
                    } else {
                        notify(request, XCB_ATOM_NONE);
                    }
                }
            } else if (request->target != target) {
                notify(request, XCB_ATOM_NONE);
            }
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change->state == XCB_PROPERTY_DELETE) {
                for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                    if (it->requestor != change->window || it->property != change->atom)
                        continue;
                    if (it->finished) {
                        transfers.erase(it);
                        break;
                    }
                    const long long length = std::min(piece, total - it->sent);
                    const QByteArray bytes = ondrel::test::selectionPattern(it->sent, length);
                    if (!put(it->requestor, it->property, it->type, 8, uint32_t(bytes.size()), bytes.constData())) {
                        say("stopped", it->sent);
                        transfers.erase(it);
                        break;
                    }
                    it->sent += length;
                    if (length == 0) {
                        it->finished = true;
                        say("sent", it->sent);
                    }
                    break;
                }
                xcb_flush(c);
            }
        } else if (type == XCB_CLIENT_MESSAGE && drag) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == xdndStatus && !dropped && (message->data.data32[1] & 1)) {
                dropped = true;
                send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
            } else if (message->type == xdndFinished) {
                std::printf("finished %d %s\n", int(message->data.data32[1] & 1),
                            message->data.data32[2] == copy ? "copy" : "none");
                std::fflush(stdout);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto *gone = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            for (auto it = transfers.begin(); it != transfers.end();) {
                if (it->requestor == gone->window) {
                    if (!it->finished)
                        say("stopped", it->sent);
                    it = transfers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::free(event);
    }
    return 0;
}
