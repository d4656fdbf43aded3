#include "Integrations.h"
#include "DropboxHosts.h"
#include "IntegrationError.h"

#include "BuildInfo.h"
#include "store/ClipStore.h"

namespace ondrel {

namespace {

const QString writingNeedsServer = QStringLiteral("Writing tools need a local model server on this computer.");

} // namespace

Integrations::Integrations(ClipStore &store, QObject *parent) : Integrations(store, Options(), parent) {}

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
    if (options.dropbox) {
        m_dropbox = std::move(*options.dropbox);
    } else {
        const QString built = QString::fromUtf8(buildinfo::dropboxAppKey);
        if (!built.isEmpty())
            m_dropbox.buildAppKey = built;
    }
    m_dropboxBuildKey = m_dropbox.buildAppKey.value_or(QString());
    if (!options.loadLocalServices) {
        m_aiState = QStringLiteral("Local services are off");
        return;
    }
    const QString previous = m_dropboxAppKey;
    m_dropboxAppKey = m_dropboxBuildKey;
    changeDropboxAppKey(previous);
    restoreDropboxConnection();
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
    if (url.port() != -1 && url.port() != 443)
        return false;
    const QString host = url.host().toLower();
    return host == dropboxhosts::webDomain || host.endsWith(QLatin1Char('.') + dropboxhosts::webDomain);
}

void Integrations::setCloudState(const QString &text)
{
    if (m_cloudState == text)
        return;
    m_cloudState = text;
    emit cloudStateChanged();
}

void Integrations::setCloudChecking(bool checking)
{
    if (m_cloudChecking == checking)
        return;
    m_cloudChecking = checking;
    emit cloudCheckingChanged();
}

void Integrations::setCloudAccountConfirmationRequired(bool required)
{
    if (m_cloudAccountConfirmationRequired == required)
        return;
    m_cloudAccountConfirmationRequired = required;
    emit cloudAccountConfirmationRequiredChanged();
}

void Integrations::setUpdateState(const QString &text)
{
    if (m_updateState == text)
        return;
    m_updateState = text;
    emit updateStateChanged();
}

void Integrations::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void Integrations::setDropboxState(const QString &text)
{
    if (m_dropboxState == text)
        return;
    m_dropboxState = text;
    emit dropboxStateChanged();
    emit dropboxAvailabilityChanged();
}

void Integrations::setDropboxConnected(bool connected)
{
    if (m_dropboxConnected == connected)
        return;
    m_dropboxConnected = connected;
    emit dropboxConnectedChanged();
    emit dropboxAvailabilityChanged();
}

void Integrations::setAiState(const QString &text)
{
    if (m_aiState == text)
        return;
    m_aiState = text;
    emit aiStateChanged();
}

void Integrations::setAiAvailable(bool available)
{
    if (m_aiAvailable == available)
        return;
    m_aiAvailable = available;
    emit aiAvailableChanged();
}

void Integrations::setAuthorizationCode(const QString &code)
{
    if (m_authorizationCode == code)
        return;
    m_authorizationCode = code;
    emit authorizationCodeChanged();
}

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

void Integrations::changeDropboxAppKey(const QString &oldKey)
{
    if (oldKey == m_dropboxAppKey)
        return;
    invalidateDropbox();
    restoreDropboxConnection();
}

void Integrations::invalidateDropbox()
{
    m_dropboxGeneration = QUuid::createUuid();
    m_dropboxAuthorization.reset();
    m_verifier.reset();
    setAuthorizationCode(QString());
    if (m_dropboxExchange) {
        m_dropboxExchange.reset();
        setBusy(false);
    }
    setDropboxConnected(false);
    setDropboxState(QStringLiteral("Not connected"));
}

void Integrations::restoreDropboxConnection()
{
    // No stored connection is read yet.
    setDropboxConnected(false);
    setDropboxState(QStringLiteral("Not connected"));
}

bool Integrations::dropboxConfigured() const
{
    return validDropboxAppKey(m_dropboxBuildKey) && m_dropboxAppKey == m_dropboxBuildKey;
}

bool Integrations::canShareDropbox() const { return dropboxConfigured() && m_dropboxConnected; }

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
    setAiAvailable(false);
    // No local model server is asked yet.
    setAiState(writingNeedsServer);
}

QCoro::Task<QString> Integrations::write(QString text, QString mode)
{
    if (m_writingGeneration)
        co_return co_await m_writingGeneration(std::move(text), std::move(mode));
    refreshAI();
    throw IntegrationError::setup(m_aiState);
}

QCoro::Task<QUrl> Integrations::share(Clip clip, CancellationToken token)
{
    token.throwIfCancelled();
    // Sharing is not wired to Dropbox yet: refused with the reason the editor shows.
    throw IntegrationError::setup(dropboxUnavailableReason());
    co_return QUrl();
}

} // namespace ondrel
