#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "clips/board/BoardView.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "library/LibraryWindowState.h"
#include "runtime/AppRuntime.h"
#include "store/BoardColumns.h"
#include "store/ClipStore.h"

#include <QApplication>
#include "util/Clock.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;

namespace {

// A runtime whose library holds `clips` generated clips, all filed in one collection with the
// columns A, B and C (every fourth clip naming a column the board does not list), and the
// board of that collection.
struct BoardBenchRig {
    explicit BoardBenchRig(int clips)
    {
        AppRuntime::Deps setup;
        setup.libraryFolder = dir.filePath(QStringLiteral("library"));
        setup.platform = ClipboardService::Platform{&pasteboard, &workspace, &secureInput, &notifications, &sound, false};
        runtime = std::make_unique<AppRuntime>(std::move(setup));
        LibrarySnapshot library = bench::generateLibrary(clips);
        library.preferences.limitEnabled = false;
        ClipCollection &work = library.collections.first();
        work.columns = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        QList<Clip> list;
        list.reserve(library.clips.size());
        int i = 0;
        for (Clip clip : library.clips) {
            clip.collectionID = work.id;
            clip.column = i % 4 == 3 ? QStringLiteral("Elsewhere") : work.columns.at(i % 4 % 3);
            ++i;
            list.append(std::move(clip));
        }
        library.clips = ClipList(list);
        collection = work.id;
        runtime->store().replaceLibrary(std::move(library));
        state = std::make_unique<LibraryWindowState>(runtime->store());
        state->setViewMode(LibraryWindowState::kBoard);
        for (const ClipCollection &c : runtime->store().snapshot().collections)
            if (c.id == collection)
                state->setDestination(LibraryWindowState::destinationOf(c));
        state->refresh();
        board = std::make_unique<BoardView>(*state, runtime->deps());
        board->resize(900, 700);
        board->show();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    platform::FakePasteboard pasteboard;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    platform::FakeNotifications notifications;
    platform::FakeCaptureSound sound;
    std::unique_ptr<AppRuntime> runtime;
    QUuid collection;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<BoardView> board;
};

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

// Runs one column edit to its end (written or refused), then sets `done`.
QCoro::Task<void> renameColumns(ClipStore &store, QUuid collection, QStringList columns, QList<BoardColumnDraft> edits,
                                bool &done)
{
    try {
        co_await store.boardColumns().update(collection, columns, edits, Clock::now());
    } catch (...) {
    }
    done = true;
}

} // namespace

// The board following one derivation of the window state: the clips split into the columns,
// the counts and the column areas updated.
static void BM_BoardFollowsDerivation(benchmark::State &state)
{
    BoardBenchRig rig(int(state.range(0)));
    for (auto _ : state)
        timed(state, [&] { emit rig.state->derived(); });
}

// The same derivation while the board is hidden (the library window shows its grid or list):
// the board only notes that it is behind.
static void BM_HiddenBoardFollowsDerivation(benchmark::State &state)
{
    BoardBenchRig rig(int(state.range(0)));
    rig.board->hide();
    for (auto _ : state)
        timed(state, [&] { emit rig.state->derived(); });
}

// Renaming the first column, which holds a quarter of the clips and the strays (half of the
// library): the main thread's CPU time from the edit's start up to its publication, the turns
// of the event loop in between included (the clips are rewritten on a worker meanwhile); the
// write is awaited outside the figure.
static void BM_RenameBoardColumn(benchmark::State &state)
{
    BoardBenchRig rig(int(state.range(0)));
    ClipStore &store = rig.runtime->store();
    const auto columnsNow = [&] {
        for (const ClipCollection &c : store.snapshot().collections)
            if (c.id == rig.collection)
                return c.columns;
        return QStringList();
    };
    double publishedAt = 0;
    QObject::connect(&store, &ClipStore::snapshotChanged, &store, [&](const LibrarySnapshot &, const LibraryChange &change) {
        if (change.collections && publishedAt == 0)
            publishedAt = threadSeconds();
    });
    bool renamed = false;
    for (auto _ : state) {
        const QStringList columns = columnsNow();
        QList<BoardColumnDraft> edits = BoardColumnDraft::existing(columns);
        edits.first().name = renamed ? QStringLiteral("A") : QStringLiteral("Renamed");
        renamed = !renamed;
        bool done = false;
        publishedAt = 0;
        const double start = threadSeconds();
        renameColumns(store, rig.collection, columns, edits, done);
        while (publishedAt == 0 && !done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state.SetIterationTime((publishedAt == 0 ? threadSeconds() : publishedAt) - start);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A card dropped on another column: the store's move, the window state's derivation and the
// board's rebuild.
static void BM_BoardDropOnColumn(benchmark::State &state)
{
    BoardBenchRig rig(int(state.range(0)));
    const QUuid id = rig.runtime->store().clips().first().id;
    bool toB = false;
    for (auto _ : state) {
        toB = !toB;
        timed(state, [&] {
            rig.board->dropOnColumn(toB ? QStringLiteral("B") : QStringLiteral("C"), {id}, QUuid());
            rig.state->refresh();
        });
    }
}

// The column editor's check before removing a column: the clips of the first column counted
// (strays included).
static void BM_ColumnClipCount(benchmark::State &state)
{
    BoardBenchRig rig(int(state.range(0)));
    for (auto _ : state)
        timed(state, [&] {
            benchmark::DoNotOptimize(rig.runtime->store().boardColumns().clipCount(rig.collection, QStringLiteral("A")));
        });
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_BoardFollowsDerivation)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_HiddenBoardFollowsDerivation)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_RenameBoardColumn)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_BoardDropOnColumn)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_ColumnClipCount)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
