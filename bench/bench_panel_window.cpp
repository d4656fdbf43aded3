#include "BenchSupport.h"
#include "MainThreadWatch.h"
#include "RuntimeBenchRig.h"
#include "clips/LazyClipArea.h"
#include "panel/PanelService.h"
#include "panel/QuickPanel.h"
#include "panel/QuickPanelState.h"
#include "panel/window/PanelWindow.h"
#include "runtime/AppRuntime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWindow>

#include <functional>

#include <benchmark/benchmark.h>

using namespace ondrel;
using bench::threadSeconds;

namespace {

PanelWindow *openPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<PanelWindow *>(widget); panel && panel->isVisible() && !panel->isDismissing())
            return panel;
    return nullptr;
}

// Closes the panel and waits until its window is hidden (kept for the next showing), outside
// the timed part.
void closeAndDelete(AppRuntime &runtime)
{
    QPointer<PanelWindow> panel = openPanel();
    runtime.panel().closePanel();
    QElapsedTimer clock;
    clock.start();
    while (panel && panel->isVisible() && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Counts the paint events a widget receives while `when` holds.
struct PaintCounter : QObject {
    PaintCounter(QWidget *widget, std::function<bool()> when) : when(std::move(when))
    {
        if (widget)
            widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && when())
            ++count;
        return false;
    }
    std::function<bool()> when;
    int count = 0;
};

// Processes events until the panel's window is exposed with its list derived and the results
// have painted it (within five seconds of `clock`); whether they did. The paint that counts is
// one made with the list there: it may come in the same turn of the event loop as the list.
bool waitForListPainted(PanelWindow *panel, const QElapsedTimer &clock)
{
    const auto ready = [panel] {
        return panel && panel->windowHandle() && panel->windowHandle()->isExposed()
               && !panel->content()->state().isStale() && !panel->content()->state().clips().isEmpty();
    };
    PaintCounter painted(panel ? panel->content()->results()->viewport() : nullptr, ready);
    while (painted.count == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ready() && painted.count > 0;
}

} // namespace

// From the request to the panel's window being exposed (wall time; on a real X server this
// includes the round trips to the server and the window manager), at 50,000 clips.
static void BM_PanelRequestToExposed(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        rig.runtime->panel().showPanel(state.range(1) == 1);
        PanelWindow *panel = openPanel();
        while (panel && !(panel->windowHandle() && panel->windowHandle()->isExposed()) && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        closeAndDelete(*rig.runtime);
    }
}

// What the hot key costs the user: from the request to the panel on screen with its list
// derived (on a worker at this size) and painted, at 50,000 clips (wall time).
static void BM_PanelRequestToListShown(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        rig.runtime->panel().showPanel(false);
        PanelWindow *panel = openPanel();
        auto ready = [panel] {
            return panel && panel->windowHandle() && panel->windowHandle()->isExposed()
                   && !panel->content()->state().isStale() && !panel->content()->state().clips().isEmpty();
        };
        while (!ready() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (panel)
            panel->content()->results()->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        closeAndDelete(*rig.runtime);
    }
}

// The main thread's CPU time of the request itself: the window and its content (built at the
// first request, kept after it) started from the opening state, shown, and the animation
// started.
static void BM_PanelRequestMainThread(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    for (auto _ : state) {
        const double start = threadSeconds();
        rig.runtime->panel().showPanel(false);
        state.SetIterationTime(threadSeconds() - start);
        closeAndDelete(*rig.runtime);
    }
}

// The first showing of the quick panel in a runtime (range 1: 0 grid, 1 list), its window
// made at the request (range 2 = 0) or ahead of it while the application was idle (1): the
// main thread's CPU time from the request to the list derived and painted by the window (the
// event loop waits for events, so waiting costs nothing), and the longest stretch of it between
// two turns of the event loop; made ahead, also the longest stretch of the making.
static void BM_PanelFirstShowing(benchmark::State &state)
{
    const bool ahead = state.range(2) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
            library.preferences.defaultView = state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid");
        });
        if (ahead) {
            // Made while idle: the longest stretch that costs the main thread.
            bench::MainThreadWatch making;
            rig.runtime->panel().prepareAhead(0);
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 1500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            state.counters["ahead_longest_turn_ms"] = making.longestBusyMs();
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        bench::MainThreadWatch watch;
        // The watch's timer also wakes the waits below.
        const double start = threadSeconds();
        rig.runtime->panel().showPanel(false);
        const double requested = threadSeconds();
        const bool shown = waitForListPainted(openPanel(), clock);
        const double end = threadSeconds();
        if (!shown)
            state.SkipWithError("the panel did not show its list");
        state.SetIterationTime(end - start);
        state.counters["request_ms"] = (requested - start) * 1e3;
        state.counters["longest_turn_ms"] = std::max((requested - start) * 1e3, watch.longestBusyMs());
        state.PauseTiming();
        closeAndDelete(*rig.runtime);
        state.ResumeTiming();
    }
}

// A later opening of the quick panel (its window kept from the last showing): the main
// thread's CPU time from the request to the list derived (on a worker from 5,000 clips) and
// painted by the window, and the longest stretch of it between two turns of the event loop.
static void BM_PanelOpening(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    rig.runtime->panel().showPanel(false);
    closeAndDelete(*rig.runtime);
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bench::MainThreadWatch watch;
        const double start = threadSeconds();
        rig.runtime->panel().showPanel(false);
        const bool shown = waitForListPainted(openPanel(), clock);
        const double end = threadSeconds();
        if (!shown)
            state.SkipWithError("the panel did not show its list");
        state.SetIterationTime(end - start);
        longest = std::max(longest, watch.longestBusyMs());
        state.PauseTiming();
        closeAndDelete(*rig.runtime);
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
}

// Closing: the slots cleared and the fade started.
static void BM_PanelClose(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    for (auto _ : state) {
        rig.runtime->panel().showPanel(false);
        QPointer<PanelWindow> panel = openPanel();
        const double start = threadSeconds();
        rig.runtime->panel().closePanel();
        state.SetIterationTime(threadSeconds() - start);
        while (panel && panel->isVisible()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// One pointer move seen by the shelf's hover watch, away from the edge (the common case).
static void BM_ShelfEdgeMove(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        for (int n = 0; n < 1000; ++n)
            rig.runtime->panel().trackShelfEdge(QPoint(300 + (i++ % 200), 300));
        state.SetIterationTime((threadSeconds() - start) / 1000);
    }
}

BENCHMARK(BM_PanelRequestToExposed)
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_PanelRequestToListShown)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PanelRequestMainThread)->Arg(100)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PanelFirstShowing)
    ->Args({50000, 0, 0})
    ->Args({50000, 0, 1})
    ->Args({50000, 1, 0})
    ->Args({50000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PanelOpening)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(std::getenv("PROF_ITERS") ? atoi(std::getenv("PROF_ITERS")) : 20);
BENCHMARK(BM_PanelClose)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ShelfEdgeMove)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
