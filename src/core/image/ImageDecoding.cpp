/*
 * Opens encoded pictures through Qt under fixed limits and turns them into images that scale well.
 * General data goes through a reader chosen by content and then held to the raster list, while
 * pictures from elsewhere get the one reader their first bytes name. In both decoding paths a size
 * the header reports is checked before pixels are read, and the decoded image is checked again.
 * Scaling first converts to true colour, since the result depends on the pixel format it starts
 * from.
 */
#include "ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace ondrel::ImageDecoding {

namespace {

// Rounds up to whole MiB: 1,000,000 pixels need 8,000,000 bytes, about 7.6 MiB, so 8. The lower
// bound also matters because Qt takes a limit of 0 as no limit at all.
int allocationFor(qint64 pixels)
{
    // 8 bytes a pixel, as ever, and never less than the smallest limit Qt takes.
    return int(std::clamp<qint64>((pixels * 8 + (1 << 20) - 1) / (1 << 20), 1, allocationLimitMiB));
}

// Prepares a reader on the buffer; false when no raster reader takes the data.
bool open(QImageReader &reader, QBuffer &buffer, const QByteArray &data)
{
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    return !openRaster(reader, buffer).isEmpty();
}

} // namespace

bool isRasterFormat(const QByteArray &format)
{
    // Qt's own readers and the usual photograph formats of plug-in readers: each makes its
    // pixels from the data alone.
    static const QList<QByteArray> raster = {
        "png",  "jpeg", "jpg", "gif",  "webp", "bmp",  "ico",  "cur",  "tif",  "tiff", "heic", "heif", "avif",
        "jxl",  "jp2",  "icns", "tga", "wbmp", "mng",  "pbm",  "pgm",  "ppm",  "xbm",  "xpm",
    };
    return raster.contains(format);
}

QByteArray openRaster(QImageReader &reader, QIODevice &device, int allocationMiB)
{
    reader.setDevice(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationMiB);
    if (!reader.canRead())
        return {};
    // Lower case is needed because the raster list is compared byte for byte.
    const QByteArray format = reader.format().toLower();
    return isRasterFormat(format) ? format : QByteArray();
}

std::optional<Header> header(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The reader keeps a pointer to the buffer, so the buffer is declared first and destroyed
    // last.
    QBuffer buffer;
    QImageReader reader;
    if (!open(reader, buffer, data))
        return std::nullopt;
    // The size is passed on even when invalid; withinLimits() refuses such a size.
    return Header{reader.size(), reader.format().toLower()};
}

bool withinLimits(QSize size)
{
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return false;
    if (size.width() > maxSide || size.height() > maxSide)
        return false;
    // The area can fail where both sides pass: 16384 x 3906 is 63,995,904 pixels and fits, 16384 x
    // 3907 is 64,012,288 and does not.
    return qint64(size.width()) * qint64(size.height()) <= maxPixels;
}

QImage decode(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maxDataBytes)
        return {};
    QBuffer buffer;
    QImageReader reader;
    if (!open(reader, buffer, data))
        return {};
    // Tested before read(), so an oversized or unknown size costs no pixel memory.
    if (!withinLimits(reader.size()))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    // The header's size is only a claim; the decoded image has to meet the limits itself.
    if (!withinLimits(image.size()))
        return {};
    return image;
}

QImage trueColor(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
}

QImage scaled(const QImage &image, QSize size, Qt::AspectRatioMode mode)
{
    return trueColor(image).scaled(size, mode, Qt::SmoothTransformation);
}

QImage readScaled(QImageReader &reader, QSize storedSize)
{
    const QByteArray format = reader.format().toLower();
    // The quarter-turn bit is also part of the 270-degree and mirrored quarter-turn values, so
    // this covers every case where width and height swap.
    const bool turned = reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (format == "jpeg" || format == "jpg")
        reader.setScaledSize(storedSize);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    image = trueColor(image);
    // The reader has already applied the turn, so the target turns too: a stored size of 400 x 300
    // is compared as 300 x 400. Without this a turned picture would be squeezed into the wrong
    // shape.
    const QSize wanted = turned ? storedSize.transposed() : storedSize;
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QByteArray webFormat(QByteArrayView data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped. The length test must
    // come first, as slicing past the end is not allowed.
    if (data.size() >= 12 && data.startsWith("RIFF") && data.sliced(8, 4) == "WEBP")
        return "webp";
    // An icon directory: reserved 0, type 1, and at least one picture.
    if (data.size() >= 6 && data.startsWith(QByteArrayView("\0\0\1\0", 4)) && (data[4] != 0 || data[5] != 0))
        return "ico";
    return {};
}

QImage decodeWebPicture(const QByteArray &data, qint64 pixels, int side)
{
    const QByteArray format = webFormat(data);
    if (format.isEmpty() || pixels < 1 || side < 1)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // That reader and no other: no guessing from the content or a name.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationFor(pixels));
    if (!reader.canRead() || reader.format().toLower() != format)
        return {};
    // This is the size before any turn. The area and the longer side are the same either way, so
    // the tests below hold for turned pictures too.
    const QSize size = reader.size();
    QImage image;
    if (size.isValid()) {
        if (size.width() <= 0 || size.height() <= 0 || qint64(size.width()) * size.height() > pixels)
            return {};
        if (std::max(size.width(), size.height()) > side) {
            // With a side of 500, 4000 x 1000 becomes 500 x 125. A very thin picture can round to
            // nothing, as 10000 x 1 at 100 gives 100 x 0, so each side is raised to at least 1.
            const QSize fitted = size.scaled(side, side, Qt::KeepAspectRatio);
            image = readScaled(reader, QSize(std::max(1, fitted.width()), std::max(1, fitted.height())));
        } else {
            image = trueColor(reader.read());
        }
    } else {
        // Without a header size, the allocation limit is the only bound during decoding; the pixel
        // and side tests follow on the result.
        image = trueColor(reader.read());
    }
    if (image.isNull() || qint64(image.width()) * image.height() > pixels)
        return {};
    // Catches pictures whose size was unknown beforehand or came out larger than the header said.
    if (std::max(image.width(), image.height()) > side)
        image = scaled(image, QSize(side, side), Qt::KeepAspectRatio);
    return image;
}

} // namespace ondrel::ImageDecoding
