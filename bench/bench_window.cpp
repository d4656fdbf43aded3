#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "clips/LazyClipArea.h"
#include "library/LibrarySidebar.h"
#include "library/LibraryWindow.h"
#include "library/LibraryWindowState.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;
using bench::threadSeconds;
using bench::timed;

namespace {

using WindowBenchRig = bench::RuntimeBenchRig;

} // namespace

// A new clip arrives (a capture, a drop): the window derives its list again. The store's own
// insertion and write are outside the timing.
static void BM_DeriveAfterInsert(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    LibraryWindowState window(rig.store());
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.store().insert(Clip::create(ClipKind::text, QString(), QStringLiteral("Inserted note %1").arg(++n),
                                        QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                           false);
        // The write is finished first, so that the writer thread does not compete; the
        // derivation is still waiting for its single shot.
        rig.store().flush();
        if (!window.isStale())
            state.SkipWithError("the derivation ran before it was timed");
        state.ResumeTiming();
        timed(state, [&] { window.refresh(); });
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (window.clips().isEmpty() || window.clips().first().text != QStringLiteral("Inserted note %1").arg(n))
            state.SkipWithError("the new clip is not first");
    }
}

// One more character typed into the search: the first one, and one in the middle of a word.
static void BM_DeriveAfterQueryCharacter(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    const QString before = state.range(1) ? QStringLiteral("meetin") : QString();
    const QString after = state.range(1) ? QStringLiteral("meeting") : QStringLiteral("m");
    LibraryWindowState window(rig.store());
    for (auto _ : state) {
        window.setQuery(before);
        window.refresh();
        timed(state, [&] {
            window.setQuery(after);
            window.refresh();
        });
    }
    state.counters["shown"] = double(window.clips().size());
}

// A click on another destination in the sidebar: a collection, then all clips again.
static void BM_DeriveAfterDestination(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    const QString collection = LibraryWindowState::destinationOf(rig.store().snapshot().collections.at(3));
    LibraryWindowState window(rig.store());
    bool toCollection = true;
    for (auto _ : state) {
        timed(state, [&] {
            window.setDestination(toCollection ? collection : LibraryWindowState::kAllClips);
            window.refresh();
        });
        toCollection = !toCollection;
    }
}

// The "Date" grouping of the whole library (a layout change, no new filtering).
static void BM_DeriveAfterGrouping(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    LibraryWindowState window(rig.store());
    bool byDate = true;
    for (auto _ : state) {
        timed(state, [&] {
            window.setGrouping(byDate ? QStringLiteral("Date") : QStringLiteral("None"));
            window.refresh();
        });
        byDate = !byDate;
    }
}

// The sidebar's counts of the whole library, taken once per change of the library.
static void BM_SidebarCounts(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state)
        timed(state, [&] { benchmark::DoNotOptimize(LibrarySidebar::count(rig.store().snapshot())); });
}

// Building the window on a loaded library and showing it, up to its first frame.
static void BM_WindowConstruction(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<LibraryWindow> window;
        timed(state, [&] {
            window = std::make_unique<LibraryWindow>(rig.runtime->deps());
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get()))
                state.SkipWithError("the window did not show");
            benchmark::DoNotOptimize(window->grab());
        });
        window.reset();
        QCoreApplication::processEvents();
    }
}

// The window on show over the library, its grid laid out.
struct ShownWindow {
    explicit ShownWindow(AppRuntime &runtime, const QString &viewMode = QStringLiteral("Grid")) : window(runtime.deps())
    {
        window.resize(1160, 800);
        window.show();
        shown = QTest::qWaitForWindowExposed(&window);
        window.state().setViewMode(viewMode);
        window.state().refresh();
        QCoreApplication::processEvents();
    }
    LibraryWindow window;
    bool shown = false;
};

// A clip is captured while the window shows the library: the main thread's share from the
// store's change to the clip area painted again with the new card at the top. The store's
// insertion and write are outside the timing.
static void BM_CaptureToRepaintedClips(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownWindow shown(*rig.runtime, state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid"));
    if (!shown.shown) {
        state.SkipWithError("the window did not show");
        return;
    }
    LibraryWindow &window = shown.window;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ClipStore::InsertResult inserted =
            rig.store().insert(Clip::create(ClipKind::text, QString(), QStringLiteral("Captured note %1").arg(++n),
                                            QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                               false);
        rig.store().flush();
        if (!window.state().isStale())
            state.SkipWithError("the window derived before it was timed");
        state.ResumeTiming();
        // The window derives on its own, as it does after a capture: the filtering runs on a
        // worker in a library this big, the rest on the main thread.
        timed(state, [&] {
            while (window.state().isStale())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.clipArea().viewport()->repaint();
        });
        state.PauseTiming();
        if (!inserted.id || !window.clipArea().itemWidget(*inserted.id))
            state.SkipWithError("the new clip has no card");
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// One step of the scroll wheel near the end of the whole list, painted.
static void BM_ScrollStepAtEnd(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownWindow shown(*rig.runtime, state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid"));
    if (!shown.shown) {
        state.SkipWithError("the window did not show");
        return;
    }
    QScrollBar *bar = shown.window.clipArea().verticalScrollBar();
    bar->setValue(bar->maximum() - 4000);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const int delta = (++step % 40 < 20) ? 120 : -120;
        timed(state, [&] {
            bar->setValue(bar->value() + delta);
            shown.window.clipArea().viewport()->repaint();
        });
    }
    if (shown.window.clipArea().itemWidgetCount() > 200)
        state.SkipWithError("too many item widgets");
}

// One key typed into the search while the window shows the library: the main thread's share
// from the new query to the clip area painted with the new list (the filtering itself runs on
// a worker in a library this big; waiting for it costs the main thread nothing).
static void BM_QueryKeystrokeToClips(benchmark::State &state)
{
    WindowBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownWindow shown(*rig.runtime);
    if (!shown.shown) {
        state.SkipWithError("the window did not show");
        return;
    }
    LibraryWindowState &window = shown.window.state();
    const QStringList queries = {QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("not"), QStringLiteral("note"),
                                 QStringLiteral("not"), QStringLiteral("no"), QStringLiteral("n"), QString()};
    int i = 0;
    for (auto _ : state) {
        const QString query = queries.at(i++ % queries.size());
        timed(state, [&] {
            window.setQuery(query);
            while (window.isStale())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            shown.window.clipArea().viewport()->repaint();
        });
    }
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_DeriveAfterInsert)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_DeriveAfterQueryCharacter)
    ->Args({1000, 0})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_DeriveAfterDestination)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DeriveAfterGrouping)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SidebarCounts)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WindowConstruction)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
BENCHMARK(BM_CaptureToRepaintedClips)
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_ScrollStepAtEnd)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QueryKeystrokeToClips)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
