/*
 * Checks the limits, formats, pixels and errors of ImageTransforms with pictures made inside the
 * tests. A picture test writes its input into its own TempLibrary, passes the file URL to a
 * transform, then decodes the returned bytes and probes single pixels, so no files are shared
 * between tests. Refusals go through codeOf, which turns a thrown ImageTransformError into a value
 * to compare. The blocking calls such as convertImage are used for pixel results; the task forms
 * convert and resize are run through finish for file reads, cancellation and the largest picture.
 * Qt Test runs a slot once for each row that its _data slot adds.
 */
#include "AwaitTask.h"
#include "ImageFixtures.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "image/ImageTransforms.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QImageReader>
#include <QtTest>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

// QTest columns and QFETCH carry values in a QVariant, so both enums must be known as metatypes.
// The macro has to stand outside any namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(ImageTransformError::Code)
Q_DECLARE_METATYPE(ImageFormat)

namespace {

using Code = ImageTransformError::Code;
// The extreme sides make a wrapped product visible. In 64-bit wrap-around, kMax * kMax comes out
// as 1 and kMin * kMin as 0, so a check on the product alone could take them for small pictures.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// The error code a call throws, or none when it succeeds.
template <typename Fn>
std::optional<Code> codeOf(Fn fn)
{
    // Only ImageTransformError becomes a code. Anything else, such as FileError or Cancelled,
    // passes through and fails the test instead of being mistaken for success. The result of fn is
    // dropped.
    try {
        fn();
    } catch (const ImageTransformError &e) {
        return e.code();
    }
    return std::nullopt;
}

QImage decoded(const QByteArray &data)
{
    // Bytes that can't be decoded give a null image, whose size is 0 x 0, so the size checks in
    // the tests also catch broken output.
    return QImage::fromData(data);
}

} // namespace

// The _data slots are paired with their tests by name: renaming one without the other leaves the
// test without its rows, and QFETCH then fails.
class TestImageTransforms : public QObject {
    Q_OBJECT
private slots:
    void validateTestsSidesBeforeTheProduct_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1 x 1") << qint64(1) << qint64(1) << true;
        // The rows sit on both sides of each limit. At the longest side of 10,240, a height of
        // 3,906 is the last that fits in 40,000,000 pixels; one more row of pixels adds 10,240 and
        // goes over.
        QTest::newRow("10,240 x 3,906 (39,997,440 px)") << qint64(10240) << qint64(3906) << true;
        QTest::newRow("10,240 x 3,907 (40,007,680 px)") << qint64(10240) << qint64(3907) << false;
        QTest::newRow("5,000 x 8,000 (exactly 40 MP)") << qint64(5000) << qint64(8000) << true;
        QTest::newRow("5,001 x 8,000") << qint64(5001) << qint64(8000) << false;
        // Only the side limit can refuse this one: its product is just 10,241 pixels.
        QTest::newRow("10,241 x 1") << qint64(10241) << qint64(1) << false;
        QTest::newRow("0 x 100") << qint64(0) << qint64(100) << false;
        QTest::newRow("negative") << qint64(-1) << qint64(100) << false;
        // A product taken first would overflow and wrap into range.
        QTest::newRow("INT64_MAX x INT64_MAX") << kMax << kMax << false;
        QTest::newRow("INT64_MAX x 1") << kMax << qint64(1) << false;
        QTest::newRow("INT64_MIN x INT64_MIN") << kMin << kMin << false;
        // The product is 2^62, which still fits in qint64, so this row is about a huge side and
        // not about overflow.
        QTest::newRow("1 x 2^62") << qint64(1) << (qint64(1) << 62) << false;
    }
    void validateTestsSidesBeforeTheProduct()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, valid);
        const std::optional<Code> code = codeOf([&] { ImageTransforms::validate(width, height); });
        // A valid size must throw nothing and an invalid one must throw; the code is compared only
        // when there is one, since an empty optional must not be dereferenced.
        QCOMPARE(code.has_value(), !valid);
        if (code)
            QCOMPARE(*code, Code::dimensions);
    }

    void formatsAndTheirTexts()
    {
        QStringList raw;
        QStringList labels;
        QStringList extensions;
        for (const ImageFormat f : ImageFormats::all()) {
            raw << ImageFormats::rawValue(f);
            labels << ImageFormats::label(f);
            extensions << ImageFormats::fileExtension(f);
            // Raw values must survive the round trip, as fromRawValue is the way back from the
            // text to the format.
            QVERIFY(ImageFormats::fromRawValue(ImageFormats::rawValue(f)) == f);
        }
        // The lists also fix the order in which all() gives the formats. JPEG is the one whose raw
        // value and extension differ: "jpeg" against "jpg".
        QCOMPARE(raw, QStringList({"png", "jpeg", "tiff", "heic"}));
        QCOMPARE(labels, QStringList({"PNG", "JPEG", "TIFF", "HEIC"}));
        QCOMPARE(extensions, QStringList({"png", "jpg", "tiff", "heic"}));
        // Parsing is exact: the label "PNG" differs only in case and "jpg" is an extension, yet
        // neither is a raw value.
        QVERIFY(!ImageFormats::fromRawValue(u"PNG"));
        QVERIFY(!ImageFormats::fromRawValue(u"jpg"));
        QVERIFY(ImageFormats::preservesTransparency(ImageFormat::png));
        QVERIFY(ImageFormats::preservesTransparency(ImageFormat::tiff));
        QVERIFY(!ImageFormats::preservesTransparency(ImageFormat::jpeg));
        QVERIFY(!ImageFormats::preservesTransparency(ImageFormat::heic));
        // HEIC is not asserted here, because its writer depends on the installed Qt plugins;
        // missingWriterIsUnavailableFormat handles a format that has none.
        QVERIFY(ImageFormats::isSupported(ImageFormat::png));
        QVERIFY(ImageFormats::isSupported(ImageFormat::jpeg));
        QVERIFY(ImageFormats::isSupported(ImageFormat::tiff));

        // The texts are compared character by character, including the typographic apostrophe, so
        // a change of wording has to be made here as well.
        QCOMPARE(ImageTransformError(Code::unavailableFormat).description(),
                 QStringLiteral("This computer doesn’t have an encoder for that format. Try PNG or JPEG."));
        QCOMPARE(ImageTransformError(Code::noSubject).description(),
                 QStringLiteral("No clear foreground subject was found. Try a photo with a distinct subject."));
        QCOMPARE(ImageTransformError(Code::encoding).description(),
                 QStringLiteral("The edited image couldn’t be encoded. Try another format."));
    }

    // A format without a writer (HEIC on Debian's Qt) is refused with its own error.
    void missingWriterIsUnavailableFormat()
    {
        const QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
        for (const ImageFormat f : ImageFormats::all()) {
            if (ImageFormats::isSupported(f))
                continue;
            // An optional equals a plain code only when it holds that code, so this fails both
            // when encode succeeds and when it throws a different code.
            QCOMPARE(codeOf([&] { ImageTransforms::encode(image, f); }), Code::unavailableFormat);
        }
    }

    // Header-only PNGs: the limits come from the header, before any pixel is decoded.
    void limitsComeFromTheHeader_data()
    {
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        // Tells whether dimensions() can still measure the file. Measuring refuses 48 MP, but
        // accepts 12000 x 2000, since 24 MP is within the pixel limit; the transforms refuse that
        // one too, for its side.
        QTest::addColumn<bool>("measured");
        QTest::addColumn<ImageTransformError::Code>("transforms");
        QTest::newRow("8000 x 6000: 48 MP") << quint32(8000) << quint32(6000) << false << Code::tooLarge;
        QTest::newRow("12000 x 2000: 24 MP, side over 10,240") << quint32(12000) << quint32(2000) << true << Code::dimensions;
    }
    void limitsComeFromTheHeader()
    {
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        QFETCH(bool, measured);
        QFETCH(ImageTransformError::Code, transforms);
        TempLibrary tmp;
        tmp.write(QStringLiteral("big.png"), headerOnlyPng(width, height));
        const QUrl url = fileUrl(tmp.file(QStringLiteral("big.png")));
        if (measured) {
            QCOMPARE(ImageTransforms::dimensions(url), (ImageDimensions{int(width), int(height)}));
        } else {
            // Above the pixel limit even measuring and thumbnails are refused, with the same code
            // as the transforms.
            QCOMPARE(codeOf([&] { ImageTransforms::dimensions(url); }), Code::tooLarge);
            QCOMPARE(codeOf([&] { ImageTransforms::thumbnail(url.toLocalFile(), 500, CancellationToken()); }),
                     Code::tooLarge);
        }
        const CancellationToken token;
        // The target of 100 x 100 is valid in itself, so the error can only come from the size of
        // the source.
        QCOMPARE(codeOf([&] { ImageTransforms::resizeImage(url, 100, 100, ImageFormat::png, token); }), transforms);
        QCOMPARE(codeOf([&] { ImageTransforms::convertImage(url, ImageFormat::png, token); }), transforms);
        QCOMPARE(codeOf([&] { ImageTransforms::removeBackgroundImage(url, token); }), transforms);
    }

    // Stored 40 x 30 with orientation 6 (a quarter turn clockwise): upright it is 30 x 40, and
    // the stored left half (red) is at the top.
    void orientationIsAppliedAndDropped()
    {
        QImage stored(40, 30, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is read by the writer.
        QPainter(&stored).fillRect(0, 0, 20, 30, Qt::red);
        QByteArray jpeg;
        {
            // The block closes the buffer and the writer before the bytes in jpeg are used.
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            // The writer does not turn the pixels; it stores the turn as metadata, which the code
            // under test has to apply.
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            writer.setQuality(95);
            QVERIFY(writer.write(stored));
        }
        TempLibrary tmp;
        tmp.write(QStringLiteral("turned.jpg"), jpeg);
        const QUrl url = fileUrl(tmp.file(QStringLiteral("turned.jpg")));
        QCOMPARE(ImageTransforms::dimensions(url), (ImageDimensions{30, 40}));
        // The overload for bytes in memory must swap the sides just as the one for files does.
        QCOMPARE(ImageTransforms::dimensions(jpeg), (ImageDimensions{30, 40}));

        const TransformedImage png = ImageTransforms::convertImage(url, ImageFormat::png, CancellationToken());
        QCOMPARE(png.dimensions, (ImageDimensions{30, 40}));
        QCOMPARE(png.format, ImageFormat::png);
        QBuffer pngBuffer;
        pngBuffer.setData(png.data);
        pngBuffer.open(QIODevice::ReadOnly);
        QImageReader reader(&pngBuffer);
        // With the automatic turn off, the reader reports what the file itself says. The PNG must
        // carry no turn, or a viewer would turn the already upright pixels again.
        reader.setAutoTransform(false);
        QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        const QImage upright = decoded(png.data);
        QCOMPARE(upright.size(), QSize(30, 40));
        // A quarter turn clockwise takes stored (x, y) to (29 - y, x). So (15, 5) comes from
        // stored (5, 14) in the red half, and (15, 35) from (35, 14) in the blue half. The margins
        // of 200 and 60 leave room for JPEG loss.
        QVERIFY(qRed(upright.pixel(15, 5)) > 200 && qBlue(upright.pixel(15, 5)) < 60);
        QVERIFY(qBlue(upright.pixel(15, 35)) > 200 && qRed(upright.pixel(15, 35)) < 60);
    }

    void transparencyFollowsTheFormat_data()
    {
        QTest::addColumn<ImageFormat>("format");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("PNG") << ImageFormat::png << true;
        QTest::newRow("TIFF") << ImageFormat::tiff << true;
        QTest::newRow("JPEG") << ImageFormat::jpeg << false;
    }
    void transparencyFollowsTheFormat()
    {
        QFETCH(ImageFormat, format);
        QFETCH(bool, transparent);
        QImage source(20, 10, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        // The left half, x below 10, stays fully transparent and the right half is opaque blue.
        // The probes at x = 2 and x = 15 lie well inside each half, away from compression effects
        // at the seam.
        QPainter(&source).fillRect(10, 0, 10, 10, QColor(0, 0, 200));
        TempLibrary tmp;
        tmp.write(QStringLiteral("half.png"), encoded(source, "png"));
        const TransformedImage result =
            ImageTransforms::convertImage(fileUrl(tmp.file(QStringLiteral("half.png"))), format, CancellationToken());
        QCOMPARE(result.format, format);
        // One common pixel format lets the same probes serve every row; a JPEG without alpha reads
        // as 255 after this.
        const QImage image = decoded(result.data).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(20, 10));
        const QRgb clear = image.pixel(2, 5);
        if (transparent) {
            QCOMPARE(qAlpha(clear), 0);
        } else {
            QCOMPARE(qAlpha(clear), 255);
            // Where the format has no alpha, clear pixels must be laid on white. Dropping the
            // alpha alone would leave them black, as Qt::transparent is black with alpha 0.
            QVERIFY(qRed(clear) > 245 && qGreen(clear) > 245 && qBlue(clear) > 245);
        }
        QVERIFY(qBlue(image.pixel(15, 5)) > 180);
    }

    void resizeStretchesToExactlyTheSize()
    {
        TempLibrary tmp;
        // The source is 4:3 and the target square, so a resize that kept the proportions would
        // give 100 x 75 and fail.
        QImage source(400, 300, QImage::Format_RGB32);
        source.fill(Qt::darkGreen);
        tmp.write(QStringLiteral("a.png"), encoded(source, "png"));
        const QUrl url = fileUrl(tmp.file(QStringLiteral("a.png")));
        const TransformedImage result = ImageTransforms::resizeImage(url, 100, 100, ImageFormat::jpeg, CancellationToken());
        QCOMPARE(result.dimensions, (ImageDimensions{100, 100}));
        QCOMPARE(decoded(result.data).size(), QSize(100, 100));
        // FF D8 is the marker that opens a JPEG stream, so the bytes are checked as well as the
        // decoded size.
        QVERIFY(result.data.startsWith("\xFF\xD8"));
        // The requested size is held to the same side limit as a source: 10,241 is one over,
        // although the picture would have few pixels.
        QCOMPARE(codeOf([&] { ImageTransforms::resizeImage(url, 10241, 1, ImageFormat::png, CancellationToken()); }),
                 Code::dimensions);
    }

    // What the file reads refuse: over 100 MiB (sparse files, so nothing big is written), not a
    // file URL, a folder, a FIFO (never waited on).
    void fileChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("measure");   // -1: succeeds, else the ImageTransformError code
        QTest::addColumn<QString>("convert"); // "ok", "image:<code>" or "file:<code>"
        QTest::newRow("exactly 100 MiB") << "100MiB" << -1 << "ok";
        QTest::newRow("100 MiB + 1") << "100MiB+1" << int(Code::tooLarge)
                                     << QStringLiteral("file:%1").arg(int(FileError::Code::fileReadTooLarge));
        QTest::newRow("not a file URL") << "http" << int(Code::invalidImage)
                                        << QStringLiteral("image:%1").arg(int(Code::invalidImage));
        // The two columns differ on purpose: for a folder or a FIFO, measuring reports an image
        // error while convert reports a file error from reading it.
        QTest::newRow("a folder") << "folder" << int(Code::tooLarge)
                                  << QStringLiteral("file:%1").arg(int(FileError::Code::fileReadCorruptFile));
        QTest::newRow("a FIFO") << "fifo" << int(Code::tooLarge)
                                << QStringLiteral("file:%1").arg(int(FileError::Code::fileReadCorruptFile));
    }
    void fileChecks()
    {
        QFETCH(QString, kind);
        QFETCH(int, measure);
        QFETCH(QString, convert);
        TempLibrary tmp;
        QUrl url;
        // Both size rows come here. Only "100MiB+1" ends in 1, so the file is stretched to the
        // limit or to one byte beyond it.
        if (kind.startsWith(QLatin1String("100MiB"))) {
            QImage small(8, 8, QImage::Format_RGB32);
            small.fill(Qt::red);
            const QString path = tmp.file(QStringLiteral("padded.png"));
            tmp.write(QStringLiteral("padded.png"), encoded(small, "png"));
            // Readers stop at the PNG's end; the rest is a hole.
            QVERIFY(::truncate(QFile::encodeName(path).constData(),
                               ImageTransforms::maximumFileBytes + (kind.endsWith(u'1') ? 1 : 0)) == 0);
            url = fileUrl(path);
        } else if (kind == QLatin1String("http")) {
            url = QUrl(QStringLiteral("http://127.0.0.1/a.png"));
        } else if (kind == QLatin1String("folder")) {
            // The folder has a picture's name, so it can't be told apart by its extension.
            QDir(tmp.path()).mkdir(QStringLiteral("folder.png"));
            url = fileUrl(tmp.file(QStringLiteral("folder.png")));
        } else {
            const QString path = tmp.file(QStringLiteral("pipe.png"));
            // Nothing opens the writing end. A plain blocking open for reading would wait for a
            // writer forever and hang the test.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            url = fileUrl(path);
        }

        const std::optional<Code> measured = codeOf([&] { ImageTransforms::dimensions(url); });
        QCOMPARE(measured.has_value(), measure >= 0);
        if (measured)
            QCOMPARE(int(*measured), measure);

        // The prefix keeps the two error types apart, since their codes are separate enums whose
        // numbers may coincide.
        QString outcome = QStringLiteral("ok");
        try {
            const TransformedImage result = finish(ImageTransforms::convert(url, ImageFormat::png, CancellationToken()));
            // The picture inside the padded file is 8 x 8, so this shows that the padding did not
            // disturb decoding.
            QCOMPARE(result.dimensions, (ImageDimensions{8, 8}));
        } catch (const ImageTransformError &e) {
            outcome = QStringLiteral("image:%1").arg(int(e.code()));
        } catch (const FileError &e) {
            outcome = QStringLiteral("file:%1").arg(int(e.code()));
        }
        QCOMPARE(outcome, convert);
    }

    void cancellation_data()
    {
        QTest::addColumn<bool>("afterTheResult");
        QTest::newRow("before the work") << false;
        QTest::newRow("after the work produced its result") << true;
    }
    void cancellation()
    {
        QFETCH(bool, afterTheResult);
        TempLibrary tmp;
        QImage source(64, 64, QImage::Format_RGB32);
        source.fill(Qt::gray);
        tmp.write(QStringLiteral("a.png"), encoded(source, "png"));
        const QUrl url = fileUrl(tmp.file(QStringLiteral("a.png")));
        CancellationToken token;
        // Cancelled before the call, the token must stop the task, whatever the worker does.
        if (!afterTheResult)
            token.cancel();
        QCoro::Task<TransformedImage> task = ImageTransforms::resize(url, 32, 32, ImageFormat::png, token);
        if (afterTheResult) {
            // A worker quick enough to finish before the call awaits it hands the result back at
            // once, before there is anything to cancel: such a try is made again.
            for (int attempt = 0; task.isReady() && attempt < 50; ++attempt) {
                QCoro::Task<TransformedImage> again = ImageTransforms::resize(url, 32, 32, ImageFormat::png, token);
                task = std::move(again);
            }
            // If the task were already complete, the cancel below would come too late to matter
            // and the test would prove nothing.
            QVERIFY2(!task.isReady(), "every resize finished within its own call");
            // The worker finishes while the main thread does not return to its loop: the result
            // is waiting when the token is cancelled.
            QVERIFY(ImageTransforms::waitForIdle(60000));
            token.cancel();
        }
        // Cancelling wins even over a finished result: the task must check the token again when it
        // resumes, before handing the picture back.
        QVERIFY_THROWS_EXCEPTION(Cancelled, finish(std::move(task)));
    }

    // A large ordinary picture stays within the 100 MiB result limit as PNG.
    void fortyMegapixelsConvertWithinTheLimit()
    {
        // Exactly 40,000,000 pixels, the largest picture allowed. Raw at 4 bytes a pixel it would
        // take 160,000,000 bytes, more than the 104,857,600 of 100 MiB, so it fits only because
        // PNG compresses it.
        QImage source(8000, 5000, QImage::Format_RGB32);
        QPainter painter(&source);
        QLinearGradient gradient(0, 0, 8000, 5000);
        gradient.setColorAt(0, QColor(20, 90, 160));
        gradient.setColorAt(1, QColor(240, 200, 80));
        painter.fillRect(source.rect(), gradient);
        painter.setBrush(QColor(200, 30, 30));
        painter.drawEllipse(QPoint(4000, 2500), 1500, 1200);
        // The painter lives until the end of the function, so it has to be ended by hand before
        // the image is encoded.
        painter.end();
        TempLibrary tmp;
        tmp.write(QStringLiteral("large.png"), encoded(source, "png"));
        const TransformedImage result = finish(
            ImageTransforms::convert(fileUrl(tmp.file(QStringLiteral("large.png"))), ImageFormat::png, CancellationToken()));
        QCOMPARE(result.dimensions, (ImageDimensions{8000, 5000}));
        QVERIFY(result.data.size() <= ImageTransforms::maximumFileBytes);
        // The result must itself be accepted as input, so it is measured again from its bytes.
        QCOMPARE(ImageTransforms::dimensions(result.data), (ImageDimensions{8000, 5000}));
    }

    void cutoutKeepsTheSubject()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("disc.jpg"), encoded(discOnGround(900, 600), "jpeg", 92));
        const TransformedImage result = ImageTransforms::removeBackgroundImage(
            fileUrl(tmp.file(QStringLiteral("disc.jpg"))), CancellationToken());
        QCOMPARE(result.format, ImageFormat::png);
        // The cutout keeps the full frame of the source; it is not cropped to the subject.
        QCOMPARE(result.dimensions, (ImageDimensions{900, 600}));
        const QImage image = decoded(result.data).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(900, 600));
        // Opaque over the disc (radius 180 around 450, 300), clear at the border.
        for (const QPoint p : {QPoint(450, 300), QPoint(400, 250), QPoint(550, 350), QPoint(450, 150)})
            QVERIFY2(qAlpha(image.pixel(p)) == 255, qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(qAlpha(image.pixel(p)))));
        // These points lie far outside the disc: (100, 300) is 350 pixels from the centre and (0,
        // 0) about 541, against a radius of 180.
        for (const QPoint p : {QPoint(0, 0), QPoint(899, 599), QPoint(100, 300), QPoint(800, 50)})
            QCOMPARE(qAlpha(image.pixel(p)), 0);
        // Soft at the edge: along a radius the alpha passes through values between.
        int between = 0;
        // The walk along row 300 goes from x = 610 to 649 and crosses the edge of the disc at
        // about x = 630. A hard mask would jump from 255 to 0 and count nothing.
        for (int x = 450 + 160; x < 450 + 200; ++x) {
            const int a = qAlpha(image.pixel(x, 300));
            if (a > 0 && a < 255)
                ++between;
        }
        QVERIFY(between >= 2);
    }

    void cutoutWithoutASubject_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::newRow("flat") << "flat";
        QTest::newRow("pure noise") << "noise";
    }
    void cutoutWithoutASubject()
    {
        QFETCH(QString, picture);
        QImage image(600, 400, QImage::Format_RGB32);
        if (picture == QLatin1String("flat")) {
            image.fill(QColor(128, 128, 128));
        } else {
            // The fixed seed gives the same noise on every run, so the outcome does not vary.
            QRandomGenerator random(11);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
        TempLibrary tmp;
        tmp.write(QStringLiteral("p.png"), encoded(image, "png"));
        // Without a subject the call must throw, not return an empty or fully opaque cutout.
        QCOMPARE(codeOf([&] {
                     ImageTransforms::removeBackgroundImage(fileUrl(tmp.file(QStringLiteral("p.png"))), CancellationToken());
                 }),
                 Code::noSubject);
    }
};

// The .moc include has to follow the class: Q_OBJECT in a .cpp file needs its generated code
// compiled in the same file, or linking fails.
ONDREL_TEST(TestImageTransforms)
#include "TestImageTransforms.moc"
