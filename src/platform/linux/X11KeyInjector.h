#pragma once

#include "KeyInjector.h"

#include <memory>

namespace ondrel::platform {

// Synthetic keys on X11 through the XTest extension, on the application's own connection.
// Key combinations live in X11KeyInjector.cpp, erasing and typing text in X11TextInjection.cpp;
// both share the connection state of X11KeyInjectorPrivate.h.
class X11KeyInjector final : public KeyInjector {
    Q_OBJECT
public:
    explicit X11KeyInjector(QObject *parent = nullptr);
    ~X11KeyInjector() override;

    bool isAvailable() const override;
    bool sendCombination(const KeyCombination &combination) override;
    bool erase(int count) override;
    quint64 keyTarget() override;
    TextFit fit(const QString &text) override;
    int waitBeforeTyping(const QString &text) override;
    bool typeText(const QString &text) override;

    struct X11;

private:
    std::unique_ptr<X11> m_x;
};

} // namespace ondrel::platform
