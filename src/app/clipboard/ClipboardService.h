#pragma once

#include "CaptureFeedback.h"
#include "CapturePolicy.h"
#include "ClipboardWriter.h"
#include "ImportQueue.h"
#include "SourceTracker.h"
#include "capture/FileImportGate.h"
#include "model/ClipKind.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "util/CancellationToken.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QColor;
class QTimer;

namespace ondrel::platform {
class CaptureSound;
class Notifications;
class Pasteboard;
class SecureInput;
class Workspace;
} // namespace ondrel::platform

namespace ondrel {

namespace test {
struct ClipboardServiceProbe;
}

struct PasteboardOffer;
class ScreenPicker;

// The one clipboard service of the application. It watches the clipboard for changes, works
// out which application each change came from, passes it through the capture gate and saves
// what it holds as a clip, with optional sound and notification feedback. Everything runs on
// the main thread.
//
// The service is the front of small parts that each do one job: the capture rules
// (CapturePolicy), the attribution of changes and the baseline (SourceTracker), the import
// gate with the waiting images (ImportQueue), the writes back to the clipboard
// (ClipboardWriter) and the feedback after a save (CaptureFeedback).
class ClipboardService : public QObject {
    Q_OBJECT
public:
    // The application a clipboard change or an import is attributed to.
    using Origin = CaptureOrigin;

    // The desktop the service works with; a host (or a test) passes its own. Only the clipboard
    // is required: without a workspace the source is always unknown, without secure input it
    // is never on, without notifications or sound there is no such feedback.
    struct Platform {
        platform::Pasteboard *pasteboard = nullptr;
        platform::Workspace *workspace = nullptr;
        const platform::SecureInput *secureInput = nullptr;
        platform::Notifications *notifications = nullptr;
        platform::CaptureSound *sound = nullptr;
        // A clipboard of the host's own rather than the desktop's: no sound or notification is
        // given and the notification switch is not saved.
        bool privatePasteboard = false;
    };

    static constexpr int kPollIntervalMs = 650;
    static constexpr int kMaxClipboardFiles = 200;

    ClipboardService(ClipStore &store, Platform platform, QObject *parent = nullptr);
    ~ClipboardService() override;

    ClipStore &store() const { return m_store; }
    platform::Pasteboard &pasteboard() const { return *m_platform.pasteboard; }

    // --- Source and baseline ---

    // The application that is frontmost now, ("Unknown app", "unknown") when none.
    Origin currentOrigin() const { return m_sources.currentOrigin(); }
    // Records the source of a change the poll has not seen yet; called with the application
    // that was active until another became active (the service does so itself on the
    // workspace's activation signal).
    void observeSourceBeforeAppSwitch(const Origin &origin) { m_sources.observeBeforeSwitch(origin); }
    // Takes the clipboard's present change count as dealt with.
    void resetCaptureBaseline() { m_sources.resetBaseline(); }
    // The source of the change with this count: the recorded one for it, else the frontmost
    // application now.
    Origin attributedOrigin(qint64 changeCount) const { return m_sources.attributedOrigin(changeCount); }

    // --- Capture gate ---

    // The first reason why clipboard content offering these types may not be saved, or none.
    std::optional<QString> rejectionReason(const QStringList &offered, const Origin &origin, bool manual) const;
    // Whether clips of this kind may be saved; with showReason a refusal sets the toast.
    bool typeAllowed(ClipKind kind, bool showReason);

    // --- Polling and capture ---

    // Starts watching (nothing when already watching): the present content is never saved
    // automatically, a change is looked at as soon as the clipboard reports it, and the timer
    // looks again every 0.65 seconds. The screen tools' capture folders that an interrupted run
    // left in the library folder are removed in the background.
    void start();
    // Stops watching and forgets the recorded source; the baseline stays.
    void stop();
    bool isPolling() const { return m_timer != nullptr; }
    // True while a capture is reading the clipboard.
    bool isCapturing() const { return m_capturesRunning > 0; }
    // One look at the clipboard: a new change is attributed and, in automatic mode, captured
    // (the capture runs on by itself while the clipboard is read).
    void poll();
    // "Save Current Clipboard": a manual capture of what is on the clipboard now. True when
    // something was saved or queued for saving.
    QCoro::Task<bool> saveCurrentClipboard();
    // Reads the clipboard into the library once the gate lets it through: file URLs first,
    // then an image, then text. True when something was saved or queued for saving. Sets the
    // toast for manual captures (and for too many files).
    //
    // Types and data are read without blocking and with the limits below (text and RTF with
    // PasteboardReader's, images with ImageDecoding's, file lists with kMaxFileListBytes); data
    // above a limit is refused unread, as data that fails the limit after reading always was.
    // When the clipboard changes owner while it is being read, or the service goes away, the
    // capture stops without saving (false); the newer change gets its own poll.
    QCoro::Task<bool> capture(platform::Pasteboard &pasteboard, Origin origin, bool manual);
    // The longest file list read from the clipboard (the same bound as a dropped one). A longer
    // list counts as too many files.
    static constexpr qsizetype kMaxFileListBytes = DropPayload::kMaxFileListBytes;
    static_assert(kMaxClipboardFiles == DropPayload::kMaxItems);

    // Imports one file URL of the clipboard. The ticket is the Multi-Clip slot reserved for it;
    // without one the import reserves its own. Every ticket is completed exactly once. False
    // when no import was started (not a local file, or the import check refuses it now). A
    // failure is shown as the store's error ("Couldn’t save this file. ..."), a cancellation
    // not at all.
    bool queueFileImport(const QUrl &url, const QString &source, const QString &bundle, bool requiresConsent,
                         bool enforceTypePreferences, bool automaticClipboard,
                         std::optional<QUuid> ticket = std::nullopt);

    // Imports one file (dropped, chosen, or made by a screen tool): reserves a Multi-Clip slot,
    // runs the file import and completes the slot. True when a clip was committed (new, or an
    // equal clip moved to the top), false when refused or skipped. Throws the preparation,
    // staging or commit error, or Cancelled; reporting it is the caller's business.
    // `enforceTypePreferences` defaults to `requiresConsent`; `additionalAuthorization` is asked
    // at every check.
    QCoro::Task<bool> importFileAsync(QUrl url, QString source, QString bundle, bool requiresConsent,
                                      std::optional<bool> enforceTypePreferences, bool automaticClipboard,
                                      std::function<bool()> additionalAuthorization = {},
                                      CancellationToken token = CancellationToken::none());

    // --- Image import ---

    // One image to save: the arguments of a pasteboard image or a dropped one.
    struct ImageImport {
        QByteArray data;
        QString title;
        QString source;
        QString bundle;
        QString extension = QStringLiteral("png");
        QString name = QStringLiteral("Image.png");
        bool requiresConsent = false;
        bool enforceTypePreferences = false;
        bool automaticClipboard = false;
        // The Multi-Clip slot reserved when the import was started; completed exactly once.
        std::optional<QUuid> ticket;
    };
    // Dropped image data: refused at once (with a toast) while the library needs recovery or
    // when the data is no acceptable image; otherwise the import is started. True when started.
    bool importImageData(const QByteArray &data, const QString &source, const QString &bundle);
    // Saves one image through the import gate: text recognition, the sensitive-text guard,
    // staging and commit. Reports through the store's toast and error and through `captured`.
    // Runs by itself; the returned task may be awaited to learn when the import has settled.
    //
    // Images waiting for the gate are bounded (see ImportQueue): a dropped import completes its
    // ticket with none, saves nothing, reports nothing and lets its bytes go.
    QCoro::Task<void> ingestImage(ImageImport import);

    // --- Dropped text ---

    // Saves dropped text, or dropped RTF (with empty text), as a clip: prepared off the main
    // thread, refused silently while the library needs recovery or secure input is on, refused
    // with "Sensitive text wasn’t saved" while the guard finds a secret, otherwise inserted with
    // de-duplication ("Clip saved"). The capture consent, pause, mode, excluded applications and
    // saved types do not apply to drops. True when the clip was stored; throws the preparation's
    // errors and Cancelled.
    QCoro::Task<bool> saveDroppedTextAsync(QString text, std::optional<QByteArray> richText, QString source,
                                           QString bundle, CancellationToken token = CancellationToken::none());

    // --- Copying clips back ---

    // Writes one clip to the clipboard ("Original", or a case transform name), takes the new
    // change count as the baseline, marks the clip used and shows "Copied".
    bool copy(const Clip &clip, const QString &transform = QStringLiteral("Original"))
    {
        return m_writer.copy(clip, transform);
    }
    // Writes several clips as one item (one clip as "Original"); false for an empty list.
    bool copyBatch(const QList<Clip> &clips) { return m_writer.copyBatch(clips); }

    // --- Feedback ---

    // Gives the sound and notification for a clip saved from outside the library, once per
    // clip: not for a clip that `previous` (the library's identifiers before the insertion)
    // already held, nor when the insertion's save failed.
    void captured(const QUuid &id, const QSet<QUuid> &previous, bool saved = true)
    {
        m_feedback.captured(id, previous, saved);
    }
    // The same for a caller holding the insertion's result, which says whether an equal clip
    // the library held was moved to the top.
    void captured(const ClipStore::InsertResult &result) { m_feedback.captured(result); }
    // Said when a saved clip was removed at once because protected clips fill the history limit.
    static inline const QString kNotKeptToast =
        QStringLiteral("Clip wasn’t kept · favorites, pinned and filed clips fill your history limit");
    // Switches capture notifications: the setting goes off at once and on only when permission
    // is granted. The handle of the started permission request, none when none was started;
    // a newer switch makes an older request's answer count for nothing.
    std::optional<QCoro::Task<void>> setCaptureNotifications(bool enabled)
    {
        return m_feedback.setNotifications(enabled);
    }

    FileImportGate &importGate() { return m_imports.gate(); }

    // --- Screen tools (ClipboardServiceScreen.cpp) ---

    // The screen tools' source: a screenshot, and a screen text or a picked colour.
    static inline const QString kScreenshotSource = QStringLiteral("Screenshot");
    static inline const QString kScreenshotBundle = QStringLiteral("local.ondrel.screenshot");
    static inline const QString kScreenTextSource = QStringLiteral("Screen capture");
    static inline const QString kColorPickerSource = QStringLiteral("Color picker");

    // The gate of the screen tools, started by the user: false, with the reason as the toast,
    // while the library needs recovery or secure input is on. Capture consent, the pause, the
    // ignored applications and the saved types do not stop these tools.
    bool checkManualTool();
    // "Capture screenshot" (false) and "Capture screen text" (true): the user selects an area
    // of the screen; it becomes an image clip (through the file import, with its text
    // recognised) or a text clip of its recognised text, read from the picture in memory.
    // Returns at once; the outcome is a clip, a toast or an error line. A screenshot's
    // temporary file is removed on every path; the screen text never touches the disk.
    void captureScreen(bool textOnly);
    // The same, for a caller that waits until the capture has been handled.
    QCoro::Task<void> captureScreenAsync(bool textOnly);
    // Recognises the text of image data and saves it as a "Screen text" clip ("Screen text
    // saved" once it is stored; "No text found" for an empty result).
    void recognizeScreenText(QByteArray data);
    QCoro::Task<void> recognizeScreenTextAsync(QByteArray data);
    // "Pick a color": the user clicks a pixel; its colour becomes a colour clip "#RRGGBB".
    void pickColor();
    QCoro::Task<void> pickColorAsync();
    // The text of a picked colour: "#" and six upper-case hexadecimal digits of its sRGB
    // red, green and blue, each rounded to 0…255.
    static QString colorText(const QColor &color);
    // The interactive part of the tools; the on-screen overlay unless set.
    void setScreenPicker(std::shared_ptr<ScreenPicker> picker) { m_screenPicker = std::move(picker); }

signals:
    // Every clip that gets capture feedback, with its kind.
    void feedbackGiven(ClipKind kind);

private:
    friend struct test::ClipboardServiceProbe;

    // The capture rules' view of this moment, for a change or an import attributed to
    // `sourceBundle`.
    CapturePolicy::Facts facts(const QString &sourceBundle, bool manual = false) const;
    // Dropped text is not taken while the library needs recovery or secure input is on.
    bool dropRefusedNow() const;
    // The parts of a capture that follow the reads, each with the content already read.
    bool captureFiles(const QList<QUrl> &urls, const Origin &origin, bool manual);
    QCoro::Task<bool> captureImage(platform::Pasteboard &pasteboard, Origin origin, bool manual);
    bool captureImageData(std::optional<QByteArray> data, const QString &extension, const Origin &origin, bool manual);
    // Inserts the clip, then waits for its write before the feedback and the manual toasts.
    QCoro::Task<bool> captureText(std::optional<Clip> clip, bool manual);
    // Whether an import may still save, asked again after every wait and by the commit.
    // Without a kind, the saved types are not asked (the import check before a file's kind is
    // known).
    bool importAllowed(const QString &bundle, const CapturePolicy::ImportRules &rules,
                       std::optional<ClipKind> kind) const;
    void startImageImport(ImageImport import);
    struct FileImport;
    static QCoro::Task<bool> performFileImport(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                               QPointer<ClipStore> store, std::shared_ptr<const FileImport> import,
                                               CancellationToken token);
    static QCoro::Task<bool> importHeldFile(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                            QPointer<ClipStore> store, std::shared_ptr<const FileImport> import,
                                            CancellationToken token);
    static QCoro::Task<bool> runFileImportAsync(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                                QPointer<ClipStore> store, std::shared_ptr<FileImport> import,
                                                CancellationToken token);
    static QCoro::Task<void> runQueuedFileImport(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                                 QPointer<ClipStore> store, std::shared_ptr<const FileImport> import,
                                                 CancellationToken token);
    static QCoro::Task<void> runImageImport(QPointer<ClipboardService> self, std::shared_ptr<const bool> alive,
                                            QPointer<ClipStore> store, CancellationToken token, ImageImport import,
                                            ImportQueue::WaitingImage waiting);

    ClipStore &m_store;
    Platform m_platform;
    QTimer *m_timer = nullptr;
    int m_capturesRunning = 0;
    SourceTracker m_sources;
    ClipboardWriter m_writer;
    CaptureFeedback m_feedback;
    ImportQueue m_imports;
    // Awaited by the file import right after a file was prepared, before the checks that
    // follow; unset in the application (tests hold an import there).
    std::function<QCoro::Task<void>()> m_afterFilePreparation;
    // Cancels the imports of this service when it goes away.
    CancellationToken m_importCancellation;
    // False from the start of the destructor: imports resumed while members are torn down
    // leave the service alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The screen tools' interactive part, made on first use unless set.
    std::shared_ptr<ScreenPicker> m_screenPicker;
    // The removal of the capture folders an interrupted run left behind: started by start(),
    // or by the first screenshot when the service was never started.
    std::optional<QFuture<void>> m_staleCapturesRemoval;
    void removeStaleCaptures();
    // Saves the text that `recognize` reads as a "Screen text" clip (the shared end of the
    // screen text tools).
    QCoro::Task<void> saveScreenText(std::function<QCoro::Task<QString>()> recognize);
    // Recovery or secure input: a screen tool that waited saves nothing, silently.
    bool screenToolBlocked() const;
};

} // namespace ondrel
