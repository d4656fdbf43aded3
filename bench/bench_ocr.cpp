// Text recognition of a screenshot-sized PNG with a window's worth of text.
#include "BenchSupport.h"
#include "image/ImageDecoding.h"
#include "tools/ImageTextRecognizer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {


// Built on first use and then shared, so the benchmarks read the same bytes and drawing the
// screenshot is never timed.
const QByteArray &sample()
{
    static const QByteArray png = ondrel::bench::screenshotPng();
    return png;
}

// 2.0736 megapixels. This has to match the size screenshotPng() draws, or the per-megapixel
// figures are wrong.
constexpr double megapixels = 1920.0 * 1080.0 / 1e6;

void BM_DecodePNG(benchmark::State &state)
{
    const QByteArray &png = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(ondrel::ImageDecoding::decode(png));
    // The flags multiply the value by the iterations, divide by the measured time and invert the
    // result: 10 passes in 4.1472 s are 20.736 MP, or 5 MP/s, reported as 0.2 s per megapixel.
    state.counters["s_per_MP"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_RecognizeScreenshot(benchmark::State &state)
{
    const QByteArray &png = sample();
    // Load this thread's engine before timing.
    qsizetype lines = ondrel::ImageTextRecognizer::recognizeBlocking(png).count(u'\n') + 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(ondrel::ImageTextRecognizer::recognizeBlocking(png));
    // Line feeds plus one, taken from the warm-up call: two feeds give 3, and an empty result
    // still gives 1.
    state.counters["lines"] = double(lines);
    state.counters["s_per_MP"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

// A high-density screenshot: the same window drawn at 8/3 the size (5120 x 2880, 14.7 MP).
const QByteArray &largeSample()
{
    static const QByteArray png = [] {
        QImage image;
        image.loadFromData(sample(), "PNG");
        // Both sides grow by 8/3, so ignoring the aspect ratio distorts nothing.
        image = image.scaled(5120, 2880, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

void BM_RecognizeLargeScreenshot(benchmark::State &state)
{
    const QByteArray &png = largeSample();
    // This call also builds the large picture on first use, which keeps the scaling and PNG
    // encoding out of the loop.
    qsizetype lines = ondrel::ImageTextRecognizer::recognizeBlocking(png).count(u'\n') + 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(ondrel::ImageTextRecognizer::recognizeBlocking(png));
    state.counters["lines"] = double(lines);
    // 14.7456 megapixels, written out by hand: it must follow the size passed to scaled() in
    // largeSample().
    state.counters["s_per_MP"] = benchmark::Counter(5120.0 * 2880.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}

BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);
// A fixed count replaces the library's own search for one, which could repeat the slow recognition
// more often.
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecognizeLargeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
