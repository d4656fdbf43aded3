#pragma once

#include "SecureInput.h"

namespace ondrel::platform {

// X11 has no system-wide secure keyboard entry that applications can ask about: never active.
class LinuxSecureInput final : public SecureInput {
public:
    bool isActive() const override { return false; }
};

// Trusted when the session is X11 and the server offers XTEST.
class X11Accessibility final : public Accessibility {
public:
    bool isTrusted() const override;
};

} // namespace ondrel::platform
