#pragma once

#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace ondrel {

// An image that cannot be measured or decoded within the limits; the description is the
// sentence the image tools show.
class ImageTransformError final : public Error {
public:
    enum class Code { invalidImage, dimensions, tooLarge };
    explicit ImageTransformError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString description() const override;

private:
    Code m_code;
};

// The picture size and the small pictures of image files, read without decoding more than
// needed. Blocking: callers run them off the main thread.
namespace ImageTransforms {

inline constexpr qint64 maximumFileBytes = 104'857'600; // 100 MiB, inclusive
inline constexpr qint64 maximumPixels = 40'000'000;     // inclusive
inline constexpr int maximumThumbnailSide = 2048;

// The upright pixel size of the first image of a regular file (links followed), read from its
// header without decoding pixels; orientation tags that turn the picture a quarter swap the
// sides. tooLarge for anything but a regular file, a file over 100 MiB, a size the header does
// not give or one over 40,000,000 pixels; invalidImage when no raster reader takes the file
// (vector drawings are not images here: they are drawn, and may name other files). A FIFO is
// never waited on.
QSize dimensions(const QString &path);

// The first image of the file, upright, decoded straight to a size whose longer side is at most
// `maximumDimension` pixels (1 to 2,048, else dimensions) and never enlarged. Checks the file
// as dimensions() does first; invalidImage when decoding fails. The token is checked before
// and after decoding (Cancelled).
QImage thumbnail(const QString &path, int maximumDimension, const CancellationToken &token);

// The size a picture of `size` is decoded to so that its longer side is at most `maximum`.
QSize fittedSize(QSize size, int maximum);

} // namespace ImageTransforms

} // namespace ondrel
