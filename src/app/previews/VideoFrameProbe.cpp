/*
 * Plays a local file into a video sink until the first usable frame arrives, then turns that frame
 * into the result. The frame, an error, the end of the media, the time limit and stop() all lead
 * to finish(), where m_finished lets the first of them win. That flag is never reset, so a probe
 * serves one start(). Listeners read result() once finished() is emitted.
 */
#include "VideoFrameProbe.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTransform>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace ondrel {

VideoFrameProbe::VideoFrameProbe(QObject *parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(kTimeLimitMs);
    connect(&m_limit, &QTimer::timeout, this, &VideoFrameProbe::finish);
}

// Sets m_finished first, so that a frame delivered while the player stops is ignored and
// finished() is not emitted from a dying object.
VideoFrameProbe::~VideoFrameProbe()
{
    m_finished = true;
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

void VideoFrameProbe::start(const QString &path)
{
    m_player = std::make_unique<QMediaPlayer>();
    m_sink = std::make_unique<QVideoSink>();
    // No audio output: the probe is silent.
    m_player->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, &VideoFrameProbe::takeFrame);
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this] { finish(); });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
            finish();
        else if (status == QMediaPlayer::LoadedMedia && m_player->playbackState() != QMediaPlayer::PlayingState)
            m_player->play();
    });
    // Started before setSource(), so that if an error is reported during that call, finish() stops
    // a timer that is already running.
    m_limit.start();
    m_player->setSource(QUrl::fromLocalFile(path));
    if (!m_finished && m_player->mediaStatus() == QMediaPlayer::LoadedMedia)
        m_player->play();
}

void VideoFrameProbe::stop()
{
    finish();
}

QImage VideoFrameProbe::upright(const QImage &frame, int rotationDegrees)
{
    QImage image = frame;
    // The remainder keeps its sign in C++, hence the added 360: -90 becomes 270, and 450 becomes
    // 90.
    const int degrees = ((rotationDegrees % 360) + 360) % 360;
    if (degrees != 0)
        image = image.transformed(QTransform().rotate(degrees));
    // Only shrinks: 1920 × 1080 becomes 500 × 281, while a smaller picture keeps its size.
    if (image.width() > kMaximumWidth || image.height() > kMaximumHeight)
        image = image.scaled(kMaximumWidth, kMaximumHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void VideoFrameProbe::takeFrame(const QVideoFrame &frame)
{
    if (m_finished || !frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    int rotation = int(frame.rotationAngle());
    if (rotation == 0) {
        const QVariant tagged = m_player->metaData().value(QMediaMetaData::Orientation);
        if (tagged.isValid())
            rotation = tagged.toInt();
    }
    m_result.frame = upright(image, rotation);
    // Taken from the image before scaling, with the sides swapped for a quarter turn: 1920 × 1080
    // at 90 gives 1080 × 1920.
    m_result.size = (rotation % 180 != 0) ? image.size().transposed() : image.size();
    const qint64 duration = m_player->duration();
    m_result.durationMs = duration > 0 ? duration : -1;
    finish();
}

void VideoFrameProbe::finish()
{
    if (m_finished)
        return;
    // Set before the player stops, so that a signal raised by stopping cannot run the ending
    // twice.
    m_finished = true;
    m_limit.stop();
    if (m_player) {
        m_player->disconnect(this);
        m_sink->disconnect(this);
        m_player->stop();
    }
    emit finished();
}

} // namespace ondrel
