#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ondrel::platform {

// The user's secret store: text items kept by service and account, readable only by this
// user on this machine. Every call answers asynchronously and never blocks the caller's
// thread (the store may ask the user to unlock it first). Calls run one after another in the
// order they were made.
class SecretStore {
public:
    // The session's Secret Service (the desktop keyring), for the given service name. Never a
    // plain file: without a Secret Service every write fails and every read finds nothing.
    static std::unique_ptr<SecretStore> forSession(const QString &service);

    virtual ~SecretStore() = default;

    // The item's text; none when it is missing, not UTF-8, or the store refused or failed.
    virtual QCoro::Task<std::optional<QString>> read(QString account) = 0;
    // Creates or replaces the item; false when it could not be stored.
    virtual QCoro::Task<bool> write(QString account, QString value) = 0;
    // Removes the item; a missing item or a failure is not reported.
    virtual QCoro::Task<void> remove(QString account) = 0;
};

} // namespace ondrel::platform
