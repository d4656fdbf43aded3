/*
 * Turns key combinations into passive grabs on the X root window and reports their presses as
 * queued signals. A grab expands its combination into key codes and modifier bits, asks the server
 * for all of them, and records them under a token that the returned function later releases. The
 * event filter matches key presses against these records and queues a new look at the grabs when
 * the keyboard mapping changes. All of this shares one state object, which exists only if the
 * constructor found a usable X11 session, and it runs on Qt's own connection.
 */
#include "X11HotKeys.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace ondrel::platform {

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kMetaL = 0xffe7;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;

// Gives null when there is no QGuiApplication or when it doesn't run on the X11 platform. The
// connection belongs to Qt and must not be closed here.
xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

} // namespace

struct X11HotKeyRegistrar::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    // The first event number of XKB on the connection (0: no XKB).
    quint8 xkbFirstEvent = 0;
    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    quint16 numLockMask = XCB_MOD_MASK_2;

    // Frees the key symbols alone, because the connection is borrowed from Qt.
    ~X11()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }

    // Finds which of Mod1..Mod5 carry Alt, Super and Num Lock; the usual bits where the
    // mapping names none.
    void readModifierMapping()
    {
        xcb_get_modifier_mapping_reply_t *reply =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (!reply)
            return;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        quint16 alt = 0, super = 0, numLock = 0;
        // Rows 0 to 2 of the mapping are Shift, Lock and Control, so the search starts at Mod1.
        // The row number is also the bit number: row 3 gives 1 << 3 = 0x08, which is
        // XCB_MOD_MASK_1.
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                // Unused places in a row are filled with key code 0.
                if (code == 0)
                    continue;
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    const quint16 bit = quint16(1u << modifier);
                    if (sym == kNumLock)
                        numLock |= bit;
                    else if (sym == kAltL || sym == kAltR || sym == kMetaL)
                        alt |= bit;
                    else if (sym == kSuperL || sym == kSuperR)
                        super |= bit;
                }
            }
        }
        free(reply);
        // A bit shared with another role (Alt and Meta on one modifier is common) keeps its
        // first role only.
        if (alt)
            altMask = alt & -alt;
        // ANDing a value with its negative leaves its lowest set bit. With Super keys on Mod3 and
        // Mod4, 0x20 | 0x40 = 0x60 becomes 0x20.
        if (super)
            superMask = super & -super;
        if (numLock)
            numLockMask = numLock & -numLock;
    }

    quint16 modifierBits(quint32 modifiers) const
    {
        quint16 bits = 0;
        if (modifiers & KeyCombination::shift)
            bits |= XCB_MOD_MASK_SHIFT;
        if (modifiers & KeyCombination::control)
            bits |= XCB_MOD_MASK_CONTROL;
        if (modifiers & KeyCombination::alt)
            bits |= altMask;
        if (modifiers & KeyCombination::super)
            bits |= superMask;
        return bits;
    }

    // The server compares the modifiers of a passive grab exactly, so each lock state needs a grab
    // of its own. With Num Lock on Mod2 these are 0, 0x02, 0x10 and 0x12.
    QList<quint16> lockVariants() const
    {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, quint16(XCB_MOD_MASK_LOCK | numLockMask)};
    }
};

X11HotKeyRegistrar::X11HotKeyRegistrar(QObject *parent) : HotKeyRegistrar(parent)
{
    m_heldCheck.setInterval(30);
    connect(&m_heldCheck, &QTimer::timeout, this, &X11HotKeyRegistrar::checkHeldKey);
    xcb_connection_t *connection = x11Connection();
    if (!connection || !isX11Session())
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem)
        return;
    // The state is built in a local and handed to m_x only when complete. Every early return thus
    // leaves m_x null, which the other methods take to mean that hot keys are unavailable.
    auto x = std::make_unique<X11>();
    x->connection = connection;
    x->root = screens.data->root;
    x->symbols = xcb_key_symbols_alloc(connection);
    if (!x->symbols)
        return;
    // Needs the key symbols allocated above, since it translates the mapping's key codes to
    // keysyms.
    x->readModifierMapping();
    if (const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id); xkb && xkb->present)
        x->xkbFirstEvent = xkb->first_event;
    m_x = std::move(x);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// The filter goes first, so no event reaches an object being torn down. The flush sends the
// buffered ungrabs, as the connection lives on after this object.
X11HotKeyRegistrar::~X11HotKeyRegistrar()
{
    if (!m_x)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab &grab : std::as_const(m_grabs))
        xcb_ungrab_key(m_x->connection, grab.keycode, m_x->root, grab.modifiers);
    xcb_flush(m_x->connection);
}

bool X11HotKeyRegistrar::isAvailable() const
{
    return m_x != nullptr;
}

// Reads column 0, the key's symbol without Shift. X key codes run from 8 to 255, and the range
// check also keeps the cast to eight bits from cutting off a larger number.
std::optional<quint32> X11HotKeyRegistrar::baseKeysym(quint32 keycode) const
{
    if (!m_x || keycode < 8 || keycode > 255)
        return std::nullopt;
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_x->symbols, xcb_keycode_t(keycode), 0);
    if (sym == XCB_NO_SYMBOL)
        return std::nullopt;
    return quint32(sym);
}

std::optional<quint32> X11HotKeyRegistrar::keycodeOf(quint32 keysym) const
{
    if (!m_x)
        return std::nullopt;
    // Without modifiers the variants still start with the first key code that carries the keysym,
    // so the first entry is the answer.
    const QList<Variant> found = variants(KeyCombination{keysym, 0});
    if (found.isEmpty())
        return std::nullopt;
    return quint32(found.first().keycode);
}

// Lists four lock variants for each key code. Control (0x04) with Alt on Mod1 (0x08) gives 0x0c,
// 0x0e, 0x1c and 0x1e when Num Lock is Mod2. The order is fixed by the mapping, which
// followMapping relies on when it compares lists. Callers must have checked m_x.
QList<X11HotKeyRegistrar::Variant> X11HotKeyRegistrar::variants(const KeyCombination &combination) const
{
    QList<xcb_keycode_t> keycodes;
    if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(m_x->symbols, combination.keysym)) {
        for (xcb_keycode_t *code = found; *code != XCB_NO_SYMBOL; ++code)
            if (!keycodes.contains(*code))
                keycodes.append(*code);
        free(found);
    }
    const quint16 base = m_x->modifierBits(combination.modifiers);
    QList<Variant> list;
    for (const xcb_keycode_t keycode : std::as_const(keycodes))
        for (const quint16 lock : m_x->lockVariants())
            list.append({keycode, quint16(base | lock)});
    return list;
}

// All or nothing: if one variant is refused, those already granted are given back and an empty
// function is returned. A keysym that no key carries gives the same empty result.
std::function<void()> X11HotKeyRegistrar::grab(const KeyCombination &combination, quint32 id)
{
    if (!m_x)
        return {};
    xcb_connection_t *c = m_x->connection;
    const QList<Variant> wanted = variants(combination);
    if (wanted.isEmpty())
        return {};

    struct Attempt {
        Variant variant;
        xcb_void_cookie_t cookie;
    };
    // All requests are sent before the first answer is awaited, so the variants don't each cost a
    // separate round trip.
    QList<Attempt> attempts;
    for (const Variant &variant : wanted)
        attempts.append({variant, xcb_grab_key_checked(c, 0, m_x->root, variant.modifiers, variant.keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
    // Every answer is read, so that a refused variant never leaves the others grabbed.
    bool refused = false;
    QList<Attempt> held;
    for (const Attempt &attempt : std::as_const(attempts)) {
        if (xcb_generic_error_t *error = xcb_request_check(c, attempt.cookie)) {
            refused = true;
            free(error);
        } else {
            held.append(attempt);
        }
    }
    if (refused) {
        for (const Attempt &attempt : std::as_const(held))
            xcb_ungrab_key(c, attempt.variant.keycode, m_x->root, attempt.variant.modifiers);
        xcb_flush(c);
        return {};
    }
    // Grabs are released by token rather than by id, so two registrations under the same id stay
    // apart.
    const quint64 token = m_nextToken++;
    for (const Attempt &attempt : std::as_const(held))
        m_grabs.append({id, attempt.variant.keycode, attempt.variant.modifiers, token});
    m_registrations.insert(token, Registration{id, combination});
    // The returned function may outlive the registrar; the QPointer then turns the call into a
    // no-op.
    return [self = QPointer<X11HotKeyRegistrar>(this), token] {
        if (self)
            self->release(token);
    };
}

void X11HotKeyRegistrar::followMapping()
{
    // Cleared before the work, so a notice filtered from here on queues another run.
    m_mappingCheckQueued = false;
    if (!m_x)
        return;
    xcb_connection_t *c = m_x->connection;
    // Read afresh: the key symbols on their next use, the modifier bits now.
    xcb_key_symbols_free(m_x->symbols);
    m_x->symbols = xcb_key_symbols_alloc(c);
    m_x->readModifierMapping();
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it) {
        const quint64 token = it.key();
        QList<Variant> current;
        for (const Grab &grab : std::as_const(m_grabs))
            if (grab.token == token)
                current.append({grab.keycode, grab.modifiers});
        const QList<Variant> wanted = variants(it->combination);
        // A registration that lost some variants to another client also differs here, so those are
        // tried again at each mapping change.
        if (current == wanted)
            continue;
        for (const Variant &variant : std::as_const(current))
            xcb_ungrab_key(c, variant.keycode, m_x->root, variant.modifiers);
        m_grabs.removeIf([token](const Grab &grab) { return grab.token == token; });
        QList<std::pair<Variant, xcb_void_cookie_t>> attempts;
        for (const Variant &variant : wanted)
            attempts.append({variant, xcb_grab_key_checked(c, 0, m_x->root, variant.modifiers, variant.keycode,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        // What another client holds on the new keys stays out; the rest is ours again.
        for (const auto &[variant, cookie] : std::as_const(attempts)) {
            if (xcb_generic_error_t *error = xcb_request_check(c, cookie))
                free(error);
            else
                m_grabs.append({it->id, variant.keycode, variant.modifiers, token});
        }
    }
    xcb_flush(c);
}

// Walks backwards so that removing an entry doesn't shift those still to be visited. Dropping the
// registration as well keeps followMapping from grabbing the combination again. A second call with
// the same token finds nothing to release.
void X11HotKeyRegistrar::release(quint64 token)
{
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        const Grab grab = m_grabs.at(i);
        if (grab.token != token)
            continue;
        xcb_ungrab_key(m_x->connection, grab.keycode, m_x->root, grab.modifiers);
        m_grabs.removeAt(i);
    }
    m_registrations.remove(token);
    xcb_flush(m_x->connection);
}

bool X11HotKeyRegistrar::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_x)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; masking it leaves the event
    // type.
    const quint8 type = event->response_type & 0x7f;
    // The keyboard mapping changed: a core notice (clients without XKB get these), or XKB's map
    // and new-keyboard notices (Qt's connection uses XKB, and then gets only those).
    bool mappingChanged = false;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *notice = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        mappingChanged = notice->request == XCB_MAPPING_KEYBOARD || notice->request == XCB_MAPPING_MODIFIER;
    } else if (m_x->xkbFirstEvent != 0 && type == m_x->xkbFirstEvent) {
        const quint8 xkbType = reinterpret_cast<xcb_xkb_map_notify_event_t *>(event)->xkbType;
        mappingChanged = xkbType == XCB_XKB_MAP_NOTIFY || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY;
    }
    if (mappingChanged) {
        // Once for a burst of notices, outside the event dispatch.
        if (!m_mappingCheckQueued) {
            m_mappingCheckQueued = true;
            QMetaObject::invokeMethod(this, &X11HotKeyRegistrar::followMapping, Qt::QueuedConnection);
        }
        // Qt must still see the notice to update its own keyboard state.
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Presses from these grabs are reported on the root window; those for other windows go on to
    // Qt.
    if (press->event != m_x->root)
        return false;
    const quint16 ignored = XCB_MOD_MASK_LOCK | m_x->numLockMask;
    // The low eight bits are the modifiers, the higher ones pointer buttons. With Num Lock on
    // Mod2, Control pressed under Num Lock arrives as 0x14 and is compared as 0x04, so the lock
    // variants of a grab all match alike.
    const quint16 state = press->state & 0xff & ~ignored;
    const Grab *match = nullptr;
    for (const Grab &grab : std::as_const(m_grabs))
        if (grab.keycode == press->detail && (grab.modifiers & ~ignored) == state) {
            match = &grab;
            break;
        }
    if (!match)
        return false;
    // Let the keyboard go at once, so the paste that follows reaches the focused window.
    xcb_ungrab_keyboard(m_x->connection, XCB_CURRENT_TIME);
    xcb_flush(m_x->connection);
    if (m_heldKeycode == press->detail)
        return true; // auto-repeat of the key still held
    m_heldKeycode = press->detail;
    m_heldCheck.start();
    // The id is copied because the match points into m_grabs, which may change before the queued
    // call runs. Queuing also keeps the action out of the event filter.
    const quint32 id = match->id;
    QMetaObject::invokeMethod(
        this, [this, id] { emit pressed(id); }, Qt::QueuedConnection);
    return true;
}

// Runs every 30 ms while a key is held. The server's key map has one bit per key code: code 38 is
// byte 4, bit 6. A failed query counts as released, so a lost reply can't block the hot key for
// good.
void X11HotKeyRegistrar::checkHeldKey()
{
    if (!m_x || m_heldKeycode == 0) {
        m_heldCheck.stop();
        return;
    }
    xcb_query_keymap_reply_t *keymap =
        xcb_query_keymap_reply(m_x->connection, xcb_query_keymap(m_x->connection), nullptr);
    const bool down = keymap && (keymap->keys[m_heldKeycode / 8] & (1u << (m_heldKeycode % 8)));
    free(keymap);
    if (!down) {
        m_heldKeycode = 0;
        m_heldCheck.stop();
    }
}

} // namespace ondrel::platform
