#pragma once

#include "ThumbnailCache.h"
#include "VideoFrameProbe.h"
#include "model/ClipKind.h"
#include "ui/KeyedViewTask.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/WorkerPool.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace ondrel {

class ClipStore;

// The previews' shared parts, made once by the runtime: the library's attachments (through the
// store), a small pool of worker threads of their own, the picture cache, the cache of drawn
// SVG pages and the gate that lets only a few videos be opened for a frame at once. Main thread.
class PreviewService : public QObject {
    Q_OBJECT
public:
    static constexpr int kWorkerThreads = 2;
    static constexpr int kVideoProbesAtOnce = 2;
    static constexpr int kThumbnailSide = 500;
    static constexpr qint64 kMaximumFileBytes = 104'857'600;

    explicit PreviewService(ClipStore &store, QObject *parent = nullptr);
    ~PreviewService() override;

    ClipStore &store() const { return m_store; }
    QThreadPool &pool() { return m_workers.threads(); }
    ThumbnailCache &thumbnails() { return m_thumbnails; }
    ThumbnailCache &drawings() { return m_drawings; }

    // The attachment's file path, or empty when the stored path does not resolve.
    QString assetPath(const QString &storedPath) const;

    // Runs `work(token)` on the previews' pool and awaits it. Nothing starts once the token is
    // cancelled; a value that arrives after it was cancelled is dropped (Cancelled). The work's
    // own error reaches the caller.
    template <typename Work, typename T = std::invoke_result_t<Work &, const CancellationToken &>>
    QCoro::Task<T> run(CancellationToken token, Work work);

    // The picture of one file for a clip of that kind, from the cache or made now; a null image
    // when none can be made or the token was cancelled (then nothing is stored).
    QCoro::Task<QImage> loadThumbnail(QString path, ClipKind kind, CancellationToken token);

    // The first frame, size and length of a video file, waiting for a free video slot first.
    // None when cancelled.
    QCoro::Task<std::optional<VideoFrameProbe::Result>> probeVideo(QString path, CancellationToken token);

    // The details line of these attachment files for a clip of that kind: picture size, video
    // size and length, file count, total size; empty when there is nothing to say.
    QCoro::Task<QString> mediaDetails(QStringList paths, ClipKind kind, CancellationToken token);

    // "2.1 MB": decimal units, bytes below 1,000 in words.
    static QString fileSize(qint64 bytes);
    // "320 × 240 px"
    static QString pixelSize(QSize size);
    // "0:02", "75:03": whole minutes and seconds.
    static QString duration(qint64 seconds);

    // A picture of the file from the desktop's thumbnail cache (read only), when it holds one
    // made for the file as it is now; null otherwise. Blocking.
    static QImage desktopThumbnail(const QString &path, double modified);

    int runningVideoProbes() const { return m_videoProbes; }
    // How many times a video file was opened for a probe.
    int videoProbesStarted() const { return m_probesStarted; }

signals:
    void videoSlotFreed();

private:
    QCoro::Task<QImage> makePicture(QString path, ClipKind kind, CancellationToken token);

    ClipStore &m_store;
    // A worker stuck on a file that never answers (a FIFO, a device) does not hold up the
    // service's end: the work holds only its own values.
    WorkerPool m_workers;
    ThumbnailCache m_thumbnails;
    ThumbnailCache m_drawings{ThumbnailCache::kCountLimit, ThumbnailCache::kCostLimit};
    int m_videoProbes = 0;
    int m_probesStarted = 0;
    // What probes found (and are finding) per file as it is now, so that a card's picture and
    // its details open a video once.
    QHash<QString, VideoFrameProbe::Result> m_probed;
    QHash<QString, QPointer<VideoFrameProbe>> m_probing;
};

template <typename Work, typename T>
QCoro::Task<T> PreviewService::run(CancellationToken token, Work work)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    token.throwIfCancelled();
    QFuture<Outcome> future = QtConcurrent::run(&m_workers.threads(), [token, work = std::move(work)]() mutable {
        Outcome out;
        try {
            token.throwIfCancelled();
            out.value.emplace(work(token));
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if (token.isCancelled())
        throw Cancelled();
    co_return std::move(*outcome.value);
}

} // namespace ondrel
