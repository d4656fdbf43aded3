#include "ClipboardService.h"

#include "CaptureSound.h"
#include "Notifications.h"
#include "Pasteboard.h"
#include "PlatformReadablePasteboard.h"
#include "SecureInput.h"
#include "Workspace.h"
#include "io/FileUrls.h"
#include "pasteboard/PasteboardReader.h"
#include "pasteboard/PasteboardTypes.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QCoro/QCoroFuture>

#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace ondrel {

namespace types = PasteboardTypes;

namespace {

const QString kUnknownBundle = QStringLiteral("unknown");

// Identifiers of changes made by Ondrel itself: the running application's own desktop-file id
// (empty when it sets none), then the identifiers Ondrel has used.
bool isOwnIdentifier(const QString &bundle)
{
    return bundle == QGuiApplication::desktopFileName() || bundle == QLatin1String("local.vantorel.app") ||
           bundle == QLatin1String("local.ondrel.app");
}

ClipboardService::Origin originOf(const platform::RunningApplication &application)
{
    ClipboardService::Origin origin;
    if (!application.name.isEmpty())
        origin.name = application.name;
    if (!application.identifier.isEmpty())
        origin.bundle = application.identifier;
    return origin;
}

} // namespace

ClipboardService::ClipboardService(ClipStore &store, Platform platform, QObject *parent)
    : QObject(parent), m_store(store), m_platform(platform), m_captureNotificationGeneration(newUuid())
{
    Q_ASSERT(m_platform.pasteboard);
    // A change is looked at as soon as the clipboard reports it, once the signal's emitter is
    // done (reading the clipboard from inside its own change notice is avoided).
    connect(m_platform.pasteboard, &platform::Pasteboard::changeCountChanged, this,
            [this] {
                if (m_timer)
                    poll();
            },
            Qt::QueuedConnection);
    if (m_platform.workspace) {
        if (auto front = m_platform.workspace->frontmostApplication())
            m_activeOrigin = originOf(*front);
        connect(m_platform.workspace, &platform::Workspace::applicationActivated, this,
                [this](const platform::RunningApplication &application) { applicationActivated(originOf(application)); });
    }
}

ClipboardService::~ClipboardService()
{
    *m_alive = false;
    m_importCancellation.cancel();
    for (const WaitingImage &waiting : m_waitingImages)
        waiting.dropped.cancel();
}

// --- Source and baseline ---

ClipboardService::Origin ClipboardService::currentOrigin() const
{
    if (!m_platform.workspace)
        return Origin();
    const auto front = m_platform.workspace->frontmostApplication();
    return front ? originOf(*front) : Origin();
}

void ClipboardService::applicationActivated(const Origin &now)
{
    if (m_activeOrigin)
        observeSourceBeforeAppSwitch(*m_activeOrigin);
    m_activeOrigin = now;
}

void ClipboardService::observeSourceBeforeAppSwitch(const Origin &origin)
{
    const qint64 count = m_platform.pasteboard->changeCount();
    if (m_observedOrigin && m_observedOrigin->count == count)
        return;
    if (m_changeCount && *m_changeCount == count)
        return;
    m_observedOrigin = ObservedOrigin{count, origin};
}

void ClipboardService::resetCaptureBaseline()
{
    m_changeCount = m_platform.pasteboard->changeCount();
}

ClipboardService::Origin ClipboardService::attributedOrigin(qint64 changeCount) const
{
    if (m_observedOrigin && m_observedOrigin->count == changeCount)
        return m_observedOrigin->origin;
    return currentOrigin();
}

// --- Capture gate ---

std::optional<QString> ClipboardService::rejectionBeforeReading(const Origin &origin, bool manual) const
{
    const Preferences &p = m_store.snapshot().preferences;
    if (m_store.needsRecovery())
        return QStringLiteral("Recover your library in Settings before saving clips");
    if (!manual && !p.captureApproved)
        return QStringLiteral("Allow automatic clipboard saving in Settings first");
    if (!manual && p.paused)
        return QStringLiteral("Automatic capture is paused");
    if (m_platform.secureInput && m_platform.secureInput->isActive())
        return QStringLiteral("Clipboard wasn’t saved while secure input is active");
    if (p.ignoredApps.contains(origin.bundle) || p.ignoredApps.contains(currentOrigin().bundle))
        return QStringLiteral("Clips from this app are excluded in Privacy settings");
    return std::nullopt;
}

std::optional<QString> ClipboardService::rejectionReason(const QStringList &offered, const Origin &origin,
                                                         bool manual) const
{
    if (auto reason = rejectionBeforeReading(origin, manual))
        return reason;
    if (PasteboardTypes::hasProtectedType(offered))
        return QStringLiteral("Protected clipboard content wasn’t saved");
    if (isOwnIdentifier(origin.bundle) || origin.bundle == kUnknownBundle) {
        return manual ? QStringLiteral("Copy again in the source app, then use Save Current Clipboard")
                      : QStringLiteral("Ondrel’s own clipboard changes are skipped");
    }
    if (!manual && m_store.snapshot().preferences.captureMode == CaptureMode::manual)
        return QStringLiteral("Automatic capture is off");
    return std::nullopt;
}

bool ClipboardService::typeAllowed(ClipKind kind, bool showReason)
{
    if (m_store.snapshot().preferences.allowedCaptureKinds.contains(kind))
        return true;
    if (showReason)
        m_store.setToast(clipkind::label(kind) +
                         QStringLiteral(" saving is off. Enable it in Settings → Privacy → Saved types."));
    return false;
}

// --- Polling and capture ---

void ClipboardService::start()
{
    if (m_timer)
        return;
    m_changeCount = m_platform.pasteboard->changeCount();
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ClipboardService::poll);
    m_timer->start();
    if (!m_store.isLoaded()) {
        connect(&m_store, &ClipStore::loadedChanged, this, [this](bool loaded) {
            if (loaded && m_timer)
                poll();
        }, Qt::QueuedConnection);
    }
}

void ClipboardService::stop()
{
    delete m_timer;
    m_timer = nullptr;
    m_observedOrigin.reset();
}

void ClipboardService::poll()
{
    const qint64 count = m_platform.pasteboard->changeCount();
    if (m_changeCount && *m_changeCount == count)
        return;
    // While the library loads, a copy waits on the clipboard: the first poll after loading
    // captures it (the baseline of the launch still keeps out what was there before).
    if (!m_store.isLoaded())
        return;
    m_changeCount = count;
    const Origin origin = attributedOrigin(count);
    m_observedOrigin = ObservedOrigin{count, origin};
    if (m_store.snapshot().preferences.captureMode == CaptureMode::manual)
        return;
    capture(*m_platform.pasteboard, origin, false); // runs on by itself
}

QCoro::Task<bool> ClipboardService::saveCurrentClipboard()
{
    QPointer<ClipboardService> self(this);
    const Origin origin = attributedOrigin(m_platform.pasteboard->changeCount());
    QCoro::Task<bool> capturing = capture(*m_platform.pasteboard, origin, true);
    const bool saved = co_await capturing;
    if (!saved || !self)
        co_return false;
    m_changeCount = m_platform.pasteboard->changeCount();
    co_return true;
}

QCoro::Task<bool> ClipboardService::capture(platform::Pasteboard &pasteboard, Origin origin, bool manual)
{
    // Every read waits for the owning application. After each, the capture goes on only while
    // the service and the clipboard are there and the clipboard still holds what was read.
    QPointer<ClipboardService> self(this);
    QPointer<platform::Pasteboard> board(&pasteboard);
    ++m_capturesRunning;
    const auto finished = qScopeGuard([self] {
        if (self)
            --self->m_capturesRunning;
    });
    const qint64 count = pasteboard.changeCount();
    const auto current = [&] { return self && board && board->changeCount() == count; };
    const auto refuse = [&](const QString &reason) {
        if (manual)
            m_store.setToast(reason);
        return false;
    };

    if (const auto reason = rejectionBeforeReading(origin, manual))
        co_return refuse(*reason);
    QCoro::Task<QStringList> typing = pasteboard.types();
    const QStringList offered = co_await typing;
    if (!current())
        co_return false;
    if (const auto reason = rejectionReason(offered, origin, manual))
        co_return refuse(*reason);

    // Files: a URI list of local file URLs only (a mixed list counts as no files).
    if (offered.contains(types::fileURLs)) {
        QCoro::Task<PasteboardRead> listing = pasteboard.data(types::fileURLs, kMaxFileListBytes);
        const PasteboardRead list = co_await listing;
        if (!current())
            co_return false;
        if (list.status == PasteboardRead::Status::tooLarge) {
            m_store.setToast(QStringLiteral("Save up to 200 clipboard files at a time"));
            co_return false;
        }
        if (const auto urls = list.hasData() ? localFileUrls(list.bytes) : std::nullopt)
            co_return captureFiles(*urls, origin, manual);
    }

    // Images.
    if (offered.contains(types::png) || offered.contains(types::tiff)) {
        QCoro::Task<bool> imaging = captureImage(pasteboard, origin, manual);
        co_return co_await imaging;
    }

    // Text.
    const PlatformReadablePasteboard content(pasteboard, offered);
    QCoro::Task<std::optional<Clip>> reading = PasteboardReader::readText(
        content, origin.name, origin.bundle, m_store.snapshot().preferences.sensitiveGuard);
    auto clip = co_await reading;
    if (!current())
        co_return false;
    QCoro::Task<bool> saving = captureText(std::move(clip), manual);
    co_return co_await saving;
}

bool ClipboardService::captureFiles(const QList<QUrl> &urls, const Origin &origin, bool manual)
{
    if (urls.size() > kMaxClipboardFiles) {
        m_store.setToast(QStringLiteral("Save up to 200 clipboard files at a time"));
        return false;
    }
    int queued = 0;
    for (const QUrl &url : urls) {
        const Preferences &p = m_store.snapshot().preferences;
        const bool allowed =
            isLocalFileUrl(url) && !m_store.needsRecovery() &&
            !(m_platform.secureInput && m_platform.secureInput->isActive()) &&
            (manual || (p.captureMode == CaptureMode::automatic && p.captureApproved && !p.paused)) &&
            !p.ignoredApps.contains(origin.bundle) && !p.ignoredApps.contains(currentOrigin().bundle);
        if (!allowed)
            continue;
        const auto ticket = m_store.reserveCapture();
        if (queueFileImport(url, origin.name, origin.bundle, !manual, true, !manual, ticket))
            ++queued;
    }
    if (queued == 0)
        return false;
    if (manual) {
        m_store.setToast(QStringLiteral("Checking %1 clipboard %2…")
                             .arg(queued)
                             .arg(queued == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    }
    return true;
}

QCoro::Task<bool> ClipboardService::captureText(std::optional<Clip> clip, bool manual)
{
    if (!clip) {
        if (manual)
            m_store.setToast(QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text"));
        co_return false;
    }
    if (!typeAllowed(clip->kind, manual))
        co_return false;

    const auto ticket = m_store.reserveCapture();
    ClipStore::InsertResult result = m_store.insert(std::move(*clip), true);
    m_store.completeCapture(ticket, result.id);
    // The clip is in the library and on screen now; the feedback waits for its write.
    QPointer<ClipboardService> self(this);
    SaveTicket saving = result.saved;
    co_await saving;
    if (!self)
        co_return false;
    captured(result);
    if (manual) {
        if (!result.id) {
            // Needs recovery: the store's error already asks for it. Otherwise the history
            // limit removed the clip at once.
            if (!m_store.needsRecovery())
                m_store.setToast(kNotKeptToast);
        } else if (!result.stored()) {
            m_store.setToast(QStringLiteral("Clipboard captured · saving needs attention"));
        } else if (result.deduplicated) {
            m_store.setToast(QStringLiteral("Already saved · moved to the top"));
        } else {
            m_store.setToast(QStringLiteral("Clipboard saved"));
        }
    }
    co_return result.stored();
}

// --- Feedback ---

void ClipboardService::captured(const ClipStore::InsertResult &result)
{
    // A de-duplicated insertion moved a clip the library held before.
    if (result.id && !result.deduplicated)
        captured(*result.id, {}, result.stored());
}

void ClipboardService::captured(const QUuid &id, const QSet<QUuid> &previous, bool saved)
{
    if (previous.contains(id))
        return;
    if (!saved || m_store.needsRecovery())
        return;
    const Clip *clip = m_store.clip(id);
    if (!clip)
        return;
    if (m_feedbackIDs.contains(id))
        return;
    m_feedbackIDs.insert(id);
    m_feedbackOrder.push_back(id);
    while (qsizetype(m_feedbackOrder.size()) > kFeedbackMemory) {
        m_feedbackIDs.remove(m_feedbackOrder.front());
        m_feedbackOrder.pop_front();
    }
    if (onCaptureFeedback)
        onCaptureFeedback(clip->kind);
    if (m_platform.privatePasteboard)
        return;
    const Preferences &p = m_store.snapshot().preferences;
    if (p.captureSound && m_platform.sound)
        m_platform.sound->play();
    if (p.captureNotifications && m_platform.notifications)
        postCaptureNotification(QPointer<ClipboardService>(this)); // runs on by itself
}

QCoro::Task<void> ClipboardService::postCaptureNotification(QPointer<ClipboardService> self)
{
    QPointer<platform::Notifications> notifications = self->m_platform.notifications;
    bool authorised = false;
    try {
        QCoro::Task<bool> asking = notifications->isAuthorised();
        authorised = co_await asking;
    } catch (...) {
        co_return; // not authorised as far as we can tell: no notification, no message
    }
    if (!authorised || !self || !notifications || !self->m_store.snapshot().preferences.captureNotifications)
        co_return;
    notifications->post({kNotificationIdentifier, kNotificationTitle, kNotificationBody});
}

bool ClipboardService::stillWanted(const QUuid &token) const
{
    return m_captureNotificationGeneration == token && m_captureNotificationsRequested;
}

std::optional<QCoro::Task<void>> ClipboardService::setCaptureNotifications(bool enabled)
{
    const QUuid token = newUuid();
    m_captureNotificationGeneration = token;
    m_captureNotificationsRequested = enabled && !m_platform.privatePasteboard;
    m_store.updatePreferences([](Preferences &p) { p.captureNotifications = false; });
    if (m_platform.privatePasteboard)
        return std::nullopt;
    if (!m_captureNotificationsRequested)
        return std::nullopt;
    return requestNotificationPermission(QPointer<ClipboardService>(this), token);
}

QCoro::Task<void> ClipboardService::requestNotificationPermission(QPointer<ClipboardService> self, QUuid token)
{
    if (!self || !self->stillWanted(token) || !self->m_platform.notifications)
        co_return;
    std::optional<bool> granted;
    QString failure;
    try {
        QCoro::Task<bool> asking = self->m_platform.notifications->requestAuthorisation();
        granted = co_await asking;
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!self || !self->stillWanted(token))
        co_return;
    ClipStore &store = self->m_store;
    if (!granted) {
        store.setError(QStringLiteral("Notification permission couldn’t be checked. ") + failure);
        co_return;
    }
    const bool on = *granted;
    store.updatePreferences([on](Preferences &p) { p.captureNotifications = on; });
    if (!*granted)
        store.setToast(QStringLiteral("Enable Ondrel in system settings → Notifications to show capture alerts"));
}

} // namespace ondrel
