#pragma once

#include "CaptureSound.h"
#include "Notifications.h"
#include "SecureInput.h"

#include <QList>

#include <optional>

namespace ondrel::platform {

class FakeSecureInput final : public SecureInput {
public:
    bool isActive() const override { return active; }
    bool active = false;
};

class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted() const override { return trusted; }
    bool trusted = true;
};

// Records the notifications posted; the authorisation answer (or failure) is set by the test.
class FakeNotifications final : public Notifications {
    Q_OBJECT
public:
    using Notifications::Notifications;

    QCoro::Task<bool> isAuthorised() override;
    QCoro::Task<bool> requestAuthorisation() override;
    void post(const Notification &notification) override { posted.append(notification); }

    bool authorised = true;
    // When set, the authorisation calls fail with this detail.
    std::optional<QString> failure;
    int authorisationRequests = 0;
    QList<Notification> posted;
};

class FakeCaptureSound final : public CaptureSound {
    Q_OBJECT
public:
    using CaptureSound::CaptureSound;
    void play() override { ++plays; }
    int plays = 0;
};

} // namespace ondrel::platform
