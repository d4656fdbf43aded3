#include "BenchSupport.h"
#include "CaptureRig.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeWorkspace.h"
#include "store/ClipStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QDeadlineTimer>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace ondrel;

// One copy in another application, from the poll noticing the new change count to the clip
// saved in library.json: attribution, the capture gate, reading the text, insertion, pruning
// and the write. Reported as the main thread's CPU time (the write runs on the store's own
// thread) and as elapsed time.
static void BM_CaptureCopy(benchmark::State &state)
{
    bench::CaptureRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ClipStore &store = rig.store;
    platform::FakePasteboard &board = rig.board;
    ClipboardService &service = rig.service;

    double threadSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = QStringLiteral("Copied paragraph %1: the quick brown fox jumps over the lazy dog.").arg(++n);
        board.copyFromOtherApplication({{QStringLiteral("text/plain"), text.toUtf8()}});
        const qsizetype before = store.clips().size();
        timespec start{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        state.ResumeTiming();

        service.poll();

        state.PauseTiming();
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        threadSeconds += double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        // The write runs on the store's writer thread; it is waited for outside the timing.
        for (QDeadlineTimer deadline(20000); service.isCapturing() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (store.clips().size() != before + 1 || store.clips().constFirst().text != text || !store.flush())
            state.SkipWithError("the copy was not saved");
        state.ResumeTiming();
    }
    state.counters["main_thread_ms"] =
        benchmark::Counter(threadSeconds * 1000.0 / double(state.iterations()));
}

// For comparison: the store's part alone (insertion with de-duplication, pruning and the write,
// waited for) of the same clip, without the clipboard service around it.
static void BM_StoreInsertOnly(benchmark::State &state)
{
    bench::CaptureRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ClipStore &store = rig.store;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clip clip = Clip::create(ClipKind::text, QString(),
                                 QStringLiteral("Copied paragraph %1: the quick brown fox jumps over the lazy dog.").arg(++n),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        state.ResumeTiming();
        if (!store.wait(store.insert(std::move(clip), true).saved))
            state.SkipWithError("the clip was not saved");
    }
}

BENCHMARK(BM_CaptureCopy)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreInsertOnly)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) { return ondrel::bench::runBenchmarks(argc, argv); }
