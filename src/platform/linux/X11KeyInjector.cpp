#include "X11KeyInjectorPrivate.h"

#include "Platform.h"

#include <QGuiApplication>
#include <QList>

#include <xcb/xtest.h>

#include <array>
#include <cstdlib>

namespace ondrel::platform {

X11KeyInjector::X11KeyInjector(QObject *parent)
    : KeyInjector(parent)
    , m_x(std::make_unique<X11>())
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = app ? app->connection() : nullptr;
    if (!connection || !isX11Session())
        return;
    m_x->connection = connection;
    m_x->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_x->symbols = xcb_key_symbols_alloc(connection);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection, &xcb_test_id);
    m_x->xtest = ext && ext->present;
}

X11KeyInjector::~X11KeyInjector() = default;

bool X11KeyInjector::isAvailable() const
{
    return m_x->connection && m_x->xtest;
}

namespace {

// The keysyms of the keys that act as modifiers: Shift, Control, Meta and Alt, Super and Hyper,
// AltGr (ISO_Level3_Shift) and ISO_Level5_Shift.
constexpr std::array<xcb_keysym_t, 14> kModifierKeysyms{
    0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe7, 0xffe8, 0xffe9, 0xffea, 0xffeb, 0xffec, 0xffed, 0xffee, 0xfe03, 0xfe11};

// The keysyms pressed for the modifiers of a combination (the left-hand keys).
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kSuperL = 0xffeb;

// Every key code that carries the keysym in the current keyboard mapping.
QList<xcb_keycode_t> keycodesOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    QList<xcb_keycode_t> codes;
    if (xcb_keycode_t *list = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t *code = list; *code != XCB_NO_SYMBOL; ++code)
            codes.append(*code);
        std::free(list);
    }
    return codes;
}

// The key codes the server maps to the Shift, Control, Mod1 (Alt), Mod4 (Super) and Mod5
// (AltGr) modifiers; Lock and the Num Lock modifier are left alone.
QList<xcb_keycode_t> modifierMapKeycodes(xcb_connection_t *connection)
{
    QList<xcb_keycode_t> codes;
    auto *reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return codes;
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (const int modifier : {0, 2, 3, 6, 7})
        for (int i = 0; i < perModifier; ++i)
            if (const xcb_keycode_t code = map[modifier * perModifier + i])
                codes.append(code);
    std::free(reply);
    return codes;
}

} // namespace

quint64 X11KeyInjector::keyTarget()
{
    if (!m_x->connection)
        return 0;
    auto *reply = xcb_get_input_focus_reply(m_x->connection, xcb_get_input_focus(m_x->connection), nullptr);
    const quint64 window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

bool X11KeyInjector::sendCombination(const KeyCombination &combination)
{
    if (!isAvailable())
        return false;
    xcb_connection_t *c = m_x->connection;
    // The mapping as it is now, not as it was when the injector was made.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return false;
    const QList<xcb_keycode_t> keys = keycodesOf(symbols, combination.keysym);
    QList<xcb_keycode_t> pressed;
    bool complete = !keys.isEmpty();
    for (const auto &[flag, keysym] : {std::pair{KeyCombination::control, kControlL}, std::pair{KeyCombination::shift, kShiftL},
                                       std::pair{KeyCombination::alt, kAltL}, std::pair{KeyCombination::super, kSuperL}}) {
        if (!(combination.modifiers & flag))
            continue;
        const QList<xcb_keycode_t> codes = keycodesOf(symbols, keysym);
        if (codes.isEmpty())
            complete = false;
        else
            pressed.append(codes.first());
    }
    QList<xcb_keycode_t> modifierKeys = modifierMapKeycodes(c);
    for (const xcb_keysym_t keysym : kModifierKeysyms)
        modifierKeys += keycodesOf(symbols, keysym);
    xcb_key_symbols_free(symbols);
    if (!complete)
        return false;

    auto fake = [&](uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, m_x->root, 0, 0, 0);
    };
    // The keys still held from the hot key would merge with ours (Control and Super with V is no
    // paste): every modifier key the server has down is let go first.
    if (auto *keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        QList<xcb_keycode_t> released;
        for (const xcb_keycode_t code : std::as_const(modifierKeys)) {
            const bool down = keymap->keys[code / 8] & (1u << (code % 8));
            if (down && !released.contains(code)) {
                fake(XCB_KEY_RELEASE, code);
                released.append(code);
            }
        }
        std::free(keymap);
    }
    for (const xcb_keycode_t code : std::as_const(pressed))
        fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_PRESS, keys.first());
    fake(XCB_KEY_RELEASE, keys.first());
    for (auto it = pressed.crbegin(); it != pressed.crend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    // A round trip, so the server has taken the keys when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return !xcb_connection_has_error(c);
}

} // namespace ondrel::platform
