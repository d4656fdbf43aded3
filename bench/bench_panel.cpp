#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "library/LazyClipArea.h"
#include "panel/QuickPanel.h"
#include "panel/QuickPanelState.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ondrel;
using bench::timed;

namespace {

// The panel shown over the library and laid out, as the runtime shows it.
struct ShownPanel {
    explicit ShownPanel(AppRuntime &runtime) : panel(runtime, false)
    {
        panel.resize(760, 550);
        panel.show();
        shown = QTest::qWaitForWindowExposed(&panel);
        QCoreApplication::processEvents();
    }
    QuickPanel panel;
    bool shown = false;
};

void settle(QuickPanel &panel)
{
    while (panel.state().isStale())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

} // namespace

// Building the panel on a loaded library and showing it, up to its first frame with the
// results painted.
static void BM_PanelShown(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QuickPanel> panel;
        timed(state, [&] {
            panel = std::make_unique<QuickPanel>(*rig.runtime, false);
            panel->resize(760, 550);
            panel->show();
            if (!QTest::qWaitForWindowExposed(panel.get()))
                state.SkipWithError("the panel did not show");
            benchmark::DoNotOptimize(panel->grab());
        });
        if (panel->state().clips().size() != QuickPanelState::kLimit)
            state.SkipWithError("the panel does not list its first 80 clips");
        panel.reset();
        QCoreApplication::processEvents();
    }
}

// One key typed into the search: the main thread's share from the key to the results painted
// with the new list (in a library this big the filtering runs on a worker).
static void BM_PanelKeystroke(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownPanel shown(*rig.runtime);
    if (!shown.shown) {
        state.SkipWithError("the panel did not show");
        return;
    }
    QLineEdit *field = shown.panel.searchField();
    int i = 0;
    for (auto _ : state) {
        // Type "n", "o", "t", "e", then take them back one at a time.
        const bool typing = (i++ / 4) % 2 == 0;
        timed(state, [&] {
            if (typing)
                QTest::keyClick(field, QStringLiteral("note").at(field->text().size()).toLatin1());
            else
                QTest::keyClick(field, Qt::Key_Backspace);
            settle(shown.panel);
            shown.panel.results()->viewport()->repaint();
        });
    }
    state.counters["shown"] = double(shown.panel.state().clips().size());
}

// One Down key: the highlight moves and the results are painted again.
static void BM_PanelDownKey(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownPanel shown(*rig.runtime);
    if (!shown.shown) {
        state.SkipWithError("the panel did not show");
        return;
    }
    QLineEdit *field = shown.panel.searchField();
    int i = 0;
    for (auto _ : state) {
        // Down to the end of the list, then Up back to the start.
        const bool down = (i++ / 26) % 2 == 0;
        timed(state, [&] {
            QTest::keyClick(field, down ? Qt::Key_Down : Qt::Key_Up);
            shown.panel.results()->viewport()->repaint();
        });
    }
}

// Every figure is the main thread's CPU time for the action; the second argument is the
// layout (0: grid, 1: list).
BENCHMARK(BM_PanelShown)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PanelKeystroke)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_PanelDownKey)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
