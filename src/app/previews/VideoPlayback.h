#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ondrel {

class MediaBackend;

// The controller behind the inline video player: checks the file, opens it through the media
// back end, waits until it is ready with a picture or fails, gives up when it is not ready in
// time, and plays by itself when autoplay is on. Every run has a generation: stop() and fail()
// start a new one, and whatever an earlier run's back end or timer reports later is ignored.
class VideoPlayback : public QObject {
    Q_OBJECT
public:
    enum class State { idle, loading, ready, failed };
    Q_ENUM(State)

    static constexpr qint64 kMaximumFileBytes = 104'857'600;
    static constexpr int kReadinessTimeoutMs = 8000;
    static const QString kMissingMessage;
    static const QString kUnplayableMessage;

    // Starts a one-shot timer of `ms` that calls `fired` (on `context`'s thread, not after it is
    // gone). Tests give their own.
    using StartTimer = std::function<void(int ms, QObject *context, std::function<void()> fired)>;

    explicit VideoPlayback(MediaBackend &backend, StartTimer startTimer = {}, QObject *parent = nullptr);
    ~VideoPlayback() override;

    // Ends any earlier run, then opens `path` (empty: there is no file).
    void open(const QString &path, bool autoplay, int timeoutMs = kReadinessTimeoutMs);
    // Ends any run and lets go of the file: idle.
    void stop();
    // Ends the run as unplayable.
    void fail();

    State state() const { return m_state; }
    const QString &message() const { return m_message; }
    quint64 generation() const { return m_generation; }
    MediaBackend &backend() const { return m_backend; }

signals:
    void stateChanged(VideoPlayback::State state);

private:
    void setState(State state, const QString &message = QString());
    void backendLoaded();
    void backendFailed();

    MediaBackend &m_backend;
    StartTimer m_startTimer;
    State m_state = State::idle;
    QString m_message;
    quint64 m_generation = 0;
    bool m_autoplay = false;
};

} // namespace ondrel
