#pragma once

#include "model/Models.h"

#include <QList>
#include <QString>

namespace ondrel::ShortcutText {

// A stored shortcut as this desktop names it, in the "Ctrl+Super+V" form: the modifiers in the
// order Ctrl, Alt, Shift, Super, then the key as the keyboard shows it ("V", "0", "F5", "Space",
// "Page Up", "Keypad 5"). The key and modifiers are those the hot key is grabbed with (KeyMap);
// a key this desktop has no equivalent of reads "Key " and its stored code.
QString label(const Shortcut &shortcut);

// The first shortcut of the list with this identifier whose enabled flag is set, or null.
const Shortcut *enabled(const QList<Shortcut> &shortcuts, const QString &id);

} // namespace ondrel::ShortcutText
