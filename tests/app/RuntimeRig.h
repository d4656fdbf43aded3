#pragma once

#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

namespace ondrel::test {

// The runtime on fake desktop parts and a temporary library (capture approved unless asked
// otherwise), with an editor frontmost. `store` and `service` are the runtime's own.
struct RuntimeRig {
    enum class Library { approved, notApproved, fresh, unreadable };

    explicit RuntimeRig(Library library = Library::approved, AppRuntime::Setup setup = {})
    {
        const QString folder = dir.file(QStringLiteral("library"));
        if (library == Library::unreadable) {
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/library.json"));
            file.open(QIODevice::WriteOnly);
            file.write("{ not a library");
        }
        workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                            QStringLiteral("Editor"), 1600});
        setup.libraryFolder = folder;
        setup.platform = ClipboardService::Platform{&board, &workspace, &secureInput, &notifications, &sound, false};
        runtime = std::make_unique<AppRuntime>(std::move(setup));
        store = &runtime->store();
        service = &runtime->clipboard();
        if (library == Library::approved || library == Library::notApproved)
            store->updatePreferences([&](Preferences &p) {
                p.onboardingCompleted = true;
                p.captureApproved = library == Library::approved;
            });
    }

    QStringList clipTexts() const
    {
        QStringList texts;
        for (const Clip &clip : store->clips())
            texts.append(clip.text);
        return texts;
    }

    TempLibrary dir;
    platform::FakePasteboard board;
    platform::FakeWorkspace workspace;
    platform::FakeSecureInput secureInput;
    platform::FakeNotifications notifications;
    platform::FakeCaptureSound sound;
    std::unique_ptr<AppRuntime> runtime;
    ClipStore *store = nullptr;
    ClipboardService *service = nullptr;
};

} // namespace ondrel::test
