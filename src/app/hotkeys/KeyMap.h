#pragma once

#include "HotKeys.h"
#include "model/Models.h"

#include <optional>

namespace ondrel {

// Translates stored shortcuts to keys of this desktop and back. A stored shortcut keeps the key
// code and modifier mask of the library format (other libraries and sync peers read the same
// numbers): the key code names a key by its position on a US keyboard, the mask holds Command
// 0x100, Shift 0x200, Option 0x800 and Control 0x1000. Here a key code becomes the X keysym that
// a US layout has on that key (the registrar finds the key that carries it on the current
// layout); Command becomes Super, Option Alt, Control Control and Shift Shift.
class KeyMap {
public:
    // The keysym of a stored key code; none for a key this desktop has no equivalent of
    // (modifier keys, Fn, the Japanese keys) and for codes above 127.
    static std::optional<quint32> keysym(quint32 keyCode);
    // The stored key code of a keysym (letters in either case); none for a key the library
    // format cannot name.
    static std::optional<quint32> keyCode(quint32 keysym);

    // Stored modifier mask to desktop modifiers, and back. Bits outside the four are dropped.
    static quint32 modifiers(quint32 mask);
    static quint32 mask(quint32 modifiers);

    // The combination of a stored shortcut, when its key has an equivalent here.
    static std::optional<platform::KeyCombination> combination(const Shortcut &shortcut);
};

} // namespace ondrel
