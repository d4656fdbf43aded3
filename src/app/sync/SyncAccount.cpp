/*
 * Keeps one sync account in two places, address and user in the settings and the password in the
 * keyring, and turns it into a database object once the server has confirmed the user. lookup()
 * reads both, asks the server and records the confirmed account with its password; database()
 * builds from that record on first demand. save() and remove() clear the record, so database()
 * gives null until another lookup succeeds. A lookup that throws leaves the previous record as it
 * was.
 */
#include "SyncAccount.h"

#include "CouchDatabase.h"
#include "SecretStore.h"
#include "SyncIdentity.h"
#include "io/PrivateSettings.h"
#include "net/HttpFetch.h"
#include "net/IntegrationError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>

namespace ondrel {

QString CloudAccountUnavailable::description() const
{
    switch (m_status) {
    case Status::restricted:
        return QStringLiteral("Your sync server doesn’t allow this account to sync.");
    case Status::noAccount:
        return QStringLiteral("Sign in to your sync server in Settings → Connections.");
    case Status::temporarilyUnavailable:
        return QStringLiteral("Your sync server is temporarily unavailable. Try again when it returns.");
    case Status::couldNotDetermine:
        break;
    }
    // Reached by couldNotDetermine. With no default case, a compiler can warn when a new status
    // has no sentence.
    return QStringLiteral("Your sync account couldn’t be checked. Try again shortly.");
}

ServerSyncAccount::ServerSyncAccount(std::shared_ptr<platform::SecretStore> keyring, QString downloads, QObject *parent)
    : SyncAccountLayer(parent), m_keyring(std::move(keyring)), m_downloads(std::move(downloads)),
      m_network(new QNetworkAccessManager(this))
{
}

ServerSyncAccount::~ServerSyncAccount() = default;

std::optional<SyncAccountAddress> ServerSyncAccount::stored() const
{
    const QSettings settings;
    const QUrl address(settings.value(kAddressKey).toString(), QUrl::StrictMode);
    const QString user = settings.value(kUserKey).toString();
    // The password is not looked at here, so an account reported as stored can still end as
    // noAccount in lookup().
    if (address.isEmpty() || user.isEmpty())
        return std::nullopt;
    return SyncAccountAddress{address, user};
}

QUrl ServerSyncAccount::sessionAddress(const QUrl &database)
{
    // The trailing slash has to go before resolving, because a relative name replaces the last
    // path segment: "/couch/notes/" becomes "/couch/notes" and then "/couch/_session". With the
    // slash kept, the result would be "/couch/notes/_session".
    QUrl base = database.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment
                                  | QUrl::StripTrailingSlash);
    return base.resolved(QUrl(QStringLiteral("_session")));
}

QCoro::Task<SyncAccountAddress> ServerSyncAccount::lookup()
{
    // The object can be destroyed while the coroutine is suspended; this pointer then turns null
    // and is tested after a wait, before members are used again.
    const QPointer<ServerSyncAccount> self(this);
    const std::optional<SyncAccountAddress> account = stored();
    if (!account)
        throw CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount);
    // save() makes the same check, but the settings can be changed outside it, so it is repeated
    // before the password is read or sent.
    if (const auto refused = CouchDatabase::refusedAddress(account->address))
        throw CloudError(CloudCode::badContainer, *refused);
    // This copy keeps the store alive through the wait even if the object, and its own reference,
    // goes away.
    std::shared_ptr<platform::SecretStore> keyring = m_keyring;
    QCoro::Task<std::optional<QString>> reading = keyring->read(kKeyringItem);
    const std::optional<QString> password = co_await reading;
    if (!self)
        throw Cancelled();
    if (!password || password->isEmpty())
        throw CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount);

    HttpRequest request;
    request.request = QNetworkRequest(sessionAddress(account->address));
    request.request.setTransferTimeout(kTimeoutMs);
    request.request.setRawHeader("Accept", "application/json");
    request.request.setRawHeader("Authorization", "Basic " + (account->user + u':' + *password).toUtf8().toBase64());
    request.maxResponseBytes = kMaxAnswerBytes;
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> fetching = http::fetchResponse(*m_network, std::move(request));
        reply = co_await fetching;
    } catch (const NetworkError &e) {
        throw CouchDatabase::transportFailure(e);
    }
    if (!self)
        throw Cancelled();
    const int status = reply.response.status;
    if (status == 401)
        throw CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount);
    if (status == 403)
        throw CloudAccountUnavailable(CloudAccountUnavailable::Status::restricted);
    if (status >= 300 && status < 400)
        throw CloudError(CloudCode::internalError,
                         QStringLiteral("Your sync server sent Ondrel elsewhere; check the server’s address"));
    // These two must be tested before the general range check below, which would turn a passing
    // overload into internalError.
    if (status == 429 || status == 503)
        throw CloudError(CloudCode::serviceUnavailable, QStringLiteral("Your sync server is busy"));
    if (status < 200 || status >= 300)
        throw CloudError(CloudCode::internalError, QStringLiteral("Your sync server answered with status %1").arg(status));
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        throw IntegrationError::invalidResponse();
    // Missing fields do not throw: without "userCtx" the name is undefined, fails the string test
    // and gives noAccount, not invalidResponse.
    const QJsonValue name = document.object().value(QStringLiteral("userCtx")).toObject().value(QStringLiteral("name"));
    // The server must name the stored user: anything else (an anonymous session, another
    // user) is not this account.
    if (!name.isString() || name.toString() != account->user)
        throw CloudAccountUnavailable(CloudAccountUnavailable::Status::noAccount);
    const SyncAccountAddress now{account->address, name.toString()};
    // Compared before the members are overwritten. An unchanged account and password keep the
    // existing database; a changed password alone drops it, since the database holds its own copy
    // of the credentials.
    if (m_confirmed != now || m_password != *password)
        m_database.reset();
    m_confirmed = now;
    m_password = *password;
    // A copy: QCoro moves from an lvalue given to co_return, and the member must stay.
    const SyncAccountAddress confirmed = *m_confirmed;
    co_return confirmed;
}

std::shared_ptr<CloudDatabase> ServerSyncAccount::database()
{
    if (!m_confirmed)
        return nullptr;
    if (!m_database)
        m_database = std::make_shared<CouchDatabase>(CouchAccount{m_confirmed->address, m_confirmed->user, m_password},
                                                     m_downloads);
    // Ownership is shared, so a caller still using the database keeps it alive after a reset here.
    return m_database;
}

QCoro::Task<std::optional<QString>> ServerSyncAccount::save(QUrl address, QString user, QString password)
{
    const QPointer<ServerSyncAccount> self(this);
    if (const auto refused = CouchDatabase::refusedAddress(address))
        co_return *refused;
    if (!syncidentity::validUser(user))
        co_return kUserRule;
    const std::optional<SyncAccountAddress> before = stored();
    const SyncAccountAddress after{address.adjusted(QUrl::StripTrailingSlash), user};
    // Addresses are compared in normalised form, so another spelling of the same address neither
    // demands the password again nor emits accountChanged.
    const bool same = before && syncidentity::normalisedAddress(before->address)
                                    == syncidentity::normalisedAddress(after.address)
                      && before->user == user;
    // The keyring has a single item, so a kept password would otherwise be paired with a different
    // account.
    if (password.isEmpty() && !same)
        co_return QStringLiteral("Enter the password of this account.");
    if (!password.isEmpty()) {
        std::shared_ptr<platform::SecretStore> keyring = m_keyring;
        // The password is written before the settings, so a failed write leaves the stored
        // address, user and confirmed state untouched.
        QCoro::Task<bool> writing = keyring->write(kKeyringItem, password);
        const bool written = co_await writing;
        if (!self)
            co_return kKeyringFailure;
        if (!written)
            co_return kKeyringFailure;
    }
    QSettings settings;
    // The encoded form keeps percent escapes intact for the strict parse in stored().
    settings.setValue(kAddressKey, after.address.toString(QUrl::FullyEncoded));
    settings.setValue(kUserKey, user);
    privatesettings::sync(settings);
    // Cleared even when address and user are the same, because a new password has yet to be
    // confirmed.
    m_confirmed.reset();
    m_password.clear();
    m_database.reset();
    // A first account or a mere password change emits nothing.
    if (before && !same)
        emit accountChanged();
    co_return std::nullopt;
}

QCoro::Task<void> ServerSyncAccount::remove()
{
    const QPointer<ServerSyncAccount> self(this);
    // Read before the keys are removed; afterwards there would be nothing left to tell whether an
    // account existed.
    const bool had = stored().has_value();
    QSettings settings;
    // Settings and memory are cleared before the wait on the keyring, so stored() and database()
    // already report no account while the password is being removed.
    settings.remove(kAddressKey);
    settings.remove(kUserKey);
    privatesettings::sync(settings);
    m_confirmed.reset();
    m_password.clear();
    m_database.reset();
    std::shared_ptr<platform::SecretStore> keyring = m_keyring;
    QCoro::Task<void> removing = keyring->remove(kKeyringItem);
    co_await removing;
    if (self && had)
        emit accountChanged();
}

} // namespace ondrel
