#include "X11KeyInjectorPrivate.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QThread>

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace ondrel::platform {

namespace {

constexpr xcb_keysym_t kBackSpace = 0xff08;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kShiftL = 0xffe1;
// How long lent key codes stay lent after the last typing, and how long a code typed with stays
// unchanged for a window that does not tell which keys it has read: the application that gets
// the keys reads the changed mapping when it handles the mapping notice ahead of them, which
// must happen before the mapping changes again.
constexpr int kGiveBackDelayMs = 250;
// How long a window that tells which keys it has read is waited for.
constexpr int kReadTimeoutMs = 3000;
// How often a chunk that waits for the window to read looks again.
constexpr int kReadPollMs = 5;

// Where a keysym is on the keyboard: its key code, and whether Shift gives it.
struct KeyPlace {
    xcb_keycode_t code = 0;
    bool shift = false;
};

// The server's keyboard mapping at one moment. Key codes lent by us count as spare, not as
// places of their keysyms: what the layout itself has is what stays after they are given back.
class KeyboardMapping {
public:
    KeyboardMapping(xcb_connection_t *c, const QHash<xcb_keysym_t, xcb_keycode_t> &lent)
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
        auto symAt = [&](int index, int column) { return syms[index * m_perCode + column]; };
        QSet<int> ours;
        for (auto it = lent.cbegin(); it != lent.cend(); ++it) {
            const int index = it.value() - m_first;
            // Only while it still carries our keysym: a new layout may have taken the code.
            if (index >= 0 && index < m_count && symAt(index, 0) == it.key()) {
                ours.insert(index);
                m_stillLent.insert(it.key(), it.value());
            }
        }
        // Plain places first, so a keysym found without Shift somewhere never needs Shift.
        for (int column = 0; column < std::min(2, m_perCode); ++column)
            for (int i = 0; i < m_count; ++i) {
                const xcb_keysym_t sym = symAt(i, column);
                if (sym != 0 && !ours.contains(i) && !m_places.contains(sym))
                    m_places.insert(sym, KeyPlace{xcb_keycode_t(m_first + i), column == 1});
            }
        for (int i = 0; i < m_count; ++i) {
            bool empty = true;
            for (int column = 0; column < m_perCode && empty; ++column)
                empty = symAt(i, column) == 0;
            if (empty || ours.contains(i))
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
    // Key codes without any keysym of the layout (empty, or lent by us), lowest first.
    const QList<xcb_keycode_t> &spare() const { return m_spare; }
    // Those of our lent key codes that still carry the keysym they were lent to.
    const QHash<xcb_keysym_t, xcb_keycode_t> &stillLent() const { return m_stillLent; }

private:
    xcb_keycode_t m_first = 0;
    int m_count = 0;
    int m_perCode = 0;
    QHash<xcb_keysym_t, KeyPlace> m_places;
    QList<xcb_keycode_t> m_spare;
    QHash<xcb_keysym_t, xcb_keycode_t> m_stillLent;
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

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

std::optional<quint32> cardinalProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::optional<quint32> value;
    if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1), nullptr)) {
        if (reply->type == type && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        free(reply);
    }
    return value;
}

bool openReadWatch(ReadWatch &watch)
{
    if (watch.connection)
        return !xcb_connection_has_error(watch.connection);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    watch.connection = c;
    if (xcb_connection_has_error(c))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    watch.root = screen->root;
    watch.clock = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, watch.clock, watch.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual,
                      XCB_CW_EVENT_MASK, &events);
    watch.activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
    watch.userTime = internAtom(c, "_NET_WM_USER_TIME");
    watch.userTimeWindow = internAtom(c, "_NET_WM_USER_TIME_WINDOW");
    return !xcb_connection_has_error(c);
}

// The server's time now: the time stamp of a change of a property of our own window.
xcb_timestamp_t serverTime(ReadWatch &watch)
{
    xcb_connection_t *c = watch.connection;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, watch.clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                          && reinterpret_cast<xcb_property_notify_event_t *>(event)->window == watch.clock;
        const xcb_timestamp_t time = ours ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        free(event);
        if (ours)
            return time;
    }
    return 0;
}

// The window whose _NET_WM_USER_TIME tells what the active window has read, when it has one.
xcb_window_t readingWindow(ReadWatch &watch)
{
    xcb_connection_t *c = watch.connection;
    const auto active = cardinalProperty(c, watch.root, watch.activeWindow, XCB_ATOM_WINDOW);
    if (!active || *active == XCB_NONE)
        return XCB_NONE;
    const xcb_window_t window =
        cardinalProperty(c, *active, watch.userTimeWindow, XCB_ATOM_WINDOW).value_or(xcb_window_t(*active));
    return cardinalProperty(c, window, watch.userTime, XCB_ATOM_CARDINAL) ? window : XCB_NONE;
}

// Whether the window has read a key pressed at or after `since` (server times wrap around).
bool hasRead(ReadWatch &watch, xcb_window_t window, xcb_timestamp_t since)
{
    const auto time = cardinalProperty(watch.connection, window, watch.userTime, XCB_ATOM_CARDINAL);
    return time && qint32(*time - since) >= 0;
}

// From when a lent code may change again (milliseconds of the steady clock).
qint64 freeFrom(ReadWatch &watch, const SpareKeyLease::Use &use, qint64 now)
{
    if (use.window == XCB_NONE)
        return use.time + kGiveBackDelayMs;
    if (now - use.time > kReadTimeoutMs || hasRead(watch, use.window, use.since))
        return 0;
    return now + kReadPollMs;
}

} // namespace

bool X11KeyInjector::erase(int count)
{
    if (!isAvailable())
        return false;
    if (count <= 0)
        return true;
    xcb_connection_t *c = m_x->connection;
    const KeyboardMapping mapping(c, m_x->spareKeys.lent);
    const auto backSpace = mapping.find(kBackSpace);
    if (!backSpace || backSpace->shift)
        return false;
    releaseHeldModifiers(c, m_x->root);
    for (int i = 0; i < count; ++i)
        tap(c, m_x->root, backSpace->code);
    sync(c);
    return !xcb_connection_has_error(c);
}

// How a text is typed with the mapping of one moment: the key of every keysym the layout has,
// the lent codes kept for keysyms that have one already, and the spare codes to lend to the
// others, with the time from which all of those may be remapped.
namespace {

struct TypingPlan {
    std::unique_ptr<KeyboardMapping> mapping;
    QList<xcb_keysym_t> syms;
    std::optional<KeyPlace> shift;
    // keysyms that need a code lent now, and the codes they get (same order)
    QList<xcb_keysym_t> toLend;
    QList<xcb_keycode_t> codes;
    // 0: now; more: milliseconds to wait; -1: never
    int wait = -1;
};

TypingPlan planTyping(X11KeyInjector::X11 &x, const QString &text)
{
    TypingPlan plan;
    xcb_connection_t *c = x.connection;
    SpareKeyLease &lease = x.spareKeys;
    plan.mapping = std::make_unique<KeyboardMapping>(c, lease.lent);
    const KeyboardMapping &mapping = *plan.mapping;
    if (!mapping.isValid())
        return plan;
    // Codes a new layout took are no longer ours to give back.
    lease.lent = mapping.stillLent();
    plan.syms = keysymsOf(text);
    plan.shift = mapping.find(kShiftL);

    QList<xcb_keysym_t> keep;
    for (const xcb_keysym_t sym : std::as_const(plan.syms)) {
        const auto place = mapping.find(sym);
        if (place && (!place->shift || plan.shift))
            continue;
        if (lease.lent.contains(sym)) {
            if (!keep.contains(sym))
                keep.append(sym);
        } else if (!plan.toLend.contains(sym)) {
            plan.toLend.append(sym);
        }
    }
    // Spare codes not serving this text already, the soonest free first.
    QList<xcb_keycode_t> candidates;
    for (const xcb_keycode_t code : mapping.spare()) {
        bool serving = false;
        for (const xcb_keysym_t sym : std::as_const(keep))
            serving = serving || lease.lent.value(sym) == code;
        if (!serving)
            candidates.append(code);
    }
    if (plan.toLend.size() > candidates.size())
        return plan;
    const qint64 now = steadyNow();
    QHash<xcb_keycode_t, qint64> from;
    for (const xcb_keycode_t code : std::as_const(candidates)) {
        const auto it = lease.lastUse.constFind(code);
        from.insert(code, it == lease.lastUse.cend() ? 0 : freeFrom(x.reads, *it, now));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](xcb_keycode_t a, xcb_keycode_t b) { return from.value(a) < from.value(b); });
    plan.codes = candidates.first(plan.toLend.size());
    const qint64 ready = plan.codes.isEmpty() ? 0 : from.value(plan.codes.last());
    plan.wait = int(std::max<qint64>(0, ready - now));
    return plan;
}

} // namespace

KeyInjector::TextFit X11KeyInjector::fit(const QString &text)
{
    TextFit result;
    const std::optional<KeyboardMapping> mapping =
        isAvailable() ? std::optional<KeyboardMapping>(std::in_place, m_x->connection, m_x->spareKeys.lent) : std::nullopt;
    if (!mapping || !mapping->isValid()) {
        // No key at all: nothing of the text can be typed.
        for (const char32_t character : text.toUcs4())
            result.missing.insert(character);
        return result;
    }
    result.spareKeys = int(mapping->spare().size());
    const bool shift = mapping->find(kShiftL).has_value();
    for (const char32_t character : text.toUcs4()) {
        const auto place = mapping->find(keysymOf(character));
        if (!place || (place->shift && !shift))
            result.missing.insert(character);
    }
    return result;
}

int X11KeyInjector::waitBeforeTyping(const QString &text)
{
    if (!isAvailable())
        return -1;
    if (text.isEmpty())
        return 0;
    return planTyping(*m_x, text).wait;
}

bool X11KeyInjector::typeText(const QString &text)
{
    if (!isAvailable())
        return false;
    if (text.isEmpty())
        return true;
    xcb_connection_t *c = m_x->connection;
    SpareKeyLease &lease = m_x->spareKeys;
    const TypingPlan plan = planTyping(*m_x, text);
    if (plan.wait != 0)
        return false;
    lease.connection = c;
    lease.keysymsPerKeycode = plan.mapping->keysymsPerKeycode();

    if (!plan.toLend.isEmpty()) {
        QList<xcb_keysym_t> row(lease.keysymsPerKeycode, 0);
        for (qsizetype i = 0; i < plan.toLend.size(); ++i) {
            const xcb_keycode_t code = plan.codes.at(i);
            // The code may still be lent to a character typed a while ago: that one has it no more.
            for (auto it = lease.lent.begin(); it != lease.lent.end();) {
                if (it.value() == code)
                    it = lease.lent.erase(it);
                else
                    ++it;
            }
            row[0] = plan.toLend[i];
            if (row.size() > 1)
                row[1] = plan.toLend[i];
            xcb_change_keyboard_mapping(c, 1, code, lease.keysymsPerKeycode, row.constData());
            lease.lent.insert(plan.toLend[i], code);
        }
        // The new mapping is in force, and its notice queued for every client ahead of the keys.
        sync(c);
    }

    // Which window will say when it has read these keys, and the server time before them: later
    // than any key typed before with a lent code, so that a key read of those does not count.
    QList<xcb_keycode_t> used;
    for (const xcb_keysym_t sym : plan.syms)
        if (const auto it = lease.lent.constFind(sym); it != lease.lent.cend() && !used.contains(*it))
            used.append(*it);
    ReadWatch &reads = m_x->reads;
    xcb_window_t reader = XCB_NONE;
    xcb_timestamp_t since = 0;
    if (!used.isEmpty() && openReadWatch(reads)) {
        reader = readingWindow(reads);
        since = serverTime(reads);
        for (int i = 0; i < 20 && since != 0 && lease.lastKeys != 0 && qint32(since - lease.lastKeys) <= 0; ++i) {
            QThread::msleep(1);
            since = serverTime(reads);
        }
        if (since == 0)
            reader = XCB_NONE;
    }

    releaseHeldModifiers(c, m_x->root);
    for (const xcb_keysym_t sym : plan.syms) {
        std::optional<KeyPlace> place;
        if (const auto it = lease.lent.constFind(sym); it != lease.lent.cend())
            place = KeyPlace{*it, false};
        else
            place = plan.mapping->find(sym);
        if (!place)
            continue; // cannot happen: every missing keysym got a code above
        if (place->shift)
            fake(c, m_x->root, XCB_KEY_PRESS, plan.shift->code);
        tap(c, m_x->root, place->code);
        if (place->shift)
            fake(c, m_x->root, XCB_KEY_RELEASE, plan.shift->code);
    }
    // The server has taken the keys when this returns.
    sync(c);

    if (!used.isEmpty()) {
        const qint64 now = steadyNow();
        if (reads.connection && since != 0)
            lease.lastKeys = serverTime(reads);
        lease.lastUse.removeIf([&](const auto &entry) { return freeFrom(reads, entry.value(), now) == 0; });
        for (const xcb_keycode_t code : std::as_const(used))
            lease.lastUse.insert(code, SpareKeyLease::Use{now, reader, since});
        if (!lease.timer) {
            lease.timer = new QTimer(this);
            lease.timer->setSingleShot(true);
            connect(lease.timer, &QTimer::timeout, this, [this] {
                // Not before the window has read the keys typed with them.
                SpareKeyLease &keys = m_x->spareKeys;
                const qint64 at = steadyNow();
                for (const SpareKeyLease::Use &use : std::as_const(keys.lastUse))
                    if (freeFrom(m_x->reads, use, at) > at) {
                        keys.timer->start(kReadPollMs * 4);
                        return;
                    }
                keys.giveBack();
            });
        }
        lease.timer->start(kGiveBackDelayMs);
    }
    return !xcb_connection_has_error(c);
}

} // namespace ondrel::platform
