// Saving images from the clipboard and from drops.
#include "ClipboardService.h"

#include "Pasteboard.h"
#include "SecureInput.h"
#include "capture/CapturePreferences.h"
#include "ImageIngestion.h"
#include "image/ImageDecoding.h"
#include "pasteboard/PasteboardTypes.h"
#include "ErrorText.h"
#include "store/MultiClip.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace ondrel {

namespace types = PasteboardTypes;

namespace {

const QString kImageFailurePrefix = QStringLiteral("Image couldn’t be checked and saved. ");

CapturePolicy::ImportRules rulesOf(const ClipboardService::ImageImport &import)
{
    return {import.requiresConsent, import.enforceTypePreferences, import.automaticClipboard};
}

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
    import.ticket = m_store.multiClip().reserve();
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
    import.ticket = m_store.multiClip().reserve();
    startImageImport(std::move(import));
    m_store.setToast(QStringLiteral("Checking dropped image…"));
    return true;
}

void ClipboardService::startImageImport(ImageImport import)
{
    // Counted among the waiting images at once; started in a later main-thread turn, after the
    // caller has shown its own message. The store is the timer's context: a service gone by
    // then still gives the slot back.
    ImportQueue::WaitingImage waiting = m_imports.enqueue(import.data.size(), import.automaticClipboard);
    QTimer::singleShot(0, &m_store, [self = QPointer<ClipboardService>(this), store = &m_store, import,
                                     waiting]() mutable {
        if (self && *self->m_alive)
            runImageImport(self, self->m_alive, QPointer<ClipStore>(store), self->m_importCancellation,
                           std::move(import), std::move(waiting)); // runs by itself
        else
            store->multiClip().complete(import.ticket, std::nullopt);
    });
}

QCoro::Task<void> ClipboardService::ingestImage(ImageImport import)
{
    ImportQueue::WaitingImage waiting = m_imports.enqueue(import.data.size(), import.automaticClipboard);
    return runImageImport(QPointer<ClipboardService>(this), m_alive, QPointer<ClipStore>(&m_store),
                          m_importCancellation, std::move(import), std::move(waiting));
}

QCoro::Task<void> ClipboardService::runImageImport(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                                   QPointer<ClipStore> store, CancellationToken token,
                                                   ImageImport import, ImportQueue::WaitingImage waiting)
{
    const auto present = [&] { return self && *alive; };
    const auto complete = [&](const std::optional<QUuid> &clipID) {
        if (store)
            store->multiClip().complete(import.ticket, clipID);
    };
    const auto fail = [&](const QString &description) {
        if (store)
            store->setError(kImageFailurePrefix + description);
    };

    // Wait for the gate, unless dropped from the waiting images meanwhile.
    const auto leave = [&] {
        if (present())
            self->m_imports.leave(waiting.id);
    };
    try {
        if (token.isCancelled())
            throw Cancelled();
        QCoro::Task<void> admission = self->m_imports.admit(waiting);
        co_await admission;
    } catch (const Cancelled &) {
        leave();
        complete(std::nullopt);
        co_return;
    } catch (const std::exception &error) {
        leave();
        fail(errorText(error));
        complete(std::nullopt);
        co_return;
    }
    leave();
    // Dropped, or the service went away, after the gate was handed over: pass it on.
    if (waiting.dropped.isCancelled() || token.isCancelled() || !present()) {
        complete(std::nullopt);
        if (present())
            self->m_imports.releaseLater();
        co_return;
    }

    // The gate is held from here; it is given back once the outcome below has been reported.
    std::optional<ImageIngestion::Result> result;
    if (present() && store) {
        const QString bundle = import.bundle;
        const CapturePolicy::ImportRules rules = rulesOf(import);
        QPointer<ClipboardService> guard = self;
        std::shared_ptr<const bool> living = alive;
        std::function<bool()> authorized = [guard, living, bundle, rules] {
            return guard && *living && guard->importAllowed(bundle, rules, ClipKind::image);
        };
        try {
            QCoro::Task<ImageIngestion::Result> saving =
                ImageIngestion::save(import.data, import.title, import.source, import.bundle, import.extension,
                                     import.name, store.data(), std::move(authorized), token);
            result = co_await saving;
        } catch (const Cancelled &) {
        } catch (const std::exception &error) {
            fail(errorText(error));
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
            store->setToast(result->sensitive ? QStringLiteral("Sensitive image wasn’t saved")
                                              : CapturePolicy::importRefusal(
                                                    store->snapshot().preferences, self->facts(import.bundle),
                                                    rulesOf(import), ClipKind::image, !import.enforceTypePreferences));
        }
    }
    if (present())
        self->m_imports.releaseLater();
}

} // namespace ondrel
