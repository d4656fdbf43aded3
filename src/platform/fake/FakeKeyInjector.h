#pragma once

#include "KeyInjector.h"

#include <QStringList>

#include <functional>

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
    quint64 keyTarget() override { return focus; }
    TextFit fit(const QString &text) override
    {
        TextFit result;
        result.spareKeys = spareKeys;
        for (const char32_t c : text.toUcs4())
            if (missing.contains(c))
                result.missing.insert(c);
        return result;
    }
    int waitBeforeTyping(const QString &text) override
    {
        if (!available)
            return -1;
        if (!waits.isEmpty())
            return waits.takeFirst();
        return fit(text).missing.size() > spareKeys ? -1 : 0;
    }
    bool typeText(const QString &text) override
    {
        log << QStringLiteral("type ") + text;
        if (typed)
            typed(text);
        return available && fit(text).missing.size() <= spareKeys;
    }

    bool available = true;
    // The window with the keyboard focus.
    quint64 focus = 0;
    // Characters the layout lacks, and how many of them one typeText() call takes.
    QSet<char32_t> missing;
    int spareKeys = 8;
    // Answers of waitBeforeTyping() to give first, in order.
    QList<int> waits;
    // Called after each typeText() is written down.
    std::function<void(const QString &)> typed;
    // "combination <keysym hex>/<modifiers>", "erase <n>", "type <text>", in call order.
    QStringList log;
};

} // namespace ondrel::platform
