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


const QByteArray &sample()
{
    static const QByteArray png = ondrel::bench::screenshotPng();
    return png;
}

constexpr double megapixels = 1920.0 * 1080.0 / 1e6;

void BM_DecodePNG(benchmark::State &state)
{
    const QByteArray &png = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(ondrel::ImageDecoding::decode(png));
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
    state.counters["lines"] = double(lines);
    state.counters["s_per_MP"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
