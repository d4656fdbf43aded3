#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "clips/LibraryCommands.h"
#include "library/LibraryFooter.h"
#include "library/LibraryWindowState.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;
using bench::threadSeconds;
using bench::timed;

namespace {

// The runtime over a library sorted "Manual", with the window state, its commands and its
// footer on it, the clip area focused.
struct CommandsBenchRig : bench::RuntimeBenchRig {
    explicit CommandsBenchRig(int clips)
        : RuntimeBenchRig(clips, [](LibrarySnapshot &library) { library.preferences.sorting = QStringLiteral("Manual"); })
    {
        state = std::make_unique<LibraryWindowState>(runtime->store());
        commands = std::make_unique<LibraryCommands>(*state, runtime->deps());
        footer = std::make_unique<LibraryFooter>(*state, runtime->deps(), *commands);
        state->setLibraryFocused(true);
        state->refresh();
    }

    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<LibraryCommands> commands;
    std::unique_ptr<LibraryFooter> footer;
};

bool press(LibraryCommands &commands, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return commands.handleKey(event);
}

} // namespace

// Ctrl+A on the whole library, the derivation of the selected clips and the footer's update.
static void BM_SelectAll(benchmark::State &state)
{
    CommandsBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state) {
        timed(state, [&] {
            press(*rig.commands, Qt::Key_A, Qt::ControlModifier);
            rig.state->refresh();
            rig.footer->sync();
        });
        state.PauseTiming();
        rig.state->setSelection(ClipSelection());
        rig.state->refresh();
        state.ResumeTiming();
    }
}

// Shift+Down at the middle of the library with a range selection of a thousand clips.
static void BM_ExtendSelection(benchmark::State &state)
{
    CommandsBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    const QList<QUuid> &visible = rig.state->visibleIDs();
    const qsizetype middle = visible.size() / 2;
    for (auto _ : state) {
        state.PauseTiming();
        ClipSelection selection;
        selection.anchor = visible.at(middle - 1000);
        selection.focusedID = visible.at(middle);
        selection.ids = QSet<QUuid>(visible.cbegin() + middle - 1000, visible.cbegin() + middle + 1);
        rig.state->setSelection(selection);
        rig.state->refresh();
        state.ResumeTiming();
        timed(state, [&] {
            press(*rig.commands, Qt::Key_Down, Qt::ShiftModifier);
            rig.state->refresh();
            rig.footer->sync();
        });
    }
}

// "Move selected earlier" with ten clips selected, the window grouped by application: the
// manual order of the whole library, the shift, and the store's edit of the clips that moved
// (the write is not on the main thread).
static void BM_ShiftSelection(benchmark::State &state)
{
    CommandsBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    rig.state->setGrouping(QStringLiteral("Source app"));
    rig.state->refresh();
    const QList<QUuid> visible = rig.state->visibleIDs();
    ClipSelection selection;
    for (qsizetype i = 0; i < 10; ++i)
        selection.ids.insert(visible.at(visible.size() / 2 + i * 37));
    rig.state->setSelection(selection);
    rig.state->refresh();
    // The generated library's manual numbers are not 0, 1, 2 ...: the first step numbers every
    // clip once. Every later step edits only the clips that move.
    rig.commands->shiftSelection(1);
    rig.store().flush();
    rig.state->refresh();
    for (auto _ : state) {
        timed(state, [&] { rig.commands->shiftSelection(-1); });
        state.PauseTiming();
        rig.store().flush();
        rig.state->refresh();
        state.ResumeTiming();
    }
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_SelectAll)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ExtendSelection)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ShiftSelection)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
