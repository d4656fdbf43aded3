// Capture of a copied 1920 x 1080 screenshot with a window's worth of text: from the poll that
// notices the change to the image clip committed in the library (acceptance test, text
// recognition, staging, commit and save). Reported as elapsed time and seconds per megapixel.
#include "BenchSupport.h"
#include "CaptureRig.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeWorkspace.h"
#include "store/ClipStore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace ondrel;

namespace {


// 1920 x 1080 is 2.0736 megapixels, the divisor that turns the mean time of one capture into
// seconds per megapixel.
constexpr double kMegapixels = 1920.0 * 1080.0 / 1e6;

void BM_CaptureScreenshotImage(benchmark::State &state)
{
    bench::CaptureRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ClipStore &store = rig.store;
    platform::FakePasteboard &board = rig.board;
    ClipboardService &service = rig.service;

    int variant = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The increment comes first, so the captures use variants 1, 2, 3 and so on; variant 0 is
        // made only for the size counter at the end.
        const QByteArray png = ondrel::bench::screenshotPng(++variant);
        board.copyFromOtherApplication({{QStringLiteral("image/png"), png}});
        const qsizetype before = store.clips().size();
        QElapsedTimer elapsed;
        elapsed.start();
        state.ResumeTiming();

        service.poll();
        QCoreApplication::processEvents();
        // Both conditions must clear: the import gate free again and the clip count changed from
        // the one taken before the poll.
        while (service.importGate().occupied() || store.clips().size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        state.PauseTiming();
        seconds += double(elapsed.nsecsElapsed()) / 1e9;
        const Clip &clip = store.clips().constFirst();
        // Exactly one new clip, at the front of the list, of kind image and with recognised text;
        // otherwise the run is reported as an error and no counters are set.
        if (store.clips().size() != before + 1 || clip.kind != ClipKind::image || clip.ocr.isEmpty()) {
            state.SkipWithError("the screenshot was not saved with its text");
            return;
        }
        state.ResumeTiming();
    }
    // Five captures taking 2.0736 s in total give 2.0736 / 5 / 2.0736 = 0.2 s per megapixel.
    state.counters["s_per_MP"] = benchmark::Counter(seconds / double(state.iterations()) / kMegapixels);
    state.counters["PNG_KiB"] = double(ondrel::bench::screenshotPng(0).size()) / 1024.0;
}

// Real time includes the waits in the event loop, which the main thread's CPU time would leave
// out.
BENCHMARK(BM_CaptureScreenshotImage)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
