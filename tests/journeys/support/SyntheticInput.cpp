/*
 * Sends mouse and keyboard events over an X connection of its own. The gestures are built from
 * key() and button(), which send one press or release each, and settle(), which lets the server
 * and the other programs catch up. Names and characters are first turned into keysyms; key() then
 * finds the keycode in the keyboard mapping and adds Shift where the character needs it.
 */
#include "SyntheticInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QThread>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace ondrel::journey {

namespace {

constexpr xcb_keysym_t kShiftL = 0xffe1;

// Keeps this process's own event loop turning (its clipboard and D-Bus) while the other
// processes take in the input.
void pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

SyntheticInput::SyntheticInput() : m_connection(xcb_connect(nullptr, nullptr))
{
    // xcb_connect() returns an object even when it fails. Leaving here keeps m_root and m_symbols
    // unset, so isOpen() is false, and the destructor still disconnects as xcb requires.
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

SyntheticInput::~SyntheticInput()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool SyntheticInput::isOpen() const { return m_root != 0 && m_symbols; }

// Waiting for any reply sends what is buffered and shows that the server has handled the requests
// before it. The 40 ms after that are for the programs receiving the events, which the server does
// not wait for.
void SyntheticInput::settle()
{
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); // a round trip
    pause(40);
}

void SyntheticInput::moveTo(QPoint point)
{
    // A detail of 0 makes the motion absolute, so the point is in root window coordinates.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(point.x()),
                        int16_t(point.y()), 0);
    settle();
}

void SyntheticInput::button(int button, bool down)
{
    xcb_test_fake_input(m_connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(m_connection);
}

void SyntheticInput::click(QPoint point, int button)
{
    // The pointer has to arrive first, because a button event carries no position and goes to
    // whatever lies under the pointer.
    moveTo(point);
    this->button(button, true);
    settle();
    this->button(button, false);
    settle();
    pause(150);
}

void SyntheticInput::doubleClick(QPoint point)
{
    moveTo(point);
    // The second press follows the first by about 90 ms (30 held, 60 released). Calling settle()
    // in between would add its round trip and 40 ms each time and bring the two clicks closer to
    // the double-click limit.
    for (int i = 0; i < 2; ++i) {
        button(1, true);
        xcb_flush(m_connection);
        QThread::msleep(30);
        button(1, false);
        xcb_flush(m_connection);
        QThread::msleep(60);
    }
    settle();
    pause(150);
}

void SyntheticInput::scroll(QPoint point, int notches)
{
    moveTo(point);
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const int wheel = notches < 0 ? 4 : 5;
    // Each notch is a full press and release: -3 sends button 4 three times, and 0 only moves the
    // pointer.
    for (int i = 0; i < std::abs(notches); ++i) {
        button(wheel, true);
        button(wheel, false);
        settle();
        pause(40);
    }
    pause(150);
}

void SyntheticInput::clickWith(const QString &modifier, QPoint point)
{
    moveTo(point);
    const xcb_keysym_t held = keysym(modifier);
    // The modifier goes down before the button and comes up after it, so both the press and the
    // release are seen with it held.
    key(held, true);
    button(1, true);
    settle();
    button(1, false);
    key(held, false);
    settle();
    pause(150);
}

void SyntheticInput::key(xcb_keysym_t sym, bool down)
{
    // The list is allocated by xcb and has to be freed. Its first keycode is used; a keysym that
    // no key produces is silently skipped.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym);
    if (!codes)
        return;
    const xcb_keycode_t code = codes[0];
    free(codes);
    // A character on the shifted level of its key needs Shift held.
    const bool shifted = xcb_key_symbols_get_keysym(m_symbols, code, 0) != sym
        && xcb_key_symbols_get_keysym(m_symbols, code, 1) == sym;
    // On a US layout "!" is the shifted level of the 1 key, so pressing it sends Shift and then 1.
    // The release below goes the other way round, with Shift let go last.
    if (shifted && down)
        key(kShiftL, true);
    xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shifted && !down)
        key(kShiftL, false);
    xcb_flush(m_connection);
}

xcb_keysym_t SyntheticInput::keysym(const QString &name)
{
    static const QHash<QString, xcb_keysym_t> named = {
        {QStringLiteral("Ctrl"), 0xffe3},    {QStringLiteral("Shift"), kShiftL},  {QStringLiteral("Alt"), 0xffe9},
        {QStringLiteral("Super"), 0xffeb},   {QStringLiteral("Return"), 0xff0d},  {QStringLiteral("Escape"), 0xff1b},
        {QStringLiteral("Delete"), 0xffff},  {QStringLiteral("BackSpace"), 0xff08}, {QStringLiteral("Tab"), 0xff09},
        {QStringLiteral("Space"), 0x20},     {QStringLiteral("Up"), 0xff52},      {QStringLiteral("Down"), 0xff54},
        {QStringLiteral("Left"), 0xff51},    {QStringLiteral("Right"), 0xff53},   {QStringLiteral("Home"), 0xff50},
        {QStringLiteral("End"), 0xff57},
    };
    if (const auto it = named.find(name); it != named.end())
        return *it;
    // Printable ASCII characters have their own code as keysym. Letters are lowered so that
    // "Ctrl+V" does not bring in Shift; a chord that needs Shift has to name it.
    if (name.size() == 1 && name[0].unicode() >= 0x20 && name[0].unicode() < 0x7f)
        return name[0].toLower().unicode();
    return 0;
}

void SyntheticInput::press(const QString &chord)
{
    // "Ctrl++" names the plus key.
    QStringList keys = chord.split(u'+', Qt::SkipEmptyParts);
    // Splitting "Ctrl++" leaves only "Ctrl", since empty parts are dropped, so the plus key is put
    // back here.
    if (chord.endsWith(QLatin1String("++")))
        keys.append(QStringLiteral("+"));
    QList<xcb_keysym_t> syms;
    for (const QString &k : keys)
        syms.append(keysym(k));
    // Keys go down in the order written, so modifiers have to come before the key they act on.
    for (xcb_keysym_t s : syms)
        key(s, true);
    settle();
    for (auto it = syms.rbegin(); it != syms.rend(); ++it)
        key(*it, false);
    settle();
    pause(60);
}

void SyntheticInput::type(const QString &text)
{
    for (QChar c : text) {
        // Does not go through keysym(), so the case is kept: "A" stays a capital and key() holds
        // Shift for it. A line feed becomes the Return key.
        const xcb_keysym_t sym = c == u'\n' ? 0xff0d : xcb_keysym_t(c.unicode());
        key(sym, true);
        key(sym, false);
        QThread::msleep(8);
    }
    settle();
    pause(60);
}

} // namespace ondrel::journey
