#include "ImageFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "clips/cards/SourceAppIcon.h"
#include "image/ImageTransforms.h"
#include "linkpreview/LinkFetcher.h"
#include "previews/PreviewService.h"
#include "util/CancellationToken.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QtTest>

#include <cmath>

using namespace ondrel;
using namespace ondrel::test;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// Four upright bands across the picture, so that a picture that lost its colours or its order
// shows it everywhere, not at one pixel.
int band(int x) { return x * 4 / kWidth; }

const QList<QColor> kColours{QColor(0x33, 0x66, 0xCC), QColor(0xCC, 0x33, 0x22), QColor(0x22, 0xAA, 0x44),
                             QColor(0xEE, 0xDD, 0x11)};

QByteArray paletteBands(int depth, int colours)
{
    return pngOf(kWidth, kHeight, PngColour::palette, depth, [colours](int x, int) { return band(x) % colours; },
                 kColours.mid(0, colours));
}

// A grey level of the band at this depth: dark to light.
quint32 greyLevel(int x, int depth)
{
    const quint32 top = (1u << depth) - 1;
    return quint32(std::lround(top * (0.15 + 0.23 * band(x))));
}

// A channel of the band's colour (or its alpha) at this depth.
quint32 colourSample(int x, int channel, int depth)
{
    const QColor c = kColours.at(band(x));
    const int value = channel == 0 ? c.red() : channel == 1 ? c.green() : channel == 2 ? c.blue() : 80 + 50 * band(x);
    return depth == 16 ? quint32(value) * 257 : quint32(value);
}

QImage banded()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            image.setPixelColor(x, y, kColours.at(band(x)));
    return image;
}

// How far a picture is from the whole picture decoded in full and scaled smoothly to the same
// size: the mean difference of its premultiplied channels (0 to 255), and the share of pixels
// that differ by more than a quarter in any channel.
struct Distance {
    double mean = 0;
    double farShare = 0;
};

Distance distance(const QImage &thumbnail, const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage full = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = full.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage got = thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < got.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(got.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            const int d[4] = {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))};
            sum += d[0] + d[1] + d[2] + d[3];
            if (*std::max_element(d, d + 4) > 64)
                ++far;
        }
    }
    const double pixels = double(got.width()) * got.height();
    return {sum / (4 * pixels), far / pixels};
}

// A PNG from the desktop's thumbnail cache: made for this file, at this modification time.
QByteArray withDesktopThumbnailTexts(const QByteArray &png, const QString &path, qint64 modified)
{
    // The texts go in front of the image data, after the header and any palette.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QByteArray texts = pngChunk("tEXt", "Thumb::URI" + QByteArray(1, '\0') + uri)
                             + pngChunk("tEXt", "Thumb::MTime" + QByteArray(1, '\0') + QByteArray::number(modified));
    const qsizetype data = png.indexOf("IDAT") - 4;
    return png.left(data) + texts + png.mid(data);
}

} // namespace

class TestPictureThumbnails : public QObject {
    Q_OBJECT
private slots:
    // Every decoder that makes a small picture of a larger one (the clips' thumbnails, website
    // preview pictures, application icons, the desktop's thumbnails of files) gives the whole
    // picture scaled down, in its colours, whatever the colour type and bit depth it is stored in.
    void smallPicturesLookLikeTheWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("extension");

        // What an image tool writes for a picture of one colour: one palette entry, 1 bit.
        QTest::newRow("PNG palette 1-bit, one colour")
            << pngOf(kWidth, kHeight, PngColour::palette, 1, [](int, int) { return 0; }, {QColor(0x33, 0x66, 0xCC)})
            << "png";
        QTest::newRow("PNG palette 1-bit") << paletteBands(1, 2) << "png";
        QTest::newRow("PNG palette 2-bit") << paletteBands(2, 4) << "png";
        QTest::newRow("PNG palette 4-bit") << paletteBands(4, 4) << "png";
        QTest::newRow("PNG palette 8-bit") << paletteBands(8, 4) << "png";
        QTest::newRow("PNG palette 8-bit with transparency")
            << pngOf(kWidth, kHeight, PngColour::palette, 8, [](int x, int) { return band(x); }, kColours,
                     QByteArray("\x40\xFF\x90\x00", 4))
            << "png";
        for (const int depth : {1, 2, 4, 8, 16})
            QTest::addRow("PNG grey %d-bit", depth)
                << pngOf(kWidth, kHeight, PngColour::grey, depth, [depth](int x, int) { return greyLevel(x, depth); })
                << "png";
        for (const int depth : {8, 16})
            QTest::addRow("PNG grey with alpha %d-bit", depth)
                << pngOf(kWidth, kHeight, PngColour::greyAlpha, depth,
                         [depth](int x, int c) { return c == 0 ? greyLevel(x, depth) : colourSample(x, 3, depth); })
                << "png";
        for (const int depth : {8, 16}) {
            QTest::addRow("PNG RGB %d-bit", depth)
                << pngOf(kWidth, kHeight, PngColour::rgb, depth, [depth](int x, int c) { return colourSample(x, c, depth); })
                << "png";
            QTest::addRow("PNG RGBA %d-bit", depth)
                << pngOf(kWidth, kHeight, PngColour::rgba, depth, [depth](int x, int c) { return colourSample(x, c, depth); })
                << "png";
        }
        QTest::newRow("JPEG colour") << encoded(banded(), "JPEG", 95) << "jpg";
        QTest::newRow("JPEG grey") << encoded(banded().convertToFormat(QImage::Format_Grayscale8), "JPEG", 95) << "jpg";
        QTest::newRow("GIF") << gifOf(kWidth, kHeight, kColours, [](int x, int) { return band(x); }) << "gif";
        QTest::newRow("WebP") << encoded(banded(), "WEBP", 100) << "webp";
    }
    void smallPicturesLookLikeTheWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, extension);
        TempLibrary folder;
        const QString path = folder.file(QStringLiteral("picture.") + extension);
        folder.write(QStringLiteral("picture.") + extension, data);
        QVERIFY2(!QImage(path).isNull(), "the fixture is a picture");

        QList<QPair<QString, QImage>> made;
        made.append({QStringLiteral("clip thumbnail"), ImageTransforms::thumbnail(path, PreviewService::kThumbnailSide,
                                                                                  CancellationToken())});
        const auto website = LinkFetcher::thumbnail(data, LinkFetcher::Limits());
        made.append({QStringLiteral("website preview picture"), website ? website->first : QImage()});
        const auto icon = SourceIconResolver::readIconFile(path);
        made.append({QStringLiteral("application icon"), icon ? icon->image : QImage()});
        if (extension == QLatin1String("png")) {
            // The desktop's thumbnail cache holds PNG files only.
            const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
            qputenv("XDG_CACHE_HOME", folder.file(QStringLiteral("cache")).toUtf8());
            const qint64 modified = QFileInfo(path).lastModified().toSecsSinceEpoch();
            const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
            const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
            QDir().mkpath(folder.file(QStringLiteral("cache/thumbnails/large")));
            folder.write(QStringLiteral("cache/thumbnails/large/") + name + QStringLiteral(".png"),
                         withDesktopThumbnailTexts(data, path, modified));
            made.append({QStringLiteral("desktop thumbnail"), PreviewService::desktopThumbnail(path, double(modified))});
            qputenv("XDG_CACHE_HOME", previousCache);
        }

        for (const auto &[what, image] : made) {
            QVERIFY2(!image.isNull(), qPrintable(what));
            QVERIFY2(image.width() < kWidth && std::abs(image.width() * kHeight - image.height() * kWidth) <= kWidth,
                     qPrintable(what));
            // Scaled again (as the tiles do for their size), still the same picture.
            for (const QImage &shown : {image, image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)}) {
                const Distance d = distance(shown, data);
                QVERIFY2(d.mean < 4 && d.farShare < 0.02,
                         qPrintable(QStringLiteral("%1 at %2×%3: mean difference %4, %5 % far off")
                                        .arg(what)
                                        .arg(shown.width())
                                        .arg(shown.height())
                                        .arg(d.mean, 0, 'f', 1)
                                        .arg(d.farShare * 100, 0, 'f', 1)));
            }
        }
    }
};

ONDREL_TEST(TestPictureThumbnails)
#include "TestPictureThumbnails.moc"
