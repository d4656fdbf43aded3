#pragma once

namespace ondrel::platform {

// Whether another application has asked for secure keyboard entry (a password field that keeps
// keystrokes and the clipboard private).
class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool isActive() const = 0;
};

// Whether Ondrel may send synthetic key presses to other applications (direct paste).
class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual bool isTrusted() const = 0;
};

} // namespace ondrel::platform
