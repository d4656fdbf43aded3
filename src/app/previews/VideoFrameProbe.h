#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace ondrel {

// Opens a video file without sound, waits for its first frame and stops: the frame scaled to fit
// 500 × 400, the upright picture size and the length. The size comes from the frame (the back
// end reports none before frames flow). finished() is emitted once: with a frame, on an error,
// on stop() and when nothing arrives within the time limit.
class VideoFrameProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 500;
    static constexpr int kMaximumHeight = 400;
    static constexpr int kTimeLimitMs = 8000;

    struct Result {
        QImage frame;          // null when no frame came
        QSize size;            // upright pixel size; invalid without a frame
        qint64 durationMs = -1; // -1 when unknown
    };

    explicit VideoFrameProbe(QObject *parent = nullptr);
    ~VideoFrameProbe() override;

    void start(const QString &path);
    // Ends the probe at once (the player stops, no more signals but finished()).
    void stop();

    bool isFinished() const { return m_finished; }
    const Result &result() const { return m_result; }

    // The frame turned upright and scaled to fit within 500 × 400.
    static QImage upright(const QImage &frame, int rotationDegrees);

signals:
    void finished();

private:
    void takeFrame(const QVideoFrame &frame);
    void finish();

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QVideoSink> m_sink;
    QTimer m_limit;
    Result m_result;
    bool m_finished = false;
};

} // namespace ondrel
