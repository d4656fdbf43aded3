#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ondrel {

// An image that cannot be measured, decoded, transformed or encoded within the limits; the
// description is the sentence the image tools show.
class ImageTransformError final : public Error {
public:
    enum class Code { invalidImage, dimensions, unavailableFormat, encoding, noSubject, tooLarge };
    explicit ImageTransformError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString description() const override;

private:
    Code m_code;
};

// The output formats of the image tools, in the order they are offered.
enum class ImageFormat { png, jpeg, tiff, heic };

namespace ImageFormats {
QList<ImageFormat> all();
// "png", "jpeg", "tiff", "heic": the format's identity.
QString rawValue(ImageFormat format);
// Exactly the four raw values (case-sensitive), else none.
std::optional<ImageFormat> fromRawValue(QStringView raw);
// The raw value in upper case ("PNG").
QString label(ImageFormat format);
// The raw value, but "jpg" for JPEG.
QString fileExtension(ImageFormat format);
// Whether transparent pixels survive (PNG, TIFF); the others get a white ground.
bool preservesTransparency(ImageFormat format);
// Whether Qt has a writer for it, asked afresh every time (plug-ins may differ between runs).
bool isSupported(ImageFormat format);
} // namespace ImageFormats

// A pixel size as the picture is seen upright.
struct ImageDimensions {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageDimensions &, const ImageDimensions &) = default;
};

// One encoded result: the complete file, the pixel size of what was encoded and its format.
struct TransformedImage {
    QByteArray data;
    ImageDimensions dimensions;
    ImageFormat format = ImageFormat::png;
};

// Measuring, decoding, redrawing, cutting out and encoding image files within fixed limits.
// The blocking operations run on the calling thread; the asynchronous ones run their pixel work
// on a pool of at most two threads shared by every caller (a run holds up to half a gigabyte at
// 40 megapixels), so that further runs wait their turn.
namespace ImageTransforms {

inline constexpr qint64 maximumFileBytes = 104'857'600; // 100 MiB, inclusive
inline constexpr qint64 maximumPixels = 40'000'000;     // inclusive
inline constexpr qint64 maximumSide = 10'240;           // inclusive, from 1
inline constexpr int maximumThumbnailSide = 2048;
// JPEG quality; PNG uses a middle zlib level instead (Qt maps a high "quality" to no
// compression at all).
inline constexpr int jpegQuality = 92;
inline constexpr int pngQuality = 50;
// The cut-out segments a copy of at most this many pixels, never the full picture.
inline constexpr qint64 cutoutWorkingPixels = 250'000;
inline constexpr int cutoutIterations = 3;

// 1 ≤ width, height ≤ 10,240 and width × height ≤ 40,000,000 (sides tested before the
// product, so any 64-bit input is safe); throws dimensions otherwise.
void validate(qint64 width, qint64 height);

// The upright pixel size of the first image of a regular file (links followed), read from its
// header without decoding pixels; orientation tags that turn the picture a quarter swap the
// sides. tooLarge for anything but a regular file, a file over 100 MiB, a size the header does
// not give or one over 40,000,000 pixels; invalidImage when no raster reader takes the file
// (vector drawings are not images here: they are drawn, and may name other files). A FIFO is
// never waited on.
QSize dimensions(const QString &path);
// The same for a URL; invalidImage when it is not a local file URL.
ImageDimensions dimensions(const QUrl &url);
// The same for encoded data: invalidImage when it is empty, over 100 MiB or not a raster image.
ImageDimensions dimensions(const QByteArray &data);

// The first image of the file, upright, decoded straight to a size whose longer side is at most
// `maximumDimension` pixels (1 to 2,048, else dimensions) and never enlarged. Checks the file
// as dimensions() does first; invalidImage when decoding fails. The token is checked before
// and after decoding (Cancelled).
QImage thumbnail(const QString &path, int maximumDimension, const CancellationToken &token);

// The size a picture of `size` is decoded to so that its longer side is at most `maximum`.
QSize fittedSize(QSize size, int maximum);

// The whole first image of the data, upright, in full size: tooLarge past 40,000,000 pixels,
// dimensions when an upright side is outside 1 to 10,240, invalidImage when it cannot be
// decoded. Metadata (the orientation tag among it) is not carried over.
QImage decode(const QByteArray &data);
// Encodes a picture: unavailableFormat without a writer, encoding when writing fails, tooLarge
// for a result over 100 MiB.
TransformedImage encode(const QImage &image, ImageFormat format);

// Blocking transforms of the image file at a local file URL. Each checks the URL
// (invalidImage), reads the file (at most 100 MiB: FileError fileReadTooLarge; a FIFO or a
// folder: the read's error), decodes it and checks the token after decoding and before
// encoding (Cancelled).
//
// Redrawn at exactly width × height (stretched): the size is validated first.
TransformedImage resizeImage(const QUrl &url, qint64 width, qint64 height, ImageFormat format,
                             const CancellationToken &token);
// Redrawn at its own upright size in another format (JPEG on a white ground).
TransformedImage convertImage(const QUrl &url, ImageFormat format, const CancellationToken &token);
// The foreground subject kept on a transparent ground, as PNG at the source's upright size.
// A classic segmentation: GrabCut on a scaled copy, seeded with a band along the border as
// background, the largest connected part kept, the mask scaled back with a soft edge.
// noSubject when nothing distinct from the border is found, or when it covers nearly all.
TransformedImage removeBackgroundImage(const QUrl &url, const CancellationToken &token);

// The same on the shared pool. Cancelling the token stops the work at its next check; a result
// that arrives after the token was cancelled is dropped (Cancelled). The size is validated
// before the work is queued.
QCoro::Task<TransformedImage> resize(QUrl url, qint64 width, qint64 height, ImageFormat format, CancellationToken token);
QCoro::Task<TransformedImage> convert(QUrl url, ImageFormat format, CancellationToken token);
QCoro::Task<TransformedImage> removeBackground(QUrl url, CancellationToken token);
// Waits up to `msecs` until no transform runs or waits on the shared pool (for tests and
// benchmarks); true when it is idle.
bool waitForIdle(int msecs);

// The upright size of a file, read on a worker thread (the form reads it once).
QCoro::Task<ImageDimensions> measure(QUrl url);

} // namespace ImageTransforms

} // namespace ondrel
