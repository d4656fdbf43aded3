#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "clipboard/ClipboardService.h"
#include "screen/ScreenPicker.h"
#include "screenshots/ScreenshotWatcher.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// Answers every colour request at once with the next grey.
struct InstantPicker final : ScreenPicker {
    int next = 0;
    QCoro::Task<ScreenSelection> selectArea() override { co_return ScreenSelection::cancelled(); }
    QCoro::Task<std::optional<QColor>> pickColor() override
    {
        const int grey = next++ % 256;
        co_return QColor(grey, grey, 255 - grey);
    }
};

} // namespace

// "Pick a color" from the user's click to the saved colour clip at the top of a large
// library: the main thread's CPU time (the library's write runs on the store's own thread).
static void BM_PickColor(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    ClipboardService &service = rig.runtime->clipboard();
    service.setScreenPicker(std::make_shared<InstantPicker>());
    for (auto _ : state) {
        const double start = threadSeconds();
        service.pickColor();
        state.SetIterationTime(threadSeconds() - start);
        QCoreApplication::processEvents();
    }
    rig.store().flush();
}

// One scan's listing of a folder of many screenshots none of which are known yet (the worst
// case: each is examined, its name matched and its mark read). It runs on a worker thread;
// its time is part of how soon a new screenshot is seen.
static void BM_WatcherScan(benchmark::State &state)
{
    QTemporaryDir dir;
    const int files = int(state.range(0));
    for (int i = 0; i < files; ++i) {
        QFile file(dir.filePath(QStringLiteral("Screenshot_20261216_%1.png").arg(100000 + i)));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    for (auto _ : state) {
        const double start = threadSeconds();
        const auto listing = ScreenshotWatcher::list(dir.path(), {});
        benchmark::DoNotOptimize(listing);
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Every figure is the calling thread's CPU time.
BENCHMARK(BM_PickColor)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_WatcherScan)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
