#include "AwaitTask.h"
#include "MediaFixtures.h"
#include "PoolHold.h"
#include "TestRegistry.h"

#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "previews/ThumbnailCache.h"
#include "store/ClipStore.h"
#include "ui/KeyedViewTask.h"

#include <QFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

struct ThumbnailRig {
    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};

    QString asset(const QByteArray &bytes, const QString &name) { return writeAsset(folder.path(), bytes, name); }
    QString path(const QString &stored) { return previews.assetPath(stored); }
    QImage load(const QString &stored, ClipKind kind)
    {
        return finish(previews.loadThumbnail(path(stored), kind, CancellationToken()));
    }
};

// The colour in the middle of a picture.
QColor middle(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Shows the tile and waits until its load run has ended.
bool showLoaded(MediaThumbnail &tile)
{
    QSignalSpy loaded(&tile, &MediaThumbnail::loaded);
    tile.show();
    return loaded.count() > 0 || loaded.wait(15000);
}

} // namespace

class TestMediaThumbnails : public QObject {
    Q_OBJECT

private slots:
    void cacheKey_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<std::optional<double>>("modified");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no date") << qint64(0) << std::optional<double>() << "/a.png|image|0|0.0";
        QTest::newRow("whole seconds") << qint64(2048) << std::optional<double>(1700000000.0) << "/a.png|image|2048|1700000000.0";
        QTest::newRow("nanoseconds") << qint64(5) << std::optional<double>(1700000000.123456789)
                                     << "/a.png|image|5|1700000000.1234567";
        QTest::newRow("shortest") << qint64(1) << std::optional<double>(0.1) << "/a.png|image|1|0.1";
        QTest::newRow("before 1970") << qint64(1) << std::optional<double>(-1.5) << "/a.png|image|1|-1.5";
    }
    void cacheKey()
    {
        QFETCH(qint64, size);
        QFETCH(std::optional<double>, modified);
        QFETCH(QString, expected);
        QCOMPARE(ThumbnailCache::key(QStringLiteral("/a.png"), QStringLiteral("image"), size, modified), expected);
        // Shortest, and it reads back as the same double.
        if (modified)
            QCOMPARE(ThumbnailCache::shortestDouble(*modified).toDouble(), *modified);
    }

    void cost_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<qint64>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("empty") << 0.0 << 0.0 << qint64(1);
        QTest::newRow("tiny") << 0.3 << 0.3 << qint64(1);
        QTest::newRow("fraction truncated") << 10.5 << 10.0 << qint64(420);
        QTest::newRow("500 x 400") << 500.0 << 400.0 << qint64(800'000);
        QTest::newRow("exactly 4 MiB") << 1024.0 << 1024.0 << qint64(4'194'304);
        QTest::newRow("clamped") << 4000.0 << 3000.0 << qint64(4'194'304);
        QTest::newRow("not finite") << inf << 10.0 << qint64(4'194'304);
        QTest::newRow("not a number") << std::nan("") << 10.0 << qint64(4'194'304);
    }
    void cost()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(qint64, expected);
        QCOMPARE(ThumbnailCache::cost(width, height), expected);
    }

    void evictsLeastRecentlyUsedByCount()
    {
        ThumbnailCache cache;
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        for (int i = 0; i < ThumbnailCache::kCountLimit; ++i)
            cache.insert(QString::number(i), pixel);
        QCOMPARE(cache.count(), 128);
        // Using the oldest keeps it: the next insert pushes out the second oldest.
        QVERIFY(!cache.find(QStringLiteral("0")).isNull());
        cache.insert(QStringLiteral("new"), pixel);
        QCOMPARE(cache.count(), 128);
        QVERIFY(cache.contains(QStringLiteral("0")));
        QVERIFY(!cache.contains(QStringLiteral("1")));
        QVERIFY(cache.contains(QStringLiteral("new")));
    }

    void evictsByCost()
    {
        ThumbnailCache cache;
        QImage big(1024, 1024, QImage::Format_RGB32); // 4 MiB, the most one entry counts
        big.fill(Qt::blue);
        for (int i = 0; i < 8; ++i)
            cache.insert(QString::number(i), big);
        QCOMPARE(cache.totalCost(), qint64(32) * 1024 * 1024);
        QCOMPARE(cache.count(), 8);
        QImage larger(2000, 2000, QImage::Format_RGB32); // counts 4 MiB too
        larger.fill(Qt::green);
        cache.insert(QStringLiteral("larger"), larger);
        QCOMPARE(cache.count(), 8);
        QCOMPARE(cache.totalCost(), qint64(32) * 1024 * 1024);
        QVERIFY(!cache.contains(QStringLiteral("0")));
        // Replacing an entry does not count it twice.
        cache.insert(QStringLiteral("larger"), big);
        QCOMPARE(cache.count(), 8);
        QVERIFY(cache.contains(QStringLiteral("1")));
    }

    // A file of exactly 100 MiB is decoded; one byte more is refused before any decoding. The
    // files are sparse: a small picture followed by a hole.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("pictured");
        QTest::newRow("100 MiB") << qint64(104'857'600) << true;
        QTest::newRow("one more") << qint64(104'857'601) << false;
    }
    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, pictured);
        ThumbnailRig rig;
        const QString stored = rig.asset(MediaFixtures::png(40, 30, Qt::red), QStringLiteral("big.png"));
        QVERIFY(QFile::resize(rig.path(stored), size));
        const QImage image = rig.load(stored, ClipKind::image);
        QCOMPARE(!image.isNull(), pictured);
        QCOMPARE(rig.previews.thumbnails().count(), pictured ? 1 : 0);
        if (pictured)
            QCOMPARE(image.size(), QSize(40, 30));
    }

    // Pictures are decoded at most 500 pixels on their longer side, and never enlarged; files
    // that are no picture, empty or cut short, and what is not a file, end with the placeholder.
    void pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QSize>("expected");
        const QByteArray wide = MediaFixtures::png(2000, 1000, Qt::red);
        QTest::newRow("scaled down") << wide << ClipKind::image << QSize(500, 250);
        QTest::newRow("small kept") << MediaFixtures::png(64, 48, Qt::red) << ClipKind::image << QSize(64, 48);
        QTest::newRow("zero bytes") << QByteArray() << ClipKind::image << QSize();
        QTest::newRow("truncated") << wide.left(wide.size() / 3) << ClipKind::image << QSize();
        QTest::newRow("text as image") << QByteArray("not a picture") << ClipKind::image << QSize();
        QTest::newRow("file holding a picture") << wide << ClipKind::file << QSize(500, 250);
        QTest::newRow("file holding text") << QByteArray("plain words") << ClipKind::file << QSize();
        QTest::newRow("svg is not decoded")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>") << ClipKind::file << QSize();
    }
    void pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ClipKind, kind);
        QFETCH(QSize, expected);
        ThumbnailRig rig;
        const QString stored = rig.asset(bytes, QStringLiteral("content.bin"));
        const QImage image = rig.load(stored, kind);
        QCOMPARE(image.isNull(), !expected.isValid());
        if (expected.isValid())
            QCOMPARE(image.size(), expected);
        QCOMPARE(rig.previews.thumbnails().count(), expected.isValid() ? 1 : 0);
    }

    void neverOpensAFifoOrFolder()
    {
        ThumbnailRig rig;
        const QString stored = rig.asset("x", QStringLiteral("pipe.png"));
        const QString path = rig.path(stored);
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        for (ClipKind kind : {ClipKind::image, ClipKind::file, ClipKind::video})
            QVERIFY(rig.load(stored, kind).isNull());
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        QVERIFY(rig.load(stored, ClipKind::image).isNull());
    }

    // One file shown as two kinds gets two entries; a replaced file (new size and time) a new
    // picture, and its old one is not shown again.
    void keyedByKindAndFile()
    {
        ThumbnailRig rig;
        const QString stored = rig.asset(MediaFixtures::png(60, 40, Qt::red), QStringLiteral("p.png"));
        QVERIFY(near(middle(rig.load(stored, ClipKind::image)), Qt::red));
        QVERIFY(near(middle(rig.load(stored, ClipKind::file)), Qt::red));
        QCOMPARE(rig.previews.thumbnails().count(), 2);

        QFile file(rig.path(stored));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(MediaFixtures::png(80, 40, Qt::blue));
        file.close();
        const QImage replaced = rig.load(stored, ClipKind::image);
        QCOMPARE(replaced.size(), QSize(80, 40));
        QVERIFY(near(middle(replaced), Qt::blue));
        QCOMPARE(rig.previews.thumbnails().count(), 3);
    }

    // Another file's picture comes from the desktop's thumbnail cache when it was made for the
    // file as it is now, and is only read there.
    void desktopThumbnail()
    {
        ThumbnailRig rig;
        TempLibrary cache;
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        const QString stored = rig.asset("words", QStringLiteral("notes.txt"));
        const QString path = rig.path(stored);
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
        QDir().mkpath(cache.file(QStringLiteral("thumbnails/large")));
        const std::optional<FileStamp> stamp = FileStamp::of(path);
        QImage thumb(256, 128, QImage::Format_RGB32);
        thumb.fill(Qt::green);
        thumb.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(uri));
        thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(qint64(std::floor(*stamp->modified))));
        QVERIFY(thumb.save(cache.file(QStringLiteral("thumbnails/large/") + name + QStringLiteral(".png"))));
        const QImage shown = rig.load(stored, ClipKind::file);
        QVERIFY(near(middle(shown), Qt::green));
        QVERIFY(QFileInfo(cache.file(QStringLiteral("thumbnails/large/") + name + QStringLiteral(".png"))).exists());

        // Made for an older version of the file: not used.
        thumb.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("12"));
        QVERIFY(thumb.save(cache.file(QStringLiteral("thumbnails/large/") + name + QStringLiteral(".png"))));
        ThumbnailRig fresh;
        QVERIFY(finish(fresh.previews.loadThumbnail(path, ClipKind::file, CancellationToken())).isNull());
        qunsetenv("XDG_CACHE_HOME");
    }

    // A video's first frame, upright within 500 × 400, with the play badge over it; the same file
    // as a file clip is drawn as a video too.
    void videoFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("landscape") << 320 << 240 << ClipKind::video << QSize(320, 240);
        QTest::newRow("portrait") << 240 << 320 << ClipKind::video << QSize(240, 320);
        QTest::newRow("large, fitted") << 1000 << 500 << ClipKind::video << QSize(500, 250);
        QTest::newRow("as a file") << 320 << 240 << ClipKind::file << QSize(320, 240);
    }
    void videoFrame()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(ClipKind, kind);
        QFETCH(QSize, expected);
        ThumbnailRig rig;
        const QByteArray bytes = MediaFixtures::video(width, height, 1, "red");
        QVERIFY(!bytes.isEmpty());
        const QString stored = rig.asset(bytes, QStringLiteral("clip.webm"));
        MediaThumbnail tile(rig.previews, MediaFixtures::clip(kind, {stored}), true);
        tile.resize(280, 160);
        QVERIFY(showLoaded(tile));
        QCOMPARE(tile.image().size(), expected);
        QVERIFY(near(middle(tile.image()), Qt::red, 60));
        QCOMPARE(tile.showsPlayBadge(), kind == ClipKind::video);
        QVERIFY(!tile.isLoading());
    }

    // Kinds without attachments show their symbol and never the progress indicator; a file
    // that is gone stops the run early and ends any loading state.
    void placeholderWithoutFile()
    {
        ThumbnailRig rig;
        MediaThumbnail none(rig.previews, MediaFixtures::clip(ClipKind::image, {}), true);
        none.resize(200, 120);
        QVERIFY(showLoaded(none));
        QVERIFY(none.image().isNull());
        QVERIFY(!none.isLoading());
        QVERIFY(!none.showsPlayBadge());

        const QString stored = rig.asset(MediaFixtures::png(3000, 2000, Qt::red), QStringLiteral("slow.png"));
        MediaThumbnail tile(rig.previews, MediaFixtures::clip(ClipKind::image, {stored}), true);
        tile.resize(200, 120);
        PoolHold hold(rig.previews.pool());
        QVERIFY(hold.isHeld());
        tile.show();
        QVERIFY(tile.isLoading());
        // From here the load runs; its result can only come through the event loop.
        hold.release();
        QFile::remove(rig.path(stored));
        tile.hide();
        QVERIFY(showLoaded(tile));
        QVERIFY(!tile.isLoading());
        QVERIFY(tile.image().isNull());
    }

    // A tile scrolled away while it loads keeps nothing: no picture, nothing cached.
    void hiddenWhileLoadingKeepsNothing()
    {
        ThumbnailRig rig;
        const QString stored = rig.asset(MediaFixtures::png(3000, 2000, Qt::red), QStringLiteral("big.png"));
        auto *tile = new MediaThumbnail(rig.previews, MediaFixtures::clip(ClipKind::image, {stored}), true);
        tile->resize(200, 120);
        PoolHold hold(rig.previews.pool());
        QVERIFY(hold.isHeld());
        tile->show();
        QVERIFY(tile->isLoading());
        // From here the load runs; its result can only come through the event loop.
        hold.release();
        tile->hide();
        QVERIFY(!tile->isLoading());
        rig.previews.pool().waitForDone();
        QTest::qWait(50);
        QVERIFY(tile->image().isNull());
        QCOMPARE(rig.previews.thumbnails().count(), 0);
        // Shown again it loads, and the next tile of the same file takes the picture from the cache
        // at once.
        QVERIFY(showLoaded(*tile));
        QCOMPARE(tile->image().size(), QSize(500, 333));
        delete tile;
        MediaThumbnail again(rig.previews, MediaFixtures::clip(ClipKind::image, {stored}), true);
        QSignalSpy loaded(&again, &MediaThumbnail::loaded);
        again.show();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!again.image().isNull());
        QVERIFY(!again.isLoading());
    }

    // The keyed task: a new key aborts the old run (its token, its abort hooks) and the old run's
    // late result is not current; the same key starts nothing; the owner gone aborts too.
    void keyedTaskDropsStaleRuns()
    {
        auto owner = std::make_unique<QObject>();
        KeyedViewTask task(owner.get());
        QPromise<int> gate;
        QFuture<int> opened = gate.future();
        QStringList written;
        int aborted = 0;
        auto body = [&](const QString &value) {
            return [&, value](KeyedViewTask::Run run) {
                return [](KeyedViewTask::Run run, QFuture<int> opened, QStringList *written, int *aborted,
                          QString value) -> QCoro::Task<void> {
                    run.onAbort([aborted] { ++*aborted; });
                    co_await opened;
                    if (run.isCurrent())
                        written->append(value);
                }(std::move(run), opened, &written, &aborted, value);
            };
        };
        gate.start();
        QVERIFY(task.start(QStringLiteral("a"), body(QStringLiteral("first"))));
        const quint64 first = task.generation();
        QVERIFY(!task.start(QStringLiteral("a"), body(QStringLiteral("same key"))));
        QVERIFY(task.start(QStringLiteral("b"), body(QStringLiteral("second"))));
        QCOMPARE(aborted, 1);
        QVERIFY(task.generation() > first);
        task.start(QStringLiteral("c"), body(QStringLiteral("third")));
        QCOMPARE(aborted, 2);
        // The third run's owner goes away before its work is done.
        QPromise<int> later;
        QFuture<int> laterOpened = later.future();
        later.start();
        auto lateOwner = std::make_unique<QObject>();
        KeyedViewTask other(lateOwner.get());
        other.start(QStringLiteral("d"), [&](KeyedViewTask::Run run) {
            return [](KeyedViewTask::Run run, QFuture<int> opened, QStringList *written) -> QCoro::Task<void> {
                co_await opened;
                if (run.isCurrent())
                    written->append(QStringLiteral("owner gone"));
            }(std::move(run), laterOpened, &written);
        });
        lateOwner.reset();
        gate.addResult(1);
        gate.finish();
        later.addResult(1);
        later.finish();
        QTRY_COMPARE(written, QStringList{QStringLiteral("third")});
        QTest::qWait(20);
        QCOMPARE(written, QStringList{QStringLiteral("third")});
    }
};

ONDREL_TEST(TestMediaThumbnails)
#include "TestMediaThumbnails.moc"
