#pragma once

#include "SyncAccount.h"
#include "model/Models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace ondrel {

class ClipStore;
struct EditResult;

// The published lines of cloud sync, held by the connections hub: the status line, the two
// flags Settings → Connections follows, and the `busy` flag a sync pass shares with the hub's
// other long operations.
class CloudSyncLines {
public:
    virtual ~CloudSyncLines() = default;
    virtual QString cloudState() const = 0;
    virtual void setCloudState(const QString &text) = 0;
    virtual bool cloudChecking() const = 0;
    virtual void setCloudChecking(bool checking) = 0;
    virtual bool cloudAccountConfirmationRequired() const = 0;
    virtual void setCloudAccountConfirmationRequired(bool required) = 0;
    virtual bool busy() const = 0;
    virtual void setBusy(bool busy) = 0;
};

// Cloud sync of the library with the user's own sync server: the consent that binds the
// library to one confirmed account, the generation that makes cloud work in flight stale, the
// sync pass (metadata, download, upload), its triggers (a change of the library after a quiet
// 4 s, every 60 s, once at start) and the commands of Settings → Connections. Everything runs
// on the main thread; hashing the library runs on a worker.
class CloudSyncService final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // None: the account on the sync server that "Sync account…" stores.
        std::shared_ptr<SyncAccountLayer> accounts;
        // Whether this build offers cloud sync (none: the build's setting).
        std::optional<bool> offered;
        // The quiet period after a library change and the period of the timer.
        std::chrono::milliseconds debounce{4000};
        std::chrono::milliseconds interval{60'000};
    };

    // The texts of cloud sync.
    static inline const QString kOff = QStringLiteral("Cloud sync is off");
    static inline const QString kOffUnchanged = QStringLiteral("Cloud sync is off · local history is unchanged");
    static inline const QString kEnabled = QStringLiteral("Cloud sync is enabled");
    static inline const QString kSyncing = QStringLiteral("Syncing…");
    static inline const QString kChecking = QStringLiteral("Checking your sync server…");
    static inline const QString kNotConfigured = QStringLiteral("Cloud sync isn’t configured for this build");
    static inline const QString kConfirm = QStringLiteral("Confirm this sync account before merging your history");
    static inline const QString kConfirmAgain = QStringLiteral("Enable sync again to confirm your sync account");
    static inline const QString kConfirmAtStart = QStringLiteral("Enable sync to confirm the current sync account");
    static inline const QString kAccountChanged =
        QStringLiteral("Your sync account changed · enable sync again to confirm it");
    static inline const QString kAccountChangedAgain =
        QStringLiteral("Your sync account changed again · enable sync to confirm it");
    static inline const QString kAccountSettingsChanged =
        QStringLiteral("Sync account changed · enable sync again to confirm your account");
    static inline const QString kChangedWhileSaving = QStringLiteral("Sync account changed · confirm your account again");
    static inline const QString kUnavailable =
        QStringLiteral("Your sync server is unavailable · enable sync again when it returns");
    static inline const QString kRecoverFirst = QStringLiteral("Sync paused · recover your library in Settings first");
    static inline const QString kRecoverBeforeEnabling = QStringLiteral("Recover your library before enabling sync");
    static inline const QString kRecoverBeforeSyncing = QStringLiteral("Recover your library in Settings before syncing.");
    static inline const QString kSettingsNotSaved =
        QStringLiteral("Sync is paused · account settings couldn’t be saved on this computer");
    static inline const QString kConsentNotSaved =
        QStringLiteral("Sync is off · account consent couldn’t be saved on this computer");

    CloudSyncService(ClipStore &store, CloudSyncLines &lines, Options options, QObject *parent = nullptr);
    ~CloudSyncService() override;

    // The build offers cloud sync.
    bool configured() const { return m_offered; }
    SyncAccountLayer &accounts() { return *m_accounts; }

    // The generation: every switch-off, account change and failed consent moves it on; work
    // that started under an older value is stale.
    quint64 generation() const { return m_generation.load(); }
    void bumpGeneration() { m_generation.fetch_add(1); }

    // The identity the latest lookup of this run confirmed; an account waiting for
    // confirmation (token, identity); the digest of the library after the last clean pass.
    const std::optional<QString> &currentIdentity() const { return m_currentIdentity; }
    const std::optional<std::pair<quint64, QString>> &pendingAccount() const { return m_pending; }
    const QString &lastSyncDigest() const { return m_lastSyncDigest; }

    // The digest of a library (the store's as it is now when none is given) with its
    // preferences left out (settings never count as a change); empty when it cannot be
    // encoded. Computed on a worker.
    QCoro::Task<QString> digest() const;
    static QCoro::Task<QString> digest(LibrarySnapshot library);

    // Switches sync off with `reason` as the status line; with `requiringConfirmation` the next
    // switch-on asks to confirm the account. Saves only when the stored preferences change.
    void disableCloudSync(const QString &reason, bool requiringConfirmation);
    // The identity of the account the sync server confirms. Throws the lookup's errors,
    // Cancelled once the generation moved past `token`, IntegrationError::invalidResponse for
    // an address or user that makes no identity.
    QCoro::Task<QString> lookupIdentity(quint64 token);
    // Binds the library to `identity` and switches sync on; asks for confirmation first when
    // the library is bound to another account or waits for a confirmation.
    QCoro::Task<bool> applyCloudConsent(QString identity, quint64 token, bool confirmedChange);
    // Whether work of `token` for `identity` may go on.
    bool cloudAuthorized(quint64 token, const QString &identity) const;

    // One sync pass.
    QCoro::Task<void> sync();
    // The switch was turned on.
    QCoro::Task<void> requestCloudSyncEnable();
    // The user confirmed the account the switch-on found.
    QCoro::Task<void> confirmCloudSyncAccountChange();
    // The triggers; once a run, later calls do nothing.
    void startAutomaticSync();
    bool automaticSyncStarted() const { return m_timer != nullptr; }

    // The folder the sync database receives files into, below the library's folder.
    static QString downloadsFolder(const QString &libraryDirectory);

signals:
    // A pass ended (whatever its outcome), for those who wait for one.
    void passEnded();

private:
    bool enabled() const;
    void setState(const QString &text) { m_lines.setCloudState(text); }
    QCoro::Task<void> libraryChanged();
    QCoro::Task<void> timerFired();
    QCoro::Task<void> reportUnsaved(EditResult result, quint64 token);

    ClipStore &m_store;
    CloudSyncLines &m_lines;
    std::shared_ptr<SyncAccountLayer> m_accounts;
    bool m_offered = true;
    Options m_options;
    std::atomic<quint64> m_generation{0};
    std::optional<QString> m_currentIdentity;
    std::optional<std::pair<quint64, QString>> m_pending;
    QString m_lastSyncDigest;
    QTimer *m_debounce = nullptr;
    QTimer *m_timer = nullptr;
    bool m_observing = false;
    // The library changed while a pass ran: its quiet period starts again when the pass ends.
    bool m_changedDuringPass = false;
    // The library a change check found changed, and its digest, handed to the pass it starts.
    struct CheckedLibrary {
        LibrarySnapshot library;
        QString digest;
    };
    std::optional<CheckedLibrary> m_checked;
    // Clips the server holds in a version this computer refused (record name → its change
    // tag), for the account they came from: not fetched again until the record changes.
    QString m_refusedFor;
    QHash<QString, QString> m_refused;
};

} // namespace ondrel
