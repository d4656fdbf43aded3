#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/ReminderService.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace ondrel;
using bench::threadSeconds;
using bench::timed;

namespace {

// The runtime, with its reminder steps, on fake desktop parts over a saved library of `clips`
// generated clips; every hundredth clip has a reminder a day ahead, every 250th a return flag.
struct ReminderBenchRig : bench::RuntimeBenchRig {
    explicit ReminderBenchRig(int clips)
        : RuntimeBenchRig(
              clips,
              [](LibrarySnapshot &library) {
                  ClipList marked;
                  for (qsizetype i = 0; i < library.clips.size(); ++i) {
                      Clip clip = library.clips.at(i);
                      if (i % 100 == 0)
                          clip.reminder = Clock::now().addingSeconds(86400);
                      if (i % 250 == 0)
                          clip.remindOnReturn = true;
                      marked.append(std::move(clip));
                  }
                  library.clips = marked;
              },
              true)
    {
        runtime->start();
    }
};

void settle(ClipStore &store)
{
    QCoreApplication::processEvents();
    store.flush();
    QCoreApplication::processEvents();
}

} // namespace

// The 20-second check over the library when nothing is due.
static void BM_CheckReminders(benchmark::State &state)
{
    ReminderBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state)
        timed(state, [&] { rig.runtime->checkReminders(); });
}

// Another application becomes active and none of its clips asked for a return reminder.
static void BM_ReturnToApplication(benchmark::State &state)
{
    ReminderBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    const platform::RunningApplication other{4242, QStringLiteral("org.example.Other"), QStringLiteral("Other"), 1};
    for (auto _ : state)
        timed(state, [&] { rig.runtime->reminders().returned(other); });
}

// The scheduler following a published library in which one reminder's title changed.
static void BM_ReconcileOneRetitled(benchmark::State &state)
{
    ReminderBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ClipList edited = rig.store().clips();
    Clip retitled = edited.at(0);
    retitled.title += QStringLiteral(" (edited)");
    edited.replace(0, std::move(retitled));
    const ClipList lists[2] = {rig.store().clips(), edited};
    ReminderScheduler &scheduler = rig.runtime->reminders().reminderScheduler();
    int i = 0;
    for (auto _ : state) {
        timed(state, [&] { scheduler.reconcile(lists[++i % 2]); });
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// One clip without a reminder retitled through the store in a started runtime: the change and
// what the runtime does on its publication (shortcut bindings, reminder intents).
static void BM_RuntimeFollowsOneEdit(benchmark::State &state)
{
    ReminderBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    settle(rig.store());
    const QUuid id = rig.store().clips().at(1).id;
    int i = 0;
    for (auto _ : state) {
        const QString title = QStringLiteral("Edited %1").arg(i++);
        timed(state, [&] { rig.store().update(id, [&title](Clip &clip) { clip.title = title; }); });
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    rig.store().flush();
}

// "Remind me · In 15 minutes" from the clip menu: the saved change, its publication (which
// the scheduler follows), the reconciliation and the scheduling.
static void BM_ScheduleAction(benchmark::State &state)
{
    ReminderBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    const QUuid id = rig.store().clips().at(rig.store().clips().size() / 2).id;
    for (auto _ : state) {
        timed(state, [&] { rig.runtime->reminders().schedule(*rig.store().clip(id), Clock::now().addingSeconds(900), false); });
        state.PauseTiming();
        settle(rig.store());
        state.ResumeTiming();
    }
}

// Every figure is the main thread's CPU time for the action.
BENCHMARK(BM_CheckReminders)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ReturnToApplication)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ReconcileOneRetitled)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_RuntimeFollowsOneEdit)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ScheduleAction)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}
