/*
 * Answers hot key requests from a fixed key table and a map of current grabs, with no display
 * server behind it. A grab that succeeds hands back a function that undoes it, and a simulated
 * press looks the combination up in the same map and emits the signal with its id. That lookup
 * also keeps one combination from being grabbed twice.
 */
#include "FakeHotKeys.h"

#include <QHash>
#include <QPointer>

namespace ondrel::platform {

namespace {

// Keysyms by keycode on a US layout of an evdev keyboard, first level.
const QHash<quint32, quint32> &usLayout()
{
    static const QHash<quint32, quint32> layout = [] {
        QHash<quint32, quint32> keys;
        // Each string is a run of neighbouring keycodes starting at the matching number in
        // `firsts`: 'e' has index 2 in the second row, so its keycode is 24 + 2 = 26.
        const char *rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
        const quint32 firsts[] = {10, 24, 38, 51};
        for (int row = 0; row < 4; ++row)
            for (quint32 i = 0; rows[row][i]; ++i)
                keys.insert(firsts[row] + i, quint32(rows[row][i]));
        keys.insert(9, 0xff1b);   // Escape
        keys.insert(22, 0xff08);  // BackSpace
        keys.insert(23, 0xff09);  // Tab
        keys.insert(36, 0xff0d);  // Return
        keys.insert(65, ' ');
        keys.insert(94, '<');
        keys.insert(111, 0xff52); // Up
        keys.insert(113, 0xff51); // Left
        keys.insert(114, 0xff53); // Right
        keys.insert(116, 0xff54); // Down
        for (quint32 f = 0; f < 10; ++f)
            keys.insert(67 + f, 0xffbe + f); // F1..F10
        return keys;
    }();
    return layout;
}

} // namespace

std::optional<quint32> FakeHotKeyRegistrar::baseKeysym(quint32 keycode) const
{
    const auto found = usLayout().constFind(keycode);
    return found == usLayout().cend() ? std::nullopt : std::optional<quint32>(*found);
}

std::optional<quint32> FakeHotKeyRegistrar::keycodeOf(quint32 keysym) const
{
    // No keysym is in the table twice, so the unspecified order of the hash cannot change the
    // answer.
    for (auto it = usLayout().cbegin(); it != usLayout().cend(); ++it)
        if (it.value() == keysym)
            return it.key();
    return std::nullopt;
}

std::function<void()> FakeHotKeyRegistrar::grab(const KeyCombination &combination, quint32 id)
{
    // A refusal is an empty function; calling it would throw std::bad_function_call, so it has to
    // be tested first.
    if (!available || taken.contains(combination) || idOf(combination)) {
        log.append(QStringLiteral("refuse %1").arg(id));
        return {};
    }
    log.append(QStringLiteral("grab %1").arg(id));
    grabbed.insert(id, combination);
    // The guarded pointer lets this function outlive the registrar, in which case it does nothing.
    return [self = QPointer<FakeHotKeyRegistrar>(this), id] {
        if (!self)
            return;
        self->log.append(QStringLiteral("release %1").arg(id));
        self->grabbed.remove(id);
    };
}

std::optional<quint32> FakeHotKeyRegistrar::idOf(const KeyCombination &combination) const
{
    for (auto it = grabbed.cbegin(); it != grabbed.cend(); ++it)
        if (it.value() == combination)
            return it.key();
    return std::nullopt;
}

bool FakeHotKeyRegistrar::press(const KeyCombination &combination)
{
    const auto id = idOf(combination);
    if (!id)
        return false;
    emit pressed(*id);
    return true;
}

} // namespace ondrel::platform
