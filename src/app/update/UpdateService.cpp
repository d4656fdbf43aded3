/*
 * Checks the update feed, downloads and verifies an offered archive, and either saves it or
 * installs it through a swap script. check leaves a newer manifest in the hub and download takes
 * the offer from there, so a download without an offer does nothing. Installing runs from download
 * into install, which stages the bundle, launches the script and asks the app to quit; a later
 * start confirms the result through acknowledgeHealthyUpdate. The coroutines hold QPointers to the
 * hub and the service because either may be destroyed while they wait. Progress and errors reach
 * the user as the hub's state text.
 */
#include "UpdateService.h"

#include "BuildInfo.h"
#include "UpdateFeed.h"
#include "UpdatePreparation.h"
#include "net/HttpFetch.h"
#include "net/IntegrationError.h"
#include "connections/Integrations.h"
#include "io/AtomicFile.h"
#include "store/ClipStore.h"
#include "ui/DesktopFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace ondrel {

using namespace update;

namespace {

constexpr int kFeedTimeoutMs = 60'000;
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr qint64 kMaxArchiveBytes = qint64(512) * 1024 * 1024;
// 86,400 s is 24 hours, or 86,400,000 ms.
constexpr qint64 kCheckIntervalMs = qint64(86'400) * 1000;

// Milliseconds on the clock that keeps counting while the computer sleeps.
qint64 bootTimeMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole milliseconds, rounded down: 12 s and 345,678,901 ns give 12,345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Waits at most 60 s per call, whatever is asked, and a negative time counts as 0. A longer wait
// needs a loop in the caller, as in automaticLoop. The clamp also keeps the value within int.
QCoro::Task<void> sleepMs(qint64 ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(int(std::clamp<qint64>(ms, 0, 60'000)));
    co_await timer;
}


} // namespace

// Uses the feed address and key built into the program. The empty certificate list leaves TLS with
// its default authorities.
UpdateService::UpdateService(Deps deps, QObject *parent)
    : UpdateService(std::move(deps),
                    Feed{QString::fromUtf8(buildinfo::updateFeed), QString::fromUtf8(buildinfo::updateKey)}, {}, parent)
{
}

UpdateService::UpdateService(Deps deps, Feed feed, QList<QSslCertificate> trusted, QObject *parent)
    : QObject(parent),
      m_deps(std::move(deps)),
      m_location(m_deps.location ? *m_deps.location : InstallLocation::current()),
      m_feed(std::move(feed)),
      m_trusted(std::move(trusted)),
      m_network(new QNetworkAccessManager(this))
{
    // Under this policy Qt follows no redirect by itself; a redirect comes back as the reply.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (m_location.kind == InstallLocation::Kind::packaged)
        m_deps.hub.setUpdateState(packageManagerText());
    m_deps.hub.setUpdateOperations(this);
}

UpdateService::~UpdateService()
{
    // Takes back the pointer given in the constructor, so the hub does not call a destroyed
    // service. The hub must therefore still exist at this point.
    m_deps.hub.setUpdateOperations(nullptr);
}

// install passes this path on for the swap and acknowledgeHealthyUpdate reads it after the
// restart. Both must get the same answer, or the new bundle would not find its receipt.
QString UpdateService::receiptPath() const
{
    const QString folder = m_deps.dataFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ondrel")
                               : m_deps.dataFolder;
    return folder + QStringLiteral("/UpdateReceipt.json");
}

QString UpdateService::workRoot() const
{
    return m_deps.cacheFolder.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Ondrel")
               : m_deps.cacheFolder;
}

namespace {

HttpRequest updateRequest(const QUrl &url, qint64 cap, const QList<QSslCertificate> &trusted)
{
    HttpRequest request;
    request.request = QNetworkRequest(url);
    // Qt restarts this timer whenever data moves, so it limits silence and not the whole transfer:
    // a large archive may take longer than 60 s while bytes keep coming.
    request.request.setTransferTimeout(kFeedTimeoutMs);
    request.maxResponseBytes = cap;
    if (!trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities instead of adding to them: with a list given, a server
        // certified by a system authority alone is refused.
        tls.setCaCertificates(trusted);
        request.request.setSslConfiguration(tls);
    }
    return request;
}

} // namespace

QCoro::Task<void> UpdateService::check(Integrations &hub)
{
    if (m_location.kind == InstallLocation::Kind::packaged) {
        hub.setUpdateState(packageManagerText());
        co_return;
    }
    // Both the address and the key must be usable before anything is sent.
    const std::optional<QUrl> feed = httpsFeed(m_feed.url);
    const std::optional<QByteArray> key = strictBase64(m_feed.key.toUtf8());
    if (!feed || !key) {
        hub.setUpdateState(notConfiguredText());
        co_return;
    }
    const QPointer<Integrations> guard(&hub);
    const QPointer<UpdateService> self(this);
    try {
        HttpRequest request = updateRequest(*feed, kMaxFeedBytes, m_trusted);
        const CancellationToken token;
        const QByteArray body = co_await http::fetch(*m_network, request, token);
        // The hub or the service may have gone during the fetch, and the lines below use both.
        if (!guard || !self)
            co_return;
        const UpdateManifest manifest = readFeed(body, *feed, *key);
        // An equal version is not an update: 1.4 offered to a running 1.4 goes to the other
        // branch, which also clears an earlier offer so that download has nothing to fetch.
        if (compareVersions(manifest.version, m_location.version) > 0) {
            hub.setUpdate(manifest);
            hub.setUpdateState(QStringLiteral("Version %1 is available").arg(manifest.version));
        } else {
            hub.setUpdate(std::nullopt);
            hub.setUpdateState(QStringLiteral("You’re up to date"));
        }
    } catch (const Cancelled &) {
    } catch (const Error &error) {
        // Only the text changes here; an offer found by an earlier check stays in the hub.
        if (guard)
            hub.setUpdateState(error.description());
    }
}

QCoro::Task<void> UpdateService::download(Integrations &hub, bool install)
{
    // A copy, so a check that finishes during the download cannot change the address, checksum or
    // version in use.
    const std::optional<UpdateManifest> offer = hub.update();
    if (!offer || hub.busy())
        co_return;
    const QPointer<Integrations> guard(&hub);
    const QPointer<UpdateService> self(this);
    // Set before the first await, so a second call made during the download finds the hub busy and
    // returns.
    hub.setBusy(true);
    hub.setUpdateState(QStringLiteral("Downloading update…"));
    const CancellationToken token;
    try {
        HttpRequest request = updateRequest(offer->download, kMaxArchiveBytes, m_trusted);
        const QByteArray data = co_await http::fetch(*m_network, request, token);
        if (!guard || !self)
            co_return;
        hub.setUpdateState(QStringLiteral("Verifying update…"));
        // Every future is named before it is awaited: this compiler mishandles temporaries that
        // live across a co_await (destroyed twice).
        auto checking = startOffMain([data, sha = offer->sha256, token] { UpdatePreparation::verifyChecksum(data, sha, token); });
        // A checksum mismatch is rethrown here and ends in the handlers below, before the bytes
        // can be installed or saved. Hashing runs on the pool because an archive may hold up to
        // 512 MiB and would stall the interface.
        valueOf(co_await checking);
        if (!guard || !self)
            co_return;
        if (install) {
            hub.setUpdateState(QStringLiteral("Preparing update…"));
            co_await this->install(data, *offer, token);
            if (guard)
                hub.setBusy(false);
            co_return;
        }
        const QString suggested = QStringLiteral("Ondrel-%1.zip").arg(offer->version);
        // The supplied chooser takes the place of the dialog. The dialog runs its own event loop,
        // in which objects can be destroyed, so the pointers are tested again afterwards.
        const std::optional<QString> path =
            m_deps.chooseSaveFile ? m_deps.chooseSaveFile(suggested)
                                  : [&]() -> std::optional<QString> {
                                        const QString chosen = QFileDialog::getSaveFileName(
                                            nullptr, QString(), suggested, QStringLiteral("ZIP archive (*.zip)"));
                                        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
                                    }();
        if (!guard || !self)
            co_return;
        // Dismissing the choice is not an error: the offer stays, the text returns to what check
        // showed, and the downloaded bytes are dropped.
        if (!path) {
            hub.setUpdateState(QStringLiteral("Version %1 is available").arg(offer->version));
            hub.setBusy(false);
            co_return;
        }
        auto saving = startOffMain([data, target = *path, token] {
            token.throwIfCancelled();
            AtomicFile::write(target, data);
        });
        valueOf(co_await saving);
        // The hub alone is tested because nothing below uses the service.
        if (!guard)
            co_return;
        desktopfiles::showInFolder(*path);
        hub.setUpdateState(QStringLiteral("Verified download saved."));
        hub.setBusy(false);
    } catch (const Cancelled &) {
        if (guard) {
            hub.setUpdateState(QStringLiteral("Update cancelled. Your installed app is unchanged."));
            hub.setBusy(false);
        }
    } catch (const Error &error) {
        if (guard) {
            hub.setUpdateState(error.description());
            hub.setBusy(false);
        }
    }
}

// Each way out is an exception. When all goes well the process ends during the wait near the
// bottom, so getting past that wait means the quit did not happen. The parameters are taken by
// value so that the coroutine owns them across its awaits.
QCoro::Task<void> UpdateService::install(QByteArray data, UpdateManifest manifest, CancellationToken token)
{
    if (m_preparing)
        throw IntegrationError::setup(QStringLiteral("An update is already being prepared."));
    if (m_location.kind != InstallLocation::Kind::directory)
        throw IntegrationError::setup(UpdatePreparation::locationText());
    m_preparing = true;
    const QPointer<UpdateService> self(this);
    // Clears the flag on each way out from here, through a QPointer since the service may be gone
    // by then. It is created after the m_preparing test, so a refused second call does not clear
    // the flag of the one still running.
    struct Release {
        QPointer<UpdateService> service;
        ~Release()
        {
            if (service)
                service->m_preparing = false;
        }
    } release{self};

    UpdatePreparationContext context;
    context.current = m_location.bundle;
    context.bundleID = m_location.info.identifier;
    context.installedReceipt = receiptPath();
    context.workRoot = workRoot();
    context.publicKey = strictBase64(m_feed.key.toUtf8()).value_or(QByteArray());
    context.writable = m_deps.writable;
    const update::CommandRunner defaultRunner;
    auto preparing = UpdatePreparation::prepare(data, manifest, context, defaultRunner, token);
    // A failed preparation throws here and has already removed its own files. Once this line
    // succeeds, the lock, the staged bundle and the pending receipt are this method's to discard
    // until the script is launched.
    const PreparedUpdate prepared = valueOf(co_await preparing);
    std::exception_ptr failure;
    try {
        // self is tested first because the launch below reads m_timing from the service.
        if (!self || token.isCancelled())
            throw Cancelled();
        launchSwapScript(swapArguments(prepared, ::getpid(), m_timing));
    } catch (...) {
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the cleanup has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        auto discarding = startOffMain([prepared] { prepared.discard(); });
        valueOf(co_await discarding);
        std::rethrow_exception(failure);
    }
    // Quitting saves the library once more; the script waits for this process to end.
    if (m_deps.requestQuit)
        m_deps.requestQuit();
    co_await sleepMs(m_quitWaitMs);
    // Still running: the quit was refused. The script gives up on its own and removes the staging.
    throw IntegrationError::setup(
        QStringLiteral("Ondrel couldn’t quit to install the update. Your installed app is unchanged."));
}

// True means that the loop is running, whether started now or before. False changes nothing, so
// the call can be repeated, for example once onboarding is completed.
bool UpdateService::startAutomaticChecks()
{
    if (m_automaticStarted)
        return true;
    if (m_location.kind != InstallLocation::Kind::directory
        || !automaticUpdatesAllowed(m_deps.store.snapshot().preferences.onboardingCompleted, m_feed.url, m_feed.key))
        return false;
    // Set before the call because a QCoro task runs at once up to its first suspension. The
    // returned task is not kept; the loop ends by itself when the service is gone.
    m_automaticStarted = true;
    automaticLoop();
    return true;
}

// The first check runs immediately. The 24 hours count from the end of a check, not from its
// start.
QCoro::Task<void> UpdateService::automaticLoop()
{
    const QPointer<UpdateService> self(this);
    const QPointer<Integrations> hub(&m_deps.hub);
    for (;;) {
        if (!self || !hub)
            co_return;
        co_await hub->checkForUpdates();
        if (!self)
            co_return;
        // Every 24 hours of real time, sleep included: waits in short steps against a deadline
        // on the boot-time clock, so a computer that slept through the deadline checks soon
        // after it wakes.
        const qint64 deadline = bootTimeMs() + kCheckIntervalMs;
        for (qint64 now = bootTimeMs(); now < deadline; now = bootTimeMs()) {
            // sleepMs returns after 60 s at the latest, so a full day takes about 1,440 rounds and
            // a passed deadline is noticed within about a minute of waking.
            co_await sleepMs(deadline - now);
            if (!self)
                co_return;
        }
    }
}

bool UpdateService::acknowledgeHealthyUpdate(bool libraryHealthy)
{
    if (m_location.kind != InstallLocation::Kind::directory)
        return false;
    if (UpdateHealthWriter::acknowledge(libraryHealthy, receiptPath(), m_location.bundle, m_location.version,
                                        m_location.info.identifier, ::getpid()))
        return true;
    // Reached whenever the acknowledgement was not written, which includes a start with no receipt
    // to confirm. The state text changes only if recoverStaleUpdate returns one.
    if (const std::optional<QString> text = recoverStaleUpdate(m_location.bundle, receiptPath()))
        m_deps.hub.setUpdateState(*text);
    return false;
}

} // namespace ondrel
