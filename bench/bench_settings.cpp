#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "library/LibraryWindow.h"
#include "runtime/AppRuntime.h"
#include "settings/SettingsView.h"
#include "store/ClipStore.h"
#include "ui/SheetRouter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace ondrel;
using bench::threadSeconds;

namespace {

// The library window on show over a generated library, ready for sheets.
struct SettingsBenchRig {
    explicit SettingsBenchRig(int clips) : rig(clips), window(rig.runtime->deps())
    {
        window.show();
        shown = rig.saved && QTest::qWaitForWindowExposed(&window);
        QTest::qWait(50);
    }
    SettingsView *sheet() const { return qobject_cast<SettingsView *>(window.sheet(LibraryWindow::Sheet::settings)); }
    // Opens the sheet on a tab (untimed) and waits until it shows.
    SettingsView *open(const QString &tab)
    {
        rig.runtime->sheets().showSettings(tab);
        QElapsedTimer wall;
        wall.start();
        while (!(sheet() && sheet()->isVisible()) && wall.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return sheet();
    }
    void close()
    {
        QPointer<SettingsView> view = sheet();
        if (view)
            view->reject();
        QElapsedTimer clock;
        clock.start();
        while (view && clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Lets the published change reach every listener's later turn, inside the timing.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

    bench::RuntimeBenchRig rig;
    LibraryWindow window;
    bool shown = false;
};

} // namespace

// "Settings…": the main thread's CPU time from the request to the sheet on show (built, laid
// out, opened and painted once), on General.
static void BM_OpenSettingsUntilShown(benchmark::State &state)
{
    SettingsBenchRig bench(int(state.range(0)));
    if (!bench.shown) {
        state.SkipWithError("the library window did not show");
        return;
    }
    for (auto _ : state) {
        const double start = threadSeconds();
        bench.rig.runtime->sheets().showSettings(QStringLiteral("General"));
        SettingsView *view = bench.sheet();
        QElapsedTimer wall;
        wall.start();
        while (!(view && view->isVisible()) && wall.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            view = bench.sheet();
        }
        if (view)
            view->repaint();
        state.SetIterationTime(threadSeconds() - start);
        if (!view)
            state.SkipWithError("the sheet did not show");
        bench.close();
    }
}

// One preference changed by the user: a switch, a slider step, a picker choice. The main
// thread's time for the edit, its publication to every window and service, and the next turn
// of the event loop.
static void BM_PreferenceChange(benchmark::State &state)
{
    SettingsBenchRig bench(int(state.range(0)));
    const int which = int(state.range(1));
    const QString tab = which == 0 ? QStringLiteral("General") : QStringLiteral("Appearance");
    SettingsView *view = bench.shown ? bench.open(tab) : nullptr;
    if (!view) {
        state.SkipWithError("the sheet did not show");
        return;
    }
    auto *sound = view->findChild<QCheckBox *>(QStringLiteral("capture-sound"));
    auto *delay = view->findChild<QSlider *>(QStringLiteral("shelf-hover-delay"));
    auto *sorting = view->findChild<QComboBox *>(QStringLiteral("sorting"));
    int step = 0;
    for (auto _ : state) {
        ++step;
        const double start = threadSeconds();
        if (which == 0 && sound)
            sound->click();
        else if (which == 1 && delay)
            delay->setValue(step % 2 ? 6 : 5);
        else if (which == 2 && sorting)
            sorting->setCurrentIndex(step % 2 ? 2 : 1);
        SettingsBenchRig::settle();
        state.SetIterationTime(threadSeconds() - start);
    }
    bench.close();
}

BENCHMARK(BM_OpenSettingsUntilShown)->Arg(50'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PreferenceChange)
    ->ArgsProduct({{50'000}, {0, 1, 2}})
    ->ArgNames({"clips", "switch/slider/picker"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
