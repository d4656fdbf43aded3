#pragma once

#include "hotkeys/ShortcutText.h"

#include <QList>
#include <QString>

namespace ondrel::test {

// The stored key codes of the keys a clip's shortcut is recorded on in the tests: the letters,
// digits and punctuation of a US keyboard, Return, Tab, Space, Backspace, Escape and the arrows.
inline const QList<quint32> &shortcutKeys()
{
    static const QList<quint32> codes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18, 19,
                                         20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                         39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 123, 124, 125, 126};
    return codes;
}

// The key's name, for a failure message.
inline QString shortcutKeyName(quint32 code)
{
    return ShortcutText::label(Shortcut(QStringLiteral("key"), code, 0, true));
}

} // namespace ondrel::test
