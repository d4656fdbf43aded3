#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <optional>

class QIODevice;
class QImageReader;

namespace ondrel::ImageDecoding {

// The limits every image the system accepts stays within.
inline constexpr qint64 maxDataBytes = 104'857'600; // 100 MiB of encoded data
inline constexpr int maxSide = 16384;
inline constexpr qint64 maxPixels = 64'000'000;

// Qt refuses to allocate decoded images above 128 MiB by default, less than a 64-megapixel
// image needs. Readers here allow exactly enough for 64 megapixels at 8 bytes per pixel (the
// 16-bit RGBA that 16-bit PNG and TIFF images decode to), never an unlimited amount.
inline constexpr int allocationLimitMiB = int((maxPixels * 8 + (1 << 20) - 1) / (1 << 20));

// What the data says about its first image, read without decoding pixels.
struct Header {
    QSize size;        // in pixels; may be invalid when the format does not report it
    QByteArray format; // Qt's format name, lower case ("png", "jpeg", "tiff", ...)
};

// Whether a format (Qt's name, lower case) holds its pixels in itself. Drawings (SVG) are not,
// nor any format this list does not know: their readers may open the files the data names.
bool isRasterFormat(const QByteArray &format);

// Sets the reader on the device, choosing the format from the content alone (never a file
// name's suffix), with the given allocation limit. The chosen format, lower case; empty when no
// reader takes the data or the one that does is no raster format (the reader is then unused).
QByteArray openRaster(QImageReader &reader, QIODevice &device, int allocationMiB = allocationLimitMiB);

// Opens the data as a raster image and reads the properties of its first image. None when no
// image reader recognises the data, or when it is a vector drawing (SVG), which is rendered
// rather than decoded and may refer to other files.
std::optional<Header> header(const QByteArray &data);

// Whether a pixel size is within the side and area limits (both sides known and positive).
bool withinLimits(QSize size);

// Decodes the first image. A null image when the data cannot be read as a raster image, its
// size is unknown or outside the limits, or decoding fails.
QImage decode(const QByteArray &data);

// The picture in a form that scales and paints in its own colours: 32-bit colour (premultiplied
// when it has transparency) or 8-bit grey. Palette pictures (1 to 8 bits a pixel), 16-bit
// channels and the other formats are converted: QImage's smooth scaling keeps a 1-bit picture
// 1-bit, its palette dropped and its colours dithered to black and white, and darkens 16-bit
// pictures with transparency.
QImage trueColor(const QImage &image);

// The picture smoothly scaled to `size` (within it or covering it, by `mode`), in true colour.
QImage scaled(const QImage &image, QSize size, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);

// Reads the reader's next image at `storedSize` (a size for the image as stored, before any
// turn the reader applies), in true colour; the turned image comes out turned. Where the
// decoder scales faithfully while decoding (JPEG) it does the work; other formats are decoded
// whole and scaled down here, since their readers' own scaling goes through QImage's. A null
// image when reading fails.
QImage readScaled(QImageReader &reader, QSize storedSize);

// The format of a picture from another computer (a website's picture or icon, a picture
// embedded in a drawing), told by its first bytes: "png", "jpeg", "gif", "webp" or "ico", the
// formats browsers draw that hold only pixels. Empty for anything else.
QByteArray webFormat(QByteArrayView data);

// Decodes a picture from another computer, only as the web format its first bytes name: the
// reader is never chosen among all installed ones, so a drawing never reads the user's files.
// None above `pixels` pixels (by its header and once decoded); at most `side` pixels on its
// longer side, scaled while decoding where the format can; its orientation applied.
QImage decodeWebPicture(const QByteArray &data, qint64 pixels, int side);

} // namespace ondrel::ImageDecoding
