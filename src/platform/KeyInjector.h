#pragma once

#include "HotKeys.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace ondrel::platform {

// Synthetic key presses into the window that has the keyboard focus, as if typed on the
// keyboard. Main thread only. Every call answers false when nothing could be sent (no X11
// session, no XTest on the server); nothing half-typed is reported as sent.
class KeyInjector : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this session can take synthetic key presses at all.
    virtual bool isAvailable() const = 0;

    // Presses and releases the combination's key with its modifiers. Modifiers the user still
    // holds down (from the hot key that started the action) are released first, so the
    // application sees exactly this combination.
    virtual bool sendCombination(const KeyCombination &combination) = 0;

    // Presses and releases BackSpace `count` times (nothing for 0 or less).
    virtual bool erase(int count) = 0;

    // The window that has the keyboard focus, which our keys go to (0: none known).
    virtual quint64 keyTarget() = 0;

    // What typing a text needs of the keyboard: the characters the layout has no key for, and
    // how many distinct ones of them one typeText() call can type at most (the spare key codes).
    struct TextFit {
        QSet<char32_t> missing;
        int spareKeys = 0;
    };
    virtual TextFit fit(const QString &text) = 0;

    // Milliseconds until typeText() can type the text: 0 when it can at once; more while a spare
    // key code it needs was used for another character too recently to be lent again (the
    // receiving application may not have read that key yet); -1 when it never can (more distinct
    // missing characters than spare key codes, no key for a character, nothing can be sent).
    virtual int waitBeforeTyping(const QString &text) = 0;

    // Types the text. Characters that the keyboard layout has no key for are typed through a
    // spare key code that is remapped for the moment; the keyboard mapping is always restored.
    // False, with nothing typed, when the text cannot be typed now (see waitBeforeTyping()).
    // When it answers, the server has taken the keys.
    virtual bool typeText(const QString &text) = 0;
};

} // namespace ondrel::platform
