#include "BenchSupport.h"
#include "image/ImageTransforms.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cmath>

#include <benchmark/benchmark.h>

using namespace ondrel;

namespace {

// A photo-like JPEG: a dark textured disc on a light textured ground, with a soft gradient.
QString writePhoto(const QTemporaryDir &dir, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(5);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double r = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool inside = std::hypot(x - cx, y - cy) <= r;
            const int g = (inside ? 50 : 200) + int(random.bounded(24)) - 12 + (x * 20 / width);
            row[x] = qRgb(g, inside ? g / 2 : g, inside ? g / 3 : g - 15);
        }
    }
    const QString path = dir.filePath(QStringLiteral("photo-%1x%2.jpg").arg(width).arg(height));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return path;
}

// The process's peak resident memory so far, in MiB (VmHWM).
double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Resize of a 24 MP photo to 3000 x 2000 PNG through the asynchronous path, with a 1 ms timer
// on the main thread: the longest gap between its ticks is the longest main-thread stall while
// the work runs (goal: never over 16 ms).
void BM_Resize24MP(benchmark::State &state)
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(writePhoto(dir, 6000, 4000));
    const double before = peakResidentMiB();
    qint64 longestStall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            QCoro::Task<TransformedImage> working =
                ImageTransforms::resize(url, 3000, 2000, ImageFormat::png, CancellationToken());
            const TransformedImage result = co_await working;
            benchmark::DoNotOptimize(result.data.size());
            done = true;
            loop.quit();
        };
        ticker.start();
        sinceTick.restart();
        auto task = run();
        if (!done)
            loop.exec();
        ticker.stop();
    }
    state.counters["longest_main_thread_stall_ms"] = double(longestStall) / 1e6;
    state.counters["peak_rss_mib"] = peakResidentMiB();
    state.counters["peak_rss_growth_mib"] = peakResidentMiB() - before;
}
BENCHMARK(BM_Resize24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same 1 ms ticker for 1.5 s with no work running: the stalls the machine's load alone
// causes, to read the figure above against.
void BM_IdleMainThreadStall(benchmark::State &state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        ticker.start();
        sinceTick.start();
        loop.exec();
    }
    state.counters["longest_main_thread_stall_ms"] = double(longestStall) / 1e6;
}
BENCHMARK(BM_IdleMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Background removal of a 12 MP photo, from the file to the encoded PNG (goal: 3 s or less).
void BM_RemoveBackground12MP(benchmark::State &state)
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(writePhoto(dir, 4000, 3000));
    for (auto _ : state) {
        const TransformedImage result = ImageTransforms::removeBackgroundImage(url, CancellationToken());
        benchmark::DoNotOptimize(result.data.size());
    }
    state.counters["peak_rss_mib"] = peakResidentMiB();
}
BENCHMARK(BM_RemoveBackground12MP)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
