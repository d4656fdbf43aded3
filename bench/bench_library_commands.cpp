#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "library/LibraryCommands.h"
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

namespace {

// The runtime on fake desktop parts over a saved library of `clips` generated clips, sorted by
// hand, with the library window's state, commands and footer on it.
struct CommandsBenchRig {
    explicit CommandsBenchRig(int clips)
    {
        const QString folder = dir.filePath(QStringLiteral("library"));
        {
            ClipStore seed(folder);
            LibrarySnapshot library = bench::generateLibrary(clips);
            library.preferences.onboardingCompleted = true;
            library.preferences.captureApproved = true;
            library.preferences.limitEnabled = false;
            library.preferences.sorting = QStringLiteral("Manual");
            seed.replaceLibrary(std::move(library));
            saved = seed.flush();
        }
        AppRuntime::Setup setup;
        setup.libraryFolder = folder;
        setup.platform = ClipboardService::Platform{&board, &workspace, &secureInput, &notifications, &sound, false};
        runtime = std::make_unique<AppRuntime>(std::move(setup));
        saved = saved && runtime->store().clips().size() == clips;
        state = std::make_unique<LibraryWindowState>(runtime->store());
        commands = std::make_unique<LibraryCommands>(*state, *runtime);
        footer = std::make_unique<LibraryFooter>(*state, *runtime, *commands);
        state->setLibraryFocused(true);
        state->refresh();
    }

    ClipStore &store() const { return runtime->store(); }

    QTemporaryDir dir;
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    platform::FakeNotifications notifications;
    platform::FakeCaptureSound sound;
    std::unique_ptr<AppRuntime> runtime;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<LibraryCommands> commands;
    std::unique_ptr<LibraryFooter> footer;
    bool saved = false;
};

// CPU time of the calling (main) thread, in seconds: the store's writer thread does not count.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <typename F>
void timed(benchmark::State &state, F &&action)
{
    const double start = threadSeconds();
    action();
    state.SetIterationTime(threadSeconds() - start);
}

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
