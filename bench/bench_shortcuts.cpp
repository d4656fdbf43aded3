#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "fake/FakeHotKeys.h"
#include "hotkeys/KeyboardService.h"
#include "hotkeys/ShortcutDispatch.h"
#include "hotkeys/ShortcutService.h"
#include "logic/NewestFirst.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;
using bench::threadSeconds;
using bench::timed;

namespace {

// The runtime on fake desktop parts over a saved library of generated clips, one in ten of
// them a favourite.
struct ShortcutBenchRig : bench::RuntimeBenchRig {
    explicit ShortcutBenchRig(int clips)
        : RuntimeBenchRig(clips, [](LibrarySnapshot &library) {
              ClipList marked;
              int i = 0;
              for (const Clip &clip : library.clips) {
                  Clip c = clip;
                  c.favorite = i++ % 10 == 0;
                  marked.append(c);
              }
              library.clips = marked;
          })
    {
    }
};

} // namespace

// A hot key that pastes a clip by position: finding it in the newest-first order, copying it and
// marking it used.
static void BM_ShortcutPasteByPosition(benchmark::State &state)
{
    ShortcutBenchRig rig(int(state.range(0)));
    const QString ids[] = {QStringLiteral("Recent 0"), QStringLiteral("Recent 9"), QStringLiteral("Favorite 5"),
                           QStringLiteral("Sequential paste")};
    int turn = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        rig.runtime->shortcuts().shortcut(ids[turn++ % 4]);
        state.SetIterationTime(threadSeconds() - start);
    }
    rig.runtime->store().flush();
}

// Finding one position of the newest-first order alone.
static void BM_NewestFirstLookup(benchmark::State &state)
{
    ShortcutBenchRig rig(int(state.range(0)));
    const ClipList &clips = rig.runtime->store().clips();
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(NewestFirst::at(clips, 4, true));
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Applying the shortcuts again with 20 global shortcuts and 200 clips of their own, nothing
// changed: every hot key is kept.
static void BM_ShortcutsReapplied(benchmark::State &state)
{
    platform::FakeHotKeyRegistrar registrar;
    KeyboardService keyboard(registrar);
    QList<Shortcut> list = Shortcut::defaults();
    for (int i = 0; i < 200; ++i)
        list.append(Shortcut(QStringLiteral("Clip %1").arg(i), quint32(i % 50), Shortcut::kControl | Shortcut::kOption
                                 | (i >= 50 ? Shortcut::kShift : 0u) | (i >= 100 ? Shortcut::kCommand : 0u), true));
    keyboard.configure(list, [](const QString &) {});
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(keyboard.configure(list, [](const QString &) {}));
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Every figure is the main thread's CPU time.
BENCHMARK(BM_ShortcutPasteByPosition)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_NewestFirstLookup)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ShortcutsReapplied)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
