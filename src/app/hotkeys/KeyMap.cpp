/*
 * Translates between stored key codes with modifier masks and X keysyms with desktop modifiers.
 * One table, built at compile time and indexed by key code, serves both directions: keysym() reads
 * it directly and keyCode() searches it backwards. The modifier bits go through two mirrored
 * functions, and combination() joins key and modifiers for a grab. Nothing here changes at run
 * time.
 */
#include "KeyMap.h"

#include <array>

namespace ondrel {

namespace {

// Keysyms by stored key code (0 = no equivalent).
constexpr std::array<quint32, 128> kKeysyms = [] {
    // Starts with zeros, so a code that is not set below stays 0 and reads as a key without an
    // equivalent.
    std::array<quint32, 128> table{};
    auto set = [&table](quint32 code, quint32 keysym) { table[code] = keysym; };
    // Letters.
    set(0x00, 'a'); set(0x01, 's'); set(0x02, 'd'); set(0x03, 'f'); set(0x04, 'h'); set(0x05, 'g');
    set(0x06, 'z'); set(0x07, 'x'); set(0x08, 'c'); set(0x09, 'v'); set(0x0B, 'b'); set(0x0C, 'q');
    set(0x0D, 'w'); set(0x0E, 'e'); set(0x0F, 'r'); set(0x10, 'y'); set(0x11, 't'); set(0x1F, 'o');
    set(0x20, 'u'); set(0x22, 'i'); set(0x23, 'p'); set(0x25, 'l'); set(0x26, 'j'); set(0x28, 'k');
    set(0x2D, 'n'); set(0x2E, 'm');
    // The digit row.
    set(0x12, '1'); set(0x13, '2'); set(0x14, '3'); set(0x15, '4'); set(0x17, '5'); set(0x16, '6');
    set(0x1A, '7'); set(0x1C, '8'); set(0x19, '9'); set(0x1D, '0');
    // Punctuation.
    set(0x18, '='); set(0x1B, '-'); set(0x1E, ']'); set(0x21, '['); set(0x27, '\''); set(0x29, ';');
    set(0x2A, '\\'); set(0x2B, ','); set(0x2C, '/'); set(0x2F, '.'); set(0x32, '`');
    set(0x0A, '<'); // the extra key left of Z on ISO keyboards
    // Editing and navigation.
    set(0x24, 0xff0d); // Return
    set(0x30, 0xff09); // Tab
    set(0x31, ' ');
    set(0x33, 0xff08); // BackSpace
    set(0x35, 0xff1b); // Escape
    set(0x72, 0xff6a); // Help
    set(0x73, 0xff50); // Home
    set(0x74, 0xff55); // Prior
    set(0x75, 0xffff); // Delete
    set(0x77, 0xff57); // End
    set(0x79, 0xff56); // Next
    set(0x7B, 0xff51); // Left
    set(0x7C, 0xff53); // Right
    set(0x7D, 0xff54); // Down
    set(0x7E, 0xff52); // Up
    // Function keys F1..F20.
    constexpr quint32 f1 = 0xffbe;
    // Listed as pairs because the codes do not follow the order of the function keys, while the
    // keysyms do: code 0x60 is F5 and becomes 0xffbe + 4 = 0xffc2.
    const std::array<std::pair<quint32, int>, 20> functions{{{0x7A, 1}, {0x78, 2}, {0x63, 3}, {0x76, 4}, {0x60, 5},
                                                             {0x61, 6}, {0x62, 7}, {0x64, 8}, {0x65, 9}, {0x6D, 10},
                                                             {0x67, 11}, {0x6F, 12}, {0x69, 13}, {0x6B, 14}, {0x71, 15},
                                                             {0x6A, 16}, {0x40, 17}, {0x4F, 18}, {0x50, 19}, {0x5A, 20}}};
    for (const auto &[code, number] : functions)
        set(code, f1 + quint32(number - 1));
    // Keypad.
    set(0x52, 0xffb0); set(0x53, 0xffb1); set(0x54, 0xffb2); set(0x55, 0xffb3); set(0x56, 0xffb4);
    set(0x57, 0xffb5); set(0x58, 0xffb6); set(0x59, 0xffb7); set(0x5B, 0xffb8); set(0x5C, 0xffb9);
    set(0x41, 0xffae); // KP_Decimal
    set(0x43, 0xffaa); // KP_Multiply
    set(0x45, 0xffab); // KP_Add
    set(0x47, 0xff0b); // Clear
    set(0x4B, 0xffaf); // KP_Divide
    set(0x4C, 0xff8d); // KP_Enter
    set(0x4E, 0xffad); // KP_Subtract
    set(0x51, 0xffbd); // KP_Equal
    // Sound keys.
    set(0x48, 0x1008ff13); // XF86AudioRaiseVolume
    set(0x49, 0x1008ff11); // XF86AudioLowerVolume
    set(0x4A, 0x1008ff12); // XF86AudioMute
    return table;
}();

} // namespace

std::optional<quint32> KeyMap::keysym(quint32 keyCode)
{
    // The range test has to come first: the table ends at 127, and a larger code would read past
    // it.
    if (keyCode >= kKeysyms.size() || kKeysyms[keyCode] == 0)
        return std::nullopt;
    return kKeysyms[keyCode];
}

std::optional<quint32> KeyMap::keyCode(quint32 keysym)
{
    // The table holds letters in lower case. 'Q' (0x51) becomes 'q' (0x71) here and is then found
    // at code 0x0C; without this step it would match nothing.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    // A linear search that answers the lowest matching code. Keysym 0 is ruled out because it
    // would match the first unset entry and pass for a real key.
    for (quint32 code = 0; code < kKeysyms.size(); ++code)
        if (kKeysyms[code] == keysym && keysym != 0)
            return code;
    return std::nullopt;
}

quint32 KeyMap::modifiers(quint32 mask)
{
    // Translated bit by bit, since the two sides number their modifiers independently: mask 0x900
    // (0x100 and 0x800) becomes super and alt.
    quint32 modifiers = 0;
    if (mask & Shortcut::kCommand)
        modifiers |= platform::KeyCombination::super;
    if (mask & Shortcut::kShift)
        modifiers |= platform::KeyCombination::shift;
    if (mask & Shortcut::kOption)
        modifiers |= platform::KeyCombination::alt;
    if (mask & Shortcut::kControl)
        modifiers |= platform::KeyCombination::control;
    return modifiers;
}

quint32 KeyMap::mask(quint32 modifiers)
{
    // The reverse of modifiers(). The pairs must stay the same in both, or a recorded shortcut
    // would be grabbed with other modifiers than those pressed.
    quint32 mask = 0;
    if (modifiers & platform::KeyCombination::super)
        mask |= Shortcut::kCommand;
    if (modifiers & platform::KeyCombination::shift)
        mask |= Shortcut::kShift;
    if (modifiers & platform::KeyCombination::alt)
        mask |= Shortcut::kOption;
    if (modifiers & platform::KeyCombination::control)
        mask |= Shortcut::kControl;
    return mask;
}

std::optional<platform::KeyCombination> KeyMap::combination(const Shortcut &shortcut)
{
    // Without a keysym there is nothing to grab, so the answer is none whatever the modifiers are.
    const auto sym = keysym(shortcut.key);
    if (!sym)
        return std::nullopt;
    return platform::KeyCombination{*sym, modifiers(shortcut.modifiers)};
}

} // namespace ondrel
