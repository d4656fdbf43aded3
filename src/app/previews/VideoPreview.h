#pragma once

#include "VideoPlayback.h"
#include "model/Models.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace ondrel {

class MediaBackend;
class PreviewService;

// A video clip played in place: its first attachment in the media back end's view with a small
// control bar of our own (play and pause, position), "Loading video…" while it opens, or the
// failure with "Open original" when there is an original to open. It opens when shown, again
// when the autoplay preference changes, and stops when hidden or gone.
class VideoPreview : public QWidget {
    Q_OBJECT
public:
    // How "Open original" hands a file to the desktop: open it in its application, or (for
    // programs and scripts, which are never run from here) show it in the file manager.
    using OpenFile = std::function<void(const QString &path, bool showInFolder)>;

    struct Deps {
        PreviewService &previews;
        // Null: QtMediaBackend.
        std::unique_ptr<MediaBackend> backend = {};
        VideoPlayback::StartTimer startTimer = {};
        // Null: the desktop (QDesktopServices, org.freedesktop.FileManager1).
        OpenFile openFile = {};
        // Whether the video plays by itself once ready; none: as the autoplay preference says.
        std::optional<bool> autoplay = {};
    };

    VideoPreview(Deps deps, const Clip &clip, QWidget *parent = nullptr);
    ~VideoPreview() override;

    VideoPlayback &playback() { return *m_playback; }
    // The resolved first attachment; empty when there is none.
    const QString &asset() const { return m_asset; }
    // Whether the failure offers "Open original": a regular file is there (not through a link).
    bool offersOriginal() const;
    QPushButton *openButton() const { return m_open; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *controls() const { return m_controls; }
    QToolButton *playButton() const { return m_play; }

    // Whether a file is a program or script: an executable bit, a desktop entry, a script or an
    // AppImage by name or content. Such files are shown in their folder, never opened.
    static bool isExecutable(const QString &path);
    void openOriginal();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString runKey() const;
    void startRun();
    void stateChanged();
    void layoutParts();

    PreviewService &m_previews;
    std::unique_ptr<MediaBackend> m_backend;
    std::unique_ptr<VideoPlayback> m_playback;
    OpenFile m_openFile;
    std::optional<bool> m_autoplay;
    QUuid m_id;
    QStringList m_paths;
    QString m_asset;
    QString m_key;
    QWidget *m_failure;
    QLabel *m_symbol;
    QLabel *m_message;
    QPushButton *m_open;
    QLabel *m_loading;
    QWidget *m_controls;
    QToolButton *m_play;
    QSlider *m_position;
    QLabel *m_time;
    qint64 m_duration = 0;
};

} // namespace ondrel
