/*
 * Starts an application runtime on fake clipboard, workspace and notification parts, with its
 * library in a temporary folder, and replaces the services and dialogs it calls by recorders.
 * Calls into the services end up as lines of text in one list, in the order they came, while
 * callbacks the runtime hands over are kept so that a test can fire them itself. Dialog answers
 * are queued before a command runs and taken from the front as the command asks. The rig's
 * constructor prepares the library on disk first, then creates the runtime, and last sets the
 * preferences of an approved or unapproved library through the runtime's own store.
 */
#pragma once

#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakePasteboard.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "paste/PasteService.h"
#include "runtime/AppRuntime.h"
#include "runtime/RuntimeServices.h"
#include "store/ClipStore.h"
#include "transfer/TransferService.h"
#include "ui/SheetRouter.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace ondrel::test {

// Runtime services that write down each call, with what the runtime looked like at that moment
// ("polling" once clipboard capture runs, "front" once the frontmost application is known).
struct RecordingServices : RuntimeServices {
    QStringList calls;
    QList<QList<Shortcut>> registrations;
    QList<bool> inlineRequests;
    QStringList refuse;       // hot keys registerHotKeys answers as refused
    bool inlineWorks = true;  // what configureInline answers when expansion is wanted
    std::function<void(const QString &)> fire;
    std::function<std::optional<QString>(const QString &)> expand;
    std::function<void(QPoint)> hover;

    // The words carry a leading space so that they can be appended straight to a call's name:
    // "screenshots" with capture running and a known front application is recorded as "screenshots
    // polling front".
    static QString state(AppRuntime &runtime)
    {
        QString s;
        if (runtime.clipboard().isPolling())
            s += QStringLiteral(" polling");
        if (runtime.paste().lastActiveApp())
            s += QStringLiteral(" front");
        return s;
    }
    void applyMenuBarOnly(AppRuntime &runtime, bool on) override
    {
        calls.append(QStringLiteral("menuBarOnly ") + (on ? QStringLiteral("on") : QStringLiteral("off")) + state(runtime));
    }
    void configureScreenshots(AppRuntime &runtime) override { calls.append(QStringLiteral("screenshots") + state(runtime)); }
    void startAutomaticSync(AppRuntime &) override { calls.append(QStringLiteral("sync")); }
    void reconcileReminders(AppRuntime &, const ClipList &clips, const LibraryChange &) override
    {
        calls.append(QStringLiteral("reminders %1").arg(clips.size()));
    }
    void installHoverMonitor(AppRuntime &, std::function<void(QPoint)> moved) override
    {
        // Kept so that a test can report a pointer position to the runtime by calling hover
        // itself.
        hover = std::move(moved);
        calls.append(QStringLiteral("hover monitor"));
    }
    bool startAutomaticUpdateChecks(AppRuntime &) override
    {
        calls.append(QStringLiteral("update checks"));
        return true;
    }
    QStringList registerHotKeys(AppRuntime &, const QList<Shortcut> &bindings,
                                std::function<void(const QString &)> fired) override
    {
        calls.append(QStringLiteral("hot keys %1").arg(bindings.size()));
        // Each registration is kept as a whole list, so a test can compare a later set of bindings
        // with an earlier one; fire is replaced and belongs to the latest registration.
        registrations.append(bindings);
        fire = std::move(fired);
        return refuse;
    }
    bool configureInline(AppRuntime &, bool enabled,
                         std::function<std::optional<QString>(const QString &)> expansion) override
    {
        calls.append(QStringLiteral("inline ") + (enabled ? QStringLiteral("on") : QStringLiteral("off")));
        inlineRequests.append(enabled);
        expand = std::move(expansion);
        // Turning expansion off succeeds whatever inlineWorks says; turning it on answers
        // inlineWorks. With inlineWorks false, a request for "on" returns false and a request for
        // "off" returns true.
        return !enabled || inlineWorks;
    }
    void installLocalClickMonitor(AppRuntime &, std::function<void(QPoint)>) override
    {
        // The callback is dropped here, as it is for outside clicks: a test can see that the
        // monitor was installed but can't play a click through it.
        calls.append(QStringLiteral("local clicks"));
    }
    void installOutsideClickMonitor(AppRuntime &, std::function<void(QPoint)>) override
    {
        calls.append(QStringLiteral("outside clicks"));
    }
    void acknowledgeHealthyUpdate(AppRuntime &, bool healthy) override
    {
        calls.append(QStringLiteral("acknowledge ") + (healthy ? QStringLiteral("healthy") : QStringLiteral("unhealthy")));
    }
    void checkReminders(AppRuntime &) override { calls.append(QStringLiteral("check reminders")); }
    void returnReminders(AppRuntime &, const platform::RunningApplication &application) override
    {
        calls.append(QStringLiteral("return reminders ") + application.identifier);
    }
};

// Dialogs answered by the test: each answer is taken from the front of its queue (an empty
// queue answers "cancelled"); every question is written down.
struct ScriptedDialogs : CommandDialogs {
    std::deque<std::optional<QList<QUrl>>> files;
    std::deque<std::optional<QUrl>> backups;
    std::deque<std::optional<QUrl>> destinations;
    std::deque<BackupForm> forms;
    std::deque<std::optional<QString>> passwords;
    QStringList asked;

    template <typename T>
    static T next(std::deque<T> &queue, T none)
    {
        if (queue.empty())
            return none;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
    QCoro::Task<std::optional<QList<QUrl>>> chooseFiles() override
    {
        // The question is written down before the answer is looked up, so it appears in `asked`
        // even when the queue is empty. None of these coroutines waits for anything, so a command
        // gets its answer without a turn of the event loop.
        asked.append(QStringLiteral("files"));
        co_return next(files, std::optional<QList<QUrl>>());
    }
    QCoro::Task<std::optional<QUrl>> chooseBackup(QString message) override
    {
        asked.append(QStringLiteral("backup: ") + message);
        co_return next(backups, std::optional<QUrl>());
    }
    QCoro::Task<std::optional<QUrl>> chooseBackupDestination(QString proposedName, QString message) override
    {
        asked.append(QStringLiteral("destination: ") + proposedName + QStringLiteral(" | ") + message);
        co_return next(destinations, std::optional<QUrl>());
    }
    QCoro::Task<BackupForm> chooseBackupForm() override
    {
        asked.append(QStringLiteral("form"));
        co_return next(forms, BackupForm::cancelled);
    }
    QCoro::Task<std::optional<QString>> backupPassword(bool confirm) override
    {
        // The two wordings let a test tell choosing a password for a new backup from entering the
        // one of an existing backup.
        asked.append(confirm ? QStringLiteral("new password") : QStringLiteral("password"));
        co_return next(passwords, std::optional<QString>());
    }
};

// The runtime on fake desktop parts and a temporary library (capture approved unless asked
// otherwise), with an editor frontmost. `store` and `service` are the runtime's own.
struct RuntimeRig {
    // `approved` and `notApproved` both count as past onboarding and differ in captureApproved
    // alone. `fresh` leaves preferences and onboarding as the runtime starts them, and so does
    // `unreadable`, which also puts a broken library file in place.
    enum class Library { approved, notApproved, fresh, unreadable };

    // `onDisk`: the library file is first written with these preferences (for a runtime that
    // reads it in the background).
    explicit RuntimeRig(Library library = Library::approved, AppRuntime::Deps setup = {},
                        const std::function<void(Preferences &)> &onDisk = {})
    {
        const QString folder = dir.file(QStringLiteral("library"));
        // The writing store lives in this block, so it has flushed and is gone before the runtime
        // opens the same folder.
        if (onDisk) {
            ClipStore writer(folder);
            writer.updatePreferences(onDisk);
            writer.flush();
        }
        if (library == Library::unreadable) {
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/library.json"));
            file.open(QIODevice::WriteOnly);
            // The text opens a brace but is not valid JSON. It has to be on disk before the
            // runtime is created below, and it would overwrite whatever `onDisk` had written.
            file.write("{ not a library");
        }
        workspace.setFrontmost(platform::RunningApplication{100, QStringLiteral("org.example.Editor"),
                                                            QStringLiteral("Editor"), 1600});
        // The folder and the platform parts replace anything the caller put in `setup`, while
        // services and dialogs given by the caller are kept. In that case the rig's own `services`
        // and `dialogs` members are not the ones the runtime talks to, and record nothing.
        setup.libraryFolder = folder;
        setup.platform = ClipboardService::Platform{&board, &workspace, &secureInput, &notifications, &sound, false};
        if (!setup.services)
            setup.services = services;
        if (!setup.dialogs)
            setup.dialogs = dialogs;
        runtime = std::make_unique<AppRuntime>(std::move(setup));
        // The settings, the editor and the preview exist, as they will: a library window made
        // on this runtime declares the ones it really has, and a test can take any away.
        for (auto window : {SheetRouter::Window::settings, SheetRouter::Window::editor, SheetRouter::Window::preview})
            runtime->sheets().setWindowAvailable(window, true);
        // Plain pointers into the runtime: they are valid for as long as `runtime` holds this
        // instance.
        store = &runtime->store();
        service = &runtime->clipboard();
        // These preferences go through the running store, so the runtime has already started by
        // the time capture is approved; a test that needs them in the file from the beginning
        // passes `onDisk`.
        if (library == Library::approved || library == Library::notApproved)
            store->updatePreferences([&](Preferences &p) {
                p.onboardingCompleted = true;
                p.captureApproved = library == Library::approved;
            });
        if (library == Library::approved || library == Library::notApproved)
            runtime->sheets().setShowingOnboarding(false); // as the first-run card leaves it
    }

    QStringList clipTexts() const
    {
        QStringList texts;
        for (const Clip &clip : store->clips())
            texts.append(clip.text);
        return texts;
    }

    // The order of these members matters. They are destroyed from last to first, so the runtime
    // goes before the fakes it has pointers to, and the temporary folder goes last. The fakes are
    // likewise ready before the constructor's body hands out their addresses.
    TempLibrary dir;
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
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
