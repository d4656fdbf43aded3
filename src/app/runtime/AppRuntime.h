#pragma once

#include "KeyInjector.h"
#include "Workspace.h"
#include "clipboard/ClipboardService.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ondrel {

class ClipPreviewFactory;
class CommandDialogs;
class ImageToolsService;
class Integrations;
class UpdateService;
class PanelService;
class PasteService;
class LinkPreviewService;
class PreviewService;
class ReminderService;
class RuntimeServices;
class SheetRouter;
class ShortcutService;
class TransferService;
class TriggerService;

// The application's switchboard: it makes the services, connects them, runs the start-up
// sequence and holds them for the whole run. The windows get the services (deps()), not the
// runtime. Everything here runs on the main thread.
class AppRuntime : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)

public:
    // What the runtime is built on. The application passes the user's library folder, loading in
    // the background, and the Linux desktop; a test passes a temporary folder and fakes.
    struct Deps {
        QString libraryFolder;
        ClipStore::Loading loading = ClipStore::Loading::now;
        ClipboardService::Platform platform;
        // The services the runtime switches on and reconfigures but does not build (hot keys,
        // reminders, sync, ...); none gives services that do nothing.
        std::shared_ptr<RuntimeServices> services;
        // Synthetic key presses (the paste into the previous application, inline triggers);
        // none pastes nothing and types nothing.
        platform::KeyInjector *keys = nullptr;
        // The file and password dialogs of the import and backup commands; none gives the
        // real dialogs.
        std::shared_ptr<CommandDialogs> dialogs;
        // The desktop's autostart folder (launch at login); empty: the user's, under the
        // configuration folder.
        QString autostartFolder;
        // Where reminder notifications still pending are kept across runs; empty: they end with
        // the process.
        QString reminderStateFile;
        // The period of the reminder check and the wait before a just-installed update is
        // confirmed as healthy.
        int reminderCheckIntervalMs = 20'000;
        int updateAcknowledgementDelayMs = 2'000;
        // The wait after the start before the quick panel's window is made, hidden, ahead of
        // its first showing; negative: it is made at its first showing.
        int panelAheadMs = 2'000;
        // Runs a step of the paste into another application after a delay on the main loop
        // (ms, context, step); none gives single-shot timers. Tests step time by hand.
        std::function<void(int ms, QObject *context, std::function<void()> step)> pasteTimer;
    };

    explicit AppRuntime(Deps deps, QObject *parent = nullptr);
    ~AppRuntime() override;

    ClipStore &store() const { return *m_store; }
    ClipboardService &clipboard() const { return *m_clipboard; }
    SheetRouter &sheets() const { return *m_sheets; }
    PasteService &paste() const { return *m_paste; }
    PanelService &panel() const { return *m_panel; }
    ShortcutService &shortcuts() const { return *m_shortcuts; }
    TriggerService &triggers() const { return *m_triggers; }
    ReminderService &reminders() const { return *m_reminders; }
    TransferService &transfer() const { return *m_transfer; }
    Integrations &integrations() const { return *m_integrations; }
    UpdateService &updates() const { return *m_updates; }
    platform::Workspace *workspace() const { return m_workspace; }
    platform::KeyInjector *keyInjector() const { return m_keys; }
    ImageToolsService &imageTools() const { return *m_imageTools; }
    // The services the windows act through.
    const AppDeps &deps() const { return *m_deps; }

    // Runs the start-up sequence once; later calls do nothing. The sequence reads the
    // preferences, so while the library is still loading it runs as soon as the load is done.
    // `started` turns true when it has run.
    void start();
    bool isStarted() const { return m_started; }
    // Saves (saveBeforeQuit) and leaves the event loop.
    void quit();
    // Stops capture and saves the library once more, waiting for the write; true when it was
    // written. Only the first call does anything: quit() and the application's end share it.
    bool saveBeforeQuit();

    // The periodic check of dated reminders (through the runtime services).
    void checkReminders();

signals:
    void startedChanged();

private:
    void connectServices();
    void runStart();

    std::shared_ptr<RuntimeServices> m_services;
    platform::Workspace *m_workspace = nullptr;
    platform::KeyInjector *m_keys = nullptr;
    int m_updateAcknowledgementDelayMs = 2'000;
    int m_panelAheadMs = 2'000;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::unique_ptr<SheetRouter> m_sheets;
    std::unique_ptr<TriggerService> m_triggers;
    std::unique_ptr<ReminderService> m_reminders;
    std::unique_ptr<TransferService> m_transfer;
    std::unique_ptr<Integrations> m_integrations;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<PasteService> m_paste;
    std::unique_ptr<ShortcutService> m_shortcuts;
    std::unique_ptr<PanelService> m_panel;
    std::unique_ptr<PreviewService> m_previews;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
    std::unique_ptr<ClipPreviewFactory> m_cardPreviews;
    std::unique_ptr<ImageToolsService> m_imageTools;
    std::unique_ptr<AppDeps> m_deps;
    bool m_started = false;
    bool m_startRequested = false;
    std::optional<bool> m_savedBeforeQuit;
};

} // namespace ondrel
