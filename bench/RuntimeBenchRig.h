#pragma once

#include "LibraryGenerator.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

namespace ondrel::bench {

// CPU time of the calling (main) thread, in seconds: the store's writer thread and the workers
// do not count.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs `action` as one iteration timed by the main thread's CPU time.
template <typename F>
void timed(benchmark::State &state, F &&action)
{
    const double start = threadSeconds();
    action();
    state.SetIterationTime(threadSeconds() - start);
}

// The runtime on fake desktop parts over a saved library of `clips` generated clips, with
// onboarding done, capture approved and no size limit. `shape` changes the generated library
// before it is saved.
struct RuntimeBenchRig {
    explicit RuntimeBenchRig(int clips, const std::function<void(LibrarySnapshot &)> &shape = {},
                             bool privatePasteboard = false)
    {
        const QString folder = dir.filePath(QStringLiteral("library"));
        {
            ClipStore seed(folder);
            LibrarySnapshot library = generateLibrary(clips);
            library.preferences.onboardingCompleted = true;
            library.preferences.captureApproved = true;
            library.preferences.limitEnabled = false;
            if (shape)
                shape(library);
            seed.replaceLibrary(std::move(library));
            saved = seed.flush();
        }
        AppRuntime::Deps setup;
        setup.libraryFolder = folder;
        setup.platform =
            ClipboardService::Platform{&board, &workspace, &secureInput, &notifications, &sound, privatePasteboard};
        // The benchmarks make the quick panel ahead themselves when they measure that.
        setup.panelAheadMs = -1;
        runtime = std::make_unique<AppRuntime>(std::move(setup));
        saved = saved && runtime->store().clips().size() == clips;
    }

    ClipStore &store() const { return runtime->store(); }

    QTemporaryDir dir;
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    platform::FakeNotifications notifications;
    platform::FakeCaptureSound sound;
    std::unique_ptr<AppRuntime> runtime;
    bool saved = false;
};

} // namespace ondrel::bench
