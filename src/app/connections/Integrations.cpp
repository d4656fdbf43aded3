/*
 * Keeps the published state of cloud sync, Dropbox, the local writing model and updates, and runs
 * Dropbox sign-in, upload and link creation as coroutines. A share goes from shareClip through
 * dropboxCall, which takes a bearer from accessToken and sends through dropboxResponse, and ends
 * in sharedLink. Dropbox work carries a DropboxSession snapshot; invalidateDropbox changes the
 * generation, so older work stops at its next checkDropbox. Since the object can be destroyed
 * during an await, coroutines test a QPointer before touching members again. startDropbox has to
 * succeed before finishDropbox can exchange a code.
 */
#include "Integrations.h"
#include "DropboxHosts.h"
#include "net/IntegrationError.h"
#include "LocalModelBackend.h"
#include "WritingAction.h"

#include "BuildInfo.h"
#include "CancellationLink.h"
#include "DropboxAPIError.h"
#include "io/PrivateSettings.h"
#include "logic/ClipLogic.h"
#include "store/ClipStore.h"
#include "util/Clock.h"
#include "util/Text.h"

#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>

namespace ondrel {

namespace {

const QString notConnectedState = QStringLiteral("Not connected");
const QString connectFirst = QStringLiteral("Connect Dropbox in Settings first.");
const QString keyringFailure = QStringLiteral("Couldn’t save the connection in your keyring.");
// Holds the whole encoded credentials record, written by saveTokens. The access item below is read
// as a fallback source of a token to revoke, and is deleted with the others.
const QString sessionItem = QStringLiteral("dropbox-session");
const QString accessItem = QStringLiteral("dropbox-access");

// Sets a published member; false when it already held the value (nothing to announce).
template <typename T>
bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

// A stored record is read only when its text is shorter than this.
constexpr qsizetype storedRecordLimit = 20'000;

// Waits without blocking the event loop and throws Cancelled if the token is cancelled before or
// during the wait. The first check matters because a signal emitted before the connection below
// would be missed.
QCoro::Task<void> sleepFor(double seconds, CancellationToken token)
{
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    // Declared after the timer so that it is destroyed first, which disconnects the lambda before
    // the timer it refers to goes away.
    QObject context;
    // A cancellation ends the wait at once.
    QObject::connect(token.signal(), &CancellationSignal::cancelled, &context, [&timer] { timer.start(0); });
    timer.start(std::chrono::milliseconds(qint64(seconds * 1000.0)));
    // Awaited as a timer: a coroutine waiting on the timeout signal itself would bind its private
    // argument to a null reference.
    co_await timer;
    // The wake-up looks the same for an elapsed and a cancelled wait; this check tells them apart.
    token.throwIfCancelled();
}

// The limit applies to UTF-8 bytes, not UTF-16 units, and a record of exactly 20,000 bytes is
// refused. A missing, oversized or undecodable record gives none, which credentials() treats as
// not connected.
std::optional<DropboxCredentials> decodeStored(const std::optional<QString> &text)
{
    if (!text || text->toUtf8().size() >= storedRecordLimit)
        return std::nullopt;
    return DropboxCredentials::decode(text->toUtf8());
}

// A free coroutine taking its arguments by value, so they live in its own frame. Written as a
// coroutine lambda with captures, it could outlive the closure that holds them. A destroyed
// network manager counts as a cancellation.
QCoro::Task<HttpReply> sendOn(QPointer<QNetworkAccessManager> network, HttpRequest request, CancellationToken token)
{
    if (!network)
        throw Cancelled();
    co_return co_await http::fetchResponse(*network, std::move(request), std::move(token));
}

// Shares ownership of the keyring, so deletions already under way can finish after the
// Integrations object is gone. The items are removed one after another.
QCoro::Task<void> removeItems(std::shared_ptr<platform::SecretStore> keyring)
{
    for (const QString &item : Integrations::dropboxKeyringItems())
        co_await keyring->remove(item);
}

QCoro::Task<void> sendIgnoringAnswer(std::function<QCoro::Task<HttpReply>(HttpRequest, CancellationToken)> send,
                                     HttpRequest request)
{
    try {
        // No token is linked here, because the generation reset that goes with a revocation would
        // otherwise cancel the request. The frame owns copies of send and the request, so it does
        // not depend on Integrations staying alive.
        co_await send(std::move(request), CancellationToken::none());
    } catch (...) {
        // The answer does not matter: the local connection is gone either way.
    }
}

// Redirects are not followed, so a 302 arrives here and counts as a failure.
bool isHttpSuccess(int status) { return status >= 200 && status <= 299; }

// The verifier must be the one whose hash went into the sign-in page, or Dropbox refuses the code.
QList<QPair<QString, QString>> exchangeForm(const QString &code, const QString &appKey, const QString &verifier)
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("client_id"), appKey},
            {QStringLiteral("code_verifier"), verifier}};
}

QList<QPair<QString, QString>> refreshForm(const QString &refreshToken, const QString &appKey)
{
    return {{QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("client_id"), appKey}};
}

// The code or refresh token itself was refused, so trying again with it is pointless.
// finishDropbox then drops the sign-in, and accessToken drops the connection.
bool isInvalidGrant(const DropboxAPIError &error) { return error.summaryIs(QStringLiteral("invalid_grant")); }
bool isLinkConflict(const DropboxAPIError &error) { return error.summaryIs(QStringLiteral("shared_link_already_exists")); }

// The anchored pattern has to cover the whole text: seven characters fail, eight pass, and a space
// or line break in the middle fails. The caller trims the ends first.
bool validCode(const QString &code)
{
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{8,512}")));
    return shape.match(code).hasMatch();
}

} // namespace

// The names that removeItems deletes. A new keyring item has to be added here, or disconnecting
// leaves it behind.
const QStringList &Integrations::dropboxKeyringItems()
{
    static const QStringList items{sessionItem, accessItem, QStringLiteral("dropbox-refresh"),
                                   QStringLiteral("dropbox-expiry")};
    return items;
}

namespace {

} // namespace

Integrations::Integrations(ClipStore &store, QObject *parent) : Integrations(store, Options(), parent) {}

// Fills each Dropbox hook that the options leave empty, so later code calls them without null
// checks. The defaults must be in place before changeDropboxAppKey at the end, which can already
// use the keyring.
Integrations::Integrations(ClipStore &store, Options options, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_writingGeneration(std::move(options.writingGeneration)),
      m_cloudState(QStringLiteral("Cloud sync is off")),
      m_dropboxState(QStringLiteral("Not connected")),
      m_aiState(QStringLiteral("Checking availability")),
      m_updateState(QStringLiteral("Local development build")),
      m_dropboxGeneration(QUuid::createUuid())
{
    m_cloudSync = new CloudSyncService(store, *this, std::move(options.cloudSync), this);
    m_localModel = new LocalModelBackend(
        options.localModelServer.isEmpty() ? LocalModelBackend::configuredServer() : options.localModelServer, this);
    // A manager passed in keeps its owner; one made here is a child of this object and is deleted
    // with it.
    if (options.network) {
        m_network = options.network;
    } else {
        m_network = new QNetworkAccessManager(this);
    }
    if (options.dropbox) {
        m_dropbox = std::move(*options.dropbox);
    } else {
        // The key compiled into the build is used when no Dropbox options are given. Given options
        // bring their own key or none, and none leaves Dropbox unconfigured.
        const QString built = QString::fromUtf8(buildinfo::dropboxAppKey);
        if (!built.isEmpty())
            m_dropbox.buildAppKey = built;
    }
    if (!m_dropbox.keyring)
        m_dropbox.keyring = platform::SecretStore::forSession(QString::fromLatin1(keyringService));
    if (!m_dropbox.request) {
        // Captures a guarded pointer instead of this, because a background revocation holds a copy
        // of the function and may run after this object has gone.
        m_dropbox.request = [network = QPointer<QNetworkAccessManager>(m_network)](HttpRequest request,
                                                                                 CancellationToken token) {
            return sendOn(network, std::move(request), std::move(token));
        };
    }
    if (!m_dropbox.open)
        m_dropbox.open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_dropbox.sleep)
        m_dropbox.sleep = sleepFor;
    if (!m_dropbox.prepare)
        m_dropbox.prepare = SharePackage::prepare;
    if (!m_dropbox.persistKey)
        m_dropbox.persistKey = [](const QString &key) {
            QSettings settings;
            settings.setValue(QStringLiteral("dropboxAppKey"), key);
            privatesettings::sync(settings);
        };
    if (!m_dropbox.challenge)
        m_dropbox.challenge = SignInChallenge::create;
    m_dropboxBuildKey = m_dropbox.buildAppKey.value_or(QString());
    // Stops before the keyring or the model server is asked.
    if (!options.loadLocalServices) {
        m_aiState = QStringLiteral("Local services are off");
        return;
    }
    // The member is set directly, so no key change is announced during construction. An empty
    // previous key makes changeDropboxAppKey skip revocation and deletion, which lets a stored
    // connection survive a restart.
    const QString previous = m_dropboxAppKey;
    m_dropboxAppKey = m_dropboxBuildKey;
    changeDropboxAppKey(previous);
    refreshAI();
}

Integrations::~Integrations() = default;

QString Integrations::notConfiguredText()
{
    return QStringLiteral("Dropbox sharing isn’t configured for this build. Open Settings → Connections.");
}

QString Integrations::notConnectedReason()
{
    return QStringLiteral("Connect your Dropbox account in Settings → Connections");
}

// Compares against ASCII ranges because QChar's letter and digit tests would also accept other
// scripts. "abc12" passes, while "abc1" is too short and "abc-12" has a hyphen. An empty key
// fails, which is how a build without a key counts as unconfigured.
bool Integrations::validDropboxAppKey(QStringView key)
{
    if (key.size() < 5 || key.size() > 100)
        return false;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!ok)
            return false;
    }
    return true;
}

bool Integrations::isOpenableDropboxLink(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    // QUrl reports -1 when the URL names no port, which for https means 443.
    if (url.port() != -1 && url.port() != 443)
        return false;
    const QString host = url.host().toLower();
    // The added dot requires a true subdomain; a host whose name merely ends in the same letters
    // does not match.
    return host == dropboxhosts::webDomain || host.endsWith(QLatin1Char('.') + dropboxhosts::webDomain);
}

// Like the setters below, it stores the value before emitting, so a listener that reads it back
// gets the new one, and it stays silent when nothing changed.
void Integrations::setCloudState(const QString &text)
{
    if (assign(m_cloudState, text))
        emit cloudStateChanged();
}

void Integrations::setCloudChecking(bool checking)
{
    if (assign(m_cloudChecking, checking))
        emit cloudCheckingChanged();
}

void Integrations::setCloudAccountConfirmationRequired(bool required)
{
    if (assign(m_cloudAccountConfirmationRequired, required))
        emit cloudAccountConfirmationRequiredChanged();
}

void Integrations::setUpdateState(const QString &text)
{
    if (assign(m_updateState, text))
        emit updateStateChanged();
}

void Integrations::setBusy(bool busy)
{
    if (assign(m_busy, busy))
        emit busyChanged();
}

// dropboxUnavailableReason can return this text, so a change also announces availability.
void Integrations::setDropboxState(const QString &text)
{
    if (!assign(m_dropboxState, text))
        return;
    emit dropboxStateChanged();
    emit dropboxAvailabilityChanged();
}

// canShareDropbox depends on this flag, hence the second signal.
void Integrations::setDropboxConnected(bool connected)
{
    if (!assign(m_dropboxConnected, connected))
        return;
    emit dropboxConnectedChanged();
    emit dropboxAvailabilityChanged();
}

void Integrations::setAiState(const QString &text)
{
    if (assign(m_aiState, text))
        emit aiStateChanged();
}

void Integrations::setAiAvailable(bool available)
{
    if (assign(m_aiAvailable, available))
        emit aiAvailableChanged();
}

void Integrations::setAuthorizationCode(const QString &code)
{
    if (assign(m_authorizationCode, code))
        emit authorizationCodeChanged();
}

// The member changes before changeDropboxAppKey runs, because that method compares the old key
// with the current one and reads the stored connection for the current one.
void Integrations::setDropboxAppKey(const QString &key)
{
    if (m_dropboxAppKey == key)
        return;
    const QString previous = m_dropboxAppKey;
    m_dropboxAppKey = key;
    emit dropboxAppKeyChanged();
    emit dropboxAvailabilityChanged();
    changeDropboxAppKey(previous);
}

// Leaves the old key's connection and looks for one that belongs to the new key. With an unchanged
// key it does nothing, so a repeated set keeps the connection.
void Integrations::changeDropboxAppKey(const QString &oldKey)
{
    if (oldKey == m_dropboxAppKey)
        return;
    // The token of the key being left is revoked before it is deleted: a deleted refresh
    // token would otherwise stay valid at Dropbox.
    std::optional<QString> revoke;
    // Reads m_stored directly: credentials() requires the record to match the current key, which
    // has already changed, and would return none. The token is copied now because
    // clearDropboxTokens empties both members.
    if (m_stored && DropboxCredentials::validToken(m_stored->accessToken))
        revoke = m_stored->accessToken;
    else if (m_storedAccess && DropboxCredentials::validToken(*m_storedAccess))
        revoke = m_storedAccess;
    invalidateDropbox();
    // Without a valid build key, or when there was no earlier key, the keyring items stay as they
    // are.
    if (validDropboxAppKey(m_dropboxBuildKey) && !oldKey.isEmpty()) {
        if (revoke)
            revokeInBackground(*revoke);
        clearDropboxTokens();
    }
    readStoredConnection();
}

// Ends the current sign-in or connection in memory and makes running work stale. It leaves the
// keyring and the stored record alone; callers that want those gone also call clearDropboxTokens.
void Integrations::invalidateDropbox()
{
    // The generation changes before the cancellation, so work woken by the cancellation already
    // finds its session outdated.
    m_dropboxGeneration = QUuid::createUuid();
    m_generationToken.cancel();
    // Later work needs a fresh token, since the cancelled one would stop it at its first check.
    m_generationToken = CancellationToken();
    m_dropboxAuthorization.reset();
    m_verifier.reset();
    setAuthorizationCode(QString());
    // The busy flag is cleared just for a code exchange; another operation that set it still needs
    // it.
    if (m_dropboxExchange) {
        m_dropboxExchange.reset();
        setBusy(false);
    }
    setDropboxConnected(false);
    // Overwrites the status line, so a caller with its own message has to set it after this call.
    setDropboxState(notConnectedState);
}

// Derives the flag and status text from credentials(), so a record that fails validation shows as
// not connected.
void Integrations::restoreDropboxConnection()
{
    const bool connected = credentials().has_value();
    setDropboxConnected(connected);
    setDropboxState(connected ? QStringLiteral("Connected") : notConnectedState);
}

void Integrations::readStoredConnection()
{
    // Clears the old values first, so the status reads as not connected while the keyring is being
    // read.
    m_stored.reset();
    m_storedAccess.reset();
    restoreDropboxConnection();
    // Without a usable key nothing stored can count: the keyring is not asked.
    if (!validDropboxAppKey(m_dropboxBuildKey) || m_dropboxAppKey != m_dropboxBuildKey) {
        m_storedRead = true;
        emit storedConnectionReadChanged();
        return;
    }
    // Set before the call because a QCoro task starts running at once and could finish without
    // suspending; set afterwards, it would undo the result.
    m_storedRead = false;
    readStored(this, currentSession(), m_dropbox.keyring);
}

// Runs detached, so it works through self and its own share of the keyring. Two reads can take
// long enough for the object to go or the session to change; in either case the values are dropped
// and a newer connection is not overwritten.
QCoro::Task<void> Integrations::readStored(QPointer<Integrations> self, DropboxSession session,
                                           std::shared_ptr<platform::SecretStore> keyring)
{
    const std::optional<QString> record = co_await keyring->read(sessionItem);
    const std::optional<QString> access = co_await keyring->read(accessItem);
    if (!self || self->currentSession() != session)
        co_return;
    self->m_stored = decodeStored(record);
    self->m_storedAccess = access;
    self->m_storedRead = true;
    self->restoreDropboxConnection();
    emit self->storedConnectionReadChanged();
}

// The gate for using a stored record: the build key is valid and in use, the record was issued for
// that key, and the record passes its own check. The result is a copy, so callers can hold it
// across an await while m_stored changes.
std::optional<DropboxCredentials> Integrations::credentials() const
{
    if (!validDropboxAppKey(m_dropboxBuildKey) || m_dropboxAppKey != m_dropboxBuildKey || !m_stored)
        return std::nullopt;
    if (m_stored->appKey != m_dropboxAppKey || !m_stored->valid())
        return std::nullopt;
    return m_stored;
}

// Memory is emptied at once, while the keyring deletion runs unawaited. A token that still has to
// be revoked must be copied before this call.
void Integrations::clearDropboxTokens()
{
    m_stored.reset();
    m_storedAccess.reset();
    removeItems(m_dropbox.keyring);
    setDropboxConnected(false);
}

// Returns without waiting for Dropbox, so losing the network does not hold up a disconnect or a
// key change.
void Integrations::revokeInBackground(const QString &accessToken)
{
    sendIgnoringAnswer(m_dropbox.request, dropboxrequests::revoke(m_dropbox.endpoints, accessToken));
}

// Called again after awaits, since the session may have changed meanwhile. Cancellation and a
// stale session are tested first, so outdated work ends quietly instead of reporting a setup
// error. Pass false for connected during sign-in and token refresh, where a usable connection is
// not required.
void Integrations::checkDropbox(const DropboxSession &session, bool connected, const CancellationToken &token) const
{
    if (token.isCancelled() || session != currentSession())
        throw Cancelled();
    if (!dropboxConfigured())
        throw IntegrationError::setup(dropboxUnavailableReason());
    if (!connected)
        return;
    if (!m_dropboxConnected || !credentials())
        throw IntegrationError::setup(connectFirst);
}

void Integrations::startDropbox()
{
    if (!dropboxConfigured()) {
        setDropboxState(dropboxUnavailableReason());
        return;
    }
    // A running code exchange may be replaced by a new sign-in; any other busy operation blocks
    // it.
    if (m_busy && !m_dropboxExchange)
        return;
    // Created before anything is reset, so a failed random source leaves the existing connection
    // intact.
    const std::optional<SignInChallenge> pair = m_dropbox.challenge();
    if (!pair) {
        setDropboxState(QStringLiteral("Couldn’t create a secure sign-in request"));
        return;
    }
    std::optional<QString> revoke;
    if (const std::optional<DropboxCredentials> record = credentials())
        revoke = record->accessToken;
    else if (m_storedAccess && DropboxCredentials::validToken(*m_storedAccess))
        revoke = m_storedAccess;
    // The old token was copied above because the next steps erase it. The reset also has to
    // precede the snapshot below, which must carry the new generation.
    invalidateDropbox();
    if (revoke)
        revokeInBackground(*revoke);
    clearDropboxTokens();
    m_dropboxAuthorization = currentSession();
    m_verifier = pair->verifier;
    const QUrl page = dropboxrequests::authorizePage(m_dropbox.endpoints, m_dropboxAppKey, pair->challenge);
    // On failure the half-started sign-in is discarded, and the message is set last because
    // invalidateDropbox writes its own.
    if (!page.isValid() || !m_dropbox.open(page)) {
        invalidateDropbox();
        setDropboxState(QStringLiteral("Couldn’t open Dropbox sign-in. Try again."));
        return;
    }
    setDropboxState(QStringLiteral("Paste the code from Dropbox below"));
}

void Integrations::setUpdate(std::optional<UpdateManifest> manifest)
{
    if (m_update == manifest)
        return;
    m_update = std::move(manifest);
    emit updateChanged();
}

QCoro::Task<void> Integrations::checkForUpdates()
{
    if (!m_updateOperations) {
        setUpdateState(QStringLiteral("A signed update feed hasn’t been configured"));
        co_return;
    }
    co_await m_updateOperations->check(*this);
}

// Does nothing unless an update is known and no other operation is busy; the install choice is
// passed through.
QCoro::Task<void> Integrations::downloadUpdate(bool install)
{
    if (!m_updateOperations || !m_update || m_busy)
        co_return;
    co_await m_updateOperations->download(*this, install);
}

// Exchanges the pasted code for tokens and stores them. The checks before the first await leave
// the sign-in untouched, so a mistyped code can be corrected without opening the page again.
QCoro::Task<void> Integrations::finishDropbox()
{
    if (!dropboxConfigured()) {
        setDropboxState(dropboxUnavailableReason());
        co_return;
    }
    // The snapshot taken by startDropbox must equal the current session. A key change or
    // disconnect in between makes this fail.
    if (!m_verifier || !m_dropboxAuthorization || *m_dropboxAuthorization != currentSession()) {
        setDropboxState(QStringLiteral("Start sign-in first"));
        co_return;
    }
    const DropboxSession session = *m_dropboxAuthorization;
    const QString code = m_authorizationCode.trimmed();
    if (!validCode(code)) {
        setDropboxState(QStringLiteral("That code doesn’t look right. Copy the whole code from Dropbox."));
        co_return;
    }
    if (m_busy)
        co_return;
    // Identifies this run. A reset followed by a new exchange puts another id in the member, and
    // the comparisons below keep this run from clearing the newer one's busy flag.
    const QUuid exchange = QUuid::createUuid();
    m_dropboxExchange = exchange;
    setBusy(true);
    const QPointer<Integrations> self(this);
    // Copied because invalidateDropbox replaces the member; the copy is the one that gets
    // cancelled.
    const CancellationToken token = m_generationToken;
    std::exception_ptr failure;
    try {
        QList<QPair<QString, QString>> form = exchangeForm(code, session.appKey, *m_verifier);
        const JsonObjectReply answer = co_await tokenRequest(std::move(form), session, token);
        if (!self)
            co_return;
        // Tested here for a clear message. startDropbox has cleared the old record, so saveTokens
        // would have no refresh token to fall back on and would report a plain invalid response.
        if (!answer.string("refresh_token"))
            throw IntegrationError::setup(QStringLiteral("Dropbox didn’t grant offline access. Start the connection again."));
        checkDropbox(session, false, token);
        co_await saveTokens(answer, session, token);
        if (!self)
            co_return;
        // The key is saved after the tokens are in the keyring, so a failed sign-in does not store
        // it. The code and verifier are then dropped, as the code has been used.
        m_dropbox.persistKey(session.appKey);
        setAuthorizationCode(QString());
        m_verifier.reset();
        m_dropboxAuthorization.reset();
        setDropboxState(QStringLiteral("Connected"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a reset the newer state stands and nothing is shown. This also preserves the keyring
    // message: saveTokens resets the session itself when the write fails, so the comparison is
    // false here.
    if (failure && session == currentSession() && m_dropboxExchange == exchange) {
        QString text;
        bool dropSignIn = false;
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled &) {
            dropSignIn = true;
            text = QStringLiteral("Sign-in cancelled. Connect again.");
        } catch (const DropboxAPIError &error) {
            dropSignIn = isInvalidGrant(error);
            text = error.description();
        } catch (const Error &error) {
            text = error.description();
        } catch (...) {
            text = IntegrationError::invalidResponse().description();
        }
        // A cancelled sign-in or refused code starts over. After other failures, such as a lost
        // network, the verifier and code stay, and finishDropbox can be called again.
        if (dropSignIn) {
            m_verifier.reset();
            setAuthorizationCode(QString());
            m_dropboxAuthorization.reset();
        }
        setDropboxState(text);
    }
    // After a reset the id is gone and busy was already cleared, so both are left alone.
    if (m_dropboxExchange == exchange) {
        m_dropboxExchange.reset();
        setBusy(false);
    }
}

// The local side is cleared without waiting for Dropbox. An unconfigured build resets the visible
// state and leaves the keyring untouched.
void Integrations::disconnectDropbox()
{
    if (!dropboxConfigured()) {
        invalidateDropbox();
        return;
    }
    std::optional<QString> revoke;
    if (const std::optional<DropboxCredentials> record = credentials())
        revoke = record->accessToken;
    else if (m_storedAccess && DropboxCredentials::validToken(*m_storedAccess))
        revoke = m_storedAccess;
    invalidateDropbox();
    clearDropboxTokens();
    if (revoke)
        revokeInBackground(*revoke);
}

// Sends one request for a session. Either the caller's token or a generation reset can cancel it.
// A failure is held back until the object and the session have been checked again.
QCoro::Task<HttpReply> Integrations::dropboxResponse(HttpRequest request, DropboxSession session, CancellationToken token)
{
    checkDropbox(session, false, token);
    const QPointer<Integrations> self(this);
    const CancellationLink link{token, m_generationToken};
    std::optional<HttpReply> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_dropbox.request(std::move(request), link.token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before the check below, which reads members.
    if (!self)
        throw Cancelled();
    // A stale session wins over a network failure and drops a good answer.
    checkDropbox(session, false, token);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*reply);
}

QCoro::Task<JsonObjectReply> Integrations::tokenRequest(QList<QPair<QString, QString>> form, DropboxSession session,
                                                        CancellationToken token)
{
    // Arguments of an awaited call are named first: a temporary in the awaited expression may
    // be destroyed twice by this compiler's coroutines.
    HttpRequest request = dropboxrequests::token(m_dropbox.endpoints, form);
    const HttpReply reply = co_await dropboxResponse(std::move(request), session, token);
    // Keeps the status, body and retry delay in the error, from which callers distinguish a
    // refused grant from other failures.
    if (!isHttpSuccess(reply.response.status))
        throw DropboxAPIError(reply.response.status, reply.body, http::retryAfter(reply.response));
    std::optional<JsonObjectReply> answer = JsonObjectReply::parse(reply.body);
    if (!answer)
        throw IntegrationError::invalidResponse();
    co_return std::move(*answer);
}

// Checks the whole reply before writing, so a bad field leaves the old record in place. It serves
// both the first exchange and later refreshes.
QCoro::Task<void> Integrations::saveTokens(JsonObjectReply answer, DropboxSession session, CancellationToken token)
{
    checkDropbox(session, false, token);
    const std::optional<QString> access = answer.string("access_token");
    if (!access || !DropboxCredentials::validToken(*access))
        throw IntegrationError::invalidResponse();
    // The type may be missing, but when present it must be the text "bearer" in any case; a null
    // or a number is refused.
    if (const std::optional<simdjson::dom::element> type = answer.member("token_type")) {
        const std::optional<QString> text = answer.string("token_type");
        if (!text || text->compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
            throw IntegrationError::invalidResponse();
    }
    std::optional<QString> refresh;
    // A refresh reply may carry no new refresh token, in which case the stored one is kept. A
    // member that is present but not a string is an error, not a reason to fall back.
    if (answer.member("refresh_token")) {
        refresh = answer.string("refresh_token");
        if (!refresh)
            throw IntegrationError::invalidResponse();
    } else if (const std::optional<DropboxCredentials> record = credentials()) {
        refresh = record->refreshToken;
    }
    if (!refresh || !DropboxCredentials::validToken(*refresh))
        throw IntegrationError::invalidResponse();
    const std::optional<simdjson::dom::element> expiresIn = answer.member("expires_in");
    if (!expiresIn || !expiresIn->is_number())
        throw IntegrationError::invalidResponse();
    const double lifetime = expiresIn->get_double().value();
    if (!std::isfinite(lifetime) || lifetime <= 0)
        throw IntegrationError::invalidResponse();
    // Stores an absolute expiry: a lifetime of 14,400 seconds received at Unix time 1,000,000
    // gives 1,014,400. The session's key goes into the record because credentials() compares it
    // with the current one.
    DropboxCredentials record{session.appKey, *access, *refresh, Clock::now().toUnix() + lifetime};
    const QString text = QString::fromUtf8(record.encode());
    const QPointer<Integrations> self(this);
    const bool written = co_await m_dropbox.keyring->write(sessionItem, text);
    if (!self)
        throw Cancelled();
    if (!written) {
        // Resets only if this session is still current, so a failed write from older work does not
        // disturb a newer connection. The message follows invalidateDropbox, which would overwrite
        // it.
        if (session == currentSession()) {
            clearDropboxTokens();
            invalidateDropbox();
            setDropboxState(keyringFailure);
        }
        throw IntegrationError::setup(keyringFailure);
    }
    // Reset meanwhile: the reset's deletion runs after this write, and nothing is kept.
    checkDropbox(session, false, token);
    // Memory takes the record after the keyring has it, so the connection does not show as made
    // when it could not be saved.
    m_stored = record;
    setDropboxConnected(true);
}

// Returns the stored token while it has enough life left, otherwise trades the refresh token for a
// new one. forceRefresh is for a token that Dropbox has refused despite its expiry time.
QCoro::Task<QString> Integrations::accessToken(bool forceRefresh, DropboxSession session, CancellationToken token)
{
    checkDropbox(session, true, token);
    const std::optional<DropboxCredentials> record = credentials();
    if (!record)
        throw IntegrationError::setup(connectFirst);
    // Renews five minutes early. With expiry at 1,014,400 the stored token is used while the time
    // is before 1,014,100; from that second on it is refreshed, so it does not run out during a
    // call.
    if (!forceRefresh && record->expires - 300.0 > Clock::now().toUnix())
        co_return record->accessToken;
    const QPointer<Integrations> self(this);
    std::optional<DropboxAPIError> refused;
    try {
        QList<QPair<QString, QString>> form = refreshForm(record->refreshToken, session.appKey);
        const JsonObjectReply answer = co_await tokenRequest(std::move(form), session, token);
        if (!self)
            throw Cancelled();
        co_await saveTokens(answer, session, token);
        if (!self)
            throw Cancelled();
        checkDropbox(session, true, token);
        // Read again because saveTokens has replaced the record; the copy above still holds the
        // old token.
        const std::optional<DropboxCredentials> fresh = credentials();
        if (!fresh)
            throw IntegrationError::invalidResponse();
        co_return fresh->accessToken;
    } catch (const DropboxAPIError &error) {
        // A 401 or an invalid grant means the refresh token is no longer accepted. Other errors,
        // such as a 500, go to the caller and leave the connection in place.
        if (error.status() != 401 && !isInvalidGrant(error))
            throw;
        refused = error;
    }
    if (!self)
        throw Cancelled();
    // If the session was replaced meanwhile, this throws Cancelled before the teardown can reach
    // the newer connection.
    checkDropbox(session, false, token);
    invalidateDropbox();
    clearDropboxTokens();
    throw IntegrationError::setup(QStringLiteral("Dropbox access was revoked or expired. Connect again in Settings."));
}

// Runs one API call with recovery: a single forced refresh after a 401 and up to two waits after a
// 429 or a server error. Other failures reach the caller as DropboxAPIError, which sharedLink
// relies on for its 409 case.
QCoro::Task<QByteArray> Integrations::dropboxCall(DropboxSession session, RequestBuilder build, CancellationToken token)
{
    const QPointer<Integrations> self(this);
    checkDropbox(session, true, token);
    int attempt = 0;
    bool refreshed = false;
    QString bearer = co_await accessToken(false, session, token);
    for (;;) {
        if (!self)
            throw Cancelled();
        // Built anew in each round because the bearer can change, and because sending moves the
        // request away.
        HttpRequest request = build(bearer);
        checkDropbox(session, false, token);
        const HttpReply reply = co_await dropboxResponse(std::move(request), session, token);
        if (!self)
            throw Cancelled();
        const int status = reply.response.status;
        if (isHttpSuccess(status))
            co_return reply.body;
        DropboxAPIError error(status, reply.body, http::retryAfter(reply.response));
        // The refresh does not count as an attempt, so both waits remain available after it.
        if (status == 401 && !refreshed) {
            checkDropbox(session, true, token);
            refreshed = true;
            bearer = co_await accessToken(true, session, token);
            continue;
        }
        // The renewed token was refused too, so the connection is dropped instead of looping.
        if (status == 401) {
            invalidateDropbox();
            clearDropboxTokens();
            throw error;
        }
        if ((status == 429 || status >= 500) && attempt != 2) {
            // Without a delay from the server the waits are 2 and then 4 seconds, and the third
            // such failure is thrown. A given delay is held between 1 and 10 seconds, so 30
            // becomes 10 and 0 becomes 1.
            const double wait = std::clamp(error.retryAfter().value_or(2.0 * attempt + 2.0), 1.0, 10.0);
            const CancellationLink link{token, m_generationToken};
            co_await m_dropbox.sleep(wait, link.token());
            if (!self)
                throw Cancelled();
            checkDropbox(session, true, token);
            ++attempt;
            // The token may have come close to its expiry during the wait, so it is requested
            // again.
            bearer = co_await accessToken(false, session, token);
            continue;
        }
        throw error;
    }
}

// Asks Dropbox to create a link and, if the path already has one, finds it. In each case linkURL
// must accept the link for this path before it is returned.
QCoro::Task<QUrl> Integrations::sharedLink(QString path, DropboxSession session, CancellationToken token)
{
    json::JsonWriter body;
    body.beginObject();
    body.key("path");
    body.value(path);
    body.endObject();
    const QByteArray argument = body.take();
    const DropboxEndpoints endpoints = m_dropbox.endpoints;
    // Carries the conflict out of the handler, because C++ does not allow co_await inside a catch
    // block and the fallback needs one.
    std::optional<DropboxAPIError> conflict;
    try {
        // Captures copies instead of this, so the builder stays valid in each retry even if the
        // object has gone.
        RequestBuilder create = [endpoints, argument](const QString &bearer) {
            return dropboxrequests::sharing(endpoints, QStringLiteral("sharing/create_shared_link_with_settings"), bearer,
                                            argument);
        };
        const QByteArray reply = co_await dropboxCall(session, std::move(create), token);
        const std::optional<JsonObjectReply> object = JsonObjectReply::parse(reply);
        const std::optional<QUrl> link = object ? dropboxreplies::linkURL(object->object(), path) : std::nullopt;
        if (!link)
            throw IntegrationError::invalidResponse();
        co_return *link;
    } catch (const DropboxAPIError &error) {
        // A 409 can also report other problems, so the summary must match as well.
        if (error.status() != 409 || !isLinkConflict(error))
            throw;
        conflict = error;
    }
    // The link exists already: its metadata in the error, else the list of direct links.
    if (const std::optional<JsonObjectReply> object = JsonObjectReply::parse(conflict->body())) {
        simdjson::dom::object metadata;
        // Metadata that is missing, is not an object or fails linkURL is no error here; the list
        // below is tried next. The metadata refers to memory owned by object, so it is used inside
        // this block.
        if (object->object().at_pointer("/error/shared_link_already_exists/metadata").get(metadata) == simdjson::SUCCESS) {
            if (const std::optional<QUrl> link = dropboxreplies::linkURL(metadata, path))
                co_return *link;
        }
    }
    co_return co_await existingDirectLink(path, session, token);
}

QCoro::Task<QUrl> Integrations::existingDirectLink(QString path, DropboxSession session, CancellationToken token)
{
    json::JsonWriter body;
    body.beginObject();
    body.key("path");
    body.value(path);
    // Asks for links to the path itself, not ones that reach it through a shared parent folder.
    body.key("direct_only");
    body.value(true);
    body.endObject();
    const QByteArray argument = body.take();
    const DropboxEndpoints endpoints = m_dropbox.endpoints;
    RequestBuilder list = [endpoints, argument](const QString &bearer) {
        return dropboxrequests::sharing(endpoints, QStringLiteral("sharing/list_shared_links"), bearer, argument);
    };
    const QByteArray reply = co_await dropboxCall(session, std::move(list), token);
    const std::optional<JsonObjectReply> object = JsonObjectReply::parse(reply);
    simdjson::dom::array links;
    if (!object || object->object().at_key("links").get(links) != simdjson::SUCCESS)
        throw IntegrationError::invalidResponse();
    // Checks the whole array first, so one malformed entry rejects the reply even if a usable link
    // stands before it. It also makes the get_object call below sure to succeed.
    for (simdjson::dom::element element : links) {
        if (!element.is_object())
            throw IntegrationError::invalidResponse();
    }
    int offered = 0;
    for (simdjson::dom::element element : links) {
        // Entries 0 to 49 are tried; the counter equals 50 at the fifty-first, which ends the
        // search.
        if (offered++ == 50)
            break;
        if (const std::optional<QUrl> link = dropboxreplies::linkURL(element.get_object().value(), path))
            co_return *link;
    }
    // Reached when the list is empty or none of the tried entries passes linkURL.
    throw IntegrationError::setup(
        QStringLiteral("Dropbox says this clip is already shared but didn’t return a usable link. Try again in a moment."));
}

// The key in use must be the build's own; a different key, even a well-formed one, leaves sharing
// off.
bool Integrations::dropboxConfigured() const
{
    return validDropboxAppKey(m_dropboxBuildKey) && m_dropboxAppKey == m_dropboxBuildKey;
}

bool Integrations::canShareDropbox() const { return dropboxConfigured() && m_dropboxConnected; }

// Gives the first obstacle in order: configuration, then connection. With neither, it returns the
// current status line.
QString Integrations::dropboxUnavailableReason() const
{
    if (!dropboxConfigured())
        return notConfiguredText();
    if (!m_dropboxConnected)
        return notConnectedReason();
    return m_dropboxState;
}

void Integrations::refreshAI()
{
    // Runs on by itself; its answer lands in aiState and aiAvailable.
    checkAI();
}

// Starts a new availability check and cancels the one before it, so the latest answer decides the
// published state.
QCoro::Task<bool> Integrations::checkAI()
{
    m_aiCheckToken.cancel();
    const CancellationToken token;
    m_aiCheckToken = token;
    // Cancelling may come too late to stop an older check that has its answer. Its number then
    // differs from m_aiChecks and the answer is not published.
    const quint64 number = ++m_aiChecks;
    const QPointer<Integrations> self(this);
    LocalModelBackend::Availability found;
    try {
        found = co_await m_localModel->check(token);
    } catch (const Cancelled &) {
        // A newer check answers.
        co_return self && self->m_aiAvailable;
    }
    if (!self)
        co_return false;
    if (number == m_aiChecks) {
        const bool available = found.state == LocalModelBackend::State::available;
        // Available first, so that a reader of the line finds the flag already set.
        if (available)
            setAiAvailable(true);
        else
            setAiAvailable(false);
        setAiState(LocalModelBackend::stateText(found.state));
    }
    // An outdated check also returns the published flag, not what it found itself.
    co_return m_aiAvailable;
}

// Rewrites text with the local model, or with the replacement generator if one was given.
// Over-long text and unknown modes are rejected before any generator is called.
QCoro::Task<QString> Integrations::write(QString text, QString mode, CancellationToken token)
{
    token.throwIfCancelled();
    if (text::longerThan(text, writing::kMaxCharacters))
        throw WritingSafetyFailure(WritingSafetyFailure::Kind::inputTooLong);
    if (!writing::fromTitle(mode))
        throw IntegrationError::setup(QStringLiteral("Choose a supported writing action."));
    const QPointer<Integrations> self(this);
    // A local copy stays callable across the awaits even if this object is destroyed. With a
    // replacement, the model server is not checked at all.
    const WritingGeneration replacement = m_writingGeneration;
    if (!replacement && !m_aiAvailable) {
        // Not known to be there: asked once more, and the new line is the reason.
        const bool available = co_await checkAI();
        if (!self || token.isCancelled())
            throw Cancelled();
        if (!available)
            throw IntegrationError::setup(m_aiState);
    }
    QString answer;
    // The failure is kept for later because the recheck below awaits, which a catch block does not
    // allow.
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (replacement)
            answer = co_await replacement(text, mode, token);
        else
            answer = co_await m_localModel->generate(text, mode, token);
        if (token.isCancelled())
            throw Cancelled();
        // Throws for an unacceptable answer, which then takes the same path as a failed request.
        WritingSafety::validateResponse(answer);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation outranks both an answer and an error, so a cancelled request does not change
    // the status line.
    if (cancelled || !self || token.isCancelled())
        throw Cancelled();
    if (!failure) {
        setAiState(QStringLiteral("Last writing request completed"));
        co_return answer;
    }
    QString message = writing::requestFailedText();
    try {
        std::rethrow_exception(failure);
    } catch (const WritingSafetyFailure &safety) {
        message = safety.description();
    } catch (...) {
        // The server's own words are never shown.
    }
    if (!replacement) {
        // Whether the model is still there.
        co_await checkAI();
        if (!self || token.isCancelled())
            throw Cancelled();
    }
    // Comes after checkAI, which writes its own status text and would replace this message.
    setAiState(message);
    throw IntegrationError::setup(message);
}

// Not a coroutine itself: the session is captured at the moment of the call, so a later reconnect
// cannot redirect this share to another account.
QCoro::Task<QUrl> Integrations::share(Clip clip, CancellationToken token)
{
    return shareClip(std::move(clip), currentSession(), std::move(token));
}

// Prepares the clip as a file, uploads it and returns its link. The session is checked again after
// preparation, so a disconnect in the meantime stops the clip from being uploaded.
QCoro::Task<QUrl> Integrations::shareClip(Clip clip, DropboxSession session, CancellationToken token)
{
    const QPointer<Integrations> self(this);
    checkDropbox(session, true, token);
    const QString assets = QDir(m_store.directory()).filePath(QStringLiteral("Assets"));
    SharePackage::Output file;
    {
        const CancellationLink link{token, m_generationToken};
        file = co_await m_dropbox.prepare(clip, assets, link.token());
    }
    if (!self)
        throw Cancelled();
    checkDropbox(session, true, token);
    const QString path = ClipLogic::sharingPath(clip.id, file.filename);
    json::JsonValue argument = json::JsonValue::object();
    argument.set("path", path);
    // Overwrite replaces a file already at this path. With autorename off Dropbox does not pick
    // another name, which uploadedPath would reject.
    argument.set("mode", "overwrite");
    argument.set("autorename", false);
    argument.set("mute", true);
    const QByteArray header = dropboxreplies::headerJSON(argument);
    // Taken now because file.data is emptied before the reply is checked against this count.
    const qint64 size = file.data.size();
    const DropboxEndpoints endpoints = m_dropbox.endpoints;
    // The captured QByteArray shares its bytes with file.data, so building the request again for a
    // retry does not copy the file.
    RequestBuilder upload = [endpoints, header, data = file.data](const QString &bearer) {
        return dropboxrequests::upload(endpoints, bearer, header, data);
    };
    QByteArray reply = co_await dropboxCall(session, std::move(upload), token);
    // Drops this frame's hold on the file bytes, which are not needed while the link is fetched.
    file.data = QByteArray();
    if (!self)
        throw Cancelled();
    const std::optional<JsonObjectReply> object = JsonObjectReply::parse(reply);
    const std::optional<QString> uploaded =
        object ? dropboxreplies::uploadedPath(object->object(), path, size) : std::nullopt;
    // A success status is not enough: the reply must confirm both the path and the byte count
    // before a link is made.
    if (!uploaded)
        throw IntegrationError::invalidResponse();
    // Continues with the path as Dropbox reported it, which may differ in case from the one sent.
    co_return co_await sharedLink(*uploaded, session, token);
}

} // namespace ondrel
