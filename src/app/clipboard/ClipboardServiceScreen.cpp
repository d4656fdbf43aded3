// The screen tools: an area of the screen as an image clip or as its text, and a picked colour.
#include "ClipboardService.h"

#include "ErrorText.h"
#include "SecureInput.h"
#include "capture/CapturePreferences.h"
#include "image/ImageDecoding.h"
#include "io/BackgroundFileIO.h"
#include "logic/ClipLogic.h"
#include "screen/ScreenCaptureFiles.h"
#include "screen/ScreenPicker.h"
#include "store/MultiClip.h"
#include "tools/ImageTextRecognizer.h"
#include "util/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>

namespace ondrel {

namespace {

// Recorded as the bundle of clips made here from recognised text or a picked colour; the
// screenshot import passes kScreenshotBundle instead.
const QString kOwnBundle = QStringLiteral("local.ondrel.app");
const QString kCancelledToast = QStringLiteral("Screen capture cancelled");
const QString kCouldNotStartPrefix = QStringLiteral("Screen capture couldn’t start. ");
const QString kNoImageError = QStringLiteral("Screen capture didn’t produce an image. Try again.");
const QString kNotSavedPrefix = QStringLiteral("Screenshot couldn’t be saved. ");
const QString kUnsupportedImageError = QStringLiteral("Screen image is unsupported or too large.");

// The capture's file name, which the file import takes as the clip's title.
QString captureFileName()
{
    // The clock's seconds are scaled to milliseconds and rounded to the nearest one, since a bare
    // cast would cut the fraction off. The name shows local time to the second, so two captures
    // within one second get the same name.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(Clock::now().toUnix() * 1000.0)));
    return QStringLiteral("Screenshot %1 at %2.png")
        .arg(now.toString(QStringLiteral("yyyy-MM-dd")), now.toString(QStringLiteral("HH.mm.ss")));
}

// Maps a colour component in 0…1 to a byte: 0.5 gives 127.5, which rounds to 128 (hex 80).
int channel(double component)
{
    // NaN would pass through the clamp, and converting it to int is undefined. Infinities end here
    // too, so +infinity gives 0 and not 255.
    if (!std::isfinite(component))
        return 0;
    // Halves round away from zero; values outside 0…1 are clamped.
    return int(std::clamp(std::round(component * 255.0), 0.0, 255.0));
}

} // namespace

// The silent form of the check, asked again after waits, when the user may have moved on and a
// toast would be out of place. A platform without a secureInput object is blocked by recovery
// alone.
bool ClipboardService::screenToolBlocked() const
{
    return m_store.needsRecovery() || (m_platform.secureInput && m_platform.secureInput->isActive());
}

// The check with a toast, made once at the start of each tool before anything is shown or read.
// When both conditions hold, only the recovery toast appears.
bool ClipboardService::checkManualTool()
{
    if (m_store.needsRecovery()) {
        m_store.setToast(QStringLiteral("Recover your library in Settings before saving clips"));
        return false;
    }
    if (m_platform.secureInput && m_platform.secureInput->isActive()) {
        m_store.setToast(QStringLiteral("Screen tools are paused while secure input is active"));
        return false;
    }
    return true;
}

QString ClipboardService::colorText(const QColor &color)
{
    // A colour held in another model, such as HSV, is converted first so that its components are
    // red, green and blue. Alpha is left out of the text.
    const QColor rgb = color.toRgb();
    float red = 0, green = 0, blue = 0;
    rgb.getRgbF(&red, &green, &blue);
    // Each channel is padded to two hex digits, so 10 becomes 0A and the text keeps its seven
    // characters: 255, 128, 0 gives #FF8000.
    return QStringLiteral("#%1%2%3")
        .arg(channel(red), 2, 16, QLatin1Char('0'))
        .arg(channel(green), 2, 16, QLatin1Char('0'))
        .arg(channel(blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void ClipboardService::captureScreen(bool textOnly)
{
    captureScreenAsync(textOnly); // runs by itself
}

void ClipboardService::recognizeScreenText(QByteArray data)
{
    recognizeScreenTextAsync(std::move(data)); // runs by itself
}

void ClipboardService::pickColor()
{
    pickColorAsync(); // runs by itself
}

void ClipboardService::removeStaleCaptures()
{
    // Only the store holding the library's lock knows that no other copy is capturing there.
    if (m_staleCapturesRemoval || !m_store.ownsLibrary())
        return;
    // The folder path is copied into the job before it starts, so the worker never reaches into
    // the store. The kept future marks the removal as begun, which turns later calls into no-ops,
    // and lets a capture wait for it.
    m_staleCapturesRemoval = QtConcurrent::run([folder = m_store.directory()] { ScreenCaptureFiles::removeStale(folder); });
}

QCoro::Task<void> ClipboardService::captureScreenAsync(bool textOnly)
{
    if (!checkManualTool())
        co_return;
    if (!m_screenPicker)
        m_screenPicker = std::make_shared<OverlayScreenPicker>();
    // This reference keeps the picker alive through the wait even if the service is destroyed
    // meanwhile.
    const std::shared_ptr<ScreenPicker> picker = m_screenPicker;
    // Becomes null when the service is destroyed, which can happen during any co_await.
    const QPointer<ClipboardService> self(this);

    // 1. The user selects an area, or gives up.
    QCoro::Task<ScreenSelection> selecting = picker->selectArea();
    const ScreenSelection selection = co_await selecting;
    // The pointer is tested first because screenToolBlocked reads members. A tool blocked during
    // the selection ends silently, even if the selection itself failed.
    if (!self || screenToolBlocked())
        co_return;
    if (selection.outcome == ScreenSelection::Outcome::cancelled) {
        m_store.setToast(kCancelledToast);
        co_return;
    }
    if (selection.outcome == ScreenSelection::Outcome::failed) {
        m_store.setError(kCouldNotStartPrefix + selection.failure);
        co_return;
    }
    // An outcome that is neither cancelled nor failed can still carry a null image, which could be
    // neither read nor written.
    if (selection.image.isNull()) {
        m_store.setError(kNoImageError);
        co_return;
    }

    // 2. Screen text is read from the picture as it is in memory: nothing of the screen is
    // written anywhere.
    if (textOnly) {
        if (!ImageDecoding::withinLimits(selection.image.size())) {
            m_store.setError(kUnsupportedImageError);
            co_return;
        }
        // The closure holds the picture, and saveScreenText holds the closure as its own
        // parameter, so the pixels last until recognition has ended.
        QCoro::Task<void> saving =
            saveScreenText([image = selection.image] { return ImageTextRecognizer::recognize(image); });
        co_await saving;
        co_return;
    }

    // 3. A screenshot is written as PNG into the capture's private folder (once the folders an
    // earlier run left are gone, so that the removal cannot take this one).
    removeStaleCaptures();
    // A removal that has already finished needs no wait, so later captures go straight on.
    if (m_staleCapturesRemoval && !m_staleCapturesRemoval->isFinished()) {
        QFuture<void> removal = *m_staleCapturesRemoval;
        co_await removal;
    }
    const QString folder = ScreenCaptureFiles::newFolder(m_store.directory());
    std::optional<QString> path;
    {
        // Image and name are fixed on this thread and copied into the worker's closure. The name
        // therefore carries the time of writing, not the time the selection began.
        const QImage image = selection.image;
        const QString name = captureFileName();
        try {
            QCoro::Task<QString> writing = BackgroundFileIO::run(
                CancellationToken::none(), [folder, image, name](const CancellationToken &token) {
                    return ScreenCaptureFiles::write(folder, image, name, token);
                });
            path = co_await writing;
        } catch (const std::exception &) {
            // A failed write is treated like a capture without an image: step 4 sees no path and
            // shows kNoImageError, without the exception's own text.
            path.reset();
        }
    }

    // 4. The file is saved as an image clip.
    std::optional<QString> error;
    if (!self) {
        // Nothing is saved; the folder is still removed below.
    } else if (!path) {
        // Like the other outcomes, a failed write is kept quiet while the tools are blocked.
        if (!screenToolBlocked())
            error = kNoImageError;
    } else if (screenToolBlocked()) {
        // Recovery or secure input came on while the user was selecting: silently nothing.
    } else {
        const QPointer<ClipboardService> guard = self;
        // Handed to the import so it can ask again later. It holds a QPointer and not `this`, so
        // it answers false once the service is gone.
        std::function<bool()> authorized = [guard] { return guard && !guard->screenToolBlocked(); };
        try {
            QCoro::Task<bool> importing =
                importFileAsync(QUrl::fromLocalFile(*path), kScreenshotSource, kScreenshotBundle, false, std::nullopt,
                                false, std::move(authorized), m_importCancellation);
            co_await importing;
        } catch (const Cancelled &) {
        } catch (const std::exception &failure) {
            // A Cancelled import is caught by the handler above and leaves `error` unset, so only
            // real failures are shown.
            error = kNotSavedPrefix + errorText(failure);
        }
    }
    // The import was another wait, so the service is tested again before its store is used.
    if (self && error)
        m_store.setError(*error);

    // 5. The temporary folder goes, whatever happened.
    QCoro::Task<void> removal = BackgroundFileIO::remove(folder);
    co_await removal;
}

QCoro::Task<void> ClipboardService::recognizeScreenTextAsync(QByteArray data)
{
    if (!checkManualTool())
        co_return;
    // Encoded bytes come from the caller, so they are checked before the recogniser gets them.
    if (!CapturePreferences::validImage(data)) {
        m_store.setError(kUnsupportedImageError);
        co_return;
    }
    QCoro::Task<void> saving =
        saveScreenText([data = std::move(data)] { return ImageTextRecognizer::recognize(data); });
    co_await saving;
}

// The common end of both text tools: runs the given recogniser, then saves its text as a clip.
// Once a ticket is reserved, each exit with a living store must complete it, with the clip's id or
// with none.
QCoro::Task<void> ClipboardService::saveScreenText(std::function<QCoro::Task<QString>()> recognize)
{
    const QPointer<ClipboardService> self(this);
    // Watched apart from the service, because the ticket has to be completed in the store even
    // when the service is gone.
    const QPointer<ClipStore> store(&m_store);
    const std::optional<QUuid> ticket = m_store.multiClip().reserve();

    QString text;
    std::optional<QString> failure;
    try {
        // The call itself is inside the try, so a recogniser that throws before its first wait is
        // reported the same way.
        QCoro::Task<QString> recognizing = recognize();
        text = co_await recognizing;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!store)
        co_return;
    // Tested before the service and the block, so a recognition failure is shown even if secure
    // input came on meanwhile. It goes through `store`, as the members may no longer exist.
    if (failure) {
        store->setError(QStringLiteral("Text recognition failed. ") + *failure);
        store->multiClip().complete(ticket, std::nullopt);
        co_return;
    }
    if (!self || screenToolBlocked()) {
        store->multiClip().complete(ticket, std::nullopt);
        co_return;
    }
    if (text.isEmpty()) {
        m_store.setToast(QStringLiteral("No text found"));
        m_store.multiClip().complete(ticket, std::nullopt);
        co_return;
    }
    // The preference is read after recognition, so switching the guard on during the wait still
    // applies to this text.
    if (m_store.snapshot().preferences.sensitiveGuard && ClipLogic::sensitive(text)) {
        m_store.setToast(QStringLiteral("Sensitive text wasn’t saved"));
        m_store.multiClip().complete(ticket, std::nullopt);
        co_return;
    }
    Clip clip = Clip::create(ClipKind::text, QStringLiteral("Screen text"), text, kScreenTextSource, kOwnBundle);
    const ClipStore::InsertResult result = m_store.insert(std::move(clip), true);
    // The ticket is completed as soon as the insert returns, without waiting for the file to be
    // written.
    m_store.multiClip().complete(ticket, result.id);
    // "Screen text saved" only once the clip is in the library file.
    SaveTicket saving = result.saved;
    co_await saving;
    if (!self)
        co_return;
    captured(result);
    // A clip with an id that was not stored gets no toast here, and neither does a clip without an
    // id while the library needs recovery.
    if (result.stored())
        m_store.setToast(QStringLiteral("Screen text saved"));
    else if (!result.id && !m_store.needsRecovery())
        m_store.setToast(kNotKeptToast);
}

QCoro::Task<void> ClipboardService::pickColorAsync()
{
    if (!checkManualTool())
        co_return;
    if (!m_screenPicker)
        m_screenPicker = std::make_shared<OverlayScreenPicker>();
    const std::shared_ptr<ScreenPicker> picker = m_screenPicker;
    const QPointer<ClipboardService> self(this);
    QCoro::Task<std::optional<QColor>> picking = picker->pickColor();
    const std::optional<QColor> color = co_await picking;
    // Giving up, an invalid colour, a destroyed service and a blocked tool all end without a
    // message.
    if (!color || !color->isValid() || !self || screenToolBlocked())
        co_return;
    const QString text = colorText(*color);
    Clip clip = Clip::create(ClipKind::color, QString(), text, kColorPickerSource, kOwnBundle);
    // Reserved only after the pick, unlike in saveScreenText: insert and complete follow with no
    // wait between, so an abandoned pick leaves no ticket open.
    const std::optional<QUuid> ticket = m_store.multiClip().reserve();
    const ClipStore::InsertResult result = m_store.insert(std::move(clip), true);
    m_store.multiClip().complete(ticket, result.id);
    SaveTicket saving = result.saved;
    co_await saving;
    // The save was waited for, so the service may be gone by now; the clip has been inserted
    // either way.
    if (self)
        captured(result);
}

} // namespace ondrel
