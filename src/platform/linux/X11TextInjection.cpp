#include "X11KeyInjectorPrivate.h"

#include <QHash>
#include <QList>

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace ondrel::platform {

namespace {

constexpr xcb_keysym_t kBackSpace = 0xff08;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kShiftL = 0xffe1;
// How long lent key codes stay lent after the last typing: the application that gets the keys
// reads the changed mapping when it handles the mapping notice ahead of them, which must happen
// before the mapping changes back.
constexpr int kGiveBackDelayMs = 250;

// Where a keysym is on the keyboard: its key code, and whether Shift gives it.
struct KeyPlace {
    xcb_keycode_t code = 0;
    bool shift = false;
};

// The server's keyboard mapping at one moment.
class KeyboardMapping {
public:
    explicit KeyboardMapping(xcb_connection_t *c)
    {
        const xcb_setup_t *setup = xcb_get_setup(c);
        m_first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, m_first, quint8(count)), nullptr);
        if (!reply)
            return;
        m_perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        m_count = m_perCode ? length / m_perCode : 0;
        // Plain places first, so a keysym found without Shift somewhere never needs Shift.
        for (int column = 0; column < std::min(2, m_perCode); ++column)
            for (int i = 0; i < m_count; ++i) {
                const xcb_keysym_t sym = syms[i * m_perCode + column];
                if (sym != 0 && !m_places.contains(sym))
                    m_places.insert(sym, KeyPlace{xcb_keycode_t(m_first + i), column == 1});
            }
        for (int i = 0; i < m_count; ++i) {
            bool empty = true;
            for (int column = 0; column < m_perCode && empty; ++column)
                empty = syms[i * m_perCode + column] == 0;
            if (empty)
                m_spare.append(xcb_keycode_t(m_first + i));
        }
        free(reply);
    }

    bool isValid() const { return m_perCode > 0 && m_count > 0; }
    quint8 keysymsPerKeycode() const { return quint8(m_perCode); }
    std::optional<KeyPlace> find(xcb_keysym_t sym) const
    {
        const auto it = m_places.constFind(sym);
        return it == m_places.cend() ? std::nullopt : std::optional<KeyPlace>(*it);
    }
    // Key codes without any keysym, lowest first.
    const QList<xcb_keycode_t> &spare() const { return m_spare; }

private:
    xcb_keycode_t m_first = 0;
    int m_count = 0;
    int m_perCode = 0;
    QHash<xcb_keysym_t, KeyPlace> m_places;
    QList<xcb_keycode_t> m_spare;
};

// The keysym that types a character: Latin-1 characters are their own keysyms, line breaks and
// tabs are keys, everything else is a Unicode keysym.
xcb_keysym_t keysymOf(char32_t character)
{
    if (character == U'\n' || character == U'\r')
        return kReturn;
    if (character == U'\t')
        return kTab;
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;
    return 0x01000000u | character;
}

// The keysyms of a text in order; a CR LF pair is one Return.
QList<xcb_keysym_t> keysymsOf(const QString &text)
{
    QList<xcb_keysym_t> syms;
    const QList<uint> characters = text.toUcs4();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (characters[i] == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n')
            continue;
        syms.append(keysymOf(characters[i]));
    }
    return syms;
}

// A server round trip: every request sent before has been carried out.
void sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void fake(xcb_connection_t *c, xcb_window_t root, uint8_t type, xcb_keycode_t code)
{
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, root, 0, 0, 0);
}

void tap(xcb_connection_t *c, xcb_window_t root, xcb_keycode_t code)
{
    fake(c, root, XCB_KEY_PRESS, code);
    fake(c, root, XCB_KEY_RELEASE, code);
}

// Modifier keys that are down (the user may still hold Shift from the last key of a trigger)
// are let up first, so the keys arrive exactly as sent.
void releaseHeldModifiers(xcb_connection_t *c, xcb_window_t root)
{
    auto *modifiers = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    auto *keys = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (modifiers && keys) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers);
        const int total = xcb_get_modifier_mapping_keycodes_length(modifiers);
        for (int i = 0; i < total; ++i) {
            const xcb_keycode_t code = codes[i];
            if (code != 0 && (keys->keys[code / 8] & (1u << (code % 8))))
                fake(c, root, XCB_KEY_RELEASE, code);
        }
    }
    free(modifiers);
    free(keys);
}

} // namespace

bool X11KeyInjector::erase(int count)
{
    if (!isAvailable())
        return false;
    if (count <= 0)
        return true;
    xcb_connection_t *c = m_x->connection;
    const KeyboardMapping mapping(c);
    const auto backSpace = mapping.find(kBackSpace);
    if (!backSpace || backSpace->shift)
        return false;
    releaseHeldModifiers(c, m_x->root);
    for (int i = 0; i < count; ++i)
        tap(c, m_x->root, backSpace->code);
    xcb_flush(c);
    return true;
}

bool X11KeyInjector::typeText(const QString &text)
{
    if (!isAvailable())
        return false;
    if (text.isEmpty())
        return true;
    xcb_connection_t *c = m_x->connection;
    SpareKeyLease &lease = m_x->spareKeys;
    auto mapping = std::make_unique<KeyboardMapping>(c);
    if (!mapping->isValid())
        return false;
    lease.connection = c;
    lease.keysymsPerKeycode = mapping->keysymsPerKeycode();
    const QList<xcb_keysym_t> syms = keysymsOf(text);
    const auto shift = mapping->find(kShiftL);

    // A keysym has a place when the layout has it (with Shift only when there is a Shift key)
    // or when a spare code is lent to it already.
    auto placeOf = [&](xcb_keysym_t sym) -> std::optional<KeyPlace> {
        if (const auto it = lease.lent.constFind(sym); it != lease.lent.cend())
            return KeyPlace{*it, false};
        const auto place = mapping->find(sym);
        if (place && (!place->shift || shift))
            return place;
        return std::nullopt;
    };
    QList<xcb_keysym_t> missing;
    for (const xcb_keysym_t sym : syms)
        if (!placeOf(sym) && !missing.contains(sym))
            missing.append(sym);
    if (missing.size() > mapping->spare().size() && !lease.lent.isEmpty()) {
        // Every spare code is lent out: take them all back first. The keys typed with them
        // were sent a while ago (a chunk earlier); the round trip lets the server deliver them.
        sync(c);
        lease.giveBack();
        sync(c);
        mapping = std::make_unique<KeyboardMapping>(c);
        missing.clear();
        for (const xcb_keysym_t sym : syms)
            if (!placeOf(sym) && !missing.contains(sym))
                missing.append(sym);
    }
    if (missing.size() > mapping->spare().size())
        return false;

    if (!missing.isEmpty()) {
        QList<xcb_keysym_t> row(lease.keysymsPerKeycode, 0);
        for (qsizetype i = 0; i < missing.size(); ++i) {
            const xcb_keycode_t code = mapping->spare().at(i);
            row[0] = missing[i];
            if (row.size() > 1)
                row[1] = missing[i];
            xcb_change_keyboard_mapping(c, 1, code, lease.keysymsPerKeycode, row.constData());
            lease.lent.insert(missing[i], code);
        }
        // The new mapping is in force, and its notice queued for every client ahead of the keys.
        sync(c);
    }

    releaseHeldModifiers(c, m_x->root);
    for (const xcb_keysym_t sym : syms) {
        const auto place = placeOf(sym);
        if (!place)
            continue; // cannot happen: every missing keysym got a code above
        if (place->shift)
            fake(c, m_x->root, XCB_KEY_PRESS, shift->code);
        tap(c, m_x->root, place->code);
        if (place->shift)
            fake(c, m_x->root, XCB_KEY_RELEASE, shift->code);
    }
    xcb_flush(c);

    if (!lease.lent.isEmpty()) {
        if (!lease.timer) {
            lease.timer = new QTimer(this);
            lease.timer->setSingleShot(true);
            lease.timer->setInterval(kGiveBackDelayMs);
            connect(lease.timer, &QTimer::timeout, this, [this] { m_x->spareKeys.giveBack(); });
        }
        lease.timer->start();
    }
    return true;
}

} // namespace ondrel::platform
