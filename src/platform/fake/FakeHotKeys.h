#pragma once

#include "HotKeys.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace ondrel::platform {

// Hot keys in memory: grabs succeed unless the combination is among `taken` (held by "another
// application") or the registrar is made unavailable. Every grab and release is written down.
class FakeHotKeyRegistrar final : public HotKeyRegistrar {
    Q_OBJECT
public:
    using HotKeyRegistrar::HotKeyRegistrar;

    bool isAvailable() const override { return available; }
    std::function<void()> grab(const KeyCombination &combination, quint32 id) override;
    // A US layout with the keycodes of an evdev keyboard (the keys the stored shortcuts name).
    std::optional<quint32> baseKeysym(quint32 keycode) const override;
    std::optional<quint32> keycodeOf(quint32 keysym) const override;

    // Presses a combination: announces the number it is grabbed under, if any. True when grabbed.
    bool press(const KeyCombination &combination);
    // The number a combination is grabbed under, if any.
    std::optional<quint32> idOf(const KeyCombination &combination) const;

    bool available = true;
    QList<KeyCombination> taken;
    // What is grabbed now, by number.
    QMap<quint32, KeyCombination> grabbed;
    // "grab <id>" / "refuse <id>" / "release <id>", in call order.
    QStringList log;
};

} // namespace ondrel::platform
