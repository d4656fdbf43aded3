/*
 * Turns a stored shortcut into the text shown to the user, and finds an enabled shortcut by its
 * identifier. The label is built from the combination KeyMap gives, modifiers first and then the
 * key's name; when KeyMap gives none, the stored key code stands in.
 */
#include "ShortcutText.h"

#include "KeyMap.h"

namespace ondrel::ShortcutText {

namespace {

// The name of a key by the keysym KeyMap gives for it.
QString keyName(quint32 keysym)
{
    // Printable ASCII keysyms equal their character codes, so 0x76 reads "V". The space is left
    // out because it would show as a blank; the switch names it.
    if (keysym > u' ' && keysym < 0x7f)
        return QString(QChar(char16_t(keysym))).toUpper();
    // The function keys are consecutive: 0xffc2 - 0xffbe + 1 gives F5, and the range ends at F20.
    if (keysym >= 0xffbe && keysym <= 0xffd1)
        return QStringLiteral("F%1").arg(keysym - 0xffbe + 1);
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return QStringLiteral("Keypad %1").arg(keysym - 0xffb0);
    switch (keysym) {
    case u' ': return QStringLiteral("Space");
    case 0xff0d: return QStringLiteral("Return");
    case 0xff09: return QStringLiteral("Tab");
    case 0xff08: return QStringLiteral("Backspace");
    case 0xff1b: return QStringLiteral("Esc");
    case 0xff6a: return QStringLiteral("Help");
    case 0xff50: return QStringLiteral("Home");
    case 0xff55: return QStringLiteral("Page Up");
    case 0xffff: return QStringLiteral("Delete");
    case 0xff57: return QStringLiteral("End");
    case 0xff56: return QStringLiteral("Page Down");
    case 0xff51: return QStringLiteral("Left");
    case 0xff53: return QStringLiteral("Right");
    case 0xff54: return QStringLiteral("Down");
    case 0xff52: return QStringLiteral("Up");
    case 0xff0b: return QStringLiteral("Clear");
    case 0xffae: return QStringLiteral("Keypad .");
    case 0xffaa: return QStringLiteral("Keypad *");
    case 0xffab: return QStringLiteral("Keypad +");
    case 0xffaf: return QStringLiteral("Keypad /");
    case 0xffad: return QStringLiteral("Keypad -");
    case 0xffbd: return QStringLiteral("Keypad =");
    case 0xff8d: return QStringLiteral("Keypad Enter");
    case 0x1008ff13: return QStringLiteral("Volume Up");
    case 0x1008ff11: return QStringLiteral("Volume Down");
    case 0x1008ff12: return QStringLiteral("Mute");
    // A keysym without a name here is still told apart by its hexadecimal value.
    default: return QStringLiteral("Key 0x") + QString::number(keysym, 16);
    }
}

QString modifierPrefix(quint32 modifiers)
{
    using M = platform::KeyCombination;
    // Each name brings its own plus sign, so a key without modifiers gets an empty prefix.
    QString prefix;
    if (modifiers & M::control)
        prefix += QStringLiteral("Ctrl+");
    if (modifiers & M::alt)
        prefix += QStringLiteral("Alt+");
    if (modifiers & M::shift)
        prefix += QStringLiteral("Shift+");
    if (modifiers & M::super)
        prefix += QStringLiteral("Super+");
    return prefix;
}

} // namespace

QString label(const Shortcut &shortcut)
{
    if (const auto combination = KeyMap::combination(shortcut))
        return modifierPrefix(combination->modifiers) + keyName(combination->keysym);
    // The code is decimal here, unlike the hexadecimal keysym in keyName: a stored key 200 reads
    // "Key 200".
    return modifierPrefix(KeyMap::modifiers(shortcut.modifiers)) + QStringLiteral("Key ")
           + QString::number(shortcut.key);
}

// The result points into the caller's list, so it is valid only while that list lives unchanged. A
// disabled entry with the same identifier is passed over and the search goes on.
const Shortcut *enabled(const QList<Shortcut> &shortcuts, const QString &id)
{
    for (const Shortcut &shortcut : shortcuts)
        if (shortcut.enabled && shortcut.id == id)
            return &shortcut;
    return nullptr;
}

} // namespace ondrel::ShortcutText
