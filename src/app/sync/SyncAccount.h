#pragma once

#include "sync/CloudDatabase.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ondrel {

namespace platform {
class SecretStore;
}

// The sync server's answer about the stored account, when it is not a usable account.
class CloudAccountUnavailable final : public Error {
public:
    enum class Status { couldNotDetermine = 0, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };
    explicit CloudAccountUnavailable(Status status) : m_status(status) {}
    Status status() const { return m_status; }
    QString description() const override;

private:
    Status m_status;
};

// The address of the user's database and the user name.
struct SyncAccountAddress {
    QUrl address;
    QString user;
    friend bool operator==(const SyncAccountAddress &, const SyncAccountAddress &) = default;
};

// The sync account: what the user entered in "Sync account…", and the sync server's word on
// it. Lives on the main thread.
class SyncAccountLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The stored address and user; none without a stored account.
    virtual std::optional<SyncAccountAddress> stored() const = 0;
    // Asks the sync server whose the stored credentials are. Gives the stored address and the
    // user the server confirmed; throws CloudAccountUnavailable (noAccount without a stored
    // account or password, or when the server does not confirm the stored user; restricted when
    // it forbids the account), CloudError when the server could not be asked (an outage is not
    // an account status), IntegrationError::invalidResponse for an answer of another shape.
    virtual QCoro::Task<SyncAccountAddress> lookup() = 0;
    // The database of the account the last lookup confirmed; null before one. Kept while the
    // account stays the same, so that passes reuse its connections.
    virtual std::shared_ptr<CloudDatabase> database() = 0;
    // Stores an account: address and user in the settings, the password only in the keyring.
    // An empty password keeps the stored one (same address and user only). Gives the sentence
    // to show when it could not be stored. accountChanged follows when an account with another
    // address or user replaced a stored one.
    virtual QCoro::Task<std::optional<QString>> save(QUrl address, QString user, QString password) = 0;
    // Forgets the account and its password; accountChanged follows when there was one.
    virtual QCoro::Task<void> remove() = 0;

signals:
    void accountChanged();
};

// The account on a CouchDB-protocol sync server: the settings keys "syncServerAddress" and
// "syncServerUser", the keyring item "sync-server" of the service "local.ondrel.app". The
// lookup asks the server's `_session` with Basic authentication (TLS, or http to a loopback
// address only; no redirect followed; bounded in time and size).
class ServerSyncAccount final : public SyncAccountLayer {
    Q_OBJECT
public:
    static inline const QString kKeyringItem = QStringLiteral("sync-server");
    static inline const QString kAddressKey = QStringLiteral("syncServerAddress");
    static inline const QString kUserKey = QStringLiteral("syncServerUser");
    static inline const QString kKeyringFailure = QStringLiteral("Couldn’t save the connection in your keyring.");
    static inline const QString kUserRule =
        QStringLiteral("The user name must be 1 to 255 letters, digits or signs, without spaces.");
    static constexpr int kTimeoutMs = 30'000;
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    // `downloads`: the private folder the database receives files into.
    ServerSyncAccount(std::shared_ptr<platform::SecretStore> keyring, QString downloads, QObject *parent = nullptr);
    ~ServerSyncAccount() override;

    std::optional<SyncAccountAddress> stored() const override;
    QCoro::Task<SyncAccountAddress> lookup() override;
    std::shared_ptr<CloudDatabase> database() override;
    QCoro::Task<std::optional<QString>> save(QUrl address, QString user, QString password) override;
    QCoro::Task<void> remove() override;

    // The server's session address for a database address: its sibling "_session".
    static QUrl sessionAddress(const QUrl &database);

private:
    std::shared_ptr<platform::SecretStore> m_keyring;
    QString m_downloads;
    QNetworkAccessManager *m_network = nullptr;
    // The account the last lookup confirmed, with its password (memory only).
    std::optional<SyncAccountAddress> m_confirmed;
    QString m_password;
    std::shared_ptr<CloudDatabase> m_database;
};

} // namespace ondrel
