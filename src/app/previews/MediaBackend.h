#pragma once

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;
class QWidget;

namespace ondrel {

// What the inline video player needs of a media framework: open a file, tell when it is ready
// to play with a picture or cannot be played, play, pause and let go of it.
class MediaBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts loading the file; loaded() or failed() follows (or nothing, if it never settles).
    virtual void open(const QString &path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and lets go of the file: no signal of it follows.
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) { Q_UNUSED(positionMs); }
    virtual bool isPlaying() const = 0;
    // The widget that shows the picture; null where there is none.
    virtual QWidget *view() const { return nullptr; }

signals:
    // The media is ready to play and has a picture.
    void loaded();
    // The media cannot be played: not media, no picture, a decoding or playing error.
    void failed();
    void playingChanged(bool playing);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
};

// Qt Multimedia: QMediaPlayer with sound (QAudioOutput) into a QVideoWidget.
class QtMediaBackend final : public MediaBackend {
    Q_OBJECT
public:
    explicit QtMediaBackend(QWidget *viewParent, QObject *parent = nullptr);
    ~QtMediaBackend() override;

    void open(const QString &path) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    bool isPlaying() const override;
    QWidget *view() const override;

private:
    void statusChanged();

    QMediaPlayer *m_player;
    QAudioOutput *m_audio;
    QVideoWidget *m_view;
    bool m_open = false;
};

} // namespace ondrel
