#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "editor/ClipEditor.h"
#include "library/LibraryWindow.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "ui/SheetRouter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// The library window on show over a generated library, ready for sheets.
struct EditorBenchRig {
    explicit EditorBenchRig(int clips) : rig(clips), window(rig.runtime->deps())
    {
        window.show();
        shown = rig.saved && QTest::qWaitForWindowExposed(&window);
        // The window opens sheets once the window manager has it on the screen.
        QTest::qWait(50);
    }
    ClipEditor *sheet() const { return qobject_cast<ClipEditor *>(window.sheet(LibraryWindow::Sheet::editor)); }
    // Closes the sheet and lets it go, outside the timing.
    void close()
    {
        QPointer<ClipEditor> editor = sheet();
        if (editor)
            editor->reject();
        QElapsedTimer clock;
        clock.start();
        while (editor && clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    bench::RuntimeBenchRig rig;
    LibraryWindow window;
    bool shown = false;
};

} // namespace

// "Edit" on a clip of the library: the main thread's CPU time from the request to the sheet on
// show (built, laid out, opened and painted once).
static void BM_EditUntilSheetShows(benchmark::State &state)
{
    EditorBenchRig bench(int(state.range(0)));
    if (!bench.shown) {
        state.SkipWithError("the library window did not show");
        return;
    }
    ClipStore &store = bench.rig.store();
    qsizetype i = 0;
    for (auto _ : state) {
        const Clip clip = store.clips().at((i++ * 7919) % store.clips().size());
        const double start = threadSeconds();
        bench.rig.runtime->sheets().edit(clip);
        ClipEditor *editor = bench.sheet();
        QElapsedTimer wall;
        wall.start();
        while (!(editor && editor->isVisible()) && wall.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            editor = bench.sheet();
        }
        if (editor)
            editor->repaint();
        state.SetIterationTime(threadSeconds() - start);
        if (!editor)
            state.SkipWithError("the sheet did not show");
        bench.close();
    }
}

// Save on an edited clip: the checks against the whole library (shortcuts, trigger) and the
// store's change, on the main thread; the write is on the store's thread and not counted.
static void BM_SaveEditedClip(benchmark::State &state)
{
    EditorBenchRig bench(int(state.range(0)));
    if (!bench.shown) {
        state.SkipWithError("the library window did not show");
        return;
    }
    ClipStore &store = bench.rig.store();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.rig.runtime->sheets().edit(store.clips().at(n % store.clips().size()));
        QElapsedTimer wall;
        wall.start();
        while (!bench.sheet() && wall.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ClipEditor *editor = bench.sheet();
        if (!editor) {
            state.SkipWithError("the sheet did not show");
            break;
        }
        editor->findChild<QPlainTextEdit *>(QStringLiteral("clip-text"))->setPlainText(QStringLiteral("edited %1").arg(++n));
        state.ResumeTiming();
        const double start = threadSeconds();
        editor->commit();
        state.SetIterationTime(threadSeconds() - start);
        state.PauseTiming();
        store.flush();
        bench.close();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_EditUntilSheetShows)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_SaveEditedClip)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
