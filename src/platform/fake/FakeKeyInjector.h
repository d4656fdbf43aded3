#pragma once

#include "KeyInjector.h"

#include <QStringList>

namespace ondrel::platform {

// Key injection in memory: every call is written down and answered with `available`.
class FakeKeyInjector final : public KeyInjector {
    Q_OBJECT
public:
    using KeyInjector::KeyInjector;

    bool isAvailable() const override { return available; }
    bool sendCombination(const KeyCombination &combination) override
    {
        log << QStringLiteral("combination %1/%2").arg(combination.keysym, 0, 16).arg(combination.modifiers);
        return available;
    }
    bool erase(int count) override
    {
        log << QStringLiteral("erase %1").arg(count);
        return available;
    }
    bool typeText(const QString &text) override
    {
        log << QStringLiteral("type ") + text;
        return available;
    }

    bool available = true;
    // "combination <keysym hex>/<modifiers>", "erase <n>", "type <text>", in call order.
    QStringList log;
};

} // namespace ondrel::platform
