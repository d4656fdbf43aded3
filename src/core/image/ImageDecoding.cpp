#include "ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace ondrel::ImageDecoding {

namespace {

bool isVectorFormat(const QByteArray &format) { return format == "svg" || format == "svgz"; }

// Prepares a reader on the buffer; false when no raster reader takes the data.
bool open(QImageReader &reader, QBuffer &buffer, const QByteArray &data)
{
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    reader.setDevice(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMiB);
    if (!reader.canRead())
        return false;
    return !isVectorFormat(reader.format().toLower());
}

} // namespace

std::optional<Header> header(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    QImageReader reader;
    if (!open(reader, buffer, data))
        return std::nullopt;
    return Header{reader.size(), reader.format().toLower()};
}

bool withinLimits(QSize size)
{
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return false;
    if (size.width() > maxSide || size.height() > maxSide)
        return false;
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
    if (!withinLimits(reader.size()))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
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
    const bool turned = reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (format == "jpeg" || format == "jpg")
        reader.setScaledSize(storedSize);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    image = trueColor(image);
    const QSize wanted = turned ? storedSize.transposed() : storedSize;
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ondrel::ImageDecoding
