/*
 * Checks the short text that describes a clip's media, from the formatting of sizes and lengths up
 * to the line shown on a card. The formatting cases call PreviewService directly with numbers. The
 * others write generated pictures and videos into a temporary library, ask for details through a
 * PreviewService over that library, and compare with text built from the dimensions and byte
 * counts of the same fixtures. The last case goes through the store and a card widget, where the
 * text arrives asynchronously and has to be waited for.
 */
#include "AwaitTask.h"
#include "MediaFixtures.h"
#include "TestRegistry.h"

#include "clips/cards/ClipCardWidget.h"
#include "clips/cards/ClipMetadataLine.h"
#include "clips/cards/ClipPresentation.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

Q_DECLARE_METATYPE(ClipKind)

namespace {

// The order of the members matters: the store is built on the folder's path and the previews on
// the store, and they are destroyed in reverse, so neither outlives what it was built on.
struct DetailsRig {
    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};

    QString asset(const QByteArray &bytes, const QString &name) { return writeAsset(folder.path(), bytes, name); }
    // Takes names as asset returns them, resolves them to full paths and waits for the
    // asynchronous result, so the cases can compare plain strings. The token is a fresh one that
    // nothing here cancels.
    QString details(const QStringList &stored, ClipKind kind)
    {
        QStringList paths;
        for (const QString &s : stored)
            paths << previews.assetPath(s);
        return finish(previews.mediaDetails(paths, kind, CancellationToken()));
    }
};

} // namespace

class TestMediaDetails : public QObject {
    Q_OBJECT

private slots:
    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kilobyte") << qint64(1000) << "1 KB";
        // Units step by 1000 and kilobytes have no decimals, so 1.499 becomes 1.
        QTest::newRow("kilobytes rounded") << qint64(1'499) << "1 KB";
        // 999,999 bytes round to 1000 KB, which is carried over and written as 1 MB.
        QTest::newRow("rounds up to the next unit") << qint64(999'999) << "1 MB";
        QTest::newRow("megabytes") << qint64(2'100'000) << "2.1 MB";
        // Megabytes have at most one decimal, and a zero there is dropped: 2 MB, not 2.0 MB.
        QTest::newRow("whole megabytes") << qint64(2'000'000) << "2 MB";
        // 104,857,600 / 1,000,000 is 104.8576, which rounds to 104.9; the 1024-based limit
        // therefore doesn't read as 100 MB.
        QTest::newRow("100 MiB") << qint64(104'857'600) << "104.9 MB";
        // Gigabytes keep two decimals: 1.534 becomes 1.53.
        QTest::newRow("gigabytes") << qint64(1'534'000'000) << "1.53 GB";
    }
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(PreviewService::fileSize(bytes), expected);
    }

    void duration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two seconds") << qint64(2) << "0:02";
        QTest::newRow("75 minutes 3 seconds") << qint64(4503) << "75:03";
        // Minutes run on past 59 instead of turning into hours: 3725 = 62 × 60 + 5.
        QTest::newRow("no hours") << qint64(3725) << "62:05";
    }
    void duration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(PreviewService::duration(seconds), expected);
    }

    // Picture size, video size and length, file count and total size, in that order; a piece
    // that cannot be worked out is left out.
    void details()
    {
        DetailsRig rig;
        const QByteArray hd = MediaFixtures::png(1920, 1080, Qt::darkCyan);
        const QString image = rig.asset(hd, QStringLiteral("screen.png"));
        QCOMPARE(rig.details({image}, ClipKind::image),
                 QStringLiteral("1920 × 1080 px · ") + PreviewService::fileSize(hd.size()));

        const QByteArray landscape = MediaFixtures::video(320, 240, 2);
        // Stops here if the fixture produced no video, rather than failing later with a misleading
        // mismatch in the text.
        QVERIFY(!landscape.isEmpty());
        const QString video = rig.asset(landscape, QStringLiteral("clip.webm"));
        QCOMPARE(rig.details({video}, ClipKind::video),
                 QStringLiteral("320 × 240 px · 0:02 · ") + PreviewService::fileSize(landscape.size()));

        const QByteArray tall = MediaFixtures::video(240, 320, 1);
        const QString portrait = rig.asset(tall, QStringLiteral("tall.webm"));
        QCOMPARE(rig.details({portrait}, ClipKind::video),
                 QStringLiteral("240 × 320 px · 0:01 · ") + PreviewService::fileSize(tall.size()));

        // An image that cannot be decoded still shows its size.
        const QByteArray broken("\x89PNG\r\n\x1a\n broken");
        const QString undecodable = rig.asset(broken, QStringLiteral("broken.png"));
        QCOMPARE(rig.details({undecodable}, ClipKind::image), PreviewService::fileSize(broken.size()));

        // A missing file adds no bytes; with nothing else to say the details are empty.
        const QString missing = rig.asset("gone", QStringLiteral("gone.png"));
        QFile::remove(rig.previews.assetPath(missing));
        // The count covers both names while the total covers only the file still on disk, so a
        // missing file lowers the size but not the number.
        QCOMPARE(rig.details({image, missing}, ClipKind::file),
                 QStringLiteral("2 files · ") + PreviewService::fileSize(hd.size()));
        QCOMPARE(rig.details({missing}, ClipKind::image), QString());

        // Sound alone has no picture size and no length from a frame.
        const QByteArray sound = MediaFixtures::video(0, 0, 1, "", true);
        const QString audio = rig.asset(sound, QStringLiteral("sound.webm"));
        QCOMPARE(rig.details({audio}, ClipKind::video), PreviewService::fileSize(sound.size()));
    }

    // A card's picture and its details open the video once; a changed file is opened again.
    void videoOpenedOnce()
    {
        DetailsRig rig;
        const QString stored = rig.asset(MediaFixtures::video(320, 240, 1), QStringLiteral("clip.webm"));
        const QString path = rig.previews.assetPath(stored);
        // A QCoro task starts running when it is called, so the picture is already under way, and
        // not yet awaited, when the details for the same file are requested. That overlap is what
        // the single probe below is about.
        QCoro::Task<QImage> picture = rig.previews.loadThumbnail(path, ClipKind::video, CancellationToken());
        const QString details = rig.details({stored}, ClipKind::video);
        QVERIFY(details.startsWith(QStringLiteral("320 × 240 px · 0:01 · ")));
        QVERIFY(!finish(std::move(picture)).isNull());
        // One probe has to serve both requests; a second would mean that the picture and the
        // details each opened the video.
        QCOMPARE(rig.previews.videoProbesStarted(), 1);

        // The path stays the same and only the content changes, so a result remembered by path
        // alone would still give 320 × 240.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(MediaFixtures::video(160, 120, 1));
        // Closing flushes the new bytes to disk before the details are read again.
        file.close();
        QVERIFY(rig.details({stored}, ClipKind::video).startsWith(QStringLiteral("160 × 120 px · ")));
        // The counter runs over the life of the service: one probe for the old content and one for
        // the new.
        QCOMPARE(rig.previews.videoProbesStarted(), 2);
    }

    // The cards' metadata line shows the details of the clip it shows; a combined clip counts
    // the distinct files of its parts.
    void cardsShowDetails()
    {
        DetailsRig rig;
        MediaPreviewFactory factory(rig.previews);
        ClipPresentation presentation{rig.store};
        // The presentation keeps only a pointer, so the factory is declared before it and before
        // the card, and outlives both.
        presentation.previews = &factory;
        const QByteArray a = MediaFixtures::png(640, 480, Qt::red);
        const QByteArray b = MediaFixtures::png(10, 10, Qt::blue);
        const QString first = rig.asset(a, QStringLiteral("a.png"));
        const QString second = rig.asset(b, QStringLiteral("b.png"));

        Clip image = MediaFixtures::clip(ClipKind::image, {first});
        Clip combined = MediaFixtures::clip(ClipKind::combined, {first, second});
        // The parts name three files but only two distinct ones, as the first picture appears in
        // both; counting names would give 3 files and add its bytes twice.
        combined.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("one"), {first}),
                                             CombinedPart(QStringLiteral("two"), {second, first})};
        const QUuid imageID = *rig.store.insert(image, false).id;
        const QUuid combinedID = *rig.store.insert(combined, false).id;

        ClipCardWidget card(presentation);
        card.resize(280, card.sizeHint().height());
        card.show();
        card.bind(rig.store.clipRef(imageID), false);
        const QString imageDetails = QStringLiteral("640 × 480 px · ") + PreviewService::fileSize(a.size());
        // Binding returns before the details are known, so the summary is polled for up to ten
        // seconds while events are processed.
        QTRY_COMPARE_WITH_TIMEOUT(card.metadataLine()->summary(), imageDetails, 10000);

        // The same card is bound to another clip, so the picture's text has to give way to the new
        // clip's details.
        card.bind(rig.store.clipRef(combinedID), false);
        const QString combinedDetails = QStringLiteral("2 files · ") + PreviewService::fileSize(a.size() + b.size());
        QTRY_COMPARE_WITH_TIMEOUT(card.metadataLine()->summary(), combinedDetails, 10000);
    }
};

ONDREL_TEST(TestMediaDetails)
#include "TestMediaDetails.moc"
