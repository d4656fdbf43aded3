/*
 * Runs the same pictures through seven ways of reading an image and checks which are accepted,
 * then checks how web formats are recognised from their bytes. The functions under test report
 * refusal in different ways, by a null image, an empty optional or an ImageTransformError, and
 * readers() turns all of these into one optional. The table and the test both go through that
 * list, so a reader added there is tested with every kind of content.
 */
#include "ImageFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "image/ImageDecoding.h"
#include "image/ImageTransforms.h"
#include "util/CancellationToken.h"

#include <QtTest>

#include <functional>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// One way of reading a picture from bytes that came from elsewhere (a copy, a file, a server):
// none when it refuses the data; else the decoded picture (null for readers of sizes only).
using Reader = std::function<std::optional<QImage>(const QByteArray &data, const QString &file)>;

// Turns the exception by which ImageTransforms refuses data into an empty optional. Only
// ImageTransformError is caught; anything else escapes and fails the test.
template <typename Fn>
std::optional<QImage> unlessThrown(Fn fn)
{
    try {
        return fn();
    } catch (const ImageTransformError &) {
        return std::nullopt;
    }
}

// Each entry takes both the bytes and a file holding the same bytes, and uses the one it needs.
// Readers that give only a size return a null QImage inside the optional: accepted, but with no
// pixels to check.
QList<std::pair<const char *, Reader>> readers()
{
    return {
        {"decode", [](const QByteArray &data, const QString &) -> std::optional<QImage> {
             // Refusal is a null image here, so it must become an empty optional; passed on as it
             // is, it would look like a reader of sizes that accepted the data.
             const QImage image = ImageDecoding::decode(data);
             return image.isNull() ? std::nullopt : std::optional<QImage>(image);
         }},
        {"header", [](const QByteArray &data, const QString &) -> std::optional<QImage> {
             return ImageDecoding::header(data) ? std::optional<QImage>(QImage()) : std::nullopt;
         }},
        {"web picture", [](const QByteArray &data, const QString &) -> std::optional<QImage> {
             const QImage image = ImageDecoding::decodeWebPicture(data, 1'000'000, 64);
             return image.isNull() ? std::nullopt : std::optional<QImage>(image);
         }},
        {"transforms decode", [](const QByteArray &data, const QString &) {
             return unlessThrown([&] { return std::optional<QImage>(ImageTransforms::decode(data)); });
         }},
        {"transforms dimensions", [](const QByteArray &data, const QString &) {
             return unlessThrown([&] {
                 ImageTransforms::dimensions(data);
                 return std::optional<QImage>(QImage());
             });
         }},
        {"file thumbnail", [](const QByteArray &, const QString &file) {
             return unlessThrown([&] { return std::optional<QImage>(ImageTransforms::thumbnail(file, 64, CancellationToken())); });
         }},
        {"file dimensions", [](const QByteArray &, const QString &file) {
             return unlessThrown([&] {
                 ImageTransforms::dimensions(file);
                 return std::optional<QImage>(QImage());
             });
         }},
    };
}

} // namespace

class TestImageDecoding : public QObject {
    Q_OBJECT
private slots:
    // Every reader of outside pictures decodes pixels only: a drawing, which would read the
    // files it names, is refused by all of them, by whatever name its file has; pictures from
    // servers are PNG, JPEG, GIF, WebP or ICO only.
    void drawingsAreNeverDecoded_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("read");
        // Seven readers with four contents each make 28 rows. A row carries the reader's name, by
        // which the test finds the function again.
        for (const auto &[name, reader] : readers()) {
            // Compared as a QByteArray so that the text counts and not the pointer. This reader is
            // the one that must refuse BMP, hence !web in that row.
            const bool web = QByteArray(name) == "web picture";
            QTest::addRow("%s: PNG", name) << QString::fromLatin1(name) << QStringLiteral("png") << true;
            QTest::addRow("%s: BMP", name) << QString::fromLatin1(name) << QStringLiteral("bmp") << !web;
            QTest::addRow("%s: a drawing naming a local picture", name) << QString::fromLatin1(name) << QStringLiteral("svg") << false;
            QTest::addRow("%s: the drawing compressed", name) << QString::fromLatin1(name) << QStringLiteral("svgz") << false;
        }
    }
    void drawingsAreNeverDecoded()
    {
        QFETCH(QString, reader);
        QFETCH(QString, content);
        QFETCH(bool, read);
        TempLibrary folder;
        // The blue picture is the one the drawing names, and the pictures given to the readers
        // directly are red. A blue result would mean that the local file had been loaded.
        QImage blue(100, 100, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const QString local = folder.file(QStringLiteral("local.png"));
        QVERIFY(blue.save(local, "PNG"));
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Both "svg" and "svgz" take the last branch; the second is then wrapped in gzip below.
        QByteArray data = content == u"png"   ? encoded(red, "PNG")
                          : content == u"bmp" ? encoded(red, "BMP")
                                              : drawingOf(local);
        if (content == u"svgz")
            data = gzipStored(data);
        // The file is named as a picture whatever it holds.
        folder.write(QStringLiteral("picture.png"), data);
        // Stays empty if no name matches, which would look like a refusal. The names come from the
        // same list, so each row finds its reader.
        std::optional<QImage> result;
        for (const auto &[name, fn] : readers())
            if (reader == QLatin1String(name))
                result = fn(data, folder.file(QStringLiteral("picture.png")));
        // Acceptance is compared first. The colour is checked only where there are pixels, and at
        // the centre, so a thumbnail of another size works as well.
        QCOMPARE(result.has_value(), read);
        if (result && !result->isNull())
            QCOMPARE(result->pixelColor(result->width() / 2, result->height() / 2).rgb(), QColor(Qt::red).rgb());
    }

    // The web formats by their first bytes, not by what a label or name says.
    void webFormat_data()
    {
        QTest::addColumn<QByteArray>("data");
        // An empty value means that the data is not one of the accepted web formats.
        QTest::addColumn<QByteArray>("format");
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        QTest::newRow("png") << encoded(red, "PNG") << QByteArray("png");
        QTest::newRow("jpeg") << encoded(red, "JPEG") << QByteArray("jpeg");
        // These ten bytes are only the start of a GIF and hold no picture, so recognition cannot
        // depend on decoding. The length is given because the data contains zero bytes.
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << QByteArray("gif");
        QTest::newRow("webp") << encoded(red, "WEBP") << QByteArray("webp");
        QTest::newRow("ico") << encoded(red, "ICO") << QByteArray("ico");
        // The type is that of an icon but the number of images is 0, so the leading bytes alone
        // are not enough. The cursor below has one image but type 2 instead of 1.
        QTest::newRow("an icon directory of nothing") << QByteArray("\0\0\1\0\0\0", 6) << QByteArray();
        QTest::newRow("cursor") << QByteArray("\0\0\2\0\1\0", 6) << QByteArray();
        QTest::newRow("bmp") << encoded(red, "BMP") << QByteArray();
        // WebP is also a RIFF container, so the first four bytes match; the name at offset 8 has
        // to be checked too.
        QTest::newRow("a RIFF that is no WebP") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) << QByteArray();
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << QByteArray();
        QTest::newRow("svgz") << gzipStored("<svg/>") << QByteArray();
        // The PNG signature has eight bytes and this holds the first six: a partial match must not
        // count, nor may the check read past the end.
        QTest::newRow("a PNG cut short") << QByteArray("\x89PNG\r\n", 6) << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void webFormat()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, format);
        QCOMPARE(ImageDecoding::webFormat(data), format);
    }
};

ONDREL_TEST(TestImageDecoding)
#include "TestImageDecoding.moc"
