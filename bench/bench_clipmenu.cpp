#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "clips/ClipMenu.h"
#include "runtime/AppRuntime.h"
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

// The runtime on fake desktop parts over a saved library of generated clips.
struct MenuBenchRig : bench::RuntimeBenchRig {
    explicit MenuBenchRig(int clips) : RuntimeBenchRig(clips)
    {
        workspace.setInstalled(QStringLiteral("org.example.Editor"), QStringLiteral("editor.desktop"));
    }

    // A clip from the middle of the library.
    Clip middle() const
    {
        const ClipList &clips = runtime->store().clips();
        return clips.at(clips.size() / 2);
    }
};

QAction *item(QMenu &menu, const QString &sub, const QString &title)
{
    for (QAction *a : menu.actions())
        if (a->text() == sub && a->menu())
            for (QAction *b : a->menu()->actions())
                if (b->text() == title)
                    return b;
    return nullptr;
}

} // namespace

// Right-click on a clip: the menu is filled just before it pops up.
static void BM_ClipMenuPopulate(benchmark::State &state)
{
    MenuBenchRig rig(int(state.range(0)));
    const Clip clip = rig.middle();
    const QStringList columns{QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")};
    for (auto _ : state) {
        const double start = threadSeconds();
        QMenu menu;
        ClipMenu::populate(menu, clip, rig.runtime->deps(), {columns, {}});
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Choosing a collection under "Move to": the store's change on the main thread (the write runs
// on the writer's thread).
static void BM_ClipMenuMoveToCollection(benchmark::State &state)
{
    MenuBenchRig rig(int(state.range(0)));
    const Clip clip = rig.middle();
    QMenu menu;
    ClipMenu::populate(menu, clip, rig.runtime->deps());
    QAction *first = item(menu, QStringLiteral("Move to"), QStringLiteral("Collection 0"));
    QAction *second = item(menu, QStringLiteral("Move to"), QStringLiteral("Collection 1"));
    if (!first || !second) {
        state.SkipWithError("no collection items");
        return;
    }
    bool toggle = false;
    for (auto _ : state) {
        const double start = threadSeconds();
        (toggle ? first : second)->trigger();
        state.SetIterationTime(threadSeconds() - start);
        toggle = !toggle;
    }
    rig.runtime->store().flush();
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_ClipMenuPopulate)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ClipMenuMoveToCollection)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
