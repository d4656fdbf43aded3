#pragma once

#include "DropboxCredentials.h"
#include "DropboxDependencies.h"
#include "DropboxReplies.h"
#include "DropboxSession.h"
#include "net/HttpFetch.h"
#include "UpdateOperations.h"
#include "sync/CloudSyncService.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace ondrel {

class ClipStore;
class LocalModelBackend;

// The connections hub: one object, made by the runtime at start and kept for the run, holding
// the status line of every outside connection (Cloud sync, the writing tools' local model
// server, Dropbox, self-update) and the one `busy` flag that a sync pass, a Dropbox code
// exchange and an update download share. Settings → Connections and the clip editor bind its
// properties and call its commands. Everything here runs on the main thread.
class Integrations : public QObject, public CloudSyncLines {
    Q_OBJECT
    // Cloud sync.
    Q_PROPERTY(QString cloudState READ cloudState WRITE setCloudState NOTIFY cloudStateChanged)
    Q_PROPERTY(bool cloudChecking READ cloudChecking WRITE setCloudChecking NOTIFY cloudCheckingChanged)
    Q_PROPERTY(bool cloudAccountConfirmationRequired READ cloudAccountConfirmationRequired
                   WRITE setCloudAccountConfirmationRequired NOTIFY cloudAccountConfirmationRequiredChanged)
    // Dropbox and the writing tools.
    Q_PROPERTY(QString dropboxState READ dropboxState NOTIFY dropboxStateChanged)
    Q_PROPERTY(QString aiState READ aiState NOTIFY aiStateChanged)
    Q_PROPERTY(bool aiAvailable READ aiAvailable NOTIFY aiAvailableChanged)
    Q_PROPERTY(bool dropboxConnected READ dropboxConnected NOTIFY dropboxConnectedChanged)
    // Self-update.
    Q_PROPERTY(QString updateState READ updateState WRITE setUpdateState NOTIFY updateStateChanged)
    // Shared by a sync pass, a Dropbox code exchange and an update download.
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString dropboxAppKey READ dropboxAppKey WRITE setDropboxAppKey NOTIFY dropboxAppKeyChanged)
    Q_PROPERTY(QString authorizationCode READ authorizationCode WRITE setAuthorizationCode NOTIFY authorizationCodeChanged)
    // Derived from the members above; announced together whenever one of them changes.
    Q_PROPERTY(bool dropboxConfigured READ dropboxConfigured NOTIFY dropboxAvailabilityChanged)
    Q_PROPERTY(bool canShareDropbox READ canShareDropbox NOTIFY dropboxAvailabilityChanged)
    Q_PROPERTY(QString dropboxUnavailableReason READ dropboxUnavailableReason NOTIFY dropboxAvailabilityChanged)

public:
    // A replacement for the writing tools' model: (text, writing-action title) → generated text.
    // It ends with Cancelled once the token is cancelled.
    using WritingGeneration = std::function<QCoro::Task<QString>(QString text, QString mode, CancellationToken token)>;

    struct Options {
        // False for a hub that reads no stored connection and checks no local service (tests,
        // and tools that only need the state lines).
        bool loadLocalServices = true;
        // None: the local model server answers writing requests.
        WritingGeneration writingGeneration;
        // None: the real effects (the build's app key, the keyring, the network, the browser);
        // empty fields of a given record get the real effect too.
        std::optional<DropboxDependencies> dropbox;
        // The network manager of every request; none: the hub's own.
        QNetworkAccessManager *network = nullptr;
        // The local model server (a loopback address); empty: the build's.
        QUrl localModelServer;
        // Cloud sync's account layer, whether the build offers it, and its trigger periods.
        CloudSyncService::Options cloudSync;
    };

    // The keyring service and its items.
    static constexpr const char *keyringService = "local.ondrel.app";
    static const QStringList &dropboxKeyringItems();

    // The application's hub: the real effects, local services loaded.
    explicit Integrations(ClipStore &store, QObject *parent = nullptr);
    Integrations(ClipStore &store, Options options, QObject *parent = nullptr);
    ~Integrations() override;

    // Texts shown by the hub.
    static QString notConfiguredText();   // "Dropbox sharing isn’t configured for this build. …"
    static QString notConnectedReason();  // "Connect your Dropbox account in Settings → Connections"

    // True for an app key of 5 to 100 ASCII letters and digits, nothing else.
    static bool validDropboxAppKey(QStringView key);

    QString cloudState() const override { return m_cloudState; }
    void setCloudState(const QString &text) override;
    bool cloudChecking() const override { return m_cloudChecking; }
    void setCloudChecking(bool checking) override;
    bool cloudAccountConfirmationRequired() const override { return m_cloudAccountConfirmationRequired; }
    void setCloudAccountConfirmationRequired(bool required) override;

    // Cloud sync (its service holds the account, the consent, the pass and the triggers; the
    // hub holds its lines and forwards the commands).
    CloudSyncService &cloudSync() { return *m_cloudSync; }
    const CloudSyncService &cloudSync() const { return *m_cloudSync; }
    bool cloudConfigured() const { return m_cloudSync->configured(); }
    QCoro::Task<void> sync() { return m_cloudSync->sync(); }
    QCoro::Task<void> requestCloudSyncEnable() { return m_cloudSync->requestCloudSyncEnable(); }
    QCoro::Task<void> confirmCloudSyncAccountChange() { return m_cloudSync->confirmCloudSyncAccountChange(); }
    void disableCloudSync(const QString &reason, bool requiringConfirmation)
    {
        m_cloudSync->disableCloudSync(reason, requiringConfirmation);
    }
    void startAutomaticSync() { m_cloudSync->startAutomaticSync(); }

    QString dropboxState() const { return m_dropboxState; }
    QString aiState() const { return m_aiState; }
    bool aiAvailable() const { return m_aiAvailable; }
    bool dropboxConnected() const { return m_dropboxConnected; }
    QString updateState() const { return m_updateState; }
    void setUpdateState(const QString &text);
    bool busy() const override { return m_busy; }
    void setBusy(bool busy) override;

    // The verified update offer of the last check that found a newer version.
    const std::optional<UpdateManifest> &update() const { return m_update; }
    void setUpdate(std::optional<UpdateManifest> manifest);
    // The update operations (the application's update service); none: no signed feed.
    void setUpdateOperations(UpdateOperations *operations) { m_updateOperations = operations; }
    // Checks the signed feed once; the outcome goes to updateState (and update).
    QCoro::Task<void> checkForUpdates();
    // Downloads the offer, verifies it, and installs it ("Install and relaunch") or saves it.
    QCoro::Task<void> downloadUpdate(bool install);

    QString dropboxAppKey() const { return m_dropboxAppKey; }
    // A different key resets the local connection; see changeDropboxAppKey.
    void setDropboxAppKey(const QString &key);
    QString authorizationCode() const { return m_authorizationCode; }
    void setAuthorizationCode(const QString &code);

    // The build's app key (empty when the build has none).
    const QString &dropboxBuildKey() const { return m_dropboxBuildKey; }
    // The verifier of a sign-in waiting for its code.
    const std::optional<QString> &verifier() const { return m_verifier; }

    bool dropboxConfigured() const;
    bool canShareDropbox() const;
    QString dropboxUnavailableReason() const;

    // The stored token record, when it is valid and belongs to the app key in use. The hub
    // keeps what it last read from or wrote to the keyring; it reads the keyring at start (off
    // the start-up path: "Not connected" until the keyring answers) and after a key change.
    std::optional<DropboxCredentials> credentials() const;
    // True once the keyring answered the last read (tests and the settings wait for it).
    bool storedConnectionRead() const { return m_storedRead; }

    // Connect…: forgets any earlier connection (revoking its token in the background), opens
    // Dropbox's sign-in page in the browser and waits for the pasted code.
    void startDropbox();
    // Exchanges the pasted code for tokens and keeps them in the keyring; reports through
    // dropboxState.
    QCoro::Task<void> finishDropbox();
    // Forgets the connection at once and revokes its token in the background.
    void disconnectDropbox();

    // Reads the writing tools' availability again (aiState, aiAvailable). The lines keep their
    // values until the answer arrives; a newer refresh replaces one still waiting.
    void refreshAI();
    // The same, awaited: true when the model is available by the end of it.
    QCoro::Task<bool> checkAI();
    // Rewrites a text for a writing action. Throws Cancelled once the token is cancelled,
    // WritingSafetyFailure inputTooLong for a text over 15,000 characters, and IntegrationError
    // (setup) with the sentence to show for everything else; that sentence becomes aiState.
    QCoro::Task<QString> write(QString text, QString mode, CancellationToken token = CancellationToken::none());
    // Shares the clip as a Dropbox link; throws IntegrationError (or Cancelled) with the
    // sentence to show. Callers open the link only when isOpenableDropboxLink() accepts it.
    QCoro::Task<QUrl> share(Clip clip, CancellationToken token = CancellationToken::none());

    // A link callers may hand to the browser: https on Dropbox's web domain or one of its
    // subdomains, without user information or another port. Anything else is shown as text.
    static bool isOpenableDropboxLink(const QUrl &url);

    const ClipStore &store() const { return m_store; }

signals:
    void cloudStateChanged();
    void cloudCheckingChanged();
    void cloudAccountConfirmationRequiredChanged();
    void dropboxStateChanged();
    void aiStateChanged();
    void aiAvailableChanged();
    void dropboxConnectedChanged();
    void updateStateChanged();
    void updateChanged();
    void busyChanged();
    void dropboxAppKeyChanged();
    void authorizationCodeChanged();
    void dropboxAvailabilityChanged();
    // The keyring answered the read of the stored connection.
    void storedConnectionReadChanged();

private:
    void setDropboxState(const QString &text);
    void setDropboxConnected(bool connected);
    void setAiState(const QString &text);
    void setAiAvailable(bool available);
    // After the app key was assigned, with the key it replaced.
    void changeDropboxAppKey(const QString &oldKey);
    // Forgets the local connection state (the stored credentials stay) and starts a new
    // generation, so that every Dropbox task of the old one stops at its next check.
    void invalidateDropbox();
    void restoreDropboxConnection();
    // Reads the stored record of the current key from the keyring, then restores.
    void readStoredConnection();
    static QCoro::Task<void> readStored(QPointer<Integrations> self, DropboxSession session,
                                        std::shared_ptr<platform::SecretStore> keyring);
    // Deletes the four keyring items and forgets the record the hub held.
    void clearDropboxTokens();
    // Sends the revocation of a token, its answer ignored.
    void revokeInBackground(const QString &accessToken);

    DropboxSession currentSession() const { return {m_dropboxGeneration, m_dropboxAppKey}; }
    // Throws Cancelled when the token is cancelled or the session stale, IntegrationError when
    // Dropbox is not configured or (with `connected`) not connected.
    void checkDropbox(const DropboxSession &session, bool connected, const CancellationToken &token) const;
    QCoro::Task<HttpReply> dropboxResponse(HttpRequest request, DropboxSession session, CancellationToken token);
    QCoro::Task<JsonObjectReply> tokenRequest(QList<QPair<QString, QString>> form, DropboxSession session,
                                              CancellationToken token);
    QCoro::Task<void> saveTokens(JsonObjectReply answer, DropboxSession session, CancellationToken token);
    QCoro::Task<QString> accessToken(bool forceRefresh, DropboxSession session, CancellationToken token);
    using RequestBuilder = std::function<HttpRequest(const QString &accessToken)>;
    QCoro::Task<QByteArray> dropboxCall(DropboxSession session, RequestBuilder build, CancellationToken token);
    QCoro::Task<QUrl> sharedLink(QString path, DropboxSession session, CancellationToken token);
    QCoro::Task<QUrl> existingDirectLink(QString path, DropboxSession session, CancellationToken token);
    QCoro::Task<QUrl> shareClip(Clip clip, DropboxSession session, CancellationToken token);

    ClipStore &m_store;
    DropboxDependencies m_dropbox;
    WritingGeneration m_writingGeneration;
    QString m_cloudState;
    bool m_cloudChecking = false;
    bool m_cloudAccountConfirmationRequired = false;
    QString m_dropboxState;
    QString m_aiState;
    bool m_aiAvailable = false;
    bool m_dropboxConnected = false;
    QString m_updateState;
    std::optional<UpdateManifest> m_update;
    UpdateOperations *m_updateOperations = nullptr;
    bool m_busy = false;
    QString m_dropboxAppKey;
    QString m_authorizationCode;
    std::optional<QString> m_verifier;
    QUuid m_dropboxGeneration;
    std::optional<DropboxSession> m_dropboxAuthorization;
    std::optional<QUuid> m_dropboxExchange;
    QString m_dropboxBuildKey;
    QNetworkAccessManager *m_network = nullptr;
    // What the hub last read from or wrote to the keyring: the token record (when its text
    // decoded) and the plain "dropbox-access" item.
    std::optional<DropboxCredentials> m_stored;
    std::optional<QString> m_storedAccess;
    bool m_storedRead = false;
    // Cancelled by every reset: requests and waits of the old generation end at once.
    CancellationToken m_generationToken;
    LocalModelBackend *m_localModel = nullptr;
    // The availability check waiting for its answer, and its number (the newest wins).
    CancellationToken m_aiCheckToken;
    quint64 m_aiChecks = 0;
    CloudSyncService *m_cloudSync = nullptr;
};

} // namespace ondrel
