/*
 * Turns attachment files into thumbnails and one-line descriptions, as coroutines on the main
 * thread that hand blocking work to a small worker pool through run(). A thumbnail request checks
 * the cache under a key built from path, kind, size and modification time, and on a miss decodes
 * an image, takes a video frame or borrows the desktop's own thumbnail. Video work goes through
 * one gate that limits how many probes run together and shares both running and finished probes
 * between callers. Since the service, a token or a file can change across any co_await, state is
 * checked again after the waits. The static formatters at the end build the text pieces of the
 * details line.
 */
#include "PreviewService.h"

#include "image/ImageDecoding.h"
#include "image/ImageTransforms.h"
#include "io/FileSystem.h"
#include "store/ClipStore.h"
#include "util/SignalWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>

#include <cmath>

#include <unistd.h>

namespace ondrel {

namespace {

// Chooses the route in makePicture: image is decoded, video is probed, and other goes straight to
// the desktop's thumbnail cache.
enum class Content { image, video, other };

constexpr qint64 kSniffBytes = 4096;
// Upper bound for one cached PNG read into memory; fs::readAll gets it as its limit in
// desktopThumbnail.
constexpr qint64 kDesktopThumbnailBytes = 16 * 1024 * 1024;

// What the first bytes of a regular file hold, read without waiting on anything that is not one.
Content sniff(const QString &path)
{
    // The open refuses files over kMaximumFileBytes by throwing Error, which counts as other
    // content, so the caller still gets to try the desktop cache.
    int fd = -1;
    try {
        fd = fs::openRegularForReading(path, PreviewService::kMaximumFileBytes, fs::Links::follow);
    } catch (const Error &) {
        return Content::other;
    }
    QByteArray head(kSniffBytes, Qt::Uninitialized);
    const ssize_t got = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    // A failed read gives -1 and an empty file 0; both leave an empty head, and the type then
    // rests on the file name. Without the resize, uninitialized bytes past the end would be
    // matched as content.
    head.resize(got > 0 ? qsizetype(got) : 0);
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, head);
    const QString name = type.name();
    // The prefix also covers the compressed SVG type. SVG files count as other here, so they are
    // not sent to the bitmap decoder.
    if (name.startsWith(u"image/") && !name.startsWith(u"image/svg"))
        return Content::image;
    if (name.startsWith(u"video/"))
        return Content::video;
    return Content::other;
}

// Shrinks to fit inside width by height, keeping proportions, and never enlarges. An image that
// already fits only goes through trueColor.
QImage fitted(const QImage &image, int width, int height)
{
    if (image.width() <= width && image.height() <= height)
        return ImageDecoding::trueColor(image);
    return ImageDecoding::scaled(image, QSize(width, height), Qt::KeepAspectRatio);
}

// An empty key means the file could not be stamped; probeVideo then neither looks up, shares nor
// remembers anything for it. Size and modification time are part of the key, so an edited video
// misses its old result.
QString videoKey(const QString &path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp)
        return {};
    return ThumbnailCache::key(path, QStringLiteral("video"), stamp->size, stamp->modified);
}

} // namespace

PreviewService::PreviewService(ClipStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_workers(kWorkerThreads, QStringLiteral("previews"))
{
}

PreviewService::~PreviewService() = default;

// Both an unresolved path and a URL that is not a local file come back as an empty string.
QString PreviewService::assetPath(const QString &storedPath) const
{
    const std::optional<QUrl> url = m_store.assetURL(storedPath);
    return url && url->isLocalFile() ? url->toLocalFile() : QString();
}

QCoro::Task<QImage> PreviewService::loadThumbnail(QString path, ClipKind kind, CancellationToken token)
{
    if (token.isCancelled())
        co_return QImage();
    // Stamping comes before the cache lookup because the key needs size and time. It also turns
    // away folders, devices and oversized files before any worker is used.
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp || !stamp->regular || stamp->size > kMaximumFileBytes)
        co_return QImage();
    const QString key = ThumbnailCache::key(path, QString::fromLatin1(clipkind::rawValue(kind)), stamp->size, stamp->modified);
    QImage cached = m_thumbnails.find(key);
    if (!cached.isNull())
        co_return cached;
    QCoro::Task<QImage> making = makePicture(path, kind, token);
    QImage picture = co_await making;
    // A null picture is not cached, so a file that failed once is tried again on the next request.
    if (token.isCancelled() || picture.isNull())
        co_return QImage();
    m_thumbnails.insert(key, picture);
    co_return picture;
}

// Picks the route by clip kind and sniffs the bytes only when the kind says neither image nor
// video. All failures, cancellation included, end as a null image, so loadThumbnail needs no
// handler of its own. An image that fails to decode stops here, while a video without a frame goes
// on to the desktop cache.
QCoro::Task<QImage> PreviewService::makePicture(QString path, ClipKind kind, CancellationToken token)
{
    Content content = Content::other;
    if (kind == ClipKind::image) {
        content = Content::image;
    } else if (kind == ClipKind::video) {
        content = Content::video;
    } else {
        try {
            QCoro::Task<Content> sniffing = run(token, [path](const CancellationToken &) { return sniff(path); });
            content = co_await sniffing;
        } catch (...) {
            co_return QImage();
        }
    }
    try {
        if (content == Content::image) {
            QCoro::Task<QImage> decoding = run(token, [path](const CancellationToken &t) {
                return ImageTransforms::thumbnail(path, kThumbnailSide, t);
            });
            QImage image = co_await decoding;
            co_return image;
        }
        if (content == Content::video) {
            QCoro::Task<std::optional<VideoFrameProbe::Result>> probing = probeVideo(path, token);
            std::optional<VideoFrameProbe::Result> probed = co_await probing;
            if (token.isCancelled())
                co_return QImage();
            if (probed && !probed->frame.isNull())
                co_return probed->frame;
        }
        // Anything else, and a video without a frame: what the desktop's thumbnail cache holds.
        const std::optional<FileStamp> stamp = FileStamp::of(path);
        // Without a stamp or a modification time this is 0, and desktopThumbnail then accepts only
        // an entry whose recorded time is "0".
        const double modified = stamp && stamp->modified ? *stamp->modified : 0.0;
        QCoro::Task<QImage> reading = run(token, [path, modified](const CancellationToken &) {
            return desktopThumbnail(path, modified);
        });
        QImage image = co_await reading;
        co_return image;
    } catch (...) {
        co_return QImage();
    }
}

// Loops until the answer is known, another caller's probe has finished, or a slot is free, then
// runs its own probe. Each wake-up goes back to the top, because other waiters may have taken the
// slot or the first probe may have been stopped without an answer. With two slots taken, a third
// file waits for videoSlotFreed.
QCoro::Task<std::optional<VideoFrameProbe::Result>> PreviewService::probeVideo(QString path, CancellationToken token)
{
    static constexpr int kRemembered = 256;
    const QString key = videoKey(path);
    // The coroutine can resume after the service is destroyed, so this guard is checked before
    // members are touched again.
    QPointer<PreviewService> self(this);
    while (true) {
        if (token.isCancelled() || !self)
            co_return std::nullopt;
        if (const auto known = m_probed.constFind(key); !key.isEmpty() && known != m_probed.constEnd())
            co_return *known;
        // The same file being probed for another view: its answer serves this one too.
        if (QPointer<VideoFrameProbe> running = m_probing.value(key); running && !running->isFinished()) {
            SignalWait finished(running.data(), &VideoFrameProbe::finished);
            co_await finished;
            continue;
        }
        if (m_videoProbes < kVideoProbesAtOnce)
            break;
        // Several slots may be freed in one turn: this wait wakes once.
        SignalWait freed(this, &PreviewService::videoSlotFreed);
        co_await freed;
    }
    // Nothing suspends between the slot check and this increment, so on the main thread two
    // callers cannot both take the last slot.
    ++m_videoProbes;
    ++m_probesStarted;
    auto *probe = new VideoFrameProbe();
    // Registered before the probe starts, so that a request for the same file arriving during the
    // wait finds it and joins it.
    if (!key.isEmpty())
        m_probing.insert(key, probe);
    // Cancelling stops the probe itself, not just the wait, so its slot is given back sooner.
    QObject::connect(token.signal(), &CancellationSignal::cancelled, probe, &VideoFrameProbe::stop);
    // Created before start() so that a finish signal during the start is not lost; the
    // isFinished() check skips the wait when the probe has ended already.
    SignalWait finished(probe, &VideoFrameProbe::finished);
    probe->start(path);
    if (!probe->isFinished())
        co_await finished;
    // The result is copied out before the probe is scheduled for deletion, and is still returned
    // to this caller when it has no frame, since size and length may be known.
    const VideoFrameProbe::Result result = probe->result();
    const bool cancelled = token.isCancelled();
    probe->deleteLater();
    if (self) {
        m_probing.remove(key);
        // Only what was found is remembered: a probe stopped for its view, or one that found no
        // frame (in time), is tried again next time.
        if (!cancelled && !key.isEmpty() && !result.frame.isNull()) {
            // At 256 entries the whole table is emptied instead of tracking ages. This also drops
            // entries for files that have since changed, whose keys are not asked for again.
            if (m_probed.size() >= kRemembered)
                m_probed.clear();
            m_probed.insert(key, result);
        }
        --m_videoProbes;
        // The count drops before the signal goes out, so a waiter resumed by it sees the free
        // slot.
        emit videoSlotFreed();
    }
    if (cancelled)
        co_return std::nullopt;
    co_return result;
}

// Sizes are added up over all the files, but picture size and video length come from the first one
// only. Pieces are joined in a fixed order: an image of 320 by 240 with 2,100,000 bytes gives "320
// × 240 px · 2.1 MB".
QCoro::Task<QString> PreviewService::mediaDetails(QStringList paths, ClipKind kind, CancellationToken token)
{
    struct Measured {
        qint64 total = 0;
        QSize picture;
    };
    if (paths.isEmpty())
        co_return QString();
    Measured measured;
    try {
        QCoro::Task<Measured> measuring = run(token, [paths, kind](const CancellationToken &) {
            Measured m;
            for (const QString &path : paths) {
                const std::optional<FileStamp> stamp = FileStamp::of(path);
                // Missing files and folders add nothing to the total but still count in the number
                // of files shown.
                if (stamp && stamp->regular)
                    m.total += stamp->size;
            }
            if (kind == ClipKind::image) {
                try {
                    m.picture = ImageTransforms::dimensions(paths.first());
                } catch (const Error &) {
                }
            }
            return m;
        });
        measured = co_await measuring;
    } catch (...) {
        co_return QString();
    }
    QStringList pieces;
    if (kind == ClipKind::image && measured.picture.isValid())
        pieces << pixelSize(measured.picture);
    if (kind == ClipKind::video) {
        const std::optional<FileStamp> stamp = FileStamp::of(paths.first());
        // Probing is held to the same size limit as thumbnails; a larger video still gets its file
        // size.
        if (stamp && stamp->regular && stamp->size <= kMaximumFileBytes) {
            QCoro::Task<std::optional<VideoFrameProbe::Result>> probing = probeVideo(paths.first(), token);
            std::optional<VideoFrameProbe::Result> probed = co_await probing;
            if (token.isCancelled())
                co_return QString();
            if (probed && probed->size.isValid())
                pieces << pixelSize(probed->size);
            // A negative length adds no piece. Division drops the fraction, so 2,999 ms reads
            // "0:02".
            if (probed && probed->durationMs >= 0)
                pieces << duration(probed->durationMs / 1000);
        }
    }
    if (paths.size() >= 2)
        pieces << QString::number(paths.size()) + QStringLiteral(" files");
    if (measured.total > 0)
        pieces << fileSize(measured.total);
    co_return pieces.join(QStringLiteral(" · "));
}

QString PreviewService::pixelSize(QSize size)
{
    return QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height()) + QStringLiteral(" px");
}

// Minutes are not carried into hours: 4,503 seconds are 75 minutes and 3 seconds, shown as
// "75:03". Negative input counts as zero.
QString PreviewService::duration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    return QString::number(minutes) + u':' + (rest < 10 ? QStringLiteral("0") : QString()) + QString::number(rest);
}

QString PreviewService::fileSize(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (true) {
        const double scale = std::pow(10.0, decimals[unit]);
        const double rounded = std::round(value * scale) / scale;
        // The unit is chosen after rounding, so no text says "1000 KB". For 999,950 bytes, 999.95
        // rounds to 1000 at no decimals, the value becomes 0.99995 MB, and that rounds to "1 MB".
        // The last unit has no successor and may exceed 1000.
        if (rounded >= 1000.0 && unit + 1 < int(std::size(units))) {
            value /= 1000.0;
            ++unit;
            continue;
        }
        QString number = QString::number(rounded, 'f', decimals[unit]);
        // Zeros are stripped only behind a decimal point: "1.50" becomes "1.5" and "2.00" becomes
        // "2", while "500" keeps its zeros.
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
        return number + u' ' + QLatin1String(units[unit]);
    }
}

QImage PreviewService::desktopThumbnail(const QString &path, double modified)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the base directory specification asks.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // Desktop thumbnails are named by the MD5 of the encoded file URI, so a different encoding of
    // the same path would miss the entry.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    // Largest first, so the best available picture wins; a missing, unreadable or outdated entry
    // passes on to the next size.
    for (const char *size : {"xx-large", "x-large", "large", "normal"}) {
        const QString file = cache + QStringLiteral("/thumbnails/") + QLatin1String(size) + u'/' + name;
        QByteArray data;
        try {
            data = fs::readAll(file, kDesktopThumbnailBytes);
        } catch (const std::exception &) {
            continue;
        }
        QImage image;
        if (!image.loadFromData(data, "PNG"))
            continue;
        // Made for this file as it is now: the same address and modification time.
        const QString uriText = image.text(QStringLiteral("Thumb::URI"));
        // An entry without a URI is accepted, since its name already comes from the URI. The time
        // is stricter: a missing one fails the comparison below.
        if (!uriText.isEmpty() && uriText.toUtf8() != uri)
            continue;
        // Compared as whole seconds: a modification time of 1700000000.75 must match the text
        // "1700000000".
        if (image.text(QStringLiteral("Thumb::MTime")) != QString::number(qint64(std::floor(modified))))
            continue;
        return fitted(image, VideoFrameProbe::kMaximumWidth, VideoFrameProbe::kMaximumHeight);
    }
    return {};
}

} // namespace ondrel
