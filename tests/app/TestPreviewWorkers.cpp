#include "AwaitTask.h"
#include "LinkPreviewSeam.h"
#include "MediaFixtures.h"
#include "TestRegistry.h"

#include "linkpreview/LinkPreviewService.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A FIFO that a worker reads, blocked until someone writes. Written at the latest after a
// long while, so that a program that waits for its worker ends its test instead of hanging it.
class StuckRead {
public:
    explicit StuckRead(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_writer = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_go; });
            lock.unlock();
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, "answer", 6);
                ::close(fd);
            }
        });
    }
    ~StuckRead()
    {
        release();
        m_writer.join();
    }
    bool made() const { return m_made; }
    // What the worker runs: it blocks in open() until the FIFO is written.
    static QByteArray read(const QString &path, QSemaphore &started)
    {
        started.release();
        QFile fifo(path);
        if (!fifo.open(QIODevice::ReadOnly))
            return {};
        return fifo.readAll();
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_go = true;
        m_wake.notify_all();
    }

private:
    QByteArray m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_go = false;
    std::thread m_writer;
};

} // namespace

// The preview services' workers and video slots.
class TestPreviewWorkers : public QObject {
    Q_OBJECT
private slots:
    // More videos than may be opened at once; the two that hold the slots are stopped in one call,
    // so both slots are freed in one turn while two more wait for one. Each waiting video wakes
    // once, is opened and shows its frame.
    void videoSlotsFreedInOneTurn()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        PreviewService previews(store);
        const QByteArray video = MediaFixtures::video(160, 120, 1, "blue");
        QVERIFY(!video.isEmpty());
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << previews.assetPath(writeAsset(folder.path(), video, QStringLiteral("clip%1.webm").arg(i)));
        static_assert(PreviewService::kVideoProbesAtOnce == 2);

        const CancellationToken leaving;
        std::vector<QCoro::Task<std::optional<VideoFrameProbe::Result>>> probes;
        probes.push_back(previews.probeVideo(paths[0], leaving));
        probes.push_back(previews.probeVideo(paths[1], leaving));
        probes.push_back(previews.probeVideo(paths[2], CancellationToken()));
        probes.push_back(previews.probeVideo(paths[3], CancellationToken()));
        QCOMPARE(previews.runningVideoProbes(), 2);
        leaving.cancel();

        QVERIFY(!finish(std::move(probes[0])));
        QVERIFY(!finish(std::move(probes[1])));
        for (int i = 2; i < 4; ++i) {
            const std::optional<VideoFrameProbe::Result> probed = finish(std::move(probes[i]));
            QVERIFY2(probed && !probed->frame.isNull(), qPrintable(QStringLiteral("video %1 showed no frame").arg(i)));
            QCOMPARE(probed->size, QSize(160, 120));
        }
        QCOMPARE(previews.videoProbesStarted(), 4);
        QTRY_COMPARE(previews.runningVideoProbes(), 0);
        // Nothing still queued wakes a wait that is over.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(previews.videoProbesStarted(), 4);
    }

    // A preview's worker stuck reading a FIFO does not keep its service from going (nor the
    // program from quitting); the worker ends on its own once the FIFO answers, touching
    // nothing of the service.
    void goesWithAWorkerStuck_data()
    {
        QTest::addColumn<bool>("website");
        QTest::newRow("previews") << false;
        QTest::newRow("website previews") << true;
    }
    void goesWithAWorkerStuck()
    {
        QFETCH(bool, website);
        TempLibrary folder;
        const QString path = folder.file(QStringLiteral("pipe.png"));
        StuckRead fifo(path);
        QVERIFY(fifo.made());
        ClipStore store(folder.path());
        auto previews = std::make_unique<PreviewService>(store);
        auto links = std::make_unique<LinkPreviewService>();
        auto started = std::make_shared<QSemaphore>();

        std::optional<QCoro::Task<QByteArray>> reading;
        QFuture<QByteArray> decoding;
        if (website) {
            decoding = QtConcurrent::run(&LinkPreviewTestSeam::workers(*links),
                                         [path, started] { return StuckRead::read(path, *started); });
        } else {
            reading.emplace(previews->run(CancellationToken(), [path, started](const CancellationToken &) {
                return StuckRead::read(path, *started);
            }));
        }
        QVERIFY(started->tryAcquire(1, 20000));

        QElapsedTimer going;
        going.start();
        if (website)
            links.reset();
        else
            previews.reset();
        const qint64 took = going.elapsed();
        QVERIFY2(took < 10000, qPrintable(QStringLiteral("the service waited %1 ms for its stuck worker").arg(took)));

        fifo.release();
        if (website) {
            QTRY_VERIFY_WITH_TIMEOUT(decoding.isFinished(), 20000);
            QCOMPARE(decoding.result(), QByteArray("answer"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(reading->isReady(), 20000);
            QCOMPARE(finish(std::move(*reading)), QByteArray("answer"));
        }
    }
};

ONDREL_TEST(TestPreviewWorkers)
#include "TestPreviewWorkers.moc"
