#pragma once

#include "DerivedImages.h"
#include "ImageAction.h"
#include "image/ImageTransforms.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ondrel {

class ClipMetadataLine;
class ClipPreviewFactory;
class ClipStore;
class PreviewService;

// The form of one image tool: the source clip's picture and details, the tool's settings (the
// target size and the output format for resize, the format for convert, a note for the
// cut-out), a status line, and "Cancel" (Escape) and "Save new clip" (Return). Saving runs the
// transform off the main thread and stores the result beside the source, then asks its window
// to close (closeRequested). Closing or Cancel stops the work; nothing is shown then.
class ImageToolsView : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        ClipStore &store;
        // The picture tile and the media details line; none leaves the placeholder.
        PreviewService *previews = nullptr;
        ClipPreviewFactory *details = nullptr;
        // Reads the text of the result (the text recognizer unless a test gives another).
        DerivedImages::Recognizer recognize;
    };

    ImageToolsView(Deps deps, const Clip &clip, ImageAction action, QWidget *parent = nullptr);
    ~ImageToolsView() override;

    // The proportional size: 0 for a value outside 1 to 10,240, else numerator × value /
    // denominator rounded half away from zero, at least 1.
    static qint64 proportion(qint64 value, qint64 numerator, qint64 denominator);

    ImageAction action() const { return m_action; }
    const Clip &clip() const { return m_clip; }
    const std::optional<QUrl> &url() const { return m_url; }
    qint64 targetWidth() const { return m_width; }
    qint64 targetHeight() const { return m_height; }
    const std::optional<ImageDimensions> &originalSize() const { return m_originalSize; }
    bool locked() const { return m_locked; }
    ImageFormat format() const { return m_format; }
    bool isBusy() const { return m_busy; }
    const QString &message() const { return m_message; }
    bool validDimensions() const;
    bool canSave() const;
    // Whether the size read has finished (with a size or a message).
    bool sizeRead() const { return m_sizeRead; }

    void setTargetWidth(qint64 width);
    void setTargetHeight(qint64 height);
    void setLocked(bool locked);
    void setFormat(ImageFormat format);

    // "Save new clip": starts the tool unless it is running or the file is missing.
    void process();
    // "Cancel": stops the work and asks the window to close.
    void cancel();
    // Stops the work (the window is closing).
    void stop();
    // Escape cancels, Return saves (when it may); true when the key was one of them.
    bool handleKey(QKeyEvent *event);

signals:
    void closeRequested();
    // The state changed (busy, message, size fields); for the window's title and tests.
    void stateChanged();
    // The size read finished.
    void sizeReadFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<void> loadDimensions(QPointer<ImageToolsView> self, QUrl url);
    static QCoro::Task<void> run(QPointer<ImageToolsView> self, Deps deps, Clip clip, ImageAction action, QUrl url,
                                 qint64 width, qint64 height, ImageFormat format, CancellationToken token);
    void build();
    void refresh();
    void setBusy(bool busy);
    void setMessage(const QString &message);
    void showSizes();

    Deps m_deps;
    Clip m_clip;
    ImageAction m_action;
    std::optional<QUrl> m_url;
    qint64 m_width = 0;
    qint64 m_height = 0;
    std::optional<ImageDimensions> m_originalSize;
    bool m_locked = true;
    ImageFormat m_format = ImageFormat::png;
    bool m_busy = false;
    QString m_message;
    std::optional<CancellationToken> m_operation;
    bool m_sizeRequested = false;
    bool m_sizeRead = false;

    QLineEdit *m_widthField = nullptr;
    QLineEdit *m_heightField = nullptr;
    QCheckBox *m_lock = nullptr;
    QComboBox *m_formats = nullptr;
    QLabel *m_whiteNote = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    ClipMetadataLine *m_details = nullptr;
};

} // namespace ondrel
