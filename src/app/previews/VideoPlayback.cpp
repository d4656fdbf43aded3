/*
 * Runs one video at a time through the states idle, loading, and then ready or failed. open()
 * checks the file, starts the timeout and hands the path to the back end, whose signals then move
 * the state on. The timer compares the generation it started with; the back end's signals are
 * judged by the current state.
 */
#include "VideoPlayback.h"

#include "MediaBackend.h"
#include "ThumbnailCache.h"

#include <QPointer>
#include <QTimer>

namespace ondrel {

const QString VideoPlayback::kMissingMessage = QStringLiteral("The original video file is missing.");
const QString VideoPlayback::kUnplayableMessage =
    QStringLiteral("This video can’t be played on this computer. Try opening the original in another app.");

VideoPlayback::VideoPlayback(MediaBackend &backend, StartTimer startTimer, QObject *parent)
    : QObject(parent), m_backend(backend), m_startTimer(std::move(startTimer))
{
    if (!m_startTimer)
        m_startTimer = [](int ms, QObject *context, std::function<void()> fired) {
            QTimer::singleShot(ms, context, std::move(fired));
        };
    connect(&m_backend, &MediaBackend::loaded, this, &VideoPlayback::backendLoaded);
    connect(&m_backend, &MediaBackend::failed, this, &VideoPlayback::backendFailed);
}

// The back end is held by reference and used here, so it must outlive this object.
VideoPlayback::~VideoPlayback()
{
    ++m_generation;
    disconnect(&m_backend, nullptr, this, nullptr);
}

void VideoPlayback::setState(State state, const QString &message)
{
    // Listeners hear only real changes. Opening again from ready emits idle, then loading.
    if (m_state == state && m_message == message)
        return;
    m_state = state;
    m_message = message;
    emit stateChanged(state);
}

void VideoPlayback::open(const QString &path, bool autoplay, int timeoutMs)
{
    stop();
    setState(State::loading);
    m_autoplay = autoplay;
    // Read after stop() has counted up, so it names this run: from generation 4, stop() makes 5,
    // and the timer acts only while it is still 5 and loading.
    const quint64 token = m_generation;
    const std::optional<FileStamp> stamp = path.isEmpty() ? std::nullopt : FileStamp::of(path);
    if (!stamp || !stamp->regular) {
        setState(State::failed, kMissingMessage);
        return;
    }
    // A file of exactly the limit is still opened.
    if (stamp->size > kMaximumFileBytes) {
        setState(State::failed, kUnplayableMessage);
        return;
    }
    if (timeoutMs <= 0) {
        fail();
        return;
    }
    const QPointer<VideoPlayback> self(this);
    m_startTimer(timeoutMs, this, [self, token] {
        if (self && self->m_generation == token && self->m_state == State::loading)
            self->fail();
    });
    m_backend.open(path);
}

void VideoPlayback::backendLoaded()
{
    // A video that loads after the timeout stays failed.
    if (m_state != State::loading)
        return;
    setState(State::ready);
    if (m_autoplay)
        m_backend.play();
}

void VideoPlayback::backendFailed()
{
    // An error during playback counts as well. In the failed state it is ignored, which keeps the
    // message already shown.
    if (m_state == State::loading || m_state == State::ready)
        fail();
}

void VideoPlayback::stop()
{
    ++m_generation;
    m_backend.stop();
    setState(State::idle);
}

void VideoPlayback::fail()
{
    ++m_generation;
    // The back end is only paused here; its stop() is called by the next open() or stop().
    m_backend.pause();
    setState(State::failed, kUnplayableMessage);
}

} // namespace ondrel
