#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "tray/TrayMenu.h"

#include <QApplication>

#include <memory>

#include <benchmark/benchmark.h>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// The runtime over a saved library of generated clips, every `favoriteEvery`-th clip starred
// (none for 0), with the tray menu on it.
struct TrayBenchRig : bench::RuntimeBenchRig {
    TrayBenchRig(int clips, int favoriteEvery)
        : RuntimeBenchRig(clips, [favoriteEvery](LibrarySnapshot &library) {
              if (favoriteEvery <= 0)
                  return;
              QList<ClipRef> refs;
              for (qsizetype i = 0; i < library.clips.size(); ++i) {
                  Clip clip = library.clips[i];
                  clip.favorite = i % favoriteEvery == 0;
                  refs.append(std::make_shared<const Clip>(std::move(clip)));
              }
              library.clips = ClipList(std::move(refs));
          })
    {
    }
    TrayMenu menu{runtime->deps()};
};

} // namespace

// Opening the tray menu: every item made again, with the ten newest clips under "History".
static void BM_TrayMenuShow(benchmark::State &state)
{
    TrayBenchRig rig(int(state.range(0)), 0);
    for (auto _ : state) {
        const double start = threadSeconds();
        emit rig.menu.aboutToShow();
        state.SetIterationTime(threadSeconds() - start);
    }
    if (rig.menu.historyMenu()->actions().size() != TrayMenu::kRecentClips)
        state.SkipWithError("history not filled");
}

// Opening "Favorites" with one clip in `range(1)` starred.
static void BM_TrayFavoritesShow(benchmark::State &state)
{
    TrayBenchRig rig(int(state.range(0)), int(state.range(1)));
    emit rig.menu.aboutToShow();
    for (auto _ : state) {
        const double start = threadSeconds();
        emit rig.menu.favoritesMenu()->aboutToShow();
        state.SetIterationTime(threadSeconds() - start);
    }
    if (rig.menu.favoritesMenu()->actions().size() != state.range(0) / state.range(1))
        state.SkipWithError("favourites not filled");
}

// Opening "Favorites" after one more clip was starred since the last opening (the list moves by
// one); for `range(2)` 1, the first opening of a menu made just before (the event loop turning
// in between, as it does between the start and the first click on the tray); for 2, the first
// opening of a menu made at once before it.
static void BM_TrayFavoritesShowAfterChange(benchmark::State &state)
{
    TrayBenchRig rig(int(state.range(0)), int(state.range(1)));
    std::unique_ptr<TrayMenu> fresh;
    emit rig.menu.aboutToShow();
    emit rig.menu.favoritesMenu()->aboutToShow();
    const QUuid id = rig.store().clips().at(1).id;
    for (auto _ : state) {
        rig.store().toggleFavorite(id);
        TrayMenu *menu = &rig.menu;
        if (state.range(2) >= 1) {
            fresh = std::make_unique<TrayMenu>(rig.runtime->deps());
            menu = fresh.get();
            for (int turn = 0; state.range(2) == 1 && turn < 100; ++turn)
                QCoreApplication::processEvents();
            emit menu->aboutToShow();
        }
        const double start = threadSeconds();
        emit menu->favoritesMenu()->aboutToShow();
        state.SetIterationTime(threadSeconds() - start);
    }
    rig.store().flush();
}

// Choosing "Pause capture" / "Resume capture": the store's change on the main thread.
static void BM_TrayPauseToggle(benchmark::State &state)
{
    TrayBenchRig rig(int(state.range(0)), 0);
    for (auto _ : state) {
        emit rig.menu.aboutToShow();
        QAction *toggle = nullptr;
        for (QAction *action : rig.menu.actions())
            if (action->text().endsWith(QStringLiteral(" capture")))
                toggle = action;
        const double start = threadSeconds();
        toggle->trigger();
        state.SetIterationTime(threadSeconds() - start);
    }
    rig.store().flush();
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_TrayMenuShow)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TrayFavoritesShow)->Args({50000, 1000})->Args({50000, 100})->Args({50000, 10})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TrayFavoritesShowAfterChange)
    ->Args({50000, 10, 0})
    ->Args({50000, 10, 1})
    ->Args({50000, 10, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_TrayPauseToggle)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
