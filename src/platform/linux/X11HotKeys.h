#pragma once

#include "HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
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
// A change of the keyboard mapping (a new layout, another modifier mapping) moves keysyms to
// other keys: every combination is then let go of and grabbed again on the keys and modifier
// bits that now carry it.
//
// Without an X11 connection, or in a Wayland session, nothing can be grabbed.
class X11HotKeyRegistrar final : public HotKeyRegistrar, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11HotKeyRegistrar(QObject *parent = nullptr);
    ~X11HotKeyRegistrar() override;

    bool isAvailable() const override;
    std::function<void()> grab(const KeyCombination &combination, quint32 id) override;
    std::optional<quint32> baseKeysym(quint32 keycode) const override;
    std::optional<quint32> keycodeOf(quint32 keysym) const override;

private:
    struct Grab {
        quint32 id;
        quint8 keycode;
        quint16 modifiers;
        quint64 token;
    };
    // A key and modifier bits grabbed for a combination.
    struct Variant {
        quint8 keycode;
        quint16 modifiers;
        friend bool operator==(const Variant &, const Variant &) = default;
    };
    struct Registration {
        quint32 id;
        KeyCombination combination;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Every key and modifier bits the combination is grabbed on with the current mapping.
    QList<Variant> variants(const KeyCombination &combination) const;
    void release(quint64 token);
    void checkHeldKey();
    void followMapping();

    struct X11;
    std::unique_ptr<X11> m_x;
    QList<Grab> m_grabs;
    QHash<quint64, Registration> m_registrations;
    bool m_mappingCheckQueued = false;
    quint64 m_nextToken = 1;
    // The key of the last accepted press while it is still down (0: none).
    quint8 m_heldKeycode = 0;
    QTimer m_heldCheck;
};

} // namespace ondrel::platform
