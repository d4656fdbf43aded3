#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "fake/FakeKeyInjector.h"
#include "fake/FakeKeyObserver.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "triggers/InlineTriggers.h"
#include "triggers/TriggerService.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// The runtime over a library in which one clip in a hundred has a trigger, with inline triggers
// on fake keys.
struct TriggerBenchRig : bench::RuntimeBenchRig {
    explicit TriggerBenchRig(int clips)
        : RuntimeBenchRig(clips, [](LibrarySnapshot &library) {
              ClipList marked;
              int i = 0;
              for (const Clip &clip : library.clips) {
                  Clip c = clip;
                  if (c.kind == ClipKind::text && i % 100 == 0)
                      c.trigger = QStringLiteral(";t%1").arg(i);
                  ++i;
                  marked.append(c);
              }
              library.clips = marked;
          })
    {
        InlineTriggers::Deps setup{&keys, &injector, &workspace, &secureInput,
                                    [this]() -> const Preferences & { return store().snapshot().preferences; }};
        triggers = std::make_unique<InlineTriggers>(setup);
        AppRuntime *app = runtime.get();
        triggers->configure(true, [app](const QString &typed) { return app->triggers().expansion(typed); });
    }

    platform::FakeKeyObserver keys;
    platform::FakeKeyInjector injector;
    std::unique_ptr<InlineTriggers> triggers;
};

} // namespace

// One key typed after a semicolon that completes no trigger: the look-up runs for every such key.
static void BM_KeyAfterSemicolon(benchmark::State &state)
{
    TriggerBenchRig rig(int(state.range(0)));
    rig.keys.press(';', QStringLiteral(";"));
    rig.runtime->triggers().expansion(QStringLiteral(";")); // the index is built before the timing
    for (auto _ : state) {
        // The semicolon stays in the kept text (at most 80 characters).
        if (rig.triggers->buffer().size() > 60) {
            rig.keys.press(0xff1b, QStringLiteral("\x1b"));
            rig.keys.press(';', QStringLiteral(";"));
        }
        const double start = threadSeconds();
        rig.keys.press('q', QStringLiteral("q"));
        state.SetIterationTime(threadSeconds() - start);
    }
}

// The first look-up after the clips changed (an edit of one clip): the index is built again.
static void BM_LookUpAfterEdit(benchmark::State &state)
{
    TriggerBenchRig rig(int(state.range(0)));
    const QUuid id = rig.store().clips().first().id;
    int turn = 0;
    for (auto _ : state) {
        rig.store().update(id, [&](Clip &clip) { clip.title = QString::number(turn++); });
        const double start = threadSeconds();
        benchmark::DoNotOptimize(rig.runtime->triggers().expansion(QStringLiteral("x;t100")));
        state.SetIterationTime(threadSeconds() - start);
    }
    rig.store().flush();
}

// Every figure is the main thread's CPU time.
BENCHMARK(BM_KeyAfterSemicolon)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_LookUpAfterEdit)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
