/*
 * Measures what the writing preview costs the main thread in two cases: dropping a result when its
 * clip is edited elsewhere, and taking in a streamed answer. The rig puts its own integrations,
 * pointed at the local server, in place of the runtime's and builds the preview on them. Answers
 * arrive through the event loop, so the benchmarks turn it by hand until the controller has a
 * result or a time limit passes. A benchmark must check `ready` before it uses the rig.
 */
#include "BenchSupport.h"
#include "FakeModelServer.h"
#include "RuntimeBenchRig.h"
#include "connections/Integrations.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "writing/WritingTextPreview.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// A generated library of `clips`, a local model server on 127.0.0.1 that streams a
// 15,000-character answer in 1,000 fragments, and one clip's writing preview on screen.
struct WritingBenchRig {
    // instant: answers come from a replacement backend at once instead of the server.
    WritingBenchRig(int clips, bool instant) : rig(clips)
    {
        model.fragmentDelayMs = 0;
        model.fragments.clear();
        for (int i = 0; i < 1'000; ++i)
            model.fragments.append(QStringLiteral("word %1, more. ").arg(i % 10).left(15));
        Integrations::Options options;
        options.loadLocalServices = false;
        options.dropbox = DropboxDependencies{QString()};
        options.localModelServer = model.url();
        // The replacement is still a coroutine, so the preview goes through its usual asynchronous
        // path. Its parameters are taken by value and live in the coroutine's frame.
        if (instant)
            options.writingGeneration = [](QString text, QString, CancellationToken) -> QCoro::Task<QString> {
                co_return QStringLiteral("Rewritten: ") + text;
            };
        hub = std::make_unique<Integrations>(rig.store(), std::move(options));
        const AppDeps &real = rig.runtime->deps();
        // The runtime's own services in their declared order, with only the ninth, the
        // integrations, exchanged. The fields are matched by position, so a new field in AppDeps
        // must be added here at the same place.
        deps = std::make_unique<AppDeps>(AppDeps{real.store, real.clipboard, real.sheets, real.panel, real.paste,
                                                 real.shortcuts, real.reminders, real.transfer, *hub, real.workspace,
                                                 real.cardPreviews, real.togglePanel, real.quit});
        // The clip in the middle, index 25,000 of 50,000. This is a copy: its id still finds the
        // clip after the store's text has changed.
        shown = rig.store().clips().at(rig.store().clips().size() / 2);
        preview = std::make_unique<WritingTextPreview>(*deps, shown, false);
        preview->resize(600, 500);
        preview->show();
        hub->refreshAI();
        QElapsedTimer wall;
        wall.start();
        // Availability is learned through the event loop, so it has to turn here. After five
        // seconds the wait ends and `ready` stays false.
        while (!hub->aiAvailable() && wall.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ready = rig.saved && hub->aiAvailable();
    }

    // The order is the order of dependence: members are destroyed from the last to the first, so
    // the preview goes before the dependencies and the hub it uses, and the library goes last.
    bench::RuntimeBenchRig rig;
    test::FakeModelServer model;
    std::unique_ptr<Integrations> hub;
    std::unique_ptr<AppDeps> deps;
    Clip shown;
    std::unique_ptr<WritingTextPreview> preview;
    bool ready = false;
};

} // namespace

// A library change that touches the previewed clip (its text edited elsewhere) while a
// preview shows a result: the store's change and the preview's reconcile, on the main thread.
static void BM_WritingPreviewReconcile(benchmark::State &state)
{
    WritingBenchRig bench(int(state.range(0)), true);
    if (!bench.ready) {
        state.SkipWithError("the model server was not available");
        return;
    }
    ClipStore &store = bench.rig.store();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.preview->generate(QStringLiteral("Summary"));
        QElapsedTimer wall;
        wall.start();
        // The new result is awaited outside the timing. Without one, the edit below would have
        // nothing to drop and the figure would mean little.
        while (!bench.preview->controller().result() && wall.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!bench.preview->controller().result()) {
            state.SkipWithError("no result to drop");
            break;
        }
        // The number makes the text differ in every round, so each update is a real change.
        const QString text = QStringLiteral("edited elsewhere %1").arg(++n);
        state.ResumeTiming();
        bench::timed(state, [&] { store.update(bench.shown.id, [&](Clip &clip) { clip.text = text; }); });
        // No event loop turns between the update and this check, so the result must be dropped
        // before update() returns. A preview that reconciled later would fail here.
        if (bench.preview->controller().result()) {
            state.SkipWithError("the result was not dropped");
            break;
        }
    }
    store.flush();
}

// A 15,000-character answer streamed in 1,000 fragments: the longest the main thread spends in
// one pass of its event loop while the fragments arrive (each pass may hold several fragments).
static void BM_WritingStreamLongestStall(benchmark::State &state)
{
    WritingBenchRig bench(int(state.range(0)), false);
    if (!bench.ready) {
        state.SkipWithError("the model server was not available");
        return;
    }
    double longestOverall = 0;
    for (auto _ : state) {
        // Ends whatever an earlier round left running, so that only one answer is streamed at a
        // time.
        bench.preview->controller().cancel();
        bench.preview->generate(QStringLiteral("Rewrite"));
        double longest = 0;
        QElapsedTimer wall;
        wall.start();
        while (bench.preview->controller().busy() && wall.elapsed() < 20'000) {
            // CPU time of this thread, so a pass that merely waits for fragments counts for next
            // to nothing. With passes of 2, 7 and 3 ms, the round reports 7 ms.
            const double start = threadSeconds();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, threadSeconds() - start);
        }
        if (!bench.preview->controller().result()) {
            state.SkipWithError(qPrintable(QStringLiteral("no answer: ") + bench.preview->controller().message()));
            break;
        }
        longestOverall = std::max(longestOverall, longest);
        state.SetIterationTime(longest);
    }
    // The worst round of all, in milliseconds, while the benchmark's own time is the mean of the
    // rounds' longest passes.
    state.counters["longest_ms"] = longestOverall * 1000;
}

// The count is fixed because most of a round is untimed; left to itself, the library would repeat
// until the small timed part added up.
BENCHMARK(BM_WritingPreviewReconcile)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_WritingStreamLongestStall)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
