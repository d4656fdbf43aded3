#include "ClipboardService.h"

#include "Pasteboard.h"
#include "PlatformReadablePasteboard.h"
#include "SecureInput.h"
#include "io/FileUrls.h"
#include "pasteboard/PasteboardReader.h"
#include "pasteboard/PasteboardTypes.h"
#include "store/MultiClip.h"

#include <QCoro/QCoroFuture>

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace ondrel {

namespace types = PasteboardTypes;

ClipboardService::ClipboardService(ClipStore &store, Platform platform, QObject *parent)
    : QObject(parent), m_store(store), m_platform(platform), m_sources(*platform.pasteboard, platform.workspace),
      m_writer(store, *platform.pasteboard, m_sources),
      m_feedback(store, platform.notifications, platform.sound, platform.privatePasteboard)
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
    connect(&m_feedback, &CaptureFeedback::given, this, &ClipboardService::feedbackGiven);
}

ClipboardService::~ClipboardService()
{
    *m_alive = false;
    m_importCancellation.cancel();
    m_imports.dropAll();
}

// --- Capture gate ---

CapturePolicy::Facts ClipboardService::facts(const QString &sourceBundle, bool manual) const
{
    CapturePolicy::Facts facts;
    facts.needsRecovery = m_store.needsRecovery();
    facts.secureInput = m_platform.secureInput && m_platform.secureInput->isActive();
    facts.sourceBundle = sourceBundle;
    facts.frontmostBundle = currentOrigin().bundle;
    facts.manual = manual;
    return facts;
}

std::optional<QString> ClipboardService::rejectionReason(const QStringList &offered, const Origin &origin,
                                                         bool manual) const
{
    CapturePolicy::Facts now = facts(origin.bundle, manual);
    now.offered = offered;
    now.ownWrite = origin.ownOrUnknown();
    return CapturePolicy::rejection(m_store.snapshot().preferences, now);
}

bool ClipboardService::typeAllowed(ClipKind kind, bool showReason)
{
    if (CapturePolicy::typeAllowed(m_store.snapshot().preferences, kind))
        return true;
    if (showReason)
        m_store.setToast(CapturePolicy::typeRefusal(kind));
    return false;
}

bool ClipboardService::importAllowed(const QString &bundle, const CapturePolicy::ImportRules &rules,
                                     std::optional<ClipKind> kind) const
{
    return CapturePolicy::importAllowed(m_store.snapshot().preferences, facts(bundle), rules, kind);
}

// --- Polling and capture ---

void ClipboardService::start()
{
    if (m_timer)
        return;
    m_sources.resetBaseline();
    removeStaleCaptures();
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ClipboardService::poll);
    m_timer->start();
    if (!m_store.acceptsCaptures()) {
        connect(&m_store, &ClipStore::acceptsCapturesChanged, this, [this](bool accepts) {
            if (accepts && m_timer)
                poll();
        }, Qt::QueuedConnection);
    }
}

void ClipboardService::stop()
{
    delete m_timer;
    m_timer = nullptr;
    m_sources.forgetObserved();
}

void ClipboardService::poll()
{
    if (!m_sources.hasNewChange())
        return;
    // Until the library's files are read (its preferences known), a copy waits on the
    // clipboard: the first poll afterwards captures it (the baseline of the launch still keeps
    // out what was there before). The clips themselves may still be loading then: the store
    // keeps the capture aside, journalled, until they are there.
    if (!m_store.acceptsCaptures())
        return;
    const Origin origin = m_sources.takeChange();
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
    m_sources.resetBaseline();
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

    if (const auto reason = CapturePolicy::rejection(m_store.snapshot().preferences, facts(origin.bundle, manual)))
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
    const CapturePolicy::ImportRules clipboardFiles{!manual, true, !manual};
    int queued = 0;
    for (const QUrl &url : urls) {
        // Refused files are left out before a slot is reserved for them.
        if (!isLocalFileUrl(url) || !importAllowed(origin.bundle, clipboardFiles, std::nullopt))
            continue;
        const auto ticket = m_store.multiClip().reserve();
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

    const auto ticket = m_store.multiClip().reserve();
    ClipStore::InsertResult result = m_store.insert(std::move(*clip), true);
    m_store.multiClip().complete(ticket, result.id);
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

} // namespace ondrel
