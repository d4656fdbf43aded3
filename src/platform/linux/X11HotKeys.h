#pragma once

#include "HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QTimer>

#include <memory>

namespace ondrel::platform {

// Desktop-wide hot keys on X11: each combination is a passive grab of its key on the root
// window, once for every state of Caps Lock and Num Lock, so the locks never stop a hot key.
// The key is looked up by keysym in the current keyboard mapping; the Alt, Super and Num Lock
// modifier bits come from the server's modifier mapping.
//
// Presses arrive through Qt's native event filter. The grab is let go of at once on every press:
// the passive grab would otherwise keep the keyboard until the key is released and swallow the
// synthetic paste that the action sends to the focused window. Auto-repeat presses of a held
// key are ignored; the key counts as held until the server's key map shows it up again.
//
// Without an X11 connection, or in a Wayland session, nothing can be grabbed.
class X11HotKeyRegistrar final : public HotKeyRegistrar, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11HotKeyRegistrar(QObject *parent = nullptr);
    ~X11HotKeyRegistrar() override;

    bool isAvailable() const override;
    std::function<void()> grab(const KeyCombination &combination, quint32 id) override;

private:
    struct Grab {
        quint32 id;
        quint8 keycode;
        quint16 modifiers;
        quint64 token;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void release(quint64 token);
    void checkHeldKey();

    struct X11;
    std::unique_ptr<X11> m_x;
    QList<Grab> m_grabs;
    quint64 m_nextToken = 1;
    // The key of the last accepted press while it is still down (0: none).
    quint8 m_heldKeycode = 0;
    QTimer m_heldCheck;
};

} // namespace ondrel::platform
