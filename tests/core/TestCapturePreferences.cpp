/*
 * Checks that preferences are brought into range or reset, that a capture session keeps its order
 * and its limit, and that image data is accepted or refused by format, dimensions and size. Small
 * helpers build PNG data that declares any dimensions without holding pixels, so the image limits
 * can be tested at their exact edges. The image tests take such headers and really encoded
 * pictures through validImage() and decode().
 */
#include "ImageFixtures.h"
#include "TestRegistry.h"

#include "capture/CapturePreferences.h"
#include "store/CaptureSession.h"
#include "image/ImageDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;

namespace {

// The CRC-32 that PNG puts at the end of a chunk, worked out bit by bit. It starts with all bits
// set and is inverted at the end; without either step the checksums would not match.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise widen to
        // 0xFFFFFF89 and disturb the upper bits.
        crc ^= quint8(ch);
        // The low bit decides whether the polynomial is applied: 0u - 1 is a mask of all ones and
        // 0u - 0 is zero, so no branch is needed.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends one PNG chunk: length, type, body, checksum. The length counts the body alone, while the
// checksum covers type and body. Both numbers are big-endian, as PNG requires. The type must be
// four letters.
void chunk(QByteArray &png, const char *type, const QByteArray &body)
{
    char length[4];
    qToBigEndian(quint32(body.size()), length);
    png.append(length, 4);
    const QByteArray typed = QByteArray(type) + body;
    png += typed;
    char crc[4];
    qToBigEndian(crc32(typed), crc);
    png.append(crc, 4);
}

// A PNG that declares the given size: signature, header and an empty data chunk. Enough for
// the properties; its pixels could not be decoded.
QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The header body is 13 bytes: four each for width and height, then five single ones. The last
    // three stay zero, which means the standard compression and filter methods and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", QByteArray());
    chunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

class TestCapturePreferences : public QObject {
    Q_OBJECT
private slots:
    void normalized_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("retention");
        QTest::addColumn<double>("hover");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("card");
        QTest::addColumn<qint64>("limitOut");
        QTest::addColumn<qint64>("retentionOut");
        QTest::addColumn<double>("hoverOut");
        QTest::addColumn<double>("widthOut");
        QTest::addColumn<double>("cardOut");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("in range") << qint64(1500) << qint64(30) << 0.35 << 740.0 << 170.0
                                  << qint64(1500) << qint64(30) << 0.35 << 740.0 << 170.0;
        // This row and the next show both ends of each range: limit 50 to 50,000, retention 0 to
        // 3,650, hover delay 0.1 to 2, width 500 to 1,100 and card size 130 to 270.
        QTest::newRow("below") << qint64(10) << qint64(-5) << 0.05 << 400.0 << 100.0
                               << qint64(50) << qint64(0) << 0.1 << 500.0 << 130.0;
        QTest::newRow("above") << qint64(60000) << qint64(4000) << 5.0 << 2000.0 << 300.0
                               << qint64(50000) << qint64(3650) << 2.0 << 1100.0 << 270.0;
        QTest::newRow("extreme integers") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min()
                                          << 1.0 << 600.0 << 150.0
                                          << qint64(50000) << qint64(0) << 1.0 << 600.0 << 150.0;
        // Values that are not finite are replaced by fixed ones and not moved to the nearest end:
        // an infinite width gives 740, not 1,100.
        QTest::newRow("not finite") << qint64(50) << qint64(0) << nan << inf << -inf
                                    << qint64(50) << qint64(0) << 0.35 << 740.0 << 170.0;
    }

    void normalized()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, retention);
        QFETCH(double, hover);
        QFETCH(double, width);
        QFETCH(double, card);
        Preferences p;
        p.limit = limit;
        p.retentionDays = retention;
        p.shelfHoverDelay = hover;
        p.shelfWidth = width;
        p.shelfCardSize = card;
        const Preferences n = CapturePreferences::normalized(p);
        // QTEST compares with the named column of the current row, so the expected values need no
        // variables.
        QTEST(n.limit, "limitOut");
        QTEST(n.retentionDays, "retentionOut");
        QTEST(n.shelfHoverDelay, "hoverOut");
        QTEST(n.shelfWidth, "widthOut");
        QTEST(n.shelfCardSize, "cardOut");
    }

    void normalizedAppearanceAndKinds()
    {
        Preferences p;
        p.appearance = QStringLiteral("dark");
        // The second "text" is dropped and the others keep the order in which they first appeared.
        p.allowedCaptureKinds = {ClipKind::text, ClipKind::image, ClipKind::text, ClipKind::link};
        const Preferences n = CapturePreferences::normalized(p);
        QCOMPARE(n.appearance, QStringLiteral("Dark"));
        QCOMPARE(n.allowedCaptureKinds, (QList<ClipKind>{ClipKind::text, ClipKind::image, ClipKind::link}));
        p.appearance = QStringLiteral("Light");
        QCOMPARE(CapturePreferences::normalized(p).appearance, QStringLiteral("Light"));
    }

    void restoredKeepsPrivacyChoices()
    {
        // The choices about what is captured, watched and synchronised must survive the reset;
        // shortcuts, look, sorting and limits must not.
        Preferences p;
        p.captureApproved = true;
        p.paused = true;
        p.ignoredApps = {QStringLiteral("org.example.Vault")};
        p.allowedCaptureKinds = {ClipKind::text};
        p.screenshotFolderName = QStringLiteral("Shots");
        p.watchScreenshots = true;
        p.iCloudEnabled = true;
        p.cloudAccountIdentity = QString(64, u'b');
        p.shortcuts.clear();
        p.shelfWidth = 900;
        p.sorting = QStringLiteral("Oldest");
        p.appearance = QStringLiteral("Light");
        p.limit = 10; // reset anyway
        const Preferences r = CapturePreferences::restored(p);
        QVERIFY(r.captureApproved && r.paused && r.iCloudEnabled);
        QCOMPARE(r.ignoredApps, p.ignoredApps);
        QCOMPARE(r.allowedCaptureKinds, p.allowedCaptureKinds);
        QCOMPARE(r.screenshotFolderName, p.screenshotFolderName);
        QCOMPARE(r.watchScreenshots, p.watchScreenshots);
        QCOMPARE(r.cloudAccountIdentity, p.cloudAccountIdentity);
        // A default object serves as the expectation, so the test stays right when a default
        // changes.
        const Preferences d;
        QCOMPARE(r.shortcuts, d.shortcuts);
        QCOMPARE(r.shelfWidth, d.shelfWidth);
        QCOMPARE(r.sorting, d.sorting);
        QCOMPARE(r.appearance, d.appearance);
        QCOMPARE(r.limit, d.limit);
    }

    void sessionSlots()
    {
        CaptureSession s;
        const auto a = s.reserve();
        const auto b = s.reserve();
        QVERIFY(a && b);
        QCOMPARE(s.pending(), 2);
        // Completions out of order keep the reservation order.
        const QUuid clipB = QUuid::createUuid();
        const QUuid clipA = QUuid::createUuid();
        // The second reservation is completed first, yet clipIDs() lists clipA before clipB,
        // because the position was fixed by reserve().
        QVERIFY(s.complete(*b, clipB));
        QVERIFY(s.complete(*a, clipA));
        QVERIFY(!s.complete(*a, QUuid::createUuid())); // already filled
        QCOMPARE(s.clipIDs(), (QList<QUuid>{clipA, clipB}));
        // The same clip twice counts once.
        const auto c = s.reserve();
        // The completion is accepted although the clip is already listed; only the list of ids
        // leaves out the repetition.
        QVERIFY(s.complete(*c, clipA));
        QCOMPARE(s.clipIDs(), (QList<QUuid>{clipA, clipB}));
        QVERIFY(!s.complete(QUuid::createUuid(), clipA)); // unknown ticket
    }

    void sessionFullAndFreedSlot()
    {
        CaptureSession s;
        QList<QUuid> tickets;
        // Fills every slot without completing one, since pending reservations count towards the
        // limit too.
        for (int i = 0; i < CaptureSession::kMaxSlots; ++i)
            tickets.append(*s.reserve());
        QVERIFY(!s.reserve()); // the 21st
        QVERIFY(s.complete(tickets.at(3), std::nullopt)); // saved nothing: slot removed
        QCOMPARE(s.slotList.size(), CaptureSession::kMaxSlots - 1);
        // The removed slot makes room for exactly one more reservation, and the next is refused
        // again.
        QVERIFY(s.reserve().has_value());
        QVERIFY(!s.reserve());
    }

    void validImage_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QImage small(20, 10, QImage::Format_RGB32);
        small.fill(Qt::red);
        const QByteArray png = test::encoded(small, "PNG");
        QTest::newRow("PNG") << png << true;
        QTest::newRow("JPEG") << test::encoded(small, "JPEG") << true;
        QTest::newRow("TIFF") << test::encoded(small, "TIFF") << true;
        // The limit is 64,000,000 pixels, inclusive: 16384 x 3906 is 63,995,904 and one row more
        // gives 64,012,288, while 8000 x 8000 meets it exactly.
        QTest::newRow("16384 x 3906") << pngHeader(16384, 3906) << true;
        QTest::newRow("16384 x 3907") << pngHeader(16384, 3907) << false;
        // Has few pixels but one side above 16,384, so each side is limited separately from the
        // area.
        QTest::newRow("16385 x 1") << pngHeader(16385, 1) << false;
        QTest::newRow("1 x 16385") << pngHeader(1, 16385) << false;
        QTest::newRow("zero width") << pngHeader(0, 10) << false;
        QTest::newRow("8000 x 8000") << pngHeader(8000, 8000) << true;
        QTest::newRow("empty") << QByteArray() << false;
        // Starts like a GIF but has no usable header, so the first bytes alone do not make data
        // valid.
        QTest::newRow("not an image") << QByteArray("GIF89a but not really") << false;
        QTest::newRow("SVG drawing") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")
                                     << false;
        // Bytes after the image's end do not matter; the total size does.
        QByteArray padded = png;
        // Zeros fill the PNG up to the largest accepted size, 100 MiB, and one more byte then
        // crosses it.
        padded.resize(ImageDecoding::maxDataBytes, '\0');
        QTest::newRow("exactly 104,857,600 bytes") << padded << true;
        padded.append('\0');
        QTest::newRow("one byte more") << padded << false;
    }

    void validImage()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        QCOMPARE(CapturePreferences::validImage(data), valid);
    }

    // Decoding a large image needs more than Qt's default allocation limit of 128 MiB.
    void decodesImagesAboveQtsDefaultLimit()
    {
        // At four bytes a pixel this takes 144,000,000 bytes, above the 134,217,728 of Qt's
        // default, while its 36 million pixels are within the accepted area.
        QImage big(6000, 6000, QImage::Format_RGB32);
        big.fill(Qt::white);
        const QByteArray png = test::encoded(big, "PNG");
        QVERIFY(CapturePreferences::validImage(png));
        const QImage decoded = ImageDecoding::decode(png);
        QCOMPARE(decoded.size(), QSize(6000, 6000));
        // Makes sure the picture really exceeds Qt's default; a smaller one would decode without
        // the raised limit and prove nothing.
        QVERIFY(decoded.sizeInBytes() > qsizetype(128) * 1024 * 1024);
        // Data that claims more pixels than the limits is not decoded at all.
        QVERIFY(ImageDecoding::decode(pngHeader(16384, 3907)).isNull());
    }
};

ONDREL_TEST(TestCapturePreferences)
#include "TestCapturePreferences.moc"
