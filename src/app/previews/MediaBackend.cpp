/*
 * Plays a local file through QMediaPlayer and passes its signals on as those of MediaBackend. The
 * flag m_open is the gate: open sets it, stop and the destructor clear it, and while it is false
 * no signal is passed on and play, pause and seek do nothing.
 */
#include "MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

namespace ondrel {

QtMediaBackend::QtMediaBackend(QWidget *viewParent, QObject *parent)
    : MediaBackend(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_view(new QVideoWidget(viewParent))
{
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_view);
    m_view->hide();
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaBackend::statusChanged);
    // Video presence may change apart from the status, so both lead to the same check. For one
    // file loaded or failed can therefore be emitted more than once.
    connect(m_player, &QMediaPlayer::hasVideoChanged, this, &QtMediaBackend::statusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (m_open && error != QMediaPlayer::NoError)
            emit failed();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (m_open)
            emit playingChanged(state == QMediaPlayer::PlayingState);
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (m_open)
            emit positionChanged(ms);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (m_open)
            emit durationChanged(ms);
    });
}

QtMediaBackend::~QtMediaBackend()
{
    // Cleared before stopping, so that state changes caused by the stop are not passed on during
    // destruction.
    m_open = false;
    m_player->stop();
    delete m_view;
}

void QtMediaBackend::open(const QString &path)
{
    // Set before the source, since signals sent while it is being set would otherwise be dropped.
    m_open = true;
    m_player->setSource(QUrl::fromLocalFile(path));
    // Catches a status that is already reached and would bring no further signal.
    statusChanged();
}

void QtMediaBackend::statusChanged()
{
    if (!m_open)
        return;
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        emit failed();
        break;
    case QMediaPlayer::LoadedMedia:
        // Ready only with a picture: sound alone is not a video.
        if (m_player->hasVideo())
            emit loaded();
        else
            emit failed();
        break;
    default:
        break;
    }
}

void QtMediaBackend::play()
{
    if (m_open)
        m_player->play();
}

void QtMediaBackend::pause()
{
    if (m_open)
        m_player->pause();
}

void QtMediaBackend::stop()
{
    m_open = false;
    m_player->stop();
    // An empty source makes the player let go of the file.
    m_player->setSource(QUrl());
}

void QtMediaBackend::seek(qint64 positionMs)
{
    if (m_open)
        m_player->setPosition(positionMs);
}

bool QtMediaBackend::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

QWidget *QtMediaBackend::view() const
{
    return m_view;
}

} // namespace ondrel
