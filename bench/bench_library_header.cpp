#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "RuntimeBenchRig.h"
#include "clips/ClipSearchCompletion.h"
#include "library/ClipHistory.h"
#include "library/ClipSearchSuggestions.h"
#include "library/LibraryFilterRow.h"
#include "library/LibraryWindowState.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;
using bench::threadSeconds;
using bench::timed;

namespace {

// A store over `clips` generated clips from 200 applications, none of them favourites, filed
// or given a trigger or shortcut, with the window state on it.
struct HeaderBenchRig {
    // `kept`: every clip pinned instead, so none counts as history.
    explicit HeaderBenchRig(int clips, bool kept = false) : store(dir.filePath(QStringLiteral("library")))
    {
        LibrarySnapshot library = bench::generateLibrary(clips);
        library.preferences.limitEnabled = false;
        // Two hundred applications, so the names are worth collecting.
        QList<Clip> list;
        list.reserve(library.clips.size());
        int i = 0;
        for (Clip clip : library.clips) {
            clip.source = QStringLiteral("Application %1").arg(i++ % 200);
            clip.favorite = false;
            clip.pinned = kept;
            clip.collectionID.reset();
            clip.trigger.clear();
            clip.customShortcut.reset();
            list.append(std::move(clip));
        }
        library.clips = ClipList(list);
        store.replaceLibrary(std::move(library));
        state = std::make_unique<LibraryWindowState>(store);
    }

    QTemporaryDir dir;
    ClipStore store;
    std::unique_ptr<LibraryWindowState> state;
};

} // namespace

// The application names of the whole library, as the source menu and the chips collect them.
static void BM_DistinctSources(benchmark::State &state)
{
    HeaderBenchRig rig(int(state.range(0)));
    for (auto _ : state)
        timed(state, [&] { benchmark::DoNotOptimize(ClipSearchCompletion::distinctSources(rig.store.clips())); });
}

// Opening the source filter menu: the names collected and the items built.
static void BM_SourceMenuOpens(benchmark::State &state)
{
    HeaderBenchRig rig(int(state.range(0)));
    LibraryFilterRow row(*rig.state);
    for (auto _ : state)
        timed(state, [&] { emit row.sourceMenu()->aboutToShow(); });
}

// Opening the layout menu in the worst case: no clip counts as history, so every clip is
// looked at to enable "Clear unfavorited history…".
static void BM_HistoryScanWithoutHistory(benchmark::State &state)
{
    HeaderBenchRig rig(int(state.range(0)), true);
    for (auto _ : state)
        timed(state, [&] { benchmark::DoNotOptimize(ClipHistory::hasHistory(rig.store.clips())); });
}

// "Clear unfavorited history…" chosen: every clip collected.
static void BM_HistoryClipIDs(benchmark::State &state)
{
    HeaderBenchRig rig(int(state.range(0)));
    for (auto _ : state)
        timed(state, [&] { benchmark::DoNotOptimize(ClipHistory::clearHistoryDeletion(rig.store.clips())); });
}

// One typed character of an "@" token: the chips computed again (the names are collected
// once, when the token starts).
static void BM_ChipsAfterTokenCharacter(benchmark::State &state)
{
    HeaderBenchRig rig(int(state.range(0)));
    QWidget window;
    auto *row = new ClipSearchSuggestions(*rig.state, &window);
    Q_UNUSED(row);
    rig.state->setSearchFocused(true);
    rig.state->setQuery(QStringLiteral("@"));
    rig.state->refresh();
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        rig.state->setQuery(longer ? QStringLiteral("@a") : QStringLiteral("@ap"));
        // The window's own derivation is not part of this figure.
        rig.state->refresh();
        timed(state, [&] { emit rig.state->derived(); });
    }
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_DistinctSources)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SourceMenuOpens)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryScanWithoutHistory)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryClipIDs)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ChipsAfterTokenCharacter)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
