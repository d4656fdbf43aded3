#include "ImageTransforms.h"

#include "ImageDecoding.h"

#include "io/BoundedFile.h"
#include "io/FileSystem.h"
#include "io/FileUrls.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace ondrel {

QString ImageTransformError::description() const
{
    switch (m_code) {
    case Code::invalidImage:
        return QStringLiteral("This file couldn’t be read as an image.");
    case Code::dimensions:
        return QStringLiteral("Use dimensions from 1 to 10,240 pixels, with no more than 40 million pixels.");
    case Code::unavailableFormat:
        return QStringLiteral("This computer doesn’t have an encoder for that format. Try PNG or JPEG.");
    case Code::encoding:
        return QStringLiteral("The edited image couldn’t be encoded. Try another format.");
    case Code::noSubject:
        return QStringLiteral("No clear foreground subject was found. Try a photo with a distinct subject.");
    case Code::tooLarge:
        break;
    }
    return QStringLiteral("Image tools support files up to 100 MB and 40 million pixels.");
}

namespace ImageFormats {

QList<ImageFormat> all()
{
    return {ImageFormat::png, ImageFormat::jpeg, ImageFormat::tiff, ImageFormat::heic};
}

QString rawValue(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("png");
    case ImageFormat::jpeg:
        return QStringLiteral("jpeg");
    case ImageFormat::tiff:
        return QStringLiteral("tiff");
    case ImageFormat::heic:
        break;
    }
    return QStringLiteral("heic");
}

std::optional<ImageFormat> fromRawValue(QStringView raw)
{
    for (const ImageFormat format : all())
        if (raw == rawValue(format))
            return format;
    return std::nullopt;
}

QString label(ImageFormat format)
{
    return rawValue(format).toUpper();
}

QString fileExtension(ImageFormat format)
{
    return format == ImageFormat::jpeg ? QStringLiteral("jpg") : rawValue(format);
}

bool preservesTransparency(ImageFormat format)
{
    return format == ImageFormat::png || format == ImageFormat::tiff;
}

bool isSupported(ImageFormat format)
{
    return QImageWriter::supportedImageFormats().contains(rawValue(format).toLatin1());
}

} // namespace ImageFormats

namespace ImageTransforms {

namespace {

using Code = ImageTransformError::Code;

// Qt refuses decoded images above 128 MiB unless told otherwise: a 40-megapixel picture needs
// more. Readers here allow exactly what 40 megapixels take at 8 bytes a pixel (16-bit RGBA, as
// 16-bit PNG and TIFF decode), never an unlimited amount.
constexpr int kAllocationLimitMiB = int((maximumPixels * 8 + (1 << 20) - 1) / (1 << 20));

// The file opened for reading through a descriptor that was checked to be a regular file of at
// most 100 MiB, so that a FIFO or a device is never read and a folder never opened as a file.
void openChecked(QFile &file, const QString &path)
{
    int fd = -1;
    try {
        fd = fs::openRegularForReading(path, maximumFileBytes, fs::Links::follow);
    } catch (const Error &) {
        throw ImageTransformError(Code::tooLarge);
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ImageTransformError(Code::tooLarge);
    }
}

void prepare(QImageReader &reader, QIODevice &device)
{
    if (ImageDecoding::openRaster(reader, device, kAllocationLimitMiB).isEmpty())
        throw ImageTransformError(Code::invalidImage);
    reader.setAutoTransform(true);
}

// The stored (not yet turned) size, checked against the pixel limit.
QSize storedSize(QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        throw ImageTransformError(Code::tooLarge);
    if (size.width() > maximumPixels / size.height())
        throw ImageTransformError(Code::tooLarge);
    return size;
}

bool turnsAQuarter(QImageIOHandler::Transformations t)
{
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

QSize uprightSize(QImageReader &reader)
{
    const QSize size = storedSize(reader);
    return turnsAQuarter(reader.transformation()) ? size.transposed() : size;
}

QString localPath(const QUrl &url)
{
    if (!isLocalFileUrl(url))
        throw ImageTransformError(Code::invalidImage);
    return url.toLocalFile();
}

QByteArray readSource(const QUrl &url, const CancellationToken &token)
{
    token.throwIfCancelled();
    const QString path = localPath(url);
    return BoundedFile::readChunked(path, maximumFileBytes, &token);
}

// Draws the picture into a new W × H canvas (premultiplied RGBA), stretched; a white ground
// first for formats without transparency.
QImage draw(const QImage &source, int width, int height, ImageFormat format)
{
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        throw ImageTransformError(Code::encoding);
    canvas.fill(ImageFormats::preservesTransparency(format) ? Qt::transparent : Qt::white);
    QPainter painter(&canvas);
    if (!painter.isActive())
        throw ImageTransformError(Code::encoding);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (source.size() == canvas.size())
        painter.drawImage(QPoint(0, 0), source);
    else
        painter.drawImage(QRect(0, 0, width, height), source);
    painter.end();
    return canvas;
}

// Runs `read` on a reader over bytes in memory, once they passed the size check.
template <typename Read>
auto readBytes(const QByteArray &data, Read &&read)
{
    if (data.isEmpty() || data.size() > maximumFileBytes)
        throw ImageTransformError(Code::invalidImage);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader;
    prepare(reader, buffer);
    return read(reader);
}

} // namespace

void validate(qint64 width, qint64 height)
{
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide)
        throw ImageTransformError(Code::dimensions);
    if (width * height > maximumPixels)
        throw ImageTransformError(Code::dimensions);
}

QSize fittedSize(QSize size, int maximum)
{
    const int longer = qMax(size.width(), size.height());
    if (longer <= maximum)
        return size;
    const double scale = double(maximum) / longer;
    return QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
}

QSize dimensions(const QString &path)
{
    QFile file;
    openChecked(file, path);
    QImageReader reader;
    prepare(reader, file);
    return uprightSize(reader);
}

ImageDimensions dimensions(const QUrl &url)
{
    const QSize size = dimensions(localPath(url));
    return {size.width(), size.height()};
}

ImageDimensions dimensions(const QByteArray &data)
{
    return readBytes(data, [](QImageReader &reader) -> ImageDimensions {
        const QSize size = uprightSize(reader);
        return {size.width(), size.height()};
    });
}

QImage thumbnail(const QString &path, int maximumDimension, const CancellationToken &token)
{
    if (maximumDimension < 1 || maximumDimension > maximumThumbnailSide)
        throw ImageTransformError(Code::dimensions);
    token.throwIfCancelled();
    QFile file;
    openChecked(file, path);
    QImageReader reader;
    prepare(reader, file);
    const QSize stored = storedSize(reader);
    // The stored size is scaled, and the turn applied after; a palette picture comes out in
    // true colour, so that whoever scales it again keeps its colours.
    const QImage image = ImageDecoding::readScaled(reader, fittedSize(stored, maximumDimension));
    if (image.isNull())
        throw ImageTransformError(Code::invalidImage);
    token.throwIfCancelled();
    return image;
}

QImage decode(const QByteArray &data)
{
    return readBytes(data, [](QImageReader &reader) {
        const QSize upright = uprightSize(reader);
        // Every limit is tested on the header's size before a pixel is decoded.
        validate(upright.width(), upright.height());
        QImage image;
        if (!reader.read(&image) || image.isNull())
            throw ImageTransformError(Code::invalidImage);
        // A header that lied about its size does not get past the limits either.
        validate(image.width(), image.height());
        return image;
    });
}

TransformedImage encode(const QImage &image, ImageFormat format)
{
    if (!ImageFormats::isSupported(format))
        throw ImageTransformError(Code::unavailableFormat);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw ImageTransformError(Code::encoding);
    QImageWriter writer(&buffer, ImageFormats::rawValue(format).toLatin1());
    if (format == ImageFormat::jpeg)
        writer.setQuality(jpegQuality);
    else if (format == ImageFormat::png)
        writer.setQuality(pngQuality);
    // JPEG has no alpha: the picture is already on white, the writer gets it opaque.
    const QImage written = ImageFormats::preservesTransparency(format) ? image : image.convertToFormat(QImage::Format_RGB888);
    if (written.isNull() || !writer.write(written))
        throw ImageTransformError(Code::encoding);
    buffer.close();
    if (bytes.size() > maximumFileBytes)
        throw ImageTransformError(Code::tooLarge);
    return TransformedImage{bytes, {image.width(), image.height()}, format};
}

TransformedImage resizeImage(const QUrl &url, qint64 width, qint64 height, ImageFormat format,
                             const CancellationToken &token)
{
    validate(width, height);
    const QImage source = decode(readSource(url, token));
    token.throwIfCancelled();
    validate(width, height);
    const QImage drawn = draw(source, int(width), int(height), format);
    token.throwIfCancelled();
    return encode(drawn, format);
}

TransformedImage convertImage(const QUrl &url, ImageFormat format, const CancellationToken &token)
{
    const QImage source = decode(readSource(url, token));
    token.throwIfCancelled();
    validate(source.width(), source.height());
    const QImage drawn = draw(source, source.width(), source.height(), format);
    token.throwIfCancelled();
    return encode(drawn, format);
}

namespace {

// A band along the border is background; GrabCut refines the rest on a copy of at most
// cutoutWorkingPixels. The mask (255 for the subject) at the copy's size, or empty when no
// distinct subject is there.
cv::Mat subjectMask(const QImage &working, const CancellationToken &token)
{
    const QImage rgb = working.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    const int band = std::max(2, int(std::lround(std::min(w, h) * 0.04)));
    if (w < 4 * band || h < 4 * band)
        return {};
    const cv::Mat image(h, w, CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));

    // A flat picture has nothing to separate (and gives GrabCut's colour models nothing to learn).
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(image, mean, deviation);
    if (deviation[0] + deviation[1] + deviation[2] < 3.0)
        return {};

    cv::Mat mask(h, w, CV_8U, cv::Scalar(cv::GC_PR_FGD));
    mask(cv::Rect(0, 0, w, band)).setTo(cv::GC_BGD);
    mask(cv::Rect(0, h - band, w, band)).setTo(cv::GC_BGD);
    mask(cv::Rect(0, 0, band, h)).setTo(cv::GC_BGD);
    mask(cv::Rect(w - band, 0, band, h)).setTo(cv::GC_BGD);
    cv::Mat background;
    cv::Mat foreground;
    for (int i = 0; i < cutoutIterations; ++i) {
        token.throwIfCancelled();
        cv::grabCut(image, mask, cv::Rect(), background, foreground, 1, i == 0 ? cv::GC_INIT_WITH_MASK : cv::GC_EVAL);
    }
    token.throwIfCancelled();

    const cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(subject, labels, stats, centroids, 8, CV_32S);
    int best = 0;
    int bestArea = 0;
    for (int label = 1; label < count; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        if (area > bestArea) {
            bestArea = area;
            best = label;
        }
    }
    if (best == 0)
        return {};
    const double share = double(bestArea) / (double(w) * h);
    if (share < 0.005 || share > 0.95)
        return {};
    const cv::Mat kept = labels == best;

    // A subject has an outline: in noise the "largest part" is a ragged web whose pixels are
    // mostly edge.
    cv::Mat inner;
    cv::erode(kept, inner, cv::Mat());
    const double edgeShare = double(bestArea - cv::countNonZero(inner)) / bestArea;
    if (edgeShare > 0.25)
        return {};

    // And it differs from what surrounds it: the colour means apart by more than their spread.
    cv::Scalar subjectMean;
    cv::Scalar subjectDeviation;
    cv::Scalar groundMean;
    cv::Scalar groundDeviation;
    cv::meanStdDev(image, subjectMean, subjectDeviation, kept);
    cv::meanStdDev(image, groundMean, groundDeviation, ~kept);
    double separation = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = subjectMean[c] - groundMean[c];
        const double spread = (subjectDeviation[c] * subjectDeviation[c] + groundDeviation[c] * groundDeviation[c]) / 2;
        separation += d * d / std::max(spread, 1.0);
    }
    if (std::sqrt(separation) < 1.0)
        return {};
    return kept;
}

QThreadPool &transformPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// Exceptions do not cross QFuture unless they derive from QException: the worker hands back
// its outcome, the awaiting coroutine rethrows it.
struct Outcome {
    std::optional<TransformedImage> image;
    std::exception_ptr error;
};

template <typename Fn>
QCoro::Task<TransformedImage> background(CancellationToken token, Fn work)
{
    token.throwIfCancelled();
    QFuture<Outcome> running = QtConcurrent::run(&transformPool(), [token, work] {
        Outcome outcome;
        try {
            outcome.image = work(token);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    token.throwIfCancelled();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.image);
}

} // namespace

TransformedImage removeBackgroundImage(const QUrl &url, const CancellationToken &token)
{
    QImage source = decode(readSource(url, token));
    token.throwIfCancelled();
    const qint64 pixels = qint64(source.width()) * source.height();
    QSize workingSize = source.size();
    if (pixels > cutoutWorkingPixels) {
        const double scale = std::sqrt(double(cutoutWorkingPixels) / double(pixels));
        workingSize = QSize(std::max(1, int(source.width() * scale)), std::max(1, int(source.height() * scale)));
    }
    const QImage working = workingSize == source.size() ? source : ImageDecoding::scaled(source, workingSize);
    cv::Mat kept;
    try {
        kept = subjectMask(working, token);
    } catch (const cv::Exception &) {
        throw ImageTransformError(Code::noSubject);
    }
    if (kept.empty())
        throw ImageTransformError(Code::noSubject);

    // A soft edge of a few pixels at the working size, scaled back smoothly.
    const int radius = std::max(1, std::min(workingSize.width(), workingSize.height()) / 200);
    cv::Mat soft;
    cv::GaussianBlur(kept, soft, cv::Size(2 * radius + 1, 2 * radius + 1), 0);
    cv::Mat alpha;
    if (workingSize == source.size())
        alpha = soft;
    else
        cv::resize(soft, alpha, cv::Size(source.width(), source.height()), 0, 0, cv::INTER_LINEAR);
    token.throwIfCancelled();

    source = source.convertToFormat(QImage::Format_RGBA8888);
    if (source.isNull())
        throw ImageTransformError(Code::encoding);
    for (int y = 0; y < source.height(); ++y) {
        uchar *row = source.scanLine(y);
        const uchar *a = alpha.ptr<uchar>(y);
        for (int x = 0; x < source.width(); ++x)
            row[4 * x + 3] = uchar((int(row[4 * x + 3]) * a[x] + 127) / 255);
    }
    token.throwIfCancelled();
    return encode(source, ImageFormat::png);
}

QCoro::Task<TransformedImage> resize(QUrl url, qint64 width, qint64 height, ImageFormat format, CancellationToken token)
{
    validate(width, height);
    return background(std::move(token), [url, width, height, format](const CancellationToken &t) {
        return resizeImage(url, width, height, format, t);
    });
}

QCoro::Task<TransformedImage> convert(QUrl url, ImageFormat format, CancellationToken token)
{
    return background(std::move(token),
                      [url, format](const CancellationToken &t) { return convertImage(url, format, t); });
}

QCoro::Task<TransformedImage> removeBackground(QUrl url, CancellationToken token)
{
    return background(std::move(token), [url](const CancellationToken &t) { return removeBackgroundImage(url, t); });
}

bool waitForIdle(int msecs)
{
    return transformPool().waitForDone(msecs);
}

QCoro::Task<ImageDimensions> measure(QUrl url)
{
    struct Measured {
        ImageDimensions size;
        std::exception_ptr error;
    };
    QFuture<Measured> measuring = QtConcurrent::run([url] {
        Measured m;
        try {
            m.size = dimensions(url);
        } catch (...) {
            m.error = std::current_exception();
        }
        return m;
    });
    const Measured measured = co_await measuring;
    if (measured.error)
        std::rethrow_exception(measured.error);
    co_return measured.size;
}

} // namespace ImageTransforms

} // namespace ondrel
