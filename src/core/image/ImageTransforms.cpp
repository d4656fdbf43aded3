#include "ImageTransforms.h"

#include "ImageDecoding.h"
#include "io/FileSystem.h"

#include <QFile>
#include <QImageReader>

#include <unistd.h>

namespace ondrel {

QString ImageTransformError::description() const
{
    switch (m_code) {
    case Code::invalidImage:
        return QStringLiteral("This file couldn’t be read as an image.");
    case Code::dimensions:
        return QStringLiteral("Use dimensions from 1 to 10,240 pixels, with no more than 40 million pixels.");
    case Code::tooLarge:
        break;
    }
    return QStringLiteral("Image tools support files up to 100 MB and 40 million pixels.");
}

namespace ImageTransforms {

namespace {

using Code = ImageTransformError::Code;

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

void prepare(QImageReader &reader, QFile &file)
{
    reader.setDevice(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(ImageDecoding::allocationLimitMiB);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || format == "svg" || format == "svgz")
        throw ImageTransformError(Code::invalidImage);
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

} // namespace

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
    const QSize size = storedSize(reader);
    return turnsAQuarter(reader.transformation()) ? size.transposed() : size;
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
    // Scaled while decoding where the format can (JPEG), else decoded once and scaled down;
    // the stored size is scaled, and the turn applied after.
    const QSize target = fittedSize(stored, maximumDimension);
    if (target != stored)
        reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw ImageTransformError(Code::invalidImage);
    token.throwIfCancelled();
    if (qMax(image.width(), image.height()) > maximumDimension)
        image = image.scaled(fittedSize(image.size(), maximumDimension), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ImageTransforms

} // namespace ondrel
