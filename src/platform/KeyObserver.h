#pragma once

#include "HotKeys.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace ondrel::platform {

// Shift, Control, Caps Lock, Meta, Alt, Super, Hyper, the ISO level and lock keys, Mode_switch
// and Num Lock: pressed on their own they type nothing and move nothing.
constexpr bool isModifierKeysym(quint32 keysym)
{
    return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) || keysym == 0xff7e
           || keysym == 0xff7f;
}

// One key press seen on the desktop, translated with the keyboard layout and modifier state in
// force when it was pressed.
struct ObservedKey {
    quint32 keysym = 0;    // the X keysym the key gives at the present layout and level
    QString text;          // what the key types; empty for arrows, function keys, dead keys
    quint32 modifiers = 0; // KeyCombination::Modifier bits held down with the key
};

// Watches the key presses of the whole desktop without taking them from the application they
// go to: the application gets every key as usual, and the watcher only hears of it. Key presses
// of modifier keys are reported too (with their keysym and no text). Main thread only.
class KeyObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this session lets an application watch the desktop's keys at all.
    virtual bool isAvailable() const = 0;
    // Starts watching; true when watching (also when it already was).
    virtual bool start() = 0;
    // Stops watching; nothing is reported afterwards.
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;
    // Whether a key other than a modifier key is down at this moment (asked of the desktop, so
    // a release missed on the way never counts as a key still held). False when not watching.
    virtual bool typingKeyDown() = 0;

signals:
    void keyPressed(const ondrel::platform::ObservedKey &key);
    // A key went up (any key, modifiers too).
    void keyReleased();
    // A mouse button went down anywhere (the text cursor may have moved).
    void pointerPressed();
    // The keyboard focus moved to another window.
    void focusChanged();
};

} // namespace ondrel::platform

Q_DECLARE_METATYPE(ondrel::platform::ObservedKey)
