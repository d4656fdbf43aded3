#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace ondrel::platform {

// A key combination for the whole desktop: the key that carries an X keysym on the current
// keyboard layout, and the modifiers held with it. Caps Lock and Num Lock never take part.
struct KeyCombination {
    enum Modifier : quint32 { shift = 0x1, control = 0x2, alt = 0x4, super = 0x8 };

    quint32 keysym = 0;
    quint32 modifiers = 0;

    friend bool operator==(const KeyCombination &, const KeyCombination &) = default;
};

// Grabs key combinations for the whole desktop, so that a press in any application reaches us.
// A press of a grabbed combination is announced with the number it was grabbed under, on the
// main thread, after the event that carried it has been handled.
class HotKeyRegistrar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this desktop session lets an application have desktop-wide hot keys at all (an
    // X11 session does; a Wayland session does not).
    virtual bool isAvailable() const = 0;

    // Grabs the combination under `id`. Gives the function that releases it again, or an empty
    // function when the combination cannot be had (another client holds it, the layout has no
    // such key, or the session has no hot keys); nothing of it stays grabbed then.
    virtual std::function<void()> grab(const KeyCombination &combination, quint32 id) = 0;

    // The keyboard layout as the grabs see it: the keysym a key (by its X keycode) gives with no
    // modifier held, and the key a grab of a keysym lands on. None when the key or the keysym is
    // not on the layout, or without a layout.
    virtual std::optional<quint32> baseKeysym(quint32 keycode) const { return std::nullopt; }
    virtual std::optional<quint32> keycodeOf(quint32 keysym) const { return std::nullopt; }

signals:
    void pressed(quint32 id);
};

} // namespace ondrel::platform
