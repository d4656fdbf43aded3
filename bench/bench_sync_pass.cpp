// The whole sync pass as the application runs it (`Integrations::sync`: the account check with
// the sync server, the metadata of every record, the download and the upload) with one changed
// clip, against pouchdb-server on 127.0.0.1. Reported: wall time, the account check's time, the
// longest time the main thread was kept from its event loop and the most processor time it
// spent in one such stretch.

#include "AwaitTask.h"
#include "LibraryGenerator.h"
#include "SyncServer.h"

#include "connections/Integrations.h"
#include "fake/MemorySecretStore.h"
#include "store/ClipStore.h"
#include "sync/CloudSyncService.h"
#include "sync/SyncAccount.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "MainThreadWatch.h"

#include <benchmark/benchmark.h>

#include <time.h>

using namespace ondrel;

namespace {

using test::finish;
using bench::MainThreadWatch;


// Times one whole sync pass for a library in which a single clip has changed. The setup creates a
// database on a test server, saves its account in an in-memory keyring and turns sync on through
// the hub, so the library is already synced before timing starts. Each round then edits one clip,
// times an account lookup on its own, and runs the hub's pass under a main thread watch. The
// store, keyring and account are shared with the hub, so the account must be saved before sync is
// enabled.
void BM_HubPassWithOneChange(benchmark::State &state)
{
    const int clips = int(state.range(0));
    test::SyncServer server;
    if (!server.problem().isEmpty()) {
        state.SkipWithError(qPrintable(server.problem()));
        return;
    }
    const QUrl database = server.createUserDatabase(QStringLiteral("bench-pass"), QStringLiteral("bench"), QStringLiteral("pw"));
    QTemporaryDir folder;
    ClipStore store(folder.path());
    store.wait(store.replaceLibrary(bench::generateTextLibrary(clips)));
    auto keyring = std::make_shared<platform::MemorySecretStore>();
    auto accounts = std::make_shared<ServerSyncAccount>(keyring, CloudSyncService::downloadsFolder(folder.path()));
    // A result that tests true means the save failed.
    if (finish(accounts->save(database, QStringLiteral("bench"), QStringLiteral("pw")))) {
        state.SkipWithError("the account was not saved");
        return;
    }
    Integrations::Options options;
    options.loadLocalServices = false;
    DropboxDependencies dropbox;
    dropbox.keyring = keyring;
    options.dropbox = dropbox;
    options.cloudSync.accounts = accounts;
    options.cloudSync.offered = true;
    // Declared after the store, so it is destroyed before it.
    Integrations hub(store, std::move(options));
    finish(hub.requestCloudSyncEnable());
    if (hub.cloudState() != QStringLiteral("Synced just now")) {
        state.SkipWithError(qPrintable(hub.cloudState()));
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The remainder keeps the index in range: with 5000 clips, round 5000 would take index 0
        // again.
        const QUuid id = store.clips().at(round % clips).id;
        store.wait(store.update(id, [round](Clip &c) { c.text += QStringLiteral(" edit %1").arg(round); }));
        ++round;
        // Timed while the benchmark's clock is paused, so this extra lookup adds nothing to the
        // reported time.
        QElapsedTimer check;
        check.start();
        finish(accounts->lookup());
        const double checkMs = double(check.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        MainThreadWatch watch;
        finish(hub.sync());
        const double passMs = double(clock.nsecsElapsed()) / 1e6;
        // Counters are assigned, not summed, so after three iterations they hold the third one's
        // figures.
        state.counters["pass_ms"] = passMs;
        state.counters["account_check_ms"] = checkMs;
        // An estimate from two separate measurements: a 20 ms lookup beside a 400 ms pass gives
        // 0.05.
        state.counters["account_check_share"] = checkMs / passMs;
        state.counters["longest_main_block_ms"] = watch.longestMs();
        state.counters["longest_main_busy_ms"] = watch.longestBusyMs();
        if (hub.cloudState() != QStringLiteral("Synced just now"))
            state.SkipWithError(qPrintable(hub.cloudState()));
    }
}

} // namespace

BENCHMARK(BM_HubPassWithOneChange)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("ondrel-bench"));
    // Affects only QSettings objects created later, so it must come before the benchmarks run.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
