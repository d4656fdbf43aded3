/*
 * Runs library sync with a cloud account, one pass at a time, and keeps the consent that permits
 * it. Enabling or confirming looks up the account, saves the consent in applyCloudConsent() and
 * then calls sync(); after startAutomaticSync(), a timer and debounced library changes start
 * passes too. The coroutines may resume after the service is gone or its state has moved on, so
 * they hold a QPointer and mostly compare a generation token after waiting. The digest of the last
 * complete pass tells libraryChanged() whether a new one is needed.
 */
#include "CloudSyncService.h"

#include "BuildInfo.h"
#include "SecretStore.h"
#include "SyncIdentity.h"
#include "model/LibraryCoding.h"
#include "net/IntegrationError.h"
#include "store/ClipStore.h"
#include "sync/CloudAccountPolicy.h"
#include "sync/CloudDownload.h"
#include "sync/CloudMetadata.h"
#include "sync/CloudSyncReport.h"
#include "sync/CloudUpload.h"
#include "util/FreeOnWorker.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace ondrel {

namespace {

// Runs `f` when the scope ends, also when a coroutine ends early.
template <typename F>
struct AtEnd {
    // Called from a destructor, which is noexcept by default, so an exception leaving it would end
    // the program.
    F f;
    ~AtEnd() { f(); }
};
// Lets `AtEnd done{...}` work out the lambda's type; C++17 does not deduce it for an aggregate
// without this guide.
template <typename F>
AtEnd(F) -> AtEnd<F>;

// Sorts a stored exception by rethrowing it, so it must not be null. True makes sync() switch sync
// off and ask for confirmation again; false only pauses it until a later pass.
bool accountUnavailable(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudAccountUnavailable &) {
        return true;
    } catch (const CloudError &e) {
        return e.code() == CloudCode::notAuthenticated || e.code() == CloudCode::accountTemporarilyUnavailable;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudSyncService::CloudSyncService(ClipStore &store, CloudSyncLines &lines, Options options, QObject *parent)
    : QObject(parent), m_store(store), m_lines(lines), m_accounts(std::move(options.accounts)),
      m_offered(options.offered.value_or(buildinfo::cloudSyncOffered)), m_options(options)
{
    if (!m_accounts)
        m_accounts = std::make_shared<ServerSyncAccount>(
            std::shared_ptr<platform::SecretStore>(platform::SecretStore::forSession(QStringLiteral("local.ondrel.app"))),
            downloadsFolder(store.directory()));
    // m_accounts is the one hold this service keeps on the account layer; m_options stays for the
    // timer settings.
    m_options.accounts.reset();
}

CloudSyncService::~CloudSyncService() = default;

QString CloudSyncService::downloadsFolder(const QString &libraryDirectory)
{
    return QDir(libraryDirectory).filePath(QStringLiteral(".sync-downloads"));
}

bool CloudSyncService::enabled() const { return m_store.snapshot().preferences.iCloudEnabled; }

namespace {

// The same library without reading it: each part still shares its data with the other's (the
// store copies a part before it changes it). Settings are not part of the digest.
bool sameData(const LibrarySnapshot &a, const LibrarySnapshot &b)
{
    // Both absent counts as the same, and so do two lists that share data. One absent and one
    // empty count as different.
    const bool collectionTombstones = a.collectionTombstones.has_value() == b.collectionTombstones.has_value()
                                      && (!a.collectionTombstones
                                          || a.collectionTombstones->isSharedWith(*b.collectionTombstones));
    // Sharing proves equality, but its absence does not prove a difference: equal lists in
    // separate storage give false. The callers then merely compute a digest they could have
    // reused.
    return a.version == b.version && a.clips.refs().isSharedWith(b.clips.refs())
           && a.collections.isSharedWith(b.collections) && a.rules.isSharedWith(b.rules)
           && a.tombstones.isSharedWith(b.tombstones) && collectionTombstones;
}

} // namespace

QCoro::Task<QString> CloudSyncService::digest() const { return digest(m_store.snapshot()); }

// Takes the snapshot by value so the worker owns what it reads while the main thread goes on
// changing the store.
QCoro::Task<QString> CloudSyncService::digest(LibrarySnapshot library)
{
    QFuture<QString> hashing = QtConcurrent::run([library = std::move(library)]() mutable {
        // Resetting the settings keeps them out of the hash: changing a preference alone gives the
        // same digest and so no reason to sync.
        library.preferences = Preferences();
        QByteArray encoded;
        try {
            encoded = coding::encodeLibrary(library);
        } catch (...) {
        }
        // A library that cannot be encoded gives a null string instead of an exception.
        if (encoded.isEmpty())
            return QString();
        return syncidentity::hexDigest(QCryptographicHash::hash(encoded, QCryptographicHash::Sha256));
    });
    co_return co_await hashing;
}

// Switches sync off and makes every earlier token stale. Running coroutines are not interrupted;
// they stop when they next check their token or authorization. Passing false for
// requiringConfirmation leaves an already stored confirmation flag as it is.
void CloudSyncService::disableCloudSync(const QString &reason, bool requiringConfirmation)
{
    bumpGeneration();
    m_currentIdentity.reset();
    m_lastSyncDigest.clear();
    m_lines.setCloudChecking(false);
    m_pending.reset();
    m_lines.setCloudAccountConfirmationRequired(false);
    const Preferences &now = m_store.snapshot().preferences;
    // Compared before the edit, to avoid a needless write. With sync already off and the flag
    // already set, another call asking for confirmation only changes the status text.
    const bool changes = now.iCloudEnabled || (requiringConfirmation && !now.cloudAccountNeedsConfirmation);
    setState(reason);
    if (!changes)
        return;
    EditResult result = m_store.updatePreferences([requiringConfirmation](Preferences &p) {
        p.iCloudEnabled = false;
        if (requiringConfirmation)
            p.cloudAccountNeedsConfirmation = true;
    });
    // Started, not awaited: a failed write says so unless newer work has spoken since.
    reportUnsaved(std::move(result), generation());
}

// Waits for the write and speaks up only if it failed. The token is the generation after the
// switch-off, so a later action that bumps it keeps its own status text.
QCoro::Task<void> CloudSyncService::reportUnsaved(EditResult result, quint64 token)
{
    const QPointer<CloudSyncService> self(this);
    QCoro::Task<EditOutcome> settling = m_store.outcome(std::move(result));
    const EditOutcome outcome = co_await settling;
    if (!self || generation() != token)
        co_return;
    if (outcome.status != EditOutcome::Status::done && outcome.status != EditOutcome::Status::unchanged)
        setState(kSettingsNotSaved);
}

QCoro::Task<QString> CloudSyncService::lookupIdentity(quint64 token)
{
    const QPointer<CloudSyncService> self(this);
    // This local hold keeps the account layer alive during the lookup even if the service is
    // destroyed meanwhile.
    std::shared_ptr<SyncAccountLayer> accounts = m_accounts;
    QCoro::Task<SyncAccountAddress> looking = accounts->lookup();
    const SyncAccountAddress account = co_await looking;
    // Ends a stale lookup by exception. The callers check the generation again afterwards and
    // leave without showing it as a failure.
    if (!self || generation() != token)
        throw Cancelled();
    const std::optional<QString> identity = syncidentity::identity(account.address, account.user);
    if (!identity)
        throw IntegrationError::invalidResponse();
    co_return *identity;
}

// Saves the consent for one account and returns true only if it was stored and nothing else has
// bumped the generation meanwhile. An account other than the stored one is parked in m_pending
// until the user confirms it.
QCoro::Task<bool> CloudSyncService::applyCloudConsent(QString identity, quint64 token, bool confirmedChange)
{
    const QPointer<CloudSyncService> self(this);
    if (generation() != token || !CloudAccountPolicy::validIdentity(identity) || m_store.needsRecovery())
        co_return false;
    // A full copy, because it is also what the preferences return to if the write fails.
    const Preferences kept = m_store.snapshot().preferences;
    // First use, with no stored identity and no flag, does not differ and needs no question. If A
    // is stored and B signs in, the first call parks (token, B) and returns false; the confirmed
    // call passes only with that same token and B.
    const bool differs = kept.cloudAccountNeedsConfirmation
                         || (kept.cloudAccountIdentity && *kept.cloudAccountIdentity != identity);
    if (differs && !(confirmedChange && m_pending && m_pending->first == token && m_pending->second == identity)) {
        m_pending = std::make_pair(token, identity);
        m_lines.setCloudAccountConfirmationRequired(true);
        setState(kConfirm);
        co_return false;
    }
    EditResult result = m_store.updatePreferences([&identity](Preferences &p) {
        p.cloudAccountIdentity = identity;
        p.cloudAccountNeedsConfirmation = false;
        p.iCloudEnabled = true;
    });
    QCoro::Task<EditOutcome> settling = m_store.outcome(std::move(result));
    const EditOutcome outcome = co_await settling;
    if (!self)
        co_return false;
    const bool saved = outcome.status == EditOutcome::Status::done || outcome.status == EditOutcome::Status::unchanged;
    if (!saved) {
        // Restores the earlier preferences but with sync off, so a consent that could not be saved
        // does not stay in force for this session.
        m_store.updatePreferencesUnwritten([&kept](Preferences &p) {
            p = kept;
            p.iCloudEnabled = false;
        });
        bumpGeneration();
        m_currentIdentity.reset();
        m_pending.reset();
        m_lines.setCloudAccountConfirmationRequired(false);
        m_lines.setCloudChecking(false);
        setState(kConsentNotSaved);
        co_return false;
    }
    if (generation() != token) {
        // Something switched sync off or changed the account while the consent was written.
        disableCloudSync(kChangedWhileSaving, true);
        co_return false;
    }
    // Set only after the save succeeded, since cloudAuthorized() takes it as proof that this
    // account was checked.
    m_currentIdentity = identity;
    m_pending.reset();
    m_lines.setCloudAccountConfirmationRequired(false);
    // A digest from before this consent may belong to another account and must not hold back a
    // pass for this one.
    m_lastSyncDigest.clear();
    setState(kEnabled);
    co_return true;
}

// Asked again throughout a pass, so switching sync off stops it midway. The stored identity, the
// current one and the one the pass began with must all agree; the presence checks come first
// because the later terms dereference the optionals.
bool CloudSyncService::cloudAuthorized(quint64 token, const QString &identity) const
{
    const Preferences &p = m_store.snapshot().preferences;
    return !m_store.needsRecovery() && !p.cloudAccountNeedsConfirmation && p.iCloudEnabled && generation() == token
           && p.cloudAccountIdentity && CloudAccountPolicy::validIdentity(*p.cloudAccountIdentity) && m_currentIdentity
           && *m_currentIdentity == *p.cloudAccountIdentity && *m_currentIdentity == identity;
}

// One full pass: check the account, read the server's metadata, download, upload, then record the
// digest. Returns at once when sync is off or another pass is running.
QCoro::Task<void> CloudSyncService::sync()
{
    const QPointer<CloudSyncService> self(this);
    const Preferences &p = m_store.snapshot().preferences;
    if (!p.iCloudEnabled || m_lines.busy())
        co_return;
    if (m_store.needsRecovery()) {
        setState(kRecoverFirst);
        co_return;
    }
    if (!p.cloudAccountIdentity || p.cloudAccountNeedsConfirmation) {
        disableCloudSync(kConfirmAgain, true);
        co_return;
    }
    // Copied out because p refers into the store's snapshot, which may be replaced while the pass
    // waits.
    const QString expected = *p.cloudAccountIdentity;
    if (!m_offered) {
        setState(kNotConfigured);
        co_return;
    }

    const quint64 token = generation();
    m_lines.setBusy(true);
    setState(kSyncing);
    CloudSyncLines *lines = &m_lines;
    // Covers every exit from here on, early returns included. A missed reset would leave the busy
    // flag set and block later passes, and passEnded is what releases changes noted during this
    // one.
    AtEnd done{[self, lines] {
        if (self) {
            lines->setBusy(false);
            emit self->passEnded();
        }
    }};

    std::exception_ptr failure;
    std::shared_ptr<CloudDatabase> database;
    try {
        QCoro::Task<QString> looking = lookupIdentity(token);
        const QString identity = co_await looking;
        if (!self || generation() != token || !enabled())
            co_return;
        // Compared before any library data moves, so nothing is exchanged with an account the user
        // has not agreed to.
        if (identity != expected) {
            disableCloudSync(kAccountChanged, true);
            co_return;
        }
        // Has to come before cloudAuthorized(), which compares this field with the stored
        // identity.
        m_currentIdentity = identity;
        if (!cloudAuthorized(token, identity))
            co_return;
        database = m_accounts->database();
        if (!database)
            throw CloudAccountUnavailable(CloudAccountUnavailable::Status::couldNotDetermine);
        // Handed to each phase to ask as it goes; it captures by value and tests the pointer
        // first, so it can still be called after the service is gone.
        const CloudAuthorization authorized = [self, token, identity] {
            return self && self->cloudAuthorized(token, identity);
        };
        if (m_store.needsRecovery())
            throw CloudSyncIssue(kRecoverBeforeSyncing);
        if (!authorized())
            throw CloudSyncStopped();
        CloudSyncReport report;
        // The digest of the library as it is now (the one the change check just made, or one
        // made on a worker while the server is read): when neither the download nor the user
        // changed the library, it is the pass's own.
        LibrarySnapshot atStart = m_store.snapshot();
        std::optional<QString> knownDigest;
        // The exchange makes the checked library usable once. If libraryChanged() hashed L to D
        // and the store still shares L's data, D is reused; after an edit in between it is
        // dropped.
        if (auto checked = std::exchange(m_checked, std::nullopt)) {
            if (sameData(checked->library, atStart))
                knownDigest = checked->digest;
            freeOnWorker(std::move(checked->library));
        }
        // Awaited only at the end, and only if the library stayed unchanged; otherwise its result
        // is ignored.
        std::optional<QCoro::Task<QString>> earlyDigest;
        if (!knownDigest)
            earlyDigest.emplace(digest(atStart));
        // Each phase's task is gone before the next starts; the phases and this frame hand
        // their holds on the map to workers, so that the main thread never frees it.
        CloudSync::RemoteMap remote;
        {
            QCoro::Task<CloudSync::RemoteMap> reading = CloudSync::fetchMetadata(*database, report, authorized);
            remote = co_await reading;
        }
        {
            // The pass works on its own copy: this object may go while the download runs.
            if (m_refusedFor != identity) {
                // Refused records belong to one account, so another identity starts with an empty
                // set.
                m_refusedFor = identity;
                m_refused.clear();
            }
            CloudSync::RefusedRecords refused = m_refused;
            std::exception_ptr stopped;
            try {
                QCoro::Task<void> downloading =
                    CloudSync::download(remote, m_store, *database, report, authorized, &refused);
                co_await downloading;
            } catch (...) {
                // The exception is held back so that refusals gathered before the failure are
                // still stored in m_refused; it is rethrown after that.
                stopped = std::current_exception();
            }
            if (!self)
                co_return;
            m_refused = std::move(refused);
            if (stopped)
                std::rethrow_exception(stopped);
        }
        // What the upload sends at most: a change made after this moment differs from the
        // pass's digest, so the change that follows it starts another pass.
        LibrarySnapshot sent = m_store.snapshot();
        // False when the download or the user altered the library since the pass began, in which
        // case the early digest no longer describes what is sent.
        const bool unchanged = sameData(atStart, sent);
        freeOnWorker(std::move(atStart));
        {
            QCoro::Task<void> uploading = CloudSync::upload(remote, m_store, *database, report, authorized);
            co_await uploading;
        }
        // Tens of thousands of records take milliseconds to free: a worker does it.
        freeOnWorker(std::move(remote));
        QCoro::Task<void> discarding = database->discardReceivedFiles();
        co_await discarding;
        if (!self || !cloudAuthorized(token, identity))
            co_return;
        // An incomplete pass must not leave a digest behind, or the next check could take the
        // library for synced.
        if (!report.issues.isEmpty() || report.deferred) {
            m_lastSyncDigest.clear();
            setState(report.summary());
            co_return;
        }
        QString now;
        if (unchanged) {
            freeOnWorker(std::move(sent));
            // earlyDigest was started exactly when knownDigest was empty, so one of the two is
            // there.
            if (knownDigest)
                now = *knownDigest;
            else
                now = co_await *earlyDigest;
        } else {
            // Hashes the snapshot taken before the upload. An edit made during the upload is
            // missing from it, so the next check sees a different digest and starts a pass.
            QCoro::Task<QString> hashing = digest(std::move(sent));
            now = co_await hashing;
        }
        if (!self || !cloudAuthorized(token, identity))
            co_return;
        m_lastSyncDigest = now;
        setState(CloudSyncText::syncedNow);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A pass that was overtaken or switched off reports nothing, so its error cannot overwrite the
    // newer status.
    if (!self || generation() != token || !enabled())
        co_return;
    m_lastSyncDigest.clear();
    if (accountUnavailable(failure))
        disableCloudSync(kUnavailable, true);
    else
        setState(QStringLiteral("Sync paused · ") + CloudSync::describe(failure));
}

// Starts from a clean off state, looks up the account and asks for consent without a confirmed
// change. If the account differs from the stored one, it ends with the question showing and sync
// still off.
QCoro::Task<void> CloudSyncService::requestCloudSyncEnable()
{
    const QPointer<CloudSyncService> self(this);
    if (m_store.needsRecovery()) {
        setState(kRecoverBeforeEnabling);
        co_return;
    }
    if (!m_offered) {
        setState(kNotConfigured);
        co_return;
    }
    disableCloudSync(kChecking, false);
    m_lines.setCloudChecking(true);
    // Read after disableCloudSync(), which bumps the generation; a token taken earlier would be
    // stale at the first check.
    const quint64 token = generation();
    CloudSyncLines *lines = &m_lines;
    // Clears the flag only for its own generation, because a newer request may have set it again
    // for itself.
    AtEnd done{[self, lines, token] {
        if (self && self->generation() == token)
            lines->setCloudChecking(false);
    }};
    QString identity;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> looking = lookupIdentity(token);
        identity = co_await looking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation() != token)
        co_return;
    // Sync was already switched off above, so only the text has to change.
    if (failure) {
        setState(QStringLiteral("Sync is off · ") + CloudSync::describe(failure));
        co_return;
    }
    QCoro::Task<bool> consenting = applyCloudConsent(identity, token, false);
    const bool applied = co_await consenting;
    if (self && applied) {
        QCoro::Task<void> pass = sync();
        co_await pass;
    }
}

// Answers the question parked by applyCloudConsent(). The account is looked up again, since it may
// have changed while the question was showing.
QCoro::Task<void> CloudSyncService::confirmCloudSyncAccountChange()
{
    const QPointer<CloudSyncService> self(this);
    // A question belongs to the generation that asked it: one asked at 7 is void at 8, and sync
    // then stays off.
    if (!m_pending || m_pending->first != generation() || !m_offered) {
        disableCloudSync(kOffUnchanged, false);
        co_return;
    }
    // Copied, because m_pending can be reset while the lookup waits.
    const auto [token, pendingIdentity] = *m_pending;
    m_lines.setCloudAccountConfirmationRequired(false);
    m_lines.setCloudChecking(true);
    CloudSyncLines *lines = &m_lines;
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding by
    // name.
    AtEnd done{[self, lines, token = token] {
        if (self && self->generation() == token)
            lines->setCloudChecking(false);
    }};
    QString identity;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> looking = lookupIdentity(token);
        identity = co_await looking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation() != token)
        co_return;
    if (failure) {
        disableCloudSync(QStringLiteral("Sync is off · ") + CloudSync::describe(failure), true);
        co_return;
    }
    // The user agreed to one particular account; a third one has to be asked about anew.
    if (identity != pendingIdentity) {
        disableCloudSync(kAccountChangedAgain, true);
        co_return;
    }
    QCoro::Task<bool> consenting = applyCloudConsent(identity, token, true);
    const bool applied = co_await consenting;
    if (self && applied) {
        QCoro::Task<void> pass = sync();
        co_await pass;
    }
}

// Sets up the account watch, the debounce and the timer, then runs a first pass if sync is on.
// Later calls do nothing once m_timer exists.
void CloudSyncService::startAutomaticSync()
{
    if (m_timer)
        return;
    if (m_offered && !m_observing) {
        m_observing = true;
        connect(m_accounts.get(), &SyncAccountLayer::accountChanged, this, [this] {
            bumpGeneration();
            disableCloudSync(kAccountSettingsChanged, true);
        });
    }
    const Preferences &p = m_store.snapshot().preferences;
    // Consent without a recorded account cannot be matched to anyone, so it is withdrawn and asked
    // for again.
    if (p.iCloudEnabled && !p.cloudAccountIdentity)
        disableCloudSync(kConfirmAgain, true);
    else if (p.cloudAccountNeedsConfirmation)
        setState(kConfirmAtStart);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(m_options.debounce);
    connect(m_debounce, &QTimer::timeout, this, [this] { libraryChanged(); });
    // Changes that met a running pass were only flagged; when it ends, they start one fresh quiet
    // period together. Clearing the flag here keeps the next pass from doing so again.
    connect(this, &CloudSyncService::passEnded, m_debounce, [this] {
        if (std::exchange(m_changedDuringPass, false))
            m_debounce->start();
    });
    // Every later library restarts the quiet period; the current one is not a change.
    connect(&m_store, &ClipStore::snapshotChanged, m_debounce, [debounce = m_debounce] { debounce->start(); });

    // Independent of library changes, so that changes made on the server arrive even when nothing
    // is edited here.
    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.interval);
    connect(m_timer, &QTimer::timeout, this, [this] { timerFired(); });
    m_timer->start();

    if (m_store.snapshot().preferences.iCloudEnabled)
        sync();
}

// Runs after the quiet period and starts a pass only if the digest differs from that of the last
// complete one. Changes to settings alone normally end at that comparison.
QCoro::Task<void> CloudSyncService::libraryChanged()
{
    const QPointer<CloudSyncService> self(this);
    if (!enabled())
        co_return;
    if (m_lines.busy()) {
        // This pass may have sent the library before the change: it goes with a pass of its own.
        m_changedDuringPass = true;
        co_return;
    }
    // Holding this snapshot keeps its data shared with the store's, which is how sync() recognises
    // the library as unchanged.
    LibrarySnapshot checked = m_store.snapshot();
    QCoro::Task<QString> hashing = digest(checked);
    const QString now = co_await hashing;
    if (!self || !enabled() || now == m_lastSyncDigest) {
        freeOnWorker(std::move(checked));
        co_return;
    }
    // The pass this starts takes the digest as its own while the library stays this one.
    m_checked = CheckedLibrary{std::move(checked), now};
    QCoro::Task<void> pass = sync();
    co_await pass;
    // A pass that stopped before it took the checked library leaves it here.
    if (self && self->m_checked)
        freeOnWorker(std::move(std::exchange(self->m_checked, std::nullopt)->library));
}

// Skips the digest comparison on purpose: an unchanged local library says nothing about what is
// new on the server.
QCoro::Task<void> CloudSyncService::timerFired()
{
    if (!enabled())
        co_return;
    QCoro::Task<void> pass = sync();
    co_await pass;
}

} // namespace ondrel
