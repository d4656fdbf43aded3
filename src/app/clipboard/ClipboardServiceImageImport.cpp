// Saving images from the clipboard and from drops.
#include "ClipboardService.h"

#include "Pasteboard.h"
#include "SecureInput.h"
#include "capture/CapturePreferences.h"
#include "ImageIngestion.h"
#include "image/ImageDecoding.h"
#include "pasteboard/PasteboardTypes.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace ondrel {

namespace types = PasteboardTypes;

namespace {

const QString kImageFailurePrefix = QStringLiteral("Image couldn’t be checked and saved. ");

} // namespace

QCoro::Task<bool> ClipboardService::captureImage(platform::Pasteboard &pasteboard, Origin origin, bool manual)
{
    if (!typeAllowed(ClipKind::image, manual))
        co_return false;
    QPointer<ClipboardService> self(this);
    QPointer<platform::Pasteboard> board(&pasteboard);
    const qint64 count = pasteboard.changeCount();
    // PNG first; TIFF only when there is no PNG data (PNG data that fails the test stays refused,
    // as does PNG data above the limit, which is not read).
    QString extension = QStringLiteral("png");
    QCoro::Task<PasteboardRead> reading = pasteboard.data(types::png, ImageDecoding::maxDataBytes);
    PasteboardRead read = co_await reading;
    if (!read.hasData() && read.status != PasteboardRead::Status::tooLarge && board) {
        extension = QStringLiteral("tiff");
        QCoro::Task<PasteboardRead> tiffReading = pasteboard.data(types::tiff, ImageDecoding::maxDataBytes);
        read = co_await tiffReading;
    }
    if (!self || !board || board->changeCount() != count)
        co_return false;
    std::optional<QByteArray> data;
    if (read.hasData())
        data = std::move(read.bytes);
    co_return captureImageData(std::move(data), extension, origin, manual);
}

bool ClipboardService::captureImageData(std::optional<QByteArray> data, const QString &extension, const Origin &origin,
                                        bool manual)
{
    if (!data || !CapturePreferences::validImage(*data)) {
        if (manual)
            m_store.setToast(QStringLiteral("Clipboard image is unsupported or too large"));
        return false;
    }
    ImageImport import;
    import.data = std::move(*data);
    import.title = QStringLiteral("Image from ") + origin.name;
    import.source = origin.name;
    import.bundle = origin.bundle;
    import.extension = extension;
    import.name = QStringLiteral("Image.") + extension;
    import.requiresConsent = !manual;
    import.enforceTypePreferences = true;
    import.automaticClipboard = !manual;
    import.ticket = m_store.reserveCapture();
    startImageImport(std::move(import));
    if (manual)
        m_store.setToast(QStringLiteral("Checking clipboard image…"));
    return true;
}

bool ClipboardService::importImageData(const QByteArray &data, const QString &source, const QString &bundle)
{
    if (m_store.needsRecovery()) {
        m_store.setToast(QStringLiteral("Recover your library in Settings before adding images"));
        return false;
    }
    const auto header = ImageDecoding::header(data);
    if (!header || !CapturePreferences::validImage(data)) {
        m_store.setToast(QStringLiteral("Image is unsupported or too large"));
        return false;
    }
    ImageImport import;
    import.data = data;
    import.title = QStringLiteral("Dropped image");
    import.source = source;
    import.bundle = bundle;
    import.extension = header->format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(header->format);
    import.name = QStringLiteral("Image.") + import.extension;
    import.ticket = m_store.reserveCapture();
    startImageImport(std::move(import));
    m_store.setToast(QStringLiteral("Checking dropped image…"));
    return true;
}

ClipboardService::WaitingImage ClipboardService::enqueueImage(const ImageImport &import)
{
    WaitingImage entry{newUuid(), import.data.size(), import.automaticClipboard, CancellationToken()};
    // Dropping cancels the entry's wait for the gate: the import then completes its ticket with
    // none and ends, which frees its bytes.
    const auto drop = [](const WaitingImage &waiting) { waiting.dropped.cancel(); };
    if (import.automaticClipboard) {
        // At most one automatic clipboard image waits: the newest copy replaces an older one.
        for (auto it = m_waitingImages.begin(); it != m_waitingImages.end();) {
            if (it->automaticClipboard) {
                drop(*it);
                it = m_waitingImages.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_waitingImages.push_back(entry);
    qsizetype bytes = waitingImageBytes();
    while (bytes > kMaxWaitingImageBytes && m_waitingImages.size() > 1) {
        bytes -= m_waitingImages.front().bytes;
        drop(m_waitingImages.front());
        m_waitingImages.pop_front();
    }
    return entry;
}

void ClipboardService::leaveWaitingImages(const QUuid &id)
{
    for (auto it = m_waitingImages.begin(); it != m_waitingImages.end(); ++it) {
        if (it->id == id) {
            m_waitingImages.erase(it);
            return;
        }
    }
}

qsizetype ClipboardService::waitingImageBytes() const
{
    qsizetype bytes = 0;
    for (const WaitingImage &waiting : m_waitingImages)
        bytes += waiting.bytes;
    return bytes;
}

void ClipboardService::startImageImport(ImageImport import)
{
    // Counted among the waiting images at once; started in a later main-thread turn, after the
    // caller has shown its own message. The store is the timer's context: a service gone by
    // then still gives the slot back.
    WaitingImage waiting = enqueueImage(import);
    QTimer::singleShot(0, &m_store, [self = QPointer<ClipboardService>(this), store = &m_store, import,
                                     waiting]() mutable {
        if (self && *self->m_alive)
            runImageImport(self, self->m_alive, QPointer<ClipStore>(store), self->m_importCancellation,
                           std::move(import), std::move(waiting)); // runs by itself
        else
            store->completeCapture(import.ticket, std::nullopt);
    });
}

QCoro::Task<void> ClipboardService::ingestImage(ImageImport import)
{
    WaitingImage waiting = enqueueImage(import);
    return runImageImport(QPointer<ClipboardService>(this), m_alive, QPointer<ClipStore>(&m_store),
                          m_importCancellation, std::move(import), std::move(waiting));
}

bool ClipboardService::importAllowed(const QString &bundle, bool requiresConsent, bool enforceTypePreferences,
                                     bool automaticClipboard, std::optional<ClipKind> kind) const
{
    const Preferences &p = m_store.snapshot().preferences;
    if (m_store.needsRecovery() || (m_platform.secureInput && m_platform.secureInput->isActive()))
        return false;
    if (automaticClipboard && p.captureMode != CaptureMode::automatic)
        return false;
    if (requiresConsent) {
        if (!p.captureApproved || p.paused)
            return false;
    } else if (!enforceTypePreferences) {
        return true;
    }
    if (p.ignoredApps.contains(bundle) || p.ignoredApps.contains(currentOrigin().bundle))
        return false;
    return !enforceTypePreferences || !kind || p.allowedCaptureKinds.contains(*kind);
}

QString ClipboardService::importRefusal(const QString &bundle, bool requiresConsent, bool enforceTypePreferences,
                                        ClipKind kind, bool drop) const
{
    const Preferences &p = m_store.snapshot().preferences;
    if (m_store.needsRecovery()) {
        return drop ? QStringLiteral("Recover your library in Settings before adding images")
                    : QStringLiteral("Recover your library in Settings before saving clips");
    }
    if (m_platform.secureInput && m_platform.secureInput->isActive()) {
        return drop ? QStringLiteral("Image wasn’t saved while secure input is active")
                    : QStringLiteral("Clipboard wasn’t saved while secure input is active");
    }
    if (requiresConsent && !p.captureApproved)
        return QStringLiteral("Allow automatic clipboard saving in Settings first");
    if (requiresConsent && p.paused)
        return QStringLiteral("Automatic capture is paused");
    if ((requiresConsent || enforceTypePreferences) &&
        (p.ignoredApps.contains(bundle) || p.ignoredApps.contains(currentOrigin().bundle)))
        return QStringLiteral("Clips from this app are excluded in Privacy settings");
    if (enforceTypePreferences && !p.allowedCaptureKinds.contains(kind)) {
        return kind == ClipKind::image ? QStringLiteral("Image saving is off in Privacy settings")
                                       : clipkind::label(kind) +
                                             QStringLiteral(" saving is off. Enable it in Settings → Privacy → Saved types.");
    }
    return QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text");
}

void ClipboardService::releaseImportGateLater()
{
    QTimer::singleShot(0, &m_importGate, [gate = &m_importGate] { gate->release(); });
}

QCoro::Task<void> ClipboardService::runImageImport(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                                   QPointer<ClipStore> store, CancellationToken token,
                                                   ImageImport import, WaitingImage waiting)
{
    const auto present = [&] { return self && *alive; };
    const auto complete = [&](const std::optional<QUuid> &clipID) {
        if (store)
            store->completeCapture(import.ticket, clipID);
    };
    const auto fail = [&](const QString &description) {
        if (store)
            store->setError(kImageFailurePrefix + description);
    };

    // Wait for the gate, unless dropped from the waiting images meanwhile.
    const auto leave = [&] {
        if (present())
            self->leaveWaitingImages(waiting.id);
    };
    try {
        if (token.isCancelled())
            throw Cancelled();
        QCoro::Task<void> admission = self->m_importGate.acquire(waiting.dropped);
        co_await admission;
    } catch (const Cancelled &) {
        leave();
        complete(std::nullopt);
        co_return;
    } catch (const Error &error) {
        leave();
        fail(error.description());
        complete(std::nullopt);
        co_return;
    } catch (const std::exception &error) {
        leave();
        fail(QString::fromLocal8Bit(error.what()));
        complete(std::nullopt);
        co_return;
    }
    leave();
    // Dropped, or the service went away, after the gate was handed over: pass it on.
    if (waiting.dropped.isCancelled() || token.isCancelled() || !present()) {
        complete(std::nullopt);
        if (present())
            self->releaseImportGateLater();
        co_return;
    }

    // The gate is held from here; it is given back once the outcome below has been reported.
    std::optional<ImageIngestion::Result> result;
    if (present() && store) {
        const QString bundle = import.bundle;
        const bool consent = import.requiresConsent;
        const bool enforce = import.enforceTypePreferences;
        const bool automatic = import.automaticClipboard;
        QPointer<ClipboardService> guard = self;
        std::shared_ptr<const bool> living = alive;
        std::function<bool()> authorized = [guard, living, bundle, consent, enforce, automatic] {
            return guard && *living && guard->importAllowed(bundle, consent, enforce, automatic, ClipKind::image);
        };
        try {
            QCoro::Task<ImageIngestion::Result> saving =
                ImageIngestion::save(import.data, import.title, import.source, import.bundle, import.extension,
                                     import.name, store.data(), std::move(authorized), token);
            result = co_await saving;
        } catch (const Cancelled &) {
        } catch (const Error &error) {
            fail(error.description());
        } catch (const std::exception &error) {
            fail(QString::fromLocal8Bit(error.what()));
        }
    }

    complete(result ? result->id : std::nullopt);
    if (present() && result) {
        if (result->id) {
            // A de-duplicated commit moved a clip the library held: no feedback for it.
            if (!result->deduplicated)
                self->captured(*result->id, {});
        } else if (!import.automaticClipboard && store) {
            // Automatic captures are refused silently, as at the capture gate; a manual save
            // or a drop is told why.
            store->setToast(result->sensitive
                                ? QStringLiteral("Sensitive image wasn’t saved")
                                : self->importRefusal(import.bundle, import.requiresConsent,
                                                      import.enforceTypePreferences, ClipKind::image,
                                                      !import.enforceTypePreferences));
        }
    }
    if (present())
        self->releaseImportGateLater();
}

} // namespace ondrel
